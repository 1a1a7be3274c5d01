#pragma once

#include "ui/compact/compact_player_window.h"

#include <QColor>
#include <QObject>
#include <QPointer>

class AudioEngine;
class Playlist;
class QToolButton;
struct ControlBarUi;
struct WaveUi;
class QMainWindow;

// Compact mode: the compact player standing in for the hidden main window. Mirrors
// what the main window shows (names, key line, time, the transport buttons' icons,
// tooltips and enabled states) into the compact player, places it and remembers
// where the user left it ("window/compactPos"). The compact player is handed over
// by the window, which owns it.
class CompactMode : public QObject {
    Q_OBJECT
public:
    CompactMode(const ControlBarUi& controls, const WaveUi& wave, QMainWindow* window, const AudioEngine& engine,
                const Playlist& playlist, CompactPlayerWindow* player, QObject* parent = nullptr);

    bool isCompactMode() const { return compactMode_; }
    CompactPlayerWindow* compactPlayer() const { return player_; }

    // The icon, tooltip, enabled state and icon size of source, onto destination.
    static void copyCompactButton(QToolButton* destination, const QToolButton* source);

public slots:
    void enterCompactMode();
    void exitCompactMode();
    void syncCompactPlayer();
    void placeCompactPlayer();
    void saveCompactPlayerPos();
    // The main window closes: the compact player goes with it (its place was
    // stored by the preference save just before).
    void closeWithWindow();

private:
    const ControlBarUi& controls_;
    const WaveUi& wave_;
    QMainWindow* window_ = nullptr;
    const AudioEngine& engine_;
    const Playlist& playlist_;
    // Cleared when the window deletes it ahead of this part.
    QPointer<CompactPlayerWindow> player_;
    bool compactMode_ = false;
    QColor restoreIconInk_;
};
