#pragma once

#include "audio/audio_engine.h"

#include <QDialog>
#include <QList>

class QTreeWidget;
class QTreeWidgetItem;

// The modal list of outputs: system devices and ASIO channel pairs, with the
// output in use preselected. Rows carry kind, id and channels in the item roles
// 256-259; the row's text is the endpoint's name. Drivers that did not answer
// while listing show as disabled rows of their own under the ASIO group.
class OutputChannelDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRoleKind = Qt::UserRole;         // 256
    static constexpr int kRoleId = Qt::UserRole + 1;       // 257
    static constexpr int kRoleChannelL = Qt::UserRole + 2; // 258
    static constexpr int kRoleChannelR = Qt::UserRole + 3; // 259

    OutputChannelDialog(const QList<AudioEngine::OutputEndpoint>& endpoints,
                        const AudioEngine::OutputEndpoint& current, QWidget* parent,
                        const QStringList& unanswered = {});

    // The accepted row as an endpoint; false for no row, a group row or a disabled row.
    bool chosenEndpoint(AudioEngine::OutputEndpoint* endpoint) const;

    QTreeWidget* tree() const { return tree_; }

private:
    QTreeWidget* tree_ = nullptr;
};
