/*
 * Holds the window's interface by reference; both slots are still empty.
 */
#include "ui/compact_mode.h"

CompactMode::CompactMode(const MainWindowUi& ui, QObject* parent)
    : QObject(parent), ui_(ui)
{
}

void CompactMode::enterCompactMode()
{
}

void CompactMode::exitCompactMode()
{
}
