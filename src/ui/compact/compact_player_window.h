#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

// The small frameless window that stands in for the main window in compact mode:
// current and next song, the key line, the time and the transport buttons. It has
// no logic of its own: the main window wires its buttons to its own slots and
// mirrors its state into it. A separate top-level window, styled by the
// application's style sheet through its object names.
class CompactPlayerWindow : public QWidget {
    Q_OBJECT
public:
    explicit CompactPlayerWindow(QWidget* parent = nullptr);

    void setTitle(const QString& text);
    void setNextTitle(const QString& text);
    void setKeyText(const QString& text);
    void setTimeText(const QString& text);
    // The section under the playhead; empty hides it.
    void setSectionText(const QString& text);
    QString sectionText() const { return sectionFull_; }

    QString title() const { return titleFull_; }
    QString nextTitle() const { return nextFull_; }

    QToolButton* restoreButton() const { return restoreButton_; }
    QToolButton* modeButton() const { return modeButton_; }
    QToolButton* restartButton() const { return restartButton_; }
    QToolButton* prevButton() const { return prevButton_; }
    QToolButton* playButton() const { return playButton_; }
    QToolButton* nextButton() const { return nextButton_; }
    QToolButton* resetAllButton() const { return resetAllButton_; }
    QToolButton* favoriteButton() const { return favoriteButton_; }

    // The seven row buttons' size-hint widths and the six 4 px gaps between them.
    int controlRowWidth() const;
    QSize sizeHint() const override;
    // As wide as the button row at least.
    QSize minimumSizeHint() const override;

    // True for a tool button or anything inside one, below this window.
    bool isOnButton(QObject* object) const;

signals:
    void restoreRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitControlBand();
    void squareWindowCorners();
    void updateTitleElide();
    void updateNextElide();
    void updateKeyElide();
    void installFilterOn(QWidget* widget);

    QString titleFull_;
    QString nextFull_;
    QString keyFull_;
    QString sectionFull_;
    QWidget* trackFlow_ = nullptr;
    QWidget* controlHost_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* nextLabel_ = nullptr;
    QLabel* keyLabel_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    QLabel* sectionLabel_ = nullptr;
    QToolButton* restoreButton_ = nullptr;
    QToolButton* modeButton_ = nullptr;
    QToolButton* restartButton_ = nullptr;
    QToolButton* prevButton_ = nullptr;
    QToolButton* playButton_ = nullptr;
    QToolButton* nextButton_ = nullptr;
    QToolButton* resetAllButton_ = nullptr;
    QToolButton* favoriteButton_ = nullptr;

    // A left press away from the buttons, until the pointer travels far enough to move.
    bool movePending_ = false;
    QPoint pressGlobal_;
    // Moving by hand, where no window manager takes a system move.
    bool dragging_ = false;
    // Where in the window the pointer took it.
    QPoint dragOffset_;
};
