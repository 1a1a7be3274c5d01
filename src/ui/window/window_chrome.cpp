/*
 * Gives the frameless main window the behaviour of a system frame and keeps its chrome in step
 * with the window. handleMouseEvent is fed the window's mouse and hover events. It sets resize
 * cursors from resizeEdgesAt, passes edge presses and title-bar drags to the platform through
 * startSystemResize and startSystemMove, and opens the lazily built window menu from the title
 * icon. refreshWindowChrome retints the title buttons in the current look's colour. fitControlBar
 * fixes the button widths, then tries the margin and spacing steps of kFitTrials until the control
 * bar fits. The title and control structs are held by reference, so they must outlive this object.
 */
#include "ui/window/window_chrome.h"

#include "ui/looks/app_icons.h"
#include "ui/looks/look.h"
#include "ui/transport/control_bar_ui.h"
#include "ui/window/main_window_layout.h"
#include "ui/window/title_bar_ui.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QToolButton>
#include <QWindow>

namespace {

bool isResizeShape(Qt::CursorShape shape)
{
    // Only these four shapes count as set by updateResizeCursor, so it clears only its own cursors
    // and leaves any other shape alone.
    return shape == Qt::SizeFDiagCursor || shape == Qt::SizeBDiagCursor || shape == Qt::SizeHorCursor ||
           shape == Qt::SizeVerCursor;
}

// One fitting step: margin is the control bar's left and right margin, and spacing is the gap
// between items of the left part.
struct FitTrial {
    int margin;
    int spacing;
};
// The steps are tried loosest first; if none fits, the last one (4, 2) stays in force.
constexpr FitTrial kFitTrials[] = {{8, 4}, {6, 3}, {4, 2}};

} // namespace

WindowChrome::WindowChrome(const TitleBarUi& title, const ControlBarUi& controls, QMainWindow* window, QObject* parent)
    : QObject(parent), title_(title), controls_(controls), window_(window)
{
}

Qt::Edges WindowChrome::resizeEdgesAt(const QPoint& pos) const
{
    Qt::Edges edges;
    // A maximised or full-screen window has no resize bands, so every position reports no edge.
    if (window_->isMaximized() || window_->isFullScreen())
        return edges;
    // Each test is independent, so a corner yields two edges. For example, in an 800 x 600 window,
    // (797, 3) is at least 794 across and at most 6 down, giving RightEdge | TopEdge.
    if (pos.x() <= kResizeBorder)
        edges |= Qt::LeftEdge;
    if (pos.x() >= window_->width() - kResizeBorder)
        edges |= Qt::RightEdge;
    if (pos.y() <= kResizeBorder)
        edges |= Qt::TopEdge;
    if (pos.y() >= window_->height() - kResizeBorder)
        edges |= Qt::BottomEdge;
    return edges;
}

void WindowChrome::updateResizeCursor(const QPoint& pos)
{
    const Qt::Edges e = resizeEdgesAt(pos);
    const bool left = e & Qt::LeftEdge, right = e & Qt::RightEdge;
    const bool top = e & Qt::TopEdge, bottom = e & Qt::BottomEdge;
    // Diagonals are checked before single sides. Top-left and bottom-right share one diagonal
    // cursor, and top-right and bottom-left share the other, so (797, 3) gets SizeBDiagCursor.
    if ((top && left) || (bottom && right))
        window_->setCursor(Qt::SizeFDiagCursor);
    else if ((top && right) || (bottom && left))
        window_->setCursor(Qt::SizeBDiagCursor);
    else if (left || right)
        window_->setCursor(Qt::SizeHorCursor);
    else if (top || bottom)
        window_->setCursor(Qt::SizeVerCursor);
    else if (isResizeShape(window_->cursor().shape()))
        window_->unsetCursor();
}

bool WindowChrome::isTitleDragWidget(const QObject* object) const
{
    // Only the bar itself and the name label start a drag; events watched on the title buttons or
    // the icon do not.
    return object && (object == title_.titleBar || object == title_.appNameLabel);
}

void WindowChrome::toggleMaximized()
{
    if (window_->isMaximized())
        window_->showNormal();
    else
        window_->showMaximized();
}

void WindowChrome::refreshWindowChrome()
{
    // The icons are rebuilt in the current look's ink colour, so this must run again after a look
    // change or a maximise or restore for them to follow.
    const QColor ink = lookSwatch(currentLook()).ink;
    const bool maximized = window_->isMaximized();
    const std::pair<QToolButton*, QIcon> icons[] = {
        {title_.menuButton, AppIcons::hamburger(ink)},
        {title_.lookButton, AppIcons::tshirt(ink)},
        {title_.compactModeButton, AppIcons::compactMode(ink)},
        {title_.minButton, AppIcons::windowMin(ink)},
        {title_.maxButton, maximized ? AppIcons::windowRestore(ink) : AppIcons::windowMax(ink)},
        {title_.closeButton, AppIcons::windowClose(ink)},
    };
    // Null buttons are skipped, so a title bar built without some of them still gets the rest.
    for (const auto& [button, icon] : icons) {
        if (button)
            button->setIcon(icon);
    }
    if (title_.maxButton)
        title_.maxButton->setToolTip(maximized ? QStringLiteral("还原") : QStringLiteral("最大化"));
}

