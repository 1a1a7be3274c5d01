#pragma once

#include <QObject>

struct MainWindowUi;

// Compact mode: the compact player standing in for the main window.
// Placeholder: its slots are wired by MainWindow and do nothing yet.
class CompactMode : public QObject {
    Q_OBJECT
public:
    explicit CompactMode(const MainWindowUi& ui, QObject* parent = nullptr);

public slots:
    void enterCompactMode();
    void exitCompactMode();

private:
    const MainWindowUi& ui_;
};
