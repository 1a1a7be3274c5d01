#include "ui/compact/compact_mode.h"

#include "audio/audio_engine.h"
#include "library/native_names.h"
#include "player/playlist.h"
#include "ui/looks/app_icons.h"
#include "ui/compact/compact_player_window.h"
#include "ui/looks/look.h"
#include "ui/transport/control_bar_ui.h"
#include "ui/transport/transport_controller.h"
#include "ui/transport/wave_ui.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>
#include <QToolButton>

namespace {

const QString kCompactPosKey = QStringLiteral("window/compactPos");

// Wayland lets no client read or choose where its window sits: pos() is not the
// place on screen and move() is ignored, so "where it was left" cannot hold there.
// Nothing is stored, which keeps a place stored under X11 for the next X11 session.
bool placementIsKnown() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

} // namespace

CompactMode::CompactMode(const ControlBarUi& controls, const WaveUi& wave, QMainWindow* window, const AudioEngine& engine,
                         const Playlist& playlist, CompactPlayerWindow* player, QObject* parent)
    : QObject(parent), controls_(controls), wave_(wave), window_(window), engine_(engine), playlist_(playlist),
      player_(player)
{
}

void CompactMode::enterCompactMode()
{
    if (compactMode_ || !player_)
        return;
    compactMode_ = true;
    syncCompactPlayer();
    placeCompactPlayer();
    player_->show();
    player_->raise();
    player_->activateWindow();
    player_->setFocus(Qt::OtherFocusReason);
    if (window_)
        window_->hide();
}

void CompactMode::exitCompactMode()
{
    if (!compactMode_)
        return;
    compactMode_ = false;
    saveCompactPlayerPos();
    if (player_)
        player_->hide();
    if (QMainWindow* w = window_) {
        w->show();
        w->raise();
        w->activateWindow();
    }
}

void CompactMode::closeWithWindow()
{
    if (player_)
        player_->hide();
    compactMode_ = false;
}

void CompactMode::copyCompactButton(QToolButton* destination, const QToolButton* source)
{
    if (!destination || !source)
        return;
    // Mirrored on every position tick: an unchanged icon is not set again.
    if (destination->icon().cacheKey() != source->icon().cacheKey())
        destination->setIcon(source->icon());
    destination->setToolTip(source->toolTip());
    destination->setEnabled(source->isEnabled());
    destination->setIconSize(source->iconSize());
}

void CompactMode::syncCompactPlayer()
{
    if (!player_)
        return;
    player_->setTitle(wave_.titleLabel ? wave_.titleLabel->text() : QStringLiteral("未打开文件"));

    // The song a "next" press would play, also where a song's end would stop or repeat.
    const int next = playlist_.nextIndex(true);
    const QStringList& paths = playlist_.paths();
    player_->setNextTitle(next >= 0 && next < paths.size() ? readableName(QFileInfo(paths.at(next)).fileName()) : QString());

    player_->setKeyText(wave_.subtitleLabel ? wave_.subtitleLabel->text() : QString());

    const bool open = engine_.hasFile();
    player_->setTimeText(formatMs(open ? engine_.positionMs() : 0) + QStringLiteral(" / ") +
                         formatMs(open ? engine_.durationMs() : 0));

    copyCompactButton(player_->modeButton(), controls_.modeButton);
    copyCompactButton(player_->restartButton(), controls_.restartButton);
    copyCompactButton(player_->prevButton(), controls_.prevButton);
    copyCompactButton(player_->playButton(), controls_.playButton);
    player_->playButton()->setIconSize(QSize(12, 12));
    copyCompactButton(player_->nextButton(), controls_.nextButton);
    copyCompactButton(player_->resetAllButton(), controls_.resetAllButton);
    copyCompactButton(player_->favoriteButton(), controls_.favoriteButton);

    // Drawn again only when the look changed: this runs on every position tick.
    const QColor ink = lookSwatch(currentLook()).ink;
    if (ink != restoreIconInk_ || player_->restoreButton()->icon().isNull()) {
        player_->restoreButton()->setIcon(AppIcons::windowRestore(ink));
        restoreIconInk_ = ink;
    }
}

void CompactMode::placeCompactPlayer()
{
    if (!player_)
        return;
    player_->adjustSize();
    QSettings settings;
    if (settings.contains(kCompactPosKey)) {
        const QPoint stored = settings.value(kCompactPosKey).toPoint();
        const QRect wanted(stored, player_->frameGeometry().size());
        for (const QScreen* screen : QGuiApplication::screens()) {
            if (screen->availableGeometry().intersects(wanted)) {
                player_->move(stored);
                return;
            }
        }
    }
    // Nowhere stored, or on a screen that is gone: over the middle of the main window.
    QRect frame = player_->frameGeometry();
    if (window_)
        frame.moveCenter(window_->frameGeometry().center());
    player_->setGeometry(frame);
}

void CompactMode::saveCompactPlayerPos()
{
    if (!player_ || !player_->isVisible() || !placementIsKnown())
        return;
    QSettings settings;
    settings.setValue(kCompactPosKey, player_->pos());
}
