#pragma once

#include "ui/looks/look.h"

#include <QObject>

class AudioEngine;
class Library;
class QAction;
struct ControlBarUi;
struct MenusUi;
struct SongsUi;

// The window's side of the looks: the look menu's entries, applying a look to the
// whole application, and drawing every control icon in the current look's colours.
// The state the icons show is read where it is kept (play state and the open song
// from the engine, its favourite flag from the library, marks, mute and view mode
// from their buttons and actions); what other parts redraw is asked for by signal.
class Looks : public QObject {
    Q_OBJECT
public:
    // Colour of every filled favourite star; it does not follow the look.
    static constexpr QRgb kFavoriteStarColor = 0xffe53935;

    Looks(const ControlBarUi& controls, const SongsUi& songs, const MenusUi& menus, const AudioEngine& engine,
          const Library& library, QObject* parent = nullptr);

    // The swatch every refresh of icons and chrome takes its colours from.
    static LookSwatch theme();

    // The saved look ("window/appearance", falling back to the older dark flag).
    static LookId savedLook();
    static void saveLook(LookId look);

public slots:
    void applyTheme(LookId look);
    void onLookPicked(QAction* action);
    void syncLookActions(LookId look);
    void refreshControlIcons();
    void refreshModeButton(const QColor& ink);

signals:
    // In the order applyTheme needs them.
    void waveformLookChanged(LookId look);
    void windowChromeRefreshRequested();
    void compactPlayerSyncRequested();
    void controlBarRefitRequested();

private:
    void buildLookMenu();

    const ControlBarUi& controls_;
    const SongsUi& songs_;
    const MenusUi& menus_;
    const AudioEngine& engine_;
    const Library& library_;
};
