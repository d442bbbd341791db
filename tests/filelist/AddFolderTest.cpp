#include "filelist/AddFolder.h"

#include "QtPrinting.h"
#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary folder tree that tests fill with files and folders.
class Tree {
  public:
    Tree() : m_dir(QDir::tempPath() + "/veltaro-scan-XXXXXX") { m_dir.setAutoRemove(true); }
    ~Tree() {
        // Denied folders must be opened again before the tree can go.
        QProcess::execute("chmod", {"-R", "u+rwx", root()});
    }
    QString root() const { return m_dir.path(); }
    QString file(const QString& relative, QFile::Permissions permissions = {}) const {
        const QString path = root() + "/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.close();
        if (permissions)
            file.setPermissions(permissions);
        return path;
    }
    QString folder(const QString& relative) const {
        QDir().mkpath(root() + "/" + relative);
        return root() + "/" + relative;
    }

  private:
    QTemporaryDir m_dir;
};

QStringList scan(const QString& folder, const QString& pattern) {
    QStringList entries;
    filelist::AddFolderTree(folder, pattern, [&](const QString& path) { entries << path; }, {});
    return entries;
}

// The names in a folder in the order the file system lists them.
QStringList listingOrder(const QString& folder, const QStringList& names) {
    QStringList ordered;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted))
        if (names.contains(name))
            ordered << folder + "/" + name;
    return ordered;
}

TEST(AddFolderTree, AddsTheMatchingFilesInTheListingsOrder) {
    Tree tree;
    for (const char* name : {"q1.xlsx", "Q2.XLSM", "q3.xltx", "notes.txt", "q4.xls.bak"})
        tree.file(name);
    tree.file("sub/q5.XLSX");
    const QStringList found = scan(tree.root(), "*.xl*");
    const QStringList top = listingOrder(tree.root(), {"q1.xlsx", "Q2.XLSM", "q3.xltx", "q4.xls.bak"});
    EXPECT_EQ(found, top + QStringList{tree.root() + "/sub/q5.XLSX"});
}

TEST(AddFolderTree, ThePatternDecidesWhichFilesCount) {
    Tree tree;
    for (const char* name : {"a.txt", "b.TXT", "c.xlsx", "README", "d.txt.old", "e.tx"})
        tree.file(name);
    const auto sorted = [](QStringList list) {
        for (QString& path : list)
            path = QFileInfo(path).fileName();
        list.sort();
        return list;
    };
    EXPECT_EQ(sorted(scan(tree.root(), "*.*")),
              (QStringList{"README", "a.txt", "b.TXT", "c.xlsx", "d.txt.old", "e.tx"}));
    EXPECT_EQ(sorted(scan(tree.root(), "*.txt")), (QStringList{"a.txt", "b.TXT"}));
    EXPECT_EQ(sorted(scan(tree.root(), "*.tx?")), (QStringList{"a.txt", "b.TXT"}));
}

TEST(AddFolderTree, LockFilesAndHiddenArchiveFilesAreLeftOut) {
    Tree tree;
    tree.file("~$q1.xlsx");
    tree.file("q1.xlsx");
    tree.file(".hidden.xlsx");
    tree.file(".hidden-readonly.xlsx", QFile::ReadOwner);
    EXPECT_EQ(filelist::attributesOf(tree.root() + "/.hidden.xlsx"), 34);
    EXPECT_EQ(filelist::attributesOf(tree.root() + "/.hidden-readonly.xlsx"), 35);
    QStringList found = scan(tree.root(), "*.*");
    found.sort();
    EXPECT_EQ(found, (QStringList{tree.root() + "/.hidden-readonly.xlsx", tree.root() + "/q1.xlsx"}));
}

TEST(AddFolderTree, FilesBehindLinksAndNonAsciiNamesAreListedInEveryFolder) {
    Tree tree;
    for (const QString& folder : {QString(), QStringLiteral("sub/"), QStringLiteral("sub/Zürich/")}) {
        tree.file(folder + "Grüße.xlsx");
        tree.file(folder + ".hidden.xlsx");
        tree.file(folder + "target.xlsx");
        ASSERT_EQ(
            ::symlink("target.xlsx", QFile::encodeName(tree.root() + "/" + folder + "link.xlsx").constData()),
            0);
        ASSERT_EQ(::symlink("missing.xlsx",
                            QFile::encodeName(tree.root() + "/" + folder + "dangling.xlsx").constData()),
                  0);
    }
    QStringList found = scan(tree.root(), "*.xlsx");
    found.sort();
    QStringList expected;
    for (const QString& folder : {QString(), QStringLiteral("/sub"), QStringLiteral("/sub/Zürich")})
        for (const char* name : {"/Grüße.xlsx", "/link.xlsx", "/target.xlsx"})
            expected << tree.root() + folder + name;
    expected.sort();
    EXPECT_EQ(found, expected);
}

