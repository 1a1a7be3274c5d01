#pragma once

// The one QCoreApplication of a non-widget test program (queued signals and
// timers need it); created on first use, it lives until the process ends.

#include <QCoreApplication>

namespace qtt {

inline QCoreApplication* coreApp()
{
    if (QCoreApplication* existing = QCoreApplication::instance())
        return existing;
    static int argc = 1;
    static char name[] = "sorvane_app_tests";
    static char* argv[] = {name, nullptr};
    return new QCoreApplication(argc, argv);
}

} // namespace qtt
