#include "app_identity.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(AppIdentity::kApplication);
    QCoreApplication::setApplicationVersion(AppIdentity::kVersion);
    QCoreApplication::setOrganizationName(AppIdentity::kOrganization);
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app.png")));
    if (QStyleFactory::keys().contains(QStringLiteral("Fusion")))
        QApplication::setStyle(QStringLiteral("Fusion"));
    QFont font = QApplication::font();
    font.setPointSize(10);
    QApplication::setFont(font);

    MainWindow window;
    window.show();
    return app.exec();
}
