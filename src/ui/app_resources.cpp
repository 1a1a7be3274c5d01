/*
 * Registers the compiled-in resource bundle once per process, however often initAppResources is
 * called.
 */
#include "ui/app_resources.h"

#include <QtCore/qglobal.h>

static void registerSorvaneResources()
{
    Q_INIT_RESOURCE(sorvane);
}

void initAppResources()
{
    // A function-local static runs its initializer only on the first call, and the initialization
    // is thread-safe.
    static const bool registered = (registerSorvaneResources(), true);
    (void)registered;
}
