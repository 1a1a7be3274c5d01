#include "ui/looks/looks.h"

#include "audio/audio_engine.h"
#include "library/library.h"
#include "ui/looks/app_icons.h"
#include "ui/window/main_window_ui.h"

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

Looks::Looks(const MainWindowUi& ui, const AudioEngine& engine, const Library& library, QObject* parent)
    : QObject(parent), ui_(ui), engine_(engine), library_(library)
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
    if (!ui_.lookMenu || !ui_.lookGroup)
        return;
    for (LookId look : kAllLooks) {
        QAction* action = ui_.lookMenu->addAction(lookTitle(look));
        action->setCheckable(true);
        action->setData(lookToId(look));
        ui_.lookGroup->addAction(action);
    }
    connect(ui_.lookGroup, &QActionGroup::triggered, this, &Looks::onLookPicked);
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
    if (!ui_.lookGroup)
        return;
    const QString id = lookToId(look);
    for (QAction* action : ui_.lookGroup->actions()) {
        const QSignalBlocker block(action);
        action->setChecked(action->data().toString() == id);
    }
}

void Looks::refreshControlIcons()
{
    const LookSwatch s = theme();
    const QColor ink = s.ink;
    const QColor onAccent = s.onAccent;

    setIcon(ui_.restartButton, AppIcons::toStart(ink));
    setIcon(ui_.prevButton, AppIcons::previous(ink));
    setIcon(ui_.playButton, engine_.isPlaying() ? AppIcons::pause(onAccent) : AppIcons::play(onAccent));
    setIcon(ui_.nextButton, AppIcons::next(ink));
    setIcon(ui_.resetAllButton, AppIcons::restartAlt(ink));
    if (ui_.favoriteButton) {
        const LibraryTrack* track = engine_.hasFile() ? library_.trackByPath(engine_.currentPath()) : nullptr;
        ui_.favoriteButton->setIcon(track && track->favorite ? AppIcons::starFilled(QColor(kFavoriteStarColor))
                                                             : AppIcons::star(ink));
    }
    refreshModeButton(ink);
    // A set mark sits on the accent fill of the checked button.
    if (ui_.setAButton)
        ui_.setAButton->setIcon(AppIcons::markA(ui_.setAButton->isChecked() ? onAccent : ink));
    if (ui_.setBButton)
        ui_.setBButton->setIcon(AppIcons::markB(ui_.setBButton->isChecked() ? onAccent : ink));
    setIcon(ui_.editAbButton, AppIcons::editAb(ink));
    if (ui_.clearAbButton) {
        ui_.clearAbButton->setEnabled(true);
        ui_.clearAbButton->setIcon(AppIcons::clearLoop(ink));
    }
    setIcon(ui_.waveToggle, AppIcons::waveform(ink));
    setIcon(ui_.pitchReset, AppIcons::tuningFork(ink));
    setIcon(ui_.centsReset, AppIcons::reset(ink));
    setIcon(ui_.tempoReset, AppIcons::metronome(ink));
    for (QToolButton* down : {ui_.pitchDown, ui_.centsDown, ui_.tempoDown})
        setIcon(down, AppIcons::minus(ink));
    for (QToolButton* up : {ui_.pitchUp, ui_.centsUp, ui_.tempoUp})
        setIcon(up, AppIcons::add(ink));
    if (ui_.muteButton)
        ui_.muteButton->setIcon(ui_.muteButton->isChecked() ? AppIcons::mute(ink) : AppIcons::unmute(ink));
    setIcon(ui_.outputDeviceButton, AppIcons::outputDevice(ink));
    if (ui_.trackViewButton) {
        const QAction* shown = ui_.trackViewGroup ? ui_.trackViewGroup->checkedAction() : nullptr;
        const bool tiles = shown && shown->data().toBool();
        ui_.trackViewButton->setIcon(tiles ? AppIcons::viewTiles(ink) : AppIcons::viewList(ink));
        if (ui_.trackViewGroup) {
            for (QAction* action : ui_.trackViewGroup->actions())
                action->setIcon(action->data().toBool() ? AppIcons::viewTiles(ink) : AppIcons::viewList(ink));
        }
    }
    setIcon(ui_.clearPlayedButton, AppIcons::clearPlayed(ink));
    if (ui_.tileView)
        ui_.tileView->viewport()->update();
    emit windowChromeRefreshRequested();
}

void Looks::refreshModeButton(const QColor& ink)
{
    if (ui_.modeGroup) {
        const QList<QAction*> actions = ui_.modeGroup->actions();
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
        if (current && ui_.modeButton) {
            ui_.modeButton->setIcon(current->icon());
            ui_.modeButton->setToolTip(current->toolTip().isEmpty() ? current->text() : current->toolTip());
        }
    }
    emit compactPlayerSyncRequested();
}
