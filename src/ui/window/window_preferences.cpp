#include "ui/window/window_preferences.h"

#include "audio/audio_engine.h"
#include "player/play_mode.h"
#include "player/playlist.h"
#include "ui/compact/compact_mode.h"
#include "ui/browser/library_browser.h"
#include "ui/window/main_window_ui.h"
#include "ui/tracks/track_roles.h"
#include "ui/tracks/track_views.h"
#include "ui/transport/transport_controller.h"

#include <QAction>
#include <QActionGroup>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenuBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>

namespace {

int intInRange(const QSettings& settings, const QString& key, int def, int lo, int hi)
{
    bool ok = false;
    const int v = settings.value(key, def).toInt(&ok);
    return ok && v >= lo && v <= hi ? v : def;
}

void setSliderQuietly(QSlider* slider, int value)
{
    if (!slider)
        return;
    const QSignalBlocker block(slider);
    slider->setValue(value);
}

} // namespace

WindowPreferences::WindowPreferences(const MainWindowUi& ui, QMainWindow* window, AudioEngine& engine,
                                     Playlist& playlist, QObject* parent)
    : QObject(parent), ui_(ui), window_(window), engine_(engine), playlist_(playlist)
{
}

void WindowPreferences::setParts(TransportController* transport, LibraryBrowser* browser, TrackViews* views)
{
    transport_ = transport;
    browser_ = browser;
    views_ = views;
}

void WindowPreferences::restoreWindowState()
{
    QSettings settings;
    const QByteArray geometry = settings.value(QStringLiteral("window/geometry")).toByteArray();
    if (!geometry.isEmpty())
        window_->restoreGeometry(geometry);
    const QByteArray state = settings.value(QStringLiteral("window/state")).toByteArray();
    if (!state.isEmpty())
        window_->restoreState(state, 0);
    const QByteArray splitter = settings.value(QStringLiteral("window/splitter")).toByteArray();
    if (!splitter.isEmpty() && ui_.splitter)
        ui_.splitter->restoreState(splitter);

    const bool fadeIn = settings.value(QStringLiteral("audio/fadeIn"), false).toBool();
    const bool fadeOut = settings.value(QStringLiteral("audio/fadeOut"), false).toBool();
    for (auto [action, on] : {std::pair{ui_.menus.fadeInAction, fadeIn}, std::pair{ui_.menus.fadeOutAction, fadeOut}}) {
        if (!action)
            continue;
        const QSignalBlocker block(action);
        action->setChecked(on);
    }
    engine_.setFadeInEnabled(fadeIn);
    engine_.setFadeOutEnabled(fadeOut);

    const bool highQuality = settings.value(QStringLiteral("audio/stretchQuality")).toString() == QLatin1String("high");
    if (ui_.menus.highQualityStretchAction) {
        const QSignalBlocker block(ui_.menus.highQualityStretchAction);
        ui_.menus.highQualityStretchAction->setChecked(highQuality);
    }
    engine_.setHighQualityStretch(highQuality);

    const int volume = intInRange(settings, QStringLiteral("audio/volume"), 80, 0, 100);
    setSliderQuietly(ui_.controls.volumeSlider, volume);
    engine_.setVolume(volume);

    const int semitones = intInRange(settings, QStringLiteral("audio/pitchSemiTones"), 0, -12, 12);
    setSliderQuietly(ui_.controls.pitchSlider, semitones);
    engine_.setPitchSemiTones(semitones);
    const int cents = intInRange(settings, QStringLiteral("audio/pitchCents"), 0, -50, 50);
    setSliderQuietly(ui_.controls.centsSlider, cents);
    engine_.setPitchCents(cents);
    if (transport_) {
        transport_->updatePitchLabel();
        transport_->updateCentsLabel();
    }

    const bool muted = settings.value(QStringLiteral("audio/muted"), false).toBool();
    if (ui_.controls.muteButton) {
        const QSignalBlocker block(ui_.controls.muteButton);
        ui_.controls.muteButton->setChecked(muted);
    }
    // The transport keeps the volume to return to (80 for a restored volume of 0).
    if (muted && transport_)
        transport_->onMuteToggled(true);

    const int mode = intInRange(settings, QStringLiteral("playback/mode"), int(PlayMode::RepeatAll), 0, 4);
    if (ui_.controls.modeGroup) {
        for (QAction* a : ui_.controls.modeGroup->actions()) {
            if (a->data().toInt() == mode)
                a->setChecked(true);
        }
    }
    playlist_.setMode(playModeFromInt(mode));
    emit playModeRestored();

    if (views_) {
        const int column = intInRange(settings, QStringLiteral("library/sortColumn"), 0, 0, kColumnPractice);
        views_->setSort(column, settings.value(QStringLiteral("library/sortOrder"), 0).toInt());
    }
    const QByteArray header = settings.value(QStringLiteral("library/headerV4")).toByteArray();
    if (ui_.songs.playlistView) {
        if (!header.isEmpty())
            ui_.songs.playlistView->header()->restoreState(header);
        // A stored state never brings back other texts.
        ui_.songs.playlistView->setHeaderLabels({QStringLiteral("曲名"), QStringLiteral("音调"), QStringLiteral("时长"),
                                           QStringLiteral("作者"), QStringLiteral("练习")});
    }
    if (views_) {
        views_->applyTrackViewMode(settings.value(QStringLiteral("library/trackTiles"), false).toBool());
        views_->setPlayOnSelect(settings.value(QStringLiteral("playback/playOnSelect"), false).toBool());
    }

    if (ui_.controls.waveToggle)
        ui_.controls.waveToggle->setChecked(settings.value(QStringLiteral("window/showWaveform"), true).toBool());

    for (QMenuBar* bar : window_->findChildren<QMenuBar*>()) {
        bar->hide();
        bar->setMaximumHeight(0);
    }
}

