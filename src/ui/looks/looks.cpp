/*
 * Builds one checkable action per look in the given menu and group, turns a picked action back
 * into a LookId, and applies it. The steps run in a fixed order: current look, action checks,
 * palette, style sheet, then lookChanged, so listeners redraw with the new colours already in
 * place. The saved look lives in QSettings under two keys.
 */
#include "ui/looks/looks.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QSettings>

namespace {

const QString kAppearanceKey = QStringLiteral("window/appearance");
const QString kLegacyDarkKey = QStringLiteral("window/darkTheme");

} // namespace

Looks::Looks(QMenu* lookMenu, QActionGroup* lookGroup, QObject* parent)
    : QObject(parent), lookMenu_(lookMenu), lookGroup_(lookGroup)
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
    // The older dark flag is written too, true only for Night, so lookFromStorage gives the same
    // look either way.
    settings.setValue(kLegacyDarkKey, look == LookId::Night);
}

void Looks::buildLookMenu()
{
    // Without both a menu and a group, no entries are made and nothing is connected.
    if (!lookMenu_ || !lookGroup_)
        return;
    for (LookId look : kAllLooks) {
        QAction* action = lookMenu_->addAction(lookTitle(look));
        action->setCheckable(true);
        action->setData(lookToId(look));
        lookGroup_->addAction(action);
    }
    connect(lookGroup_, &QActionGroup::triggered, this, &Looks::onLookPicked);
}

void Looks::applyTheme(LookId look)
{
    setCurrentLook(look);
    syncLookActions(look);
    applyLookPalette(look);
    applyLookStyleSheet(look);
    emit lookChanged(look);
}

void Looks::onLookPicked(QAction* action)
{
    if (action)
        applyTheme(lookFromId(action->data().toString()));
}

void Looks::syncLookActions(LookId look)
{
    if (!lookGroup_)
        return;
    const QString id = lookToId(look);
    for (QAction* action : lookGroup_->actions()) {
        // Blocks the action's own signals so that checking it from code sends no toggled
        // notifications.
        const QSignalBlocker block(action);
        action->setChecked(action->data().toString() == id);
    }
}
