/*
 * Collects label and value pairs describing a song or a group folder and lays them out as a
 * read-only form. trackRows combines file information with the library's record of the track, and
 * folderRows counts one directory level. Either result is passed to the constructor, which shows
 * each pair as one form row.
 */
#include "ui/dialogs/properties_dialog.h"

#include "export/mp3_exporter.h"
#include "key/key_id.h"
#include "library/library.h"
#include "ui/files/file_names.h"
#include "ui/practice/practice_log.h"
#include "ui/tracks/track_texts.h"
#include "ui/transport/transport_controller.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shown wherever a value is missing or unknown.
const QString kNone = QStringLiteral("—");

} // namespace

QString fileCreatedText(const QString& path)
{
    const QFileInfo info(path);
    // Birth time is invalid on file systems that do not record it, so the other two times stand
    // in, in this order.
    for (const QDateTime& t : {info.birthTime(), info.metadataChangeTime(), info.lastModified()}) {
        if (t.isValid())
            return t.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    return kNone;
}

PropertiesDialog::PropertiesDialog(const Rows& rows, QWidget* parent) : QDialog(parent), rows_(rows)
{
    setWindowTitle(QStringLiteral("属性"));
    setObjectName(QStringLiteral("propertiesDialog"));
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    for (const auto& [label, value] : rows_) {
        // Values are plain text so a file name containing markup is shown literally, and
        // selectable so it can be copied; the minimum width and wrapping keep long paths readable.
        auto* text = new QLabel(value, this);
        text->setObjectName(QStringLiteral("propertyValue"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setTextFormat(Qt::PlainText);
        text->setMinimumWidth(260);
        auto* name = new QLabel(label, this);
        name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        form->addRow(name, text);
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

PropertiesDialog::Rows PropertiesDialog::trackRows(const Library& library, const QString& path)
{
    const QFileInfo info(path);
    // A path the library does not know gives a null track: the duration is then 0, so the duration
    // row shows the dash and the bitrate estimate receives 0 as duration.
    const LibraryTrack* track = library.trackByPath(path);
    const qint64 duration = track ? track->durationMs : 0;
    const QString dir = info.absolutePath();
    const QString suffix = info.suffix().toLower();
    const int kbps = estimateFileBitrateKbps(path, duration);
    Rows rows{
        {QStringLiteral("曲名"), trackDisplayName(path)},
        {QStringLiteral("文件夹"), dir.isEmpty() ? kNone : QDir::fromNativeSeparators(dir)},
        {QStringLiteral("扩展名"), suffix.isEmpty() ? kNone : u'.' + suffix},
        // As the list shows it: the chosen key, else the estimate ("≈D", "≈D/A?").
        {QStringLiteral("原调"), trackKeyLabel(track)},
        {QStringLiteral("时长"), duration < 1 ? kNone : formatMs(duration)},
        {QStringLiteral("比特率"), kbps < 1 ? kNone : QStringLiteral("%1 kbps").arg(kbps)},
        {QStringLiteral("大小"), formatFileSize(info.exists() ? info.size() : 0)},
        {QStringLiteral("创建时间"), info.exists() ? fileCreatedText(path) : kNone},
    };
    // Only for songs practised: the others keep the rows they always had.
    if (track && (track->practiceMs > 0 || track->practiceDay.isValid())) {
        rows.append({QStringLiteral("练习时间"), formatPracticeTime(track->practiceMs)});
        // A track with practice time but no recorded day shows the dash as its last practice.
        rows.append({QStringLiteral("上次练习"),
                     track->practiceDay.isValid() ? track->practiceDay.toString(QStringLiteral("yyyy-MM-dd")) : kNone});
    }
    return rows;
}

PropertiesDialog::Rows PropertiesDialog::folderRows(const QString& path)
{
    // With an empty path the generic name stays and all counts remain zero.
    QString name = QStringLiteral("分组文件夹");
    if (!path.isEmpty()) {
        name = QFileInfo(path).fileName();
        // A root path such as / has no file name, so the full path in native form is shown
        // instead.
        if (name.isEmpty())
            name = QDir::toNativeSeparators(path);
    }
    int folders = 0;
    int songs = 0;
    qint64 bytes = 0;
    if (!path.isEmpty()) {
        const QDir dir(path);
        // Only the folder's direct entries are counted; no subfolder is entered.
        for (const QFileInfo& e : dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot)) {
            // Dot-named entries are skipped even where the platform does not treat them as hidden.
            if (e.fileName().startsWith(u'.'))
                continue;
            if (e.isDir()) {
                ++folders;
            } else if (isSupportedAudioPath(e.fileName())) {
                ++songs;
                bytes += e.size();
            }
        }
    }
    // The creation time is looked up only for a path that exists.
    return {
        {QStringLiteral("名称"), name},
        {QStringLiteral("路径"), path.isEmpty() ? kNone : QDir::toNativeSeparators(path)},
        {QStringLiteral("子文件夹"), QString::number(folders)},
        {QStringLiteral("音频文件"), QString::number(songs)},
        {QStringLiteral("占用空间"), formatFileSize(bytes)},
        {QStringLiteral("创建时间"), path.isEmpty() || !QFileInfo::exists(path) ? kNone : fileCreatedText(path)},
    };
}
