#pragma once

#include <QApplication>

// The application object: every dialog shown anywhere gets its standard buttons
// relabelled and styled just after it is shown.
class SorvaneApplication : public QApplication {
    Q_OBJECT
public:
    SorvaneApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
