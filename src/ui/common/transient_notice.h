#pragma once

#include <QLabel>

class QTimer;

// A short message over the bottom of the window that blocks nothing: it takes
// no focus and no clicks, goes away by itself after a few seconds, and a newer
// message replaces it. For what the player did on its own (a song skipped),
// where a message box would stop the music until someone answers it.
class TransientNotice : public QLabel {
    Q_OBJECT
public:
    static constexpr int kShownMs = 6000;

    explicit TransientNotice(QWidget* parent);

public slots:
    void showNotice(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QTimer* hideTimer_ = nullptr;
};
