/*
 * Builds the frameless compact player: two song names beside a flow mark and a restore button, a
 * row of seven tool buttons, and a row with the key line, the section and the time. The setters
 * keep the full texts in the *Full_ fields, and the update*Elide methods derive the shown text,
 * the tooltip and the accessible name from them; these run again whenever a label's width changes.
 * At construction the window filters its own events and those of every widget then under it, so a
 * left double click anywhere off a button, like a close, emits restoreRequested. A left press off
 * a button leaves a move pending, which becomes a system move, or a move by hand, once the pointer
 * travels the drag distance.
 */
#include "ui/compact/compact_player_window.h"

#include "app_identity.h"
#include "ui/window/main_window_layout.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The flow mark left of the names: a dot on the current song's line, an arrow
// bending down to the next song's line.
class CompactTrackFlow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const qreal w = width();
        const qreal h = height();
        // Below 8 px in either direction there is no room for the mark, so nothing is drawn.
        if (w < 8 || h < 8)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = palette().color(QPalette::WindowText);
        // Falls back to the ink where the palette gives no usable placeholder colour.
        QColor muted = palette().color(QPalette::PlaceholderText);
        if (!muted.isValid() || muted.alpha() == 0)
            muted = ink;

        // The current name's line at a quarter of the height and the next name's line at three
        // quarters, roughly the middles of the two grid rows the mark spans.
        const qreal top = 0.25 * h;
        const qreal bottom = 0.75 * h;
        const qreal radius = 2.35;
        // Against the right edge with 1.2 px to spare: at the fixed width of 16, dotX is 16 − 2.35
        // − 1.2 = 12.45 and arrowX is 14.8.
        const qreal dotX = w - radius - 1.2;
        const qreal arrowX = w - 1.2;

        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(dotX, top), radius, radius);

        QPen line(muted, 1.55, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        // Starts just left of the dot, runs left to x 3.2, down to the lower line, then right to
        // 5.4 px short of the tip. It ends 0.2 px inside the arrowhead's base, so no gap shows.
        QPainterPath path(QPointF(dotX - radius - 0.4, top));
        path.lineTo(3.2, top);
        path.lineTo(3.2, bottom);
        path.lineTo(arrowX - 5.4, bottom);
        p.drawPath(path);

        p.setPen(Qt::NoPen);
        p.setBrush(muted);
        // A right-pointing triangle with its tip at arrowX, its base 5.6 px back and 5.4 px tall.
        const QPointF head[] = {{arrowX, bottom}, {arrowX - 5.6, bottom - 2.7}, {arrowX - 5.6, bottom + 2.7}};
        p.drawPolygon(head, 3);
    }
};

QToolButton* makeCompactButton(const QString& tooltip, const QString& objectName = QString())
{
    QToolButton* button = makeToolButton(tooltip, objectName);
    // A fixed width keeps each button at its hinted width, which is what controlRowWidth adds up.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return button;
}

QLabel* makeNameLabel(const QString& objectName)
{
    auto* label = new QLabel;
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Ignored: a long name is elided to the window, never widens it.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setWordWrap(false);
    label->setContentsMargins(0, 0, 0, 0);
    return label;
}

QString elideName(const QLabel* label, const QString& name)
{
    // An empty name shows "无". At 8 px of width or less the text is returned unelided.
    const QString text = name.isEmpty() ? QStringLiteral("无") : name;
    if (label->width() <= 8)
        return text;
    // Elided in the middle, so both the start and the end of a long name stay visible.
    return label->fontMetrics().elidedText(text, Qt::ElideMiddle, label->width());
}

} // namespace

