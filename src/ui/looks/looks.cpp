#include "ui/looks/looks.h"

#include "audio/audio_engine.h"
#include "library/library.h"
#include "ui/looks/app_icons.h"
#include "ui/tracks/songs_ui.h"
#include "ui/transport/control_bar_ui.h"
#include "ui/window/menus_ui.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QSettings>
#include <QToolButton>

namespace {

const QString kAppearanceKey = QStringLiteral("window/appearance");
const QString kLegacyDarkKey = QStringLiteral("window/darkTheme");

void setIcon(QToolButton* button, const QIcon& icon)
{
    if (button)
        button->setIcon(icon);
}

QIcon modeIcon(int mode, const QColor& ink)
{
    switch (mode) {
    case 0:
        return AppIcons::modePlayOrder(ink);
    case 2:
        return AppIcons::modeShuffle(ink);
    case 3:
        return AppIcons::modeRepeatOne(ink);
    case 4:
        return AppIcons::modeStopAfterOne(ink);
    default:
        return AppIcons::modeSequential(ink);
    }
}

} // namespace

Looks::Looks(const ControlBarUi& controls, const SongsUi& songs, const MenusUi& menus, const AudioEngine& engine,
             const Library& library, QObject* parent)
    : QObject(parent), controls_(controls), songs_(songs), menus_(menus), engine_(engine), library_(library)
{
    buildLookMenu();
}

LookSwatch Looks::theme()
{
    return lookSwatch(currentLook());
}

LookId Looks::savedLook()
{
    QSettings settings;
    return lookFromStorage(settings.value(kAppearanceKey).toString(), settings.value(kLegacyDarkKey, false).toBool());
}

void Looks::saveLook(LookId look)
{
    QSettings settings;
    settings.setValue(kAppearanceKey, lookToId(look));
    settings.setValue(kLegacyDarkKey, look == LookId::Night);
}

void Looks::buildLookMenu()
{
    if (!menus_.lookMenu || !menus_.lookGroup)
        return;
    for (LookId look : kAllLooks) {
        QAction* action = menus_.lookMenu->addAction(lookTitle(look));
        action->setCheckable(true);
        action->setData(lookToId(look));
        menus_.lookGroup->addAction(action);
    }
    connect(menus_.lookGroup, &QActionGroup::triggered, this, &Looks::onLookPicked);
}

void Looks::applyTheme(LookId look)
{
    setCurrentLook(look);
    syncLookActions(look);
    applyLookPalette(look);
    applyLookStyleSheet(look);
    emit waveformLookChanged(look);
    refreshControlIcons();
    emit compactPlayerSyncRequested();
    emit controlBarRefitRequested();
}

void Looks::onLookPicked(QAction* action)
{
    if (action)
        applyTheme(lookFromId(action->data().toString()));
}

void Looks::syncLookActions(LookId look)
{
    if (!menus_.lookGroup)
        return;
    const QString id = lookToId(look);
    for (QAction* action : menus_.lookGroup->actions()) {
        const QSignalBlocker block(action);
        action->setChecked(action->data().toString() == id);
    }
}

void Looks::refreshControlIcons()
{
    const LookSwatch s = theme();
    const QColor ink = s.ink;
    const QColor onAccent = s.onAccent;

    setIcon(controls_.restartButton, AppIcons::toStart(ink));
    setIcon(controls_.prevButton, AppIcons::previous(ink));
    setIcon(controls_.playButton, engine_.isPlaying() ? AppIcons::pause(onAccent) : AppIcons::play(onAccent));
    setIcon(controls_.nextButton, AppIcons::next(ink));
    setIcon(controls_.resetAllButton, AppIcons::restartAlt(ink));
    if (controls_.favoriteButton) {
        const LibraryTrack* track = engine_.hasFile() ? library_.trackByPath(engine_.currentPath()) : nullptr;
        controls_.favoriteButton->setIcon(track && track->favorite ? AppIcons::starFilled(QColor(kFavoriteStarColor))
                                                             : AppIcons::star(ink));
    }
    refreshModeButton(ink);
    // A set mark sits on the accent fill of the checked button.
    if (controls_.setAButton)
        controls_.setAButton->setIcon(AppIcons::markA(controls_.setAButton->isChecked() ? onAccent : ink));
    if (controls_.setBButton)
        controls_.setBButton->setIcon(AppIcons::markB(controls_.setBButton->isChecked() ? onAccent : ink));
    setIcon(controls_.editAbButton, AppIcons::editAb(ink));
    if (controls_.clearAbButton) {
        controls_.clearAbButton->setEnabled(true);
        controls_.clearAbButton->setIcon(AppIcons::clearLoop(ink));
    }
    setIcon(controls_.waveToggle, AppIcons::waveform(ink));
    setIcon(controls_.pitchReset, AppIcons::tuningFork(ink));
    setIcon(controls_.centsReset, AppIcons::reset(ink));
    setIcon(controls_.tempoReset, AppIcons::metronome(ink));
    for (QToolButton* down : {controls_.pitchDown, controls_.centsDown, controls_.tempoDown})
        setIcon(down, AppIcons::minus(ink));
    for (QToolButton* up : {controls_.pitchUp, controls_.centsUp, controls_.tempoUp})
        setIcon(up, AppIcons::add(ink));
    if (controls_.muteButton)
        controls_.muteButton->setIcon(controls_.muteButton->isChecked() ? AppIcons::mute(ink) : AppIcons::unmute(ink));
    setIcon(controls_.outputDeviceButton, AppIcons::outputDevice(ink));
    if (songs_.trackViewButton) {
        const QAction* shown = songs_.trackViewGroup ? songs_.trackViewGroup->checkedAction() : nullptr;
        const bool tiles = shown && shown->data().toBool();
        songs_.trackViewButton->setIcon(tiles ? AppIcons::viewTiles(ink) : AppIcons::viewList(ink));
        if (songs_.trackViewGroup) {
            for (QAction* action : songs_.trackViewGroup->actions())
                action->setIcon(action->data().toBool() ? AppIcons::viewTiles(ink) : AppIcons::viewList(ink));
        }
    }
    setIcon(songs_.clearPlayedButton, AppIcons::clearPlayed(ink));
    if (songs_.tileView)
        songs_.tileView->viewport()->update();
    emit windowChromeRefreshRequested();
}

void Looks::refreshModeButton(const QColor& ink)
{
    if (controls_.modeGroup) {
        const QList<QAction*> actions = controls_.modeGroup->actions();
        for (QAction* action : actions)
            action->setIcon(modeIcon(action->data().toInt(), ink));
        // Asked of the actions themselves: a check set with signals blocked (as a
        // restore does) never reaches the group's own idea of its checked action.
        QAction* current = nullptr;
        for (QAction* action : actions) {
            if (action->isChecked()) {
                current = action;
                break;
            }
        }
        if (!current && !actions.isEmpty())
            current = actions.first();
        if (current && controls_.modeButton) {
            controls_.modeButton->setIcon(current->icon());
            controls_.modeButton->setToolTip(current->toolTip().isEmpty() ? current->text() : current->toolTip());
        }
    }
    emit compactPlayerSyncRequested();
}
