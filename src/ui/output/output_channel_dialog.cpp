/*
 * Builds the modal output picker and reads the user's row back as an endpoint. The constructor
 * puts each endpoint under either the local group row or the ASIO group row. It stores each
 * endpoint's fields in the item data roles. It adds unanswered drivers, and a notice when the ASIO
 * group is empty, as rows that cannot be picked, and it preselects the row that matches the
 * current output. chosenEndpoint rebuilds an endpoint from the current row, so the dialog object
 * must still exist when it is called after exec.
 */
#include "ui/output/output_channel_dialog.h"

#include "sorvane_core.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Kind and id must always match. Channels are compared only for ASIO; for any other kind, two
// endpoints with the same kind and id match whatever their channels.
bool sameOutput(const AudioEngine::OutputEndpoint& a, const AudioEngine::OutputEndpoint& b)
{
    if (a.kind != b.kind || a.id != b.id)
        return false;
    return a.kind != SORVANE_OUT_ASIO || (a.channelL == b.channelL && a.channelR == b.channelR);
}

} // namespace

OutputChannelDialog::OutputChannelDialog(const QList<AudioEngine::OutputEndpoint>& endpoints,
                                         const AudioEngine::OutputEndpoint& current, QWidget* parent,
                                         const QStringList& unanswered)
    : QDialog(parent)
{
    setModal(true);
    setWindowTitle(QStringLiteral("选择输出通道"));
    auto* layout = new QVBoxLayout(this);

    auto* hint = new QLabel(QStringLiteral("本机设备走系统音频；ASIO 通道按立体声一对列出，适合外置声卡。"), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setUniformRowHeights(true);
    tree_->setMinimumSize(420, 280);
    layout->addWidget(tree_, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Group rows are enabled but not selectable; chosenEndpoint and the double-click handler also
    // reject them because they have no parent.
    const Qt::ItemFlags groupFlags = Qt::ItemIsEnabled;
    auto* local = new QTreeWidgetItem(tree_, {QStringLiteral("本机设备")});
    local->setFlags(groupFlags);
    auto* asio = new QTreeWidgetItem(tree_, {QStringLiteral("ASIO 设备通道")});
    asio->setFlags(groupFlags);

    QTreeWidgetItem* match = nullptr;
    for (const AudioEngine::OutputEndpoint& e : endpoints) {
        auto* row = new QTreeWidgetItem(e.kind == SORVANE_OUT_ASIO ? asio : local, {e.name});
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        row->setData(0, kRoleKind, e.kind);
        row->setData(0, kRoleId, e.id);
        row->setData(0, kRoleChannelL, e.channelL);
        row->setData(0, kRoleChannelR, e.channelR);
        // If the list holds duplicates, the first matching row is the one preselected.
        if (!match && sameOutput(e, current))
            match = row;
    }
    // A driver that did not answer is there but cannot be chosen now: say so
    // rather than claim that there is none.
    for (const QString& line : unanswered) {
        // NoItemFlags makes these rows disabled and not selectable. They count among the ASIO
        // group's children but can never be chosen.
        auto* silent = new QTreeWidgetItem(asio, {line});
        silent->setFlags(Qt::NoItemFlags);
    }
    // Checked after the unanswered rows are added, so the not-found row appears only when there is
    // neither an ASIO endpoint nor a silent driver.
    if (asio->childCount() == 0) {
        auto* none = new QTreeWidgetItem(asio, {QStringLiteral("未发现 ASIO 驱动")});
        none->setFlags(Qt::NoItemFlags);
    }
    tree_->expandAll();
    // With no match, the first local device is preselected. With no local devices, no row is
    // current and OK yields no choice.
    if (!match && local->childCount() > 0)
        match = local->child(0);
    if (match)
        tree_->setCurrentItem(match);

    // A double-click accepts at once, but only on an enabled child row.
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        if (item && item->parent() && !item->isDisabled())
            accept();
    });
}

bool OutputChannelDialog::chosenEndpoint(AudioEngine::OutputEndpoint* endpoint) const
{
    const QTreeWidgetItem* row = tree_->currentItem();
    // Group rows fail the parent test; disabled rows fail the flag tests.
    if (!row || !row->parent() || row->isDisabled() || !(row->flags() & Qt::ItemIsEnabled))
        return false;
    // Read back from the roles set in the constructor; the name comes from the row text, which was
    // set to the endpoint's name.
    endpoint->kind = row->data(0, kRoleKind).toInt();
    endpoint->id = row->data(0, kRoleId).toString();
    endpoint->channelL = row->data(0, kRoleChannelL).toInt();
    endpoint->channelR = row->data(0, kRoleChannelR).toInt();
    endpoint->name = row->text(0);
    return true;
}
