#include "ui/looks/app_resources.h"

#include <QtCore/qglobal.h>

static void registerSorvaneResources()
{
    Q_INIT_RESOURCE(sorvane);
}

void initAppResources()
{
    static const bool registered = (registerSorvaneResources(), true);
    (void)registered;
}

// Also at start-up, so code that only names a ":/icons" path (window icons) finds it
// whenever this unit is linked in, which the looks and icons always pull.
static const bool g_resourcesAtStart = (initAppResources(), true);