QMenu* WindowChrome::windowMenu()
{
    // The menu is built once and parented to the window, so later calls reuse it and it is
    // destroyed with the window.
    if (windowMenu_)
        return windowMenu_;
    windowMenu_ = new QMenu(window_);
    windowMenu_->setObjectName(QStringLiteral("windowMenu"));
    // Each entry gets an object name because updateWindowMenuStates finds entries by name, not by
    // position.
    auto add = [this](const QString& text, const QString& name, auto&& fn) {
        QAction* a = windowMenu_->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, fn);
    };
    add(QStringLiteral("还原"), QStringLiteral("restore"), [this] { window_->showNormal(); });
    add(QStringLiteral("移动"), QStringLiteral("move"), [this] {
        if (QWindow* w = window_->windowHandle())
            w->startSystemMove();
    });
    add(QStringLiteral("大小"), QStringLiteral("size"), [this] {
        // The platform resize starts from the bottom-right corner, as if that corner were being
        // dragged.
        if (QWindow* w = window_->windowHandle())
            w->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
    });
    add(QStringLiteral("最小化"), QStringLiteral("minimize"), [this] { window_->showMinimized(); });
    add(QStringLiteral("最大化"), QStringLiteral("maximize"), [this] { window_->showMaximized(); });
    windowMenu_->addSeparator();
    add(QStringLiteral("关闭"), QStringLiteral("close"), [this] { window_->close(); });
    return windowMenu_;
}

void WindowChrome::updateWindowMenuStates()
{
    const bool maximized = window_->isMaximized();
    // Minimize and close are not touched here and keep their state. Restore is enabled only when
    // maximised; move, size and maximise are enabled only when not.
    for (QAction* a : windowMenu()->actions()) {
        const QString name = a->objectName();
        if (name == QLatin1String("restore"))
            a->setEnabled(maximized);
        else if (name == QLatin1String("move") || name == QLatin1String("size") || name == QLatin1String("maximize"))
            a->setEnabled(!maximized);
    }
}

bool WindowChrome::showSystemWindowMenu(const QPoint& globalPos)
{
    updateWindowMenuStates();
    // exec blocks until the menu closes and returns the picked action, or null when the menu was
    // dismissed.
    return windowMenu()->exec(globalPos) != nullptr;
}

bool WindowChrome::handleMouseEvent(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    // Events of widgets in other windows, and all events while a modal widget is up, are left
    // unconsumed.
    if (!widget || widget->window() != window_ || QApplication::activeModalWidget())
        return false;

    const QEvent::Type type = event->type();
    if (type == QEvent::MouseMove || type == QEvent::HoverMove) {
        // Hover positions are local to the widget, so they are mapped to global and then into
        // window coordinates, the frame resizeEdgesAt uses. Moves are never consumed.
        const QPointF global = type == QEvent::MouseMove ? static_cast<QMouseEvent*>(event)->globalPosition()
                                                          : widget->mapToGlobal(static_cast<QHoverEvent*>(event)->position());
        updateResizeCursor(window_->mapFromGlobal(global.toPoint()));
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
        return false;

    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint inWindow = window_->mapFromGlobal(mouse->globalPosition().toPoint());
    QWindow* handle = window_->windowHandle();

    // The edge test comes before the icon and title checks, so a left press within 6 px of an edge
    // resizes even over the icon or the title bar.
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && !window_->isMaximized()) {
        const Qt::Edges edges = resizeEdgesAt(inWindow);
        if (edges && handle) {
            handle->startSystemResize(edges);
            return true;
        }
    }
    if (watched == title_.appIconLabel) {
        if (type == QEvent::MouseButtonPress &&
            (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton)) {
            // The menu opens with its top-left at the icon's bottom-left corner.
            showSystemWindowMenu(title_.appIconLabel->mapToGlobal(QPoint(0, title_.appIconLabel->height())));
            return true;
        }
        // A double-click on the icon is swallowed; other icon button presses, such as the middle
        // button, pass on.
        return type == QEvent::MouseButtonDblClick;
    }
    // Right and middle buttons on the title bar are not consumed, so they reach the widgets' own
    // handlers.
    if (!isTitleDragWidget(watched) || mouse->button() != Qt::LeftButton)
        return false;
    if (type == QEvent::MouseButtonDblClick) {
        toggleMaximized();
        return true;
    }
    // While maximised the edge test is skipped, so a press anywhere on the title moves the window.
    // The press is consumed even when no native window exists.
    if (handle && (window_->isMaximized() || !resizeEdgesAt(inWindow)))
        handle->startSystemMove();
    return true;
}

