#include "app_identity.h"
#include "library/native_names.h"
#include "main/app_setup.h"
#include "main/single_instance.h"
#include "main/state_report.h"
#include "main/sorvane_application.h"
#include "ui/window/main_window.h"

#include <QFileInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // Answered before the application object exists, so it needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("sorvane %s\n", qPrintable(AppIdentity::kVersion));
            return 0;
        }
    }
    SorvaneApplication app(argc, argv);

    // From the bytes themselves: a song's name need not be UTF-8, and Qt's own
    // list of arguments would turn such bytes into U+FFFD.
    QStringList paths;
    for (int i = 1; i < argc; ++i) {
        const QString arg = pathFromNative(QByteArray(argv[i]));
        if (!arg.isEmpty() && !arg.startsWith(QLatin1Char('-')))
            paths.append(QFileInfo(arg).absoluteFilePath());
    }
    SingleInstance instance;
    if (!instance.claim(paths))
        return 0;

    QCoreApplication::setApplicationName(AppIdentity::kApplication);
    QCoreApplication::setApplicationVersion(AppIdentity::kVersion);
    QCoreApplication::setOrganizationName(AppIdentity::kOrganization);
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app.png")));
    migrateLegacyIdentity();
    QLocale::setDefault(QLocale::system());
    installQtTranslations(app);
    if (QStyleFactory::keys().contains(QStringLiteral("Fusion")))
        QApplication::setStyle(QStringLiteral("Fusion"));
    QFont font = QApplication::font();
    font.setPointSize(10);
    QApplication::setFont(font);

    MainWindow window;
    QObject::connect(&instance, &SingleInstance::activationRequested, &window,
                     &MainWindow::activateFromOtherInstance);
    if (StateReport::wanted())
        new StateReport(window); // owned by the window
    window.show();
    // A path on the command line wins over the restored last song.
    for (const QString& p : paths)
        QTimer::singleShot(0, &window, [&window, p] { window.openSongPath(p); });
    return app.exec();
}