TEST(AddFolderTree, GoesLevelByLevel) {
    Tree tree;
    tree.file("top.xlsx");
    tree.file("a/a.xlsx");
    tree.file("a/deep/a-deep.xlsx");
    tree.file("a/deep/deeper/a-deeper.xlsx");
    tree.file("b/b.xlsx");
    tree.file("b/deep/b-deep.xlsx");
    QStringList found = scan(tree.root(), "*.xlsx");
    for (QString& path : found)
        path = path.mid(tree.root().size() + 1);
    ASSERT_EQ(found.size(), 6);
    EXPECT_EQ(found[0], "top.xlsx");
    const auto level = [&](int first) { return QSet<QString>{found[first], found[first + 1]}; };
    EXPECT_EQ(level(1), (QSet<QString>{"a/a.xlsx", "b/b.xlsx"}));
    EXPECT_EQ(level(3), (QSet<QString>{"a/deep/a-deep.xlsx", "b/deep/b-deep.xlsx"}));
    EXPECT_EQ(found[5], "a/deep/deeper/a-deeper.xlsx");
}

TEST(AddFolderTree, FoldersWithUnusableNamesAreNotEntered) {
    Tree tree;
    tree.file("good/in-good.xlsx");
    const QByteArray undecodable = QFile::encodeName(tree.root()) + "/bad\xff"
                                                                    "name";
    ASSERT_EQ(::mkdir(undecodable.constData(), 0755), 0);
    ::close(::open((undecodable + "/in-bad.xlsx").constData(), O_CREAT | O_WRONLY, 0644));
    tree.file("ctrl\x01"
              "dir/in-ctrl.xlsx");
    tree.file("quest?on/in-question.xlsx");
    EXPECT_EQ(scan(tree.root(), "*.xlsx"), QStringList{tree.root() + "/good/in-good.xlsx"});
    // Qt cannot name this folder to remove it.
    ::unlink((undecodable + "/in-bad.xlsx").constData());
    ::rmdir(undecodable.constData());
}

TEST(AddFolderTree, ALinkBackToAnAncestorIsFollowedOnce) {
    Tree tree;
    tree.file("a/q.xlsx");
    ASSERT_EQ(::symlink("..", QFile::encodeName(tree.root() + "/a/loop").constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(tree.root() + "/a").constData(),
                        QFile::encodeName(tree.root() + "/link-to-a").constData()),
              0);
    // Whichever name the listing reaches first, the folder's file comes once.
    const QStringList found = scan(tree.root(), "*.xlsx");
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found[0] == tree.root() + "/a/q.xlsx" || found[0] == tree.root() + "/link-to-a/q.xlsx");
}

TEST(ListFiles, ListsFilesNotFoldersWithOrWithoutTrailingSeparator) {
    Tree tree;
    tree.file("one.xlsx");
    tree.folder("folder.xlsx");
    EXPECT_EQ(filelist::ListFiles(tree.root(), "*.*"), QStringList{"one.xlsx"});
    EXPECT_EQ(filelist::ListFiles(tree.root() + "/", "*.XLSX"), QStringList{"one.xlsx"});
    EXPECT_TRUE(filelist::ListFiles(tree.root() + "/missing", "*.*").isEmpty());
    EXPECT_TRUE(filelist::IsExistingFile(tree.root() + "/one.xlsx"));
    EXPECT_FALSE(filelist::IsExistingFile(tree.root() + "/folder.xlsx"));
    EXPECT_FALSE(filelist::IsExistingFile(tree.root() + "/missing.xlsx"));
}

TEST(AddFolderTree, ADeniedSubfolderIsLeftOutSilentlyWithEverythingBelowIt) {
    if (rerunAsUnprivilegedWhenRoot())
        return;
    Tree tree;
    tree.file("open/q1.xlsx");
    tree.file("denied/q2.xlsx");
    tree.file("denied/below/q3.xlsx");
    tree.file("q0.xlsx");
    QFile::setPermissions(tree.root() + "/denied", {});
    int reports = 0;
    QStringList found;
    filelist::AddFolderTree(tree.root(), "*.xlsx", [&](const QString& path) { found << path; },
                            {{},
                             [&](const std::string&, const std::string&, int) { ++reports; },
                             [&](const std::string&, const std::string&, int) { ++reports; }});
    EXPECT_EQ(found, (QStringList{tree.root() + "/q0.xlsx", tree.root() + "/open/q1.xlsx"}));
    EXPECT_EQ(reports, 0);
}

TEST(AddFolderTree, ADeniedChosenFolderAddsNothing) {
    if (rerunAsUnprivilegedWhenRoot())
        return;
    Tree tree;
    tree.file("chosen/q1.xlsx");
    QFile::setPermissions(tree.root() + "/chosen", {});
    EXPECT_TRUE(scan(tree.root() + "/chosen", "*.*").isEmpty());
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