int WindowChrome::leftContentWidth() const
{
    // Sums the size hints of the left layout's non-spacer items plus the gaps between them. As a
    // side effect, each widget's minimum width is pinned to its hint. For example, items of 30, 40
    // and 50 px with spacing 3 give 120 + 2 x 3 = 126.
    QHBoxLayout* layout = controls_.controlLeftLayout;
    int sum = 0;
    int count = 0;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (!item || item->spacerItem())
            continue;
        int w = 0;
        if (QWidget* widget = item->widget()) {
            w = widget->sizeHint().width();
            if (w > 0)
                widget->setMinimumWidth(w);
        } else {
            w = item->sizeHint().width();
        }
        sum += w;
        ++count;
    }
    // n items have n - 1 gaps, so zero or one item adds no spacing.
    if (count >= 2)
        sum += layout->spacing() * (count - 1);
    return sum;
}

void WindowChrome::fitControlBar()
{
    // If any of these four is null the bar is left untouched.
    if (!controls_.controlBar || !controls_.controlBarLayout || !controls_.controlLeftLayout || !controls_.volumeSlider)
        return;

    controls_.volumeSlider->setFixedWidth(88);
    if (controls_.volumeRow) {
        controls_.volumeRow->setContentsMargins(0, 0, 0, 0);
        controls_.volumeRow->setSpacing(6);
    }
    // Each button's minimum and maximum widths are pinned to its size hint. Buttons then neither
    // shrink nor stretch, so only margins and spacing change between trials.
    for (QToolButton* b : controlBarButtons(controls_)) {
        if (!b)
            continue;
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        const int w = b->sizeHint().width();
        if (w > 0) {
            b->setMinimumWidth(w);
            b->setMaximumWidth(w);
        }
    }

    QWidget* left = controls_.controlLeftLayout->parentWidget();
    if (left) {
        struct Cluster {
            QWidget* cluster;
            QToolButton* reset;
            QLabel* label;
        };
        for (const Cluster& c : {Cluster{controls_.pitchCluster, controls_.pitchReset, controls_.pitchLabel},
                                 Cluster{controls_.centsCluster, controls_.centsReset, controls_.centsLabel},
                                 Cluster{controls_.tempoCluster, controls_.tempoReset, controls_.tempoLabel}}) {
            // A cluster's width is its reset button's hint plus the label's current width plus 20
            // px, e.g. 24 + 40 + 20 = 84. qMax keeps it at least 1.
            if (c.cluster && c.reset && c.label)
                c.cluster->setFixedWidth(qMax(1, c.reset->sizeHint().width() + c.label->width() + 20));
        }
    }

    const int avail = controls_.controlBar->width();
    // A bar 1 px wide or less gives nothing to fit against, so neither the trials nor the final
    // left width are applied.
    if (avail <= 1)
        return;

    for (const FitTrial& trial : kFitTrials) {
        controls_.controlBarLayout->setContentsMargins(trial.margin, 6, trial.margin, 6);
        controls_.controlBarLayout->setSpacing(4);
        controls_.controlLeftLayout->setSpacing(trial.spacing);
        // Activating both layouts applies the new margins and spacing before measuring.
        controls_.controlLeftLayout->activate();
        controls_.controlBarLayout->activate();

        int needed = leftContentWidth();
        if (controls_.volumeRow && controls_.volumeRow->parentWidget()) {
            QWidget* volume = controls_.volumeRow->parentWidget();
            const int w = volume->sizeHint().width();
            // The volume cluster's minimum width is pinned to its hint, which keeps it whole when
            // the bar is too narrow.
            volume->setMinimumWidth(w);
            needed += w;
        }
        const QMargins m = controls_.controlBarLayout->contentsMargins();
        // needed is the left part, plus the volume cluster, plus the one gap between them, plus
        // both outer margins. For a 600 px bar with ten left items totalling 444 px and volume
        // 120: trial 8/4 needs 444+36+120+4+16 = 620, trial 6/3 needs 607, and trial 4/2 needs
        // 594, which fits.
        needed += controls_.controlBarLayout->spacing() + m.left() + m.right();
        if (needed <= avail)
            break;
    }
    // The left part is fixed to its content width under the trial left in force, so it does not
    // take up the bar's spare width.
    if (left)
        left->setFixedWidth(qMax(1, leftContentWidth()));
}
