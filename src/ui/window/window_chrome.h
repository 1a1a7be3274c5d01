#pragma once

#include <QObject>
#include <QPoint>

class QEvent;
class QMainWindow;
class QMenu;
struct ControlBarUi;
struct TitleBarUi;

// What the system frame would give the frameless main window: dragging by the title
// bar, double-click to maximise, resizing from 6 px edge bands with their cursors,
// the window menu on the title icon, the maximise button following the window state,
// and the control bar fitted to the window width.
class WindowChrome : public QObject {
    Q_OBJECT
public:
    static constexpr int kResizeBorder = 6;

    WindowChrome(const TitleBarUi& title, const ControlBarUi& controls, QMainWindow* window, QObject* parent = nullptr);

    // Edges under `pos` (window coordinates); none while maximised.
    Qt::Edges resizeEdgesAt(const QPoint& pos) const;
    void updateResizeCursor(const QPoint& pos);
    bool isTitleDragWidget(const QObject* object) const;
    // Opens the window menu at `globalPos`; true when an entry was picked.
    bool showSystemWindowMenu(const QPoint& globalPos);
    // The menu showSystemWindowMenu opens (built on first use).
    QMenu* windowMenu();

    // The mouse rules of the window's event filter for widgets of this window;
    // true when the event is consumed.
    bool handleMouseEvent(QObject* watched, QEvent* event);

public slots:
    void toggleMaximized();
    // Maximise button tooltip (and, once the icons exist, the chrome icons).
    void refreshWindowChrome();
    // Tightens the bar's margins and spacing (8/4, 6/3, 4/2) until it fits; below
    // that the left part is clipped at its right end and the volume cluster stays whole.
    void fitControlBar();

private:
    int leftContentWidth() const;
    void updateWindowMenuStates();

    const TitleBarUi& title_;
    const ControlBarUi& controls_;
    QMainWindow* window_;
    QMenu* windowMenu_ = nullptr;
};
