#pragma once

#include <QApplication>

// One QApplication for the whole ui test program, on the offscreen platform
// unless the harness chose another.
inline QApplication* uiTestApp()
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "sorvane_ui_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv); // lives for the whole test program
}
