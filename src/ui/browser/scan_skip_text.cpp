/*
 * Counts the skips by reason and builds the notice line from the total, with one part for each
 * reason that occurred, joined in a fixed order: folders, then files, then links.
 */
#include "ui/browser/scan_skip_text.h"

#include <QStringList>

QString scanSkipText(const QList<ScanSkip>& skipped)
{
    if (skipped.isEmpty())
        return {};
    int folders = 0;
    int files = 0;
    int links = 0;
    for (const ScanSkip& s : skipped) {
        switch (s.reason) {
        case ScanSkip::Reason::UnreadableFolder: ++folders; break;
        case ScanSkip::Reason::UnreadableFile: ++files; break;
        case ScanSkip::Reason::BrokenLink: ++links; break;
        }
    }
    QStringList why;
    if (folders > 0)
        why << QStringLiteral("%1 个无法读取的文件夹").arg(folders);
    if (files > 0)
        why << QStringLiteral("%1 个无法读取的文件").arg(files);
    if (links > 0)
        why << QStringLiteral("%1 个失效的链接").arg(links);
    // The total is skipped.size(), so it always equals the sum of the parts: 2 unreadable folders
    // and 1 broken link give 3, with two parts.
    return QStringLiteral("扫描跳过了 %1 项：%2").arg(skipped.size()).arg(why.join(QStringLiteral("，")));
}
