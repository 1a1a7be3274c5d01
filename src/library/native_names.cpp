/*
 * Converts between byte file names and QStrings without loss. Each byte outside valid UTF-8 is
 * held as one lone surrogate, and the file system is reached through POSIX calls on the exact
 * bytes. pathFromNative and nativePath are inverses: fully valid UTF-8 takes Qt's plain route both
 * ways, and anything else is walked one sequence at a time. The existence checks, the folder
 * listing and readableName all go through nativePath.
 */
#include "library/native_names.h"

#include <QFile>
#include <QStringDecoder>
#include <QUtf8StringView>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// Only the upper half of the escape block is ever produced: bytes below 0x80 always form one valid
// sequence, so only 0x80..0xFF are escaped.
bool isEscape(QChar c) { return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF; }

// Length of the valid UTF-8 sequence at p, 0 when there is none.
int utf8Length(const uchar* p, const uchar* end)
{
    const uchar c = p[0];
    // The sequence length comes from the lead byte, and a continuation or invalid lead byte gives
    // 0. The candidate is then checked whole, so a bad continuation byte also gives 0.
    int n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || end - p < n)
        return 0;
    return QUtf8StringView(reinterpret_cast<const char*>(p), n).isValidUtf8() ? n : 0;
}

} // namespace

QString pathFromNative(const QByteArray& bytes)
{
    if (QUtf8StringView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes);
    QString out;
    out.reserve(bytes.size());
    const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
    const uchar* end = p + bytes.size();
    // Example: the bytes 'a', 0xB2, then a valid three-byte sequence give 'a', U+DCB2 and the
    // decoded character.
    while (p < end) {
        const int n = utf8Length(p, end);
        if (n > 0) {
            out += QString::fromUtf8(reinterpret_cast<const char*>(p), n);
            p += n;
        } else {
            out += QChar(char16_t(kEscapeBase + *p));
            ++p;
        }
    }
    return out;
}

bool hasForeignBytes(const QString& path) { return std::any_of(path.cbegin(), path.cend(), isEscape); }

QByteArray nativePath(const QString& path)
{
    if (!hasForeignBytes(path))
        return QFile::encodeName(path);
    QByteArray out;
    qsizetype start = 0;
    // The loop runs one step past the end so the text after the last escape is flushed. Each
    // escape becomes its byte again, and the text between escapes is re-encoded as UTF-8.
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !isEscape(path.at(i)))
            continue;
        out += QStringView(path).mid(start, i - start).toUtf8();
        if (i < path.size())
            out += char(path.at(i).unicode() - kEscapeBase);
        start = i + 1;
    }
    return out;
}

QString readableName(const QString& name)
{
    if (!hasForeignBytes(name))
        return name;
    const QByteArray bytes = nativePath(name);
    // The raw bytes are decoded as GBK first; a decoding error or an unavailable codec falls back
    // to UTF-8, which puts replacement characters where bytes cannot be read.
    QStringDecoder gbk("GBK");
    if (gbk.isValid()) {
        const QString text = gbk(bytes);
        if (!gbk.hasError())
            return text;
    }
    return QString::fromUtf8(bytes);
}

bool nativeExists(const QString& path)
{
    struct stat st {};
    if (path.isEmpty())
        return false;
    // A folder on the way that may not be entered hides the file, it does not remove it.
    return ::stat(nativePath(path).constData(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool isNativeFile(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::stat(nativePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QList<NativeEntry> listFolder(const QString& dir, bool* ok, int* hidden)
{
    if (hidden)
        *hidden = 0;
    QList<NativeEntry> out;
    const QByteArray base = nativePath(dir);
    DIR* d = ::opendir(base.constData());
    *ok = d != nullptr;
    if (!d)
        return out;
    while (const dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray full = base + '/' + name;
        NativeEntry entry;
        entry.name = pathFromNative(name);
        struct stat st {};
        if (::lstat(full.constData(), &st) != 0) {
            // Gone since it was listed is no loss; anything else hides it.
            if (hidden && errno != ENOENT)
                ++*hidden;
            continue;
        }
        entry.isLink = S_ISLNK(st.st_mode);
        // lstat saw a link. stat follows it: a target that cannot be reached marks the link
        // broken, otherwise the kind comes from the target.
        if (entry.isLink && ::stat(full.constData(), &st) != 0)
            entry.kind = NativeEntry::Kind::BrokenLink;
        else
            entry.kind = S_ISREG(st.st_mode) ? NativeEntry::Kind::File
                : S_ISDIR(st.st_mode)        ? NativeEntry::Kind::Dir
                                             : NativeEntry::Kind::Other;
        out.append(std::move(entry));
    }
    ::closedir(d);
    // Ties under the case-insensitive comparison are broken by exact comparison, so names that
    // differ only in case keep a fixed order.
    std::sort(out.begin(), out.end(), [](const NativeEntry& a, const NativeEntry& b) {
        const int c = QString::compare(a.name, b.name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return out;
}
