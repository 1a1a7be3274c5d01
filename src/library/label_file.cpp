/*
 * Reads and writes section label files, one section per line as start seconds, tab, end seconds,
 * tab, name. format() writes sections in that form. parse() checks size and encoding, reads each
 * line, then sorts the sections by start and rejects overlaps. On any failure it fills error with
 * a message naming the file line. read() bounds the bytes taken from disk before handing them to
 * parse(). write() hands format()'s bytes to LibraryFile::writeAtomic.
 */
#include "library/label_file.h"

#include "library/library_file.h"
#include "library/song_sections.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUtf8StringView>

#include <algorithm>

namespace LabelFile {

namespace {

// Seconds as other editors write them: digits, a point and decimals; no sign,
// no exponent, no comma. The longest song is far below 10^9 s.
bool seconds(QByteArrayView field, qint64* ms)
{
    // Trimmed text may have up to 9 integer digits and 1 to 12 decimals, so "12." and ".5" are
    // rejected.
    static const QRegularExpression kNumber(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,12})?$"));
    // Latin-1 decoding is enough, because the pattern accepts only ASCII digits and a point.
    const QString text = QString::fromLatin1(field.trimmed());
    if (!kNumber.match(text).hasMatch())
        return false;
    const qsizetype dot = text.indexOf(u'.');
    const qint64 whole = text.left(dot < 0 ? text.size() : dot).toLongLong();
    QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
    // Rounded to the millisecond from the digits themselves, without a double's error.
    fraction = (fraction + QStringLiteral("0000")).left(4);
    const qint64 tenths = fraction.toLongLong();
    *ms = whole * 1000 + (tenths + 5) / 10;
    return true;
}

QString secondsText(qint64 ms)
{
    // Example: 61005 ms is written as "61.005000", with six decimals of which the last three are
    // always zero.
    return QStringLiteral("%1.%2").arg(ms / 1000).arg(ms % 1000 * 1000, 6, 10, QChar(u'0'));
}

} // namespace

QByteArray format(const QList<SongSection>& sections)
{
    QByteArray out;
    for (const SongSection& s : sections) {
        QString name = s.name;
        // Replacing these characters keeps each section on one line; parse() later trims the name.
        name.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
        out += (secondsText(s.startMs) + u'\t' + secondsText(s.endMs) + u'\t' + name).toUtf8();
        out += '\n';
    }
    return out;
}

bool parse(const QByteArray& text, qint64 durationMs, QList<SongSection>* out, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (text.size() > kMaxBytes)
        return fail(QStringLiteral("文件太大，不是标签文件"));
    QByteArrayView body(text);
    if (body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3);
    QList<SongSection> sections;
    QList<int> lineOf;
    int lineNo = 0;
    qsizetype pos = 0;
    while (pos < body.size()) {
        qsizetype nl = body.indexOf('\n', pos);
        if (nl < 0)
            nl = body.size();
        QByteArrayView line = body.sliced(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        // Dropping a trailing carriage return lets files with CRLF line ends parse.
        if (line.endsWith('\r'))
            line.chop(1);
        const auto at = [&](const QString& why) { return fail(QStringLiteral("第 %1 行：%2").arg(lineNo).arg(why)); };
        // Skipped lines still advance lineNo, so messages name the line as it stands in the file.
        if (line.trimmed().isEmpty())
            continue;
        // A frequency range some editors add under a label.
        if (line.startsWith('\\'))
            continue;
        if (!QUtf8StringView(line).isValidUtf8() || line.contains('\0'))
            return at(QStringLiteral("不是 UTF-8 文本"));
        // The limit is checked before the line is read, so the first content line after
        // kMaxSections sections fails.
        if (sections.size() >= kMaxSections)
            return at(QStringLiteral("段落太多（最多 %1 个）").arg(kMaxSections));
        const qsizetype tab1 = line.indexOf('\t');
        const qsizetype tab2 = tab1 < 0 ? -1 : line.indexOf('\t', tab1 + 1);
        if (tab1 < 0)
            return at(QStringLiteral("应为“开始<制表符>结束<制表符>名称”，没有找到制表符"));
        qint64 start = 0, end = 0;
        if (!seconds(line.first(tab1), &start))
            return at(QStringLiteral("开始时间“%1”不是秒数").arg(QString::fromUtf8(line.first(tab1)).left(40)));
        const QByteArrayView endField = tab2 < 0 ? line.sliced(tab1 + 1) : line.sliced(tab1 + 1, tab2 - tab1 - 1);
        if (!seconds(endField, &end))
            return at(QStringLiteral("结束时间“%1”不是秒数").arg(QString::fromUtf8(endField).left(40)));
        if (end <= start)
            return at(QStringLiteral("结束时间不在开始时间之后"));
        if (end - start < SongSections::kMinSectionMs)
            return at(QStringLiteral("段落太短（不到 %1 毫秒）").arg(SongSections::kMinSectionMs));
        // A durationMs of zero or less means the length is unknown, so no upper bound applies.
        if (durationMs > 0 && end > durationMs)
            return at(QStringLiteral("超出了歌曲的长度（%1 秒）").arg(secondsText(durationMs)));
        // With only one tab the name is empty. With more tabs, everything after the second one,
        // further tabs included, is the name.
        const QString name = tab2 < 0 ? QString() : QString::fromUtf8(line.sliced(tab2 + 1)).trimmed();
        sections.append(SongSection{name, start, end});
        lineOf.append(lineNo);
    }
    if (sections.isEmpty())
        return fail(QStringLiteral("文件里没有段落"));
    QList<int> order(sections.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorting indices rather than sections keeps lineOf usable. Sections with equal starts stay in
    // file order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return sections[a].startMs < sections[b].startMs; });
    QList<SongSection> sorted;
    for (int k = 0; k < order.size(); ++k) {
        const SongSection& s = sections.at(order[k]);
        if (k > 0 && s.startMs < sorted.last().endMs)
            return fail(QStringLiteral("第 %1 行：与第 %2 行的段落重叠").arg(lineOf[order[k]]).arg(lineOf[order[k - 1]]));
        sorted.append(s);
    }
    *out = sorted;
    // out is written only on success, so a failed parse leaves the caller's list as it was.
    return true;
}

bool read(const QString& path, qint64 durationMs, QList<SongSection>* out, QString* error)
{
    const QFileInfo info(path);
    // This early size check gives a message with the size in whole MiB, rounded down.
    if (info.isFile() && info.size() > kMaxBytes) {
        if (error)
            *error = QStringLiteral("文件太大（%1 MB），不是标签文件").arg(info.size() / (1024 * 1024));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = info.isDir() ? QStringLiteral("该位置是一个文件夹") : QStringLiteral("无法读取文件：%1").arg(file.errorString());
        return false;
    }
    // A file that grew after the check still stops at the limit.
    const QByteArray bytes = file.read(kMaxBytes + 1);
    // A read error fails here instead of passing truncated bytes to parse().
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("磁盘读写出错");
        return false;
    }
    return parse(bytes, durationMs, out, error);
}

bool write(const QString& path, const QList<SongSection>& sections, QString* error)
{
    return LibraryFile::writeAtomic(path, format(sections), error);
}

} // namespace LabelFile
