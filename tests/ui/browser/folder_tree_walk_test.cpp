/*
 * Checks walkFolderTree on folders built in temporary directories. It tests case-insensitive name
 * order, skipping of hidden folders and plain files, cleaning of the root path, and symbolic links
 * that loop back or point outside the root. flatten turns the returned nodes into indented names
 * so a whole tree compares as one list.
 */
#include "ui/browser/folder_tree_walk.h"
#include "ui_test_support.h"

namespace {

// Depth first, with each parent before its children and two spaces of indent per level.
QStringList flatten(const QList<FolderNode>& nodes, const QString& indent = {})
{
    QStringList out;
    for (const FolderNode& n : nodes) {
        out << indent + n.name;
        out += flatten(n.children, indent + "  ");
    }
    return out;
}

TEST(FolderTreeWalk, SortsIgnoringCaseSkipsHiddenAndFilesAndKeysByCleanPath)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const char* d : {"b", "A", "c/z", "c/Y", ".git/x"})
        ASSERT_TRUE(QDir().mkpath(root.filePath(d)));
    QFile f(root.filePath("file.mp3"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    // The root is passed with a trailing "/./" to show that node paths are built from the cleaned
    // path.
    const QList<FolderNode> tree = walkFolderTree(root.path() + "/./");
    // "A" precedes "b" despite case. .git is hidden and file.mp3 is not a folder, so neither
    // appears.
    EXPECT_EQ(flatten(tree), QStringList({"A", "b", "c", "  Y", "  z"}));
    ASSERT_EQ(tree.size(), 3);
    EXPECT_EQ(tree[2].children[0].path, QDir::cleanPath(root.path()) + "/c/Y");
}

TEST(FolderTreeWalk, LinksToAnAncestorOrASeenFolderAreVisitedOnce)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir().mkpath(root.filePath("a/b/c")));
    ASSERT_TRUE(QDir().mkpath(root.filePath("z")));
    struct Link {
        const char* at;
        const char* target;
    };
    const Link links[] = {
        {"a/b/c/up", "../.."},        // the walk's own ancestor
        {"a/b/root", "../.."},        // the group folder itself
        {"a/loopself", "."},          // itself
        {"z/again", "../a/b"},        // a folder already entered by its real path
        {"dangling", "nowhere"},     // leads nowhere
    };
    for (const Link& l : links)
        ASSERT_TRUE(QFile::link(l.target, root.filePath(l.at))) << l.at;

    const QStringList shown = flatten(walkFolderTree(root.path()));
    // None of the five links adds an entry: each leads back to a folder already on the walk or
    // nowhere at all.
    EXPECT_EQ(shown, QStringList({"a", "  b", "    c", "z"}));
}

TEST(FolderTreeWalk, ALinkToAnotherFolderOutsideIsFollowedOnce)
{
    QTemporaryDir root, elsewhere;
    ASSERT_TRUE(root.isValid() && elsewhere.isValid());
    ASSERT_TRUE(QDir().mkpath(elsewhere.filePath("inner")));
    ASSERT_TRUE(QFile::link(elsewhere.path(), root.filePath("linked")));
    const QList<FolderNode> tree = walkFolderTree(root.path());
    EXPECT_EQ(flatten(tree), QStringList({"linked", "  inner"}));
    ASSERT_EQ(tree.size(), 1);
    // The followed link keeps its own path under the root, not its target's path.
    EXPECT_EQ(tree[0].path, QDir::cleanPath(root.path()) + "/linked");
}

TEST(FolderTreeWalk, AMissingRootGivesNothing)
{
    EXPECT_TRUE(walkFolderTree("/nonexistent/sorvane-test").isEmpty());
}

} // namespace
