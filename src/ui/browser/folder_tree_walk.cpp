/*
 * Builds a name-sorted tree of the subdirectories below a root with a recursive POSIX directory
 * walk. TreeWalk keeps one set of device and inode pairs for the whole walk. The root goes in
 * first, and each directory is entered only if its pair is new, which stops loops through symbolic
 * links. walkFolderTree uses a fresh TreeWalk for each call, so nothing carries over between
 * walks.
 */
#include "ui/browser/folder_tree_walk.h"

#include <QCollator>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace {

using FileId = std::pair<dev_t, ino_t>;

bool statDir(const QString& path, FileId* id)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a directory counts as that directory and reports
    // its target's identity.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    *id = {st.st_dev, st.st_ino};
    return true;
}

class TreeWalk {
public:
    QList<FolderNode> run(const QString& root)
    {
        FileId id;
        if (!statDir(root, &id))
            return {};
        // The root is marked first, so a link back to it from below is skipped.
        seen_.insert(id);
        return children(root);
    }

private:
    QList<FolderNode> children(const QString& dir)
    {
        // Folders only, before sorting: a folder of thousands of songs (or of
        // links to songs) must not cost a locale-aware sort of every name.
        struct Entry {
            QString name;
            FileId id;
        };
        std::vector<Entry> entries;
        // Names are joined with exactly one slash, also when dir is "/".
        const QString prefix = dir.endsWith(u'/') ? dir : dir + u'/';
        if (DIR* d = ::opendir(QFile::encodeName(dir).constData())) {
            while (const dirent* e = ::readdir(d)) {
                if (e->d_name[0] == '.')
                    continue; // ".", ".." and hidden folders
                // d_type is a cheap filter: regular files are dropped without a stat, while links
                // and file systems that report DT_UNKNOWN are settled by statDir.
                if (e->d_type != DT_DIR && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN)
                    continue;
                Entry entry{QFile::decodeName(e->d_name), {}};
                if (statDir(prefix + entry.name, &entry.id))
                    entries.push_back(std::move(entry));
            }
            ::closedir(d);
        }
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
            const int c = collator.compare(a.name, b.name);
            // Names equal when case is ignored are ordered by code point, so the order is total
            // and repeatable, e.g. "Rock" comes before "rock".
            return c != 0 ? c < 0 : a.name < b.name;
        });

        QList<FolderNode> out;
        for (Entry& entry : entries) {
            // Checked after sorting and across the whole walk, so of several paths to one
            // directory only the first reached in this sorted, depth-first order is kept.
            if (!seen_.insert(entry.id).second)
                continue;
            const QString path = prefix + entry.name;
            FolderNode node{std::move(entry.name), path, {}};
            node.children = children(path);
            out.append(std::move(node));
        }
        return out;
    }

    std::set<FileId> seen_;
};

} // namespace

QList<FolderNode> walkFolderTree(const QString& root)
{
    // A relative root is resolved against the working directory and cleaned; a root that is
    // missing or is not a directory gives an empty list.
    const QString clean = QDir::cleanPath(QDir(root).absolutePath());
    return TreeWalk().run(clean);
}
