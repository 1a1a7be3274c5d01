#pragma once

#include "library/library.h"
#include "player/playlist.h"
#include "ui/window/main_window_ui.h"

#include <QMainWindow>

class AudioEngine;
class CompactMode;
class CompactPlayerWindow;
class ExportController;
class FileOperations;
class HelpDialogs;
class KeyDetectionQueue;
class KeyWorker;
class LibraryBrowser;
class LibraryNotice;
class Looks;
class MprisService;
class OutputChannelController;
class QKeyEvent;
class QThread;
class TrackViews;
class TransientNotice;
class TransportController;
class SpeedTrainerControl;
class PracticeLog;
class SectionsController;
class WaveformBuilder;
class WindowChrome;
class WindowPreferences;

// The program's one main window. Builds the widget tree (main_window_layout.cpp),
// owns what lives for the whole run (engine facade, library, queue, worker threads)
// and wires the parts together; the behaviour lives in the parts.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    const MainWindowUi& ui() const { return ui_; }
    AudioEngine* engine() const { return engine_; }
    Library& library() { return library_; }
    Playlist& playlist() { return playlist_; }
    WindowChrome* chrome() const { return chrome_; }
    TransportController* transport() const { return transport_; }
    SpeedTrainerControl* speedTrainer() const { return trainer_; }
    PracticeLog* practiceLog() const { return practiceLog_; }
    MprisService* mpris() const { return mpris_; }
    OutputChannelController* outputChannel() const { return output_; }
    LibraryBrowser* browser() const { return browser_; }
    TrackViews* trackViews() const { return trackViews_; }
    FileOperations* fileOperations() const { return fileOps_; }
    ExportController* exportController() const { return export_; }
    KeyDetectionQueue* keyQueue() const { return keyQueue_; }
    HelpDialogs* help() const { return help_; }
    TransientNotice* notice() const { return notice_; }
    Looks* looks() const { return looks_; }
    CompactMode* compactMode() const { return compact_; }
    CompactPlayerWindow* compactPlayer() const { return compactPlayer_; }
    QThread* keyThread() const { return keyThread_; }
    QThread* waveThread() const { return waveThread_; }
    WaveformBuilder* waveformBuilder() const { return waveBuilder_; }
    KeyWorker* keyWorker() const { return keyWorker_; }
    LibraryNotice* libraryNotice() const { return libraryNotice_; }
    SectionsController* sections() const { return sections_; }

    bool searchEditHasFocus() const;
    bool spaceShouldTogglePlay(QObject* watched) const;
    bool isWaveCardWidget(QObject* object) const;
    void releaseSearchFocusForWave();
    void focusVisibleSongView();
    // M, the section keys and 1–9, wherever the focus is in the window but a text field.
    bool handleSectionKey(QObject* watched, QKeyEvent* key);

public slots:
    void onWaveformToggled(bool visible);
    // Another start asked for this window: bring it to the front, restored when
    // minimised, and open the songs it was given.
    void activateFromOtherInstance(const QStringList& paths);
    // A song path from the command line (or a second start): opens and plays it.
    // It wins over the restored last song, so it is posted after the restore.
    void openSongPath(const QString& path);

signals:
    // The window-wide Space key.
    void playPauseRequested();
    // A song was asked for from outside (absolute, clean path).
    void songPathRequested(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createParts();
    void wireConnections();
    void wireShortcuts();
    void startWorkers();
    void stopWorkers();

    AudioEngine* engine_ = nullptr;
    Library library_;
    Playlist playlist_;
    MainWindowUi ui_;

    WindowChrome* chrome_ = nullptr;
    WindowPreferences* preferences_ = nullptr;
    HelpDialogs* help_ = nullptr;
    TransportController* transport_ = nullptr;
    SpeedTrainerControl* trainer_ = nullptr;
    PracticeLog* practiceLog_ = nullptr;
    LibraryBrowser* browser_ = nullptr;
    TrackViews* trackViews_ = nullptr;
    FileOperations* fileOps_ = nullptr;
    KeyDetectionQueue* keyQueue_ = nullptr;
    ExportController* export_ = nullptr;
    OutputChannelController* output_ = nullptr;
    CompactMode* compact_ = nullptr;
    // A top-level window of its own (no parent), deleted by the destructor.
    CompactPlayerWindow* compactPlayer_ = nullptr;
    Looks* looks_ = nullptr;
    MprisService* mpris_ = nullptr;
    LibraryNotice* libraryNotice_ = nullptr;
    TransientNotice* notice_ = nullptr;
    SectionsController* sections_ = nullptr;

    QThread* keyThread_ = nullptr;
    KeyWorker* keyWorker_ = nullptr;
    QThread* waveThread_ = nullptr;
    WaveformBuilder* waveBuilder_ = nullptr;
};