CompactPlayerWindow::CompactPlayerWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), titleFull_(QStringLiteral("未打开文件"))
{
    setObjectName(QStringLiteral("compactPlayer"));
    // Lets the style sheet paint the window's background, matched by the object name
    // "compactPlayer".
    setAttribute(Qt::WA_StyledBackground, true);
    // Closing it returns to the main window; it never ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(AppIdentity::kWindowTitle);
    if (parent)
        setWindowIcon(parent->windowIcon());

    trackFlow_ = new CompactTrackFlow;
    trackFlow_->setObjectName(QStringLiteral("compactTrackFlow"));
    trackFlow_->setToolTip(QStringLiteral("上：当前；下：下一首"));
    trackFlow_->setFixedWidth(16);
    trackFlow_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Presses on the mark reach the window instead, where they can start a move.
    trackFlow_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    titleLabel_ = makeNameLabel(QStringLiteral("compactTitle"));
    nextLabel_ = makeNameLabel(QStringLiteral("compactNext"));

    restoreButton_ = makeToolButton(QStringLiteral("恢复大窗口"), QStringLiteral("winChrome"));
    restoreButton_->setFixedSize(28, 28);
    restoreButton_->setIconSize(QSize(18, 18));

    keyFull_ = QStringLiteral("添加本地音频，开始播放");
    keyLabel_ = new QLabel(keyFull_);
    keyLabel_->setObjectName(QStringLiteral("compactKey"));
    keyLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Ignored: the key line takes whatever room the section and time labels leave and never widens
    // the window; updateKeyElide fits the text to that room.
    keyLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    timeLabel_ = new QLabel(QStringLiteral("00:00 / 00:00"));
    timeLabel_->setObjectName(QStringLiteral("compactTime"));
    timeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    timeLabel_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    sectionLabel_ = new QLabel;
    sectionLabel_->setObjectName(QStringLiteral("compactSection"));
    sectionLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sectionLabel_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // Stays hidden until setSectionText receives a non-empty text.
    sectionLabel_->hide();

    modeButton_ = makeCompactButton(QStringLiteral("播放方式"), QStringLiteral("modeButton"));
    // Pressing the button opens any menu attached to it at once.
    modeButton_->setPopupMode(QToolButton::InstantPopup);
    modeButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    restartButton_ = makeCompactButton(QStringLiteral("回到开头"));
    prevButton_ = makeCompactButton(QStringLiteral("上一首"));
    playButton_ = makeCompactButton(QStringLiteral("播放 / 暂停"), QStringLiteral("compactPlay"));
    playButton_->setIconSize(QSize(12, 12));
    nextButton_ = makeCompactButton(QStringLiteral("下一首"));
    resetAllButton_ = makeCompactButton(QStringLiteral("恢复原节拍、原音调，微调归零并取消 A/B"));
    favoriteButton_ = makeCompactButton(QStringLiteral("收藏"));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(0);

    auto* topRow = new QHBoxLayout;
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->setSpacing(4);
    auto* names = new QGridLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setHorizontalSpacing(4);
    names->setVerticalSpacing(0);
    // Column 1, the names, takes all spare width; column 0 holds the mark's fixed 16 px.
    names->setColumnStretch(1, 1);
    // The mark spans both rows, one line for each name.
    names->addWidget(trackFlow_, 0, 0, 2, 1);
    names->addWidget(titleLabel_, 0, 1);
    names->addWidget(nextLabel_, 1, 1);
    topRow->addLayout(names, 1);
    // Kept at the top, beside the current song's name.
    topRow->addWidget(restoreButton_, 0, Qt::AlignTop);
    root->addLayout(topRow);
    root->addSpacing(4);

    controlHost_ = new QWidget;
    controlHost_->setObjectName(QStringLiteral("compactControls"));
    // The host paints no background of its own, so the window's background shows behind the
    // buttons.
    controlHost_->setAttribute(Qt::WA_StyledBackground, false);
    auto* controls = new QHBoxLayout(controlHost_);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(4);
    for (QToolButton* b : {modeButton_, restartButton_, prevButton_, playButton_, nextButton_, resetAllButton_,
                           favoriteButton_})
        controls->addWidget(b, 0, Qt::AlignVCenter);
    root->addWidget(controlHost_);

    auto* bottomRow = new QHBoxLayout;
    // Pulled up against the buttons.
    bottomRow->setContentsMargins(0, -10, 0, 0);
    bottomRow->setSpacing(8);
    bottomRow->addWidget(keyLabel_, 1);
    bottomRow->addWidget(sectionLabel_, 0, Qt::AlignVCenter);
    bottomRow->addWidget(timeLabel_, 0, Qt::AlignVCenter);
    root->addLayout(bottomRow);

    // The shown names are set once here; resizeEvent and the key label's resize filter set them
    // again as widths change.
    updateTitleElide();
    updateNextElide();
    // Run again in showEvent, so the band follows the play button's hint at the time of each show.
    fitControlBand();
    connect(restoreButton_, &QToolButton::clicked, this, &CompactPlayerWindow::restoreRequested);
    // Covers this window and the widgets that exist at this point; a widget added later is not
    // filtered.
    installFilterOn(this);
}

