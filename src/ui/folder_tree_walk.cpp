/*
 * Builds the tree of subfolders below a root by reading directories directly with opendir and
 * readdir. Each folder is identified by its device and inode pair, and a folder already reached is
 * skipped, so symlink loops and second links to a listed folder end the descent instead of
 * recursing forever. Siblings are sorted case-insensitively by the collator.
 */
#include "ui/folder_tree_walk.h"

#include <QCollator>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <set>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

namespace {

using FileId = std::pair<dev_t, ino_t>;

// Uses stat, not lstat, so a link to a folder counts as that folder; anything else, or a failing
// stat, returns false.
bool statDir(const QString& path, FileId* id)
{
    struct stat st {};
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
        seen_.insert(id);
        return children(root);
    }

private:
    QList<FolderNode> children(const QString& dir)
    {
        QStringList names;
        if (DIR* d = ::opendir(QFile::encodeName(dir).constData())) {
            while (const dirent* e = ::readdir(d)) {
                if (e->d_name[0] == '.')
                    continue; // ".", ".." and hidden folders
                // Symlinks and unknown types are kept for statDir to decide, since readdir may
                // report DT_UNKNOWN for real folders.
                if (e->d_type != DT_DIR && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN)
                    continue;
                names << QFile::decodeName(e->d_name);
            }
            ::closedir(d);
        }
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
            const int c = collator.compare(a, b);
            // Names the collator finds equal, such as ones differing only in case, fall back to
            // code-unit order so the order is strict and repeatable.
            return c != 0 ? c < 0 : a < b;
        });

        QList<FolderNode> out;
        const QString prefix = dir.endsWith(u'/') ? dir : dir + u'/';
        for (const QString& name : names) {
            const QString path = prefix + name;
            FileId id;
            // insert(...).second is false for a folder already seen, whether reached through a
            // link or as an ancestor.
            if (!statDir(path, &id) || !seen_.insert(id).second)
                continue;
            FolderNode node{name, path, {}};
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
    const QString clean = QDir::cleanPath(QDir(root).absolutePath());
    return TreeWalk().run(clean);
}
