#pragma once

#include <QByteArray>
#include <QObject>

class MainWindow;
class QSocketNotifier;

// For tests that start the real program: with SORVANE_STATE_REPORT set in the
// environment, each line "report" read on standard input is answered on
// standard output with what the window shows and where its controls are:
//
//   state
//   exposed=1            (the window is mapped and can take input)
//   volume=70            (and muted, semitones, cents, mode, look, waveform,
//   folder=/music/a      folder, song, playing, sortColumn, sortOrder, tiles, header,
//                        the X window ids and the compact player's state and place)
//   sections=前奏 0 1000;副歌 1000 9000   (the open song's, name start end in ms)
//   loop=1000 9000       (the A and B marks, -1 when unset)
//   rect:volumeSlider=x y w h        controls, list rows ("row:<name>"), header
//   rect:folder:<entry>=x y w h      sections ("header:<n>"), folder entries and the
//   end                              entries of an open menu ("menu:<text>"), in
//                                    screen coordinates
//
// so that a test can drive the window with real input events and read back
// what a restart restored. Without the variable nothing of this exists.
class StateReport : public QObject {
    Q_OBJECT
public:
    explicit StateReport(MainWindow& window);

    static bool wanted();

private:
    void readInput();
    QByteArray report() const;

    MainWindow& window_;
    QSocketNotifier* input_ = nullptr;
    QByteArray pending_;
};
