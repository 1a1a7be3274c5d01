#pragma once

#include "ui/looks/look.h"

#include <QObject>

class QAction;
class QActionGroup;
class QMenu;

// The window's side of the looks: the look menu's entries, the saved look, and
// applying a look to the whole application (palette and style sheet). It announces
// the change; each part redraws its own icons and pictures in the new colours.
class Looks : public QObject {
    Q_OBJECT
public:
    // Colour of every filled favourite star; it does not follow the look.
    static constexpr QRgb kFavoriteStarColor = 0xffe53935;

    Looks(QMenu* lookMenu, QActionGroup* lookGroup, QObject* parent = nullptr);

    // The swatch every refresh of icons and chrome takes its colours from.
    static LookSwatch theme();

    // The saved look ("window/appearance", falling back to the older dark flag).
    static LookId savedLook();
    static void saveLook(LookId look);

public slots:
    void applyTheme(LookId look);
    void onLookPicked(QAction* action);
    void syncLookActions(LookId look);

signals:
    // Palette and style sheet are in place: redraw in the new look.
    void lookChanged(LookId look);

private:
    void buildLookMenu();

    QMenu* lookMenu_ = nullptr;
    QActionGroup* lookGroup_ = nullptr;
};
