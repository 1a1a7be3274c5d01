/*
 * A dark label that floats over its parent and hides itself after kShownMs. showNotice sets the
 * text, places the label, raises it above its siblings and restarts the single-shot timer, so a
 * newer notice replaces the shown one and gets the full time again. The label also filters its
 * parent's events so that it can place itself again when the parent is resized while the notice is
 * visible.
 */
#include "ui/common/transient_notice.h"

#include <QEvent>
#include <QTimer>

#include <algorithm>

TransientNotice::TransientNotice(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("transientNotice"));
    setAccessibleName(QStringLiteral("提示"));
    // Clicks and the pointer pass through to whatever lies underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setMargin(10);
    // The same dark plate in every look: it floats over whatever lies below.
    setStyleSheet(QStringLiteral("QLabel#transientNotice { background: rgba(32, 32, 36, 225); color: #ffffff;"
                                 " border-radius: 8px; }"));
    hide();
    hideTimer_ = new QTimer(this);
    hideTimer_->setSingleShot(true);
    hideTimer_->setInterval(kShownMs);
    // Hidden, not deleted, so the same label serves every later notice.
    connect(hideTimer_, &QTimer::timeout, this, &QWidget::hide);
    if (parent)
        parent->installEventFilter(this);
}

void TransientNotice::showNotice(const QString& text)
{
    setText(text);
    setAccessibleDescription(text);
    place();
    show();
    raise();
    hideTimer_->start();
}

bool TransientNotice::eventFilter(QObject* watched, QEvent* event)
{
    // Only a visible notice is placed again: a hidden one is placed by the next showNotice.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QLabel::eventFilter(watched, event);
}

void TransientNotice::place()
{
    QWidget* host = parentWidget();
    if (!host)
        return;
    // The parent's width less 40, at most 560 and at least 120: a 400 px parent gives 360, and a
    // 100 px parent gives 120.
    const int width = std::min(host->width() - 40, 560);
    setFixedWidth(std::max(width, 120));
    // The height follows the wrapped text at the fixed width.
    adjustSize();
    // Above the control bar, centred: where the eyes are while a song plays.
    move((host->width() - this->width()) / 2, host->height() - this->height() - host->height() / 4);
}