void CompactPlayerWindow::installFilterOn(QWidget* widget)
{
    widget->installEventFilter(this);
    // Direct children only, with a recursion into each, so every descendant is reached once.
    for (QWidget* child : widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        installFilterOn(child);
}

void CompactPlayerWindow::setTitle(const QString& text)
{
    titleFull_ = text;
    updateTitleElide();
}

void CompactPlayerWindow::setNextTitle(const QString& text)
{
    nextFull_ = text;
    updateNextElide();
}

void CompactPlayerWindow::setKeyText(const QString& text)
{
    keyFull_ = text;
    updateKeyElide();
}

void CompactPlayerWindow::setTimeText(const QString& text) { timeLabel_->setText(text); }

void CompactPlayerWindow::setSectionText(const QString& text)
{
    // An unchanged section returns early and leaves the label, tooltip and elision as they are.
    if (text == sectionFull_)
        return;
    sectionFull_ = text;
    // A long name must leave the key mark its room.
    const QString shown = sectionLabel_->fontMetrics().elidedText(text, Qt::ElideRight, 96);
    sectionLabel_->setText(shown);
    sectionLabel_->setToolTip(QStringLiteral("当前段落：") + text);
    sectionLabel_->setAccessibleName(sectionLabel_->toolTip());
    // Showing or hiding the section changes the key line's room, so the key line is fitted again.
    sectionLabel_->setVisible(!text.isEmpty());
    updateKeyElide();
}

void CompactPlayerWindow::updateKeyElide()
{
    // The mark shares its row with the time: a long one (two unsure keys, moved
    // and fine-tuned) is elided at its end, and the tooltip has all of it.
    const int room = keyLabel_->contentsRect().width();
    // With 100 px of room, a key text wider than that ends in an ellipsis and gets its whole text
    // as a tooltip; a text that fits gets no tooltip.
    const QString shown = room <= 8 ? keyFull_ : keyLabel_->fontMetrics().elidedText(keyFull_, Qt::ElideRight, room);
    keyLabel_->setText(shown);
    keyLabel_->setToolTip(shown == keyFull_ ? QString() : keyFull_);
    // Read out whole, never as elided.
    keyLabel_->setAccessibleName(keyFull_);
}

void CompactPlayerWindow::updateTitleElide()
{
    titleLabel_->setText(elideName(titleLabel_, titleFull_));
    // The tooltip, and through it the accessible name, always holds the whole name with its "当前："
    // prefix, even when the label shows it elided.
    titleLabel_->setToolTip(QStringLiteral("当前：") + (titleFull_.isEmpty() ? QStringLiteral("无") : titleFull_));
    titleLabel_->setAccessibleName(titleLabel_->toolTip());
}

void CompactPlayerWindow::updateNextElide()
{
    nextLabel_->setText(elideName(nextLabel_, nextFull_));
    nextLabel_->setToolTip(QStringLiteral("下一首：") + (nextFull_.isEmpty() ? QStringLiteral("无") : nextFull_));
    nextLabel_->setAccessibleName(nextLabel_->toolTip());
}

int CompactPlayerWindow::controlRowWidth() const
{
    int width = 0;
    // With seven buttons each hinting 28 px, the row is 7 × 28 + 24 = 196 + 24 = 220. The 24 is
    // the six 4 px gaps of the controls layout.
    const QToolButton* row[] = {modeButton_,  restartButton_,  prevButton_,    playButton_,
                                nextButton_, resetAllButton_, favoriteButton_};
    for (const QToolButton* b : row)
        width += b ? b->sizeHint().width() : 0;
    return width + 4 * 6;
}

QSize CompactPlayerWindow::sizeHint() const
{
    // 16 matches the 8 + 8 side margins the constructor gives the root layout; it is used when
    // there is no layout.
    int sides = 16;
    if (const QLayout* l = layout()) {
        const QMargins m = l->contentsMargins();
        sides = m.left() + m.right();
    }
    // Only the button row and the margins set the width, so the names never widen the window; the
    // height is the layout's own.
    return QSize(controlRowWidth() + sides, QWidget::sizeHint().height());
}

QSize CompactPlayerWindow::minimumSizeHint() const { return sizeHint(); }

void CompactPlayerWindow::fitControlBand()
{
    if (!controlHost_ || !playButton_)
        return;
    // The host is held to the play button's hinted height, so the band is no taller than its
    // buttons. A hint of 0 or less leaves the height as it is.
    const int h = playButton_->sizeHint().height();
    if (h > 0)
        controlHost_->setFixedHeight(h);
}

void CompactPlayerWindow::squareWindowCorners()
{
    // No window manager of this platform offers a corner preference: the corners
    // stay as the platform draws them (a frameless X11 window's are square).
}

bool CompactPlayerWindow::isOnButton(QObject* object) const
{
    // Walks up from the object through its parents and stops at this window. A null object, such
    // as a point where childAt finds no child, gives false.
    for (QWidget* w = qobject_cast<QWidget*>(object); w && w != this; w = w->parentWidget()) {
        if (qobject_cast<QToolButton*>(w))
            return true;
    }
    return false;
}

void CompactPlayerWindow::closeEvent(QCloseEvent* event)
{
    // The window stays open; restoreRequested lets the owner bring back the main window.
    event->ignore();
    emit restoreRequested();
}

void CompactPlayerWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    squareWindowCorners();
    fitControlBand();
}

void CompactPlayerWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateTitleElide();
    updateNextElide();
}

void CompactPlayerWindow::mousePressEvent(QMouseEvent* event)
{
    // Presses on labels and the empty area reach here; a disabled button passes
    // its press on as well, so the point decides, not the receiver.
    if (event->button() != Qt::LeftButton || !windowHandle() || isOnButton(childAt(event->position().toPoint()))) {
        // Right or middle presses, a window without a native handle, or a press on a button get
        // the default handling.
        QWidget::mousePressEvent(event);
        return;
    }
    // The move starts once the pointer travels with the button held. An X11 window
    // manager takes the pointer for a system move; started at the press, it would
    // take the second click of a double click, and a quick tap would leave the
    // window following the pointer until the next click.
    movePending_ = true;
    pressGlobal_ = event->globalPosition().toPoint();
    // A press at (500, 300) on a window at (450, 280) gives an offset of (50, 20). Moving by hand
    // to global − (50, 20) keeps the grabbed spot under the pointer.
    dragOffset_ = pressGlobal_ - pos();
    event->accept();
}

void CompactPlayerWindow::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    // Without the left button held there is no move: both move states are cleared and the event
    // goes on as usual.
    if (!(event->buttons() & Qt::LeftButton)) {
        movePending_ = dragging_ = false;
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Manhattan distance: with a drag distance of 10, a travel of (6, 5) counts as 11 and starts
    // the move, while (4, 5) counts as 9 and does not.
    if (movePending_ && (global - pressGlobal_).manhattanLength() >= QApplication::startDragDistance()) {
        movePending_ = false;
        // The window manager moves the window from here on (X11 with EWMH, Wayland);
        // without one that takes the request, the window follows the pointer itself.
        QWindow* handle = windowHandle();
        // startSystemMove returns false where the request is not taken, and the window is then
        // moved by hand on each later move event.
        dragging_ = !(handle && handle->startSystemMove());
    }
    if (dragging_)
        move(global - dragOffset_);
    event->accept();
}

void CompactPlayerWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        movePending_ = dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

void CompactPlayerWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click on the window itself, away from any button, cancels any move and asks for the
    // main window back.
    if (event->button() == Qt::LeftButton && !isOnButton(childAt(event->position().toPoint()))) {
        movePending_ = dragging_ = false;
        event->accept();
        emit restoreRequested();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void CompactPlayerWindow::keyPressEvent(QKeyEvent* event)
{
    // The main window's application-wide filter normally takes Space first; this
    // covers what that filter leaves alone.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && !event->isAutoRepeat()) {
        // Clicks the play button, which emits its clicked signal to whatever the main window wired
        // to it.
        playButton_->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CompactPlayerWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The key line's room changed, so its elided text is fitted again.
    if (watched == keyLabel_ && event->type() == QEvent::Resize)
        updateKeyElide();
    // Double clicks on child widgets are caught here; returning true keeps them from the child.
    if (watched != this && event->type() == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // By the point, not the receiver: a disabled button passes its clicks on to its parent.
        const QPoint at = mapFromGlobal(mouse->globalPosition().toPoint());
        // Both the receiving widget and the widget under the point must be off any button.
        if (mouse->button() == Qt::LeftButton && !isOnButton(watched) && !isOnButton(childAt(at))) {
            movePending_ = dragging_ = false;
            emit restoreRequested();
            return true;
        }
    }
    // Every other event goes on to its receiver as usual.
    return QWidget::eventFilter(watched, event);
}