void WindowPreferences::saveWindowState()
{
    QSettings settings;
    settings.setValue(QStringLiteral("window/geometry"), window_->saveGeometry());
    settings.setValue(QStringLiteral("window/state"), window_->saveState(0));
    if (ui_.splitter)
        settings.setValue(QStringLiteral("window/splitter"), ui_.splitter->saveState());
    settings.setValue(QStringLiteral("audio/fadeIn"), ui_.menus.fadeInAction && ui_.menus.fadeInAction->isChecked());
    settings.setValue(QStringLiteral("audio/fadeOut"), ui_.menus.fadeOutAction && ui_.menus.fadeOutAction->isChecked());
    settings.setValue(QStringLiteral("audio/stretchQuality"),
                      ui_.menus.highQualityStretchAction && ui_.menus.highQualityStretchAction->isChecked() ? QStringLiteral("high")
                                                                                                : QStringLiteral("standard"));
    if (ui_.controls.volumeSlider)
        settings.setValue(QStringLiteral("audio/volume"), ui_.controls.volumeSlider->value());
    if (ui_.controls.pitchSlider)
        settings.setValue(QStringLiteral("audio/pitchSemiTones"), ui_.controls.pitchSlider->value());
    if (ui_.controls.centsSlider)
        settings.setValue(QStringLiteral("audio/pitchCents"), ui_.controls.centsSlider->value());
    if (transport_)
        settings.setValue(QStringLiteral("audio/muted"), transport_->isMuted());
    settings.setValue(QStringLiteral("playback/mode"), int(playlist_.mode()));
    if (views_) {
        settings.setValue(QStringLiteral("library/sortColumn"), views_->sortColumn());
        settings.setValue(QStringLiteral("library/sortOrder"), views_->sortOrder());
        settings.setValue(QStringLiteral("library/trackTiles"), views_->tilesMode());
        settings.setValue(QStringLiteral("playback/playOnSelect"), views_->playOnSelect());
    }
    if (ui_.songs.playlistView)
        settings.setValue(QStringLiteral("library/headerV4"), ui_.songs.playlistView->header()->saveState());
    if (browser_) {
        const QStringList roots = browser_->libraryRoots();
        settings.setValue(QStringLiteral("library/homePaths"), roots);
        settings.setValue(QStringLiteral("library/homePath"), roots.isEmpty() ? QString() : roots.first());
    }
    if (ui_.controls.waveToggle)
        settings.setValue(QStringLiteral("window/showWaveform"), ui_.controls.waveToggle->isChecked());
    settings.sync();
    if (compact_)
        compact_->saveCompactPlayerPos();
    if (browser_)
        browser_->saveSessionSelection();
}
