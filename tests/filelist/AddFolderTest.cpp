/*
 * Runs AddFolderTree, ListFiles, IsExistingFile and attributesOf against real folder trees built
 * in temporary folders. AddFolderTree hands each matching path to a callback. The tests fix
 * several behaviours of that walk. Files are sorted as a file manager shows them, level by level.
 * Lock files, hidden writable files, trash and cache folders, folders with unusable names and
 * denied folders are left out. Links to files are listed, and a loop is followed only once. HOME
 * and the XDG variables are changed for a scope, so the trash and cache locations can be moved
 * into the tree.
 */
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

#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary folder tree that tests fill with files and folders.
class Tree {
  public:
    // QTemporaryDir replaces the XXXXXX with a unique suffix, and auto-remove deletes the whole
    // tree when the object goes.
    Tree() : m_dir(QDir::tempPath() + "/veltaro-scan-XXXXXX") { m_dir.setAutoRemove(true); }
    // The body runs before the QTemporaryDir member is destroyed, so the permissions are back
    // before its removal starts.
    ~Tree() {
        // Denied folders must be opened again before the tree can go.
        QProcess::execute("chmod", {"-R", "u+rwx", root()});
    }
    QString root() const { return m_dir.path(); }
    // Creates an empty file, making any missing parent folders first, and returns its full path.
    // Permissions, when given, are set after the file is closed.
    QString file(const QString& relative, QFile::Permissions permissions = {}) const {
        const QString path = root() + "/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.close();
        // An empty set keeps the permissions the file was created with.
        if (permissions)
            file.setPermissions(permissions);
        return path;
    }
    // Makes the folder with any missing parents and returns its full path.
    QString folder(const QString& relative) const {
        QDir().mkpath(root() + "/" + relative);
        return root() + "/" + relative;
    }

  private:
    QTemporaryDir m_dir;
};

// Collects the paths in the order AddFolderTree hands them over, with the last argument
// default-constructed.
QStringList scan(const QString& folder, const QString& pattern) {
    QStringList entries;
    filelist::AddFolderTree(folder, pattern, [&](const QString& path) { entries << path; }, {});
    return entries;
}

// Sets environment variables for the life of the object; a null value unsets one.
class ScopedEnvironment {
  public:
    // Each variable's prior state is saved first, with set and empty kept apart, so the destructor
    // can restore an unset variable as unset rather than as empty.
    ScopedEnvironment(std::initializer_list<std::pair<const char*, QString>> values) {
        for (const auto& [name, value] : values) {
            m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                                       : std::nullopt);
            set(name, value.isNull() ? std::nullopt : std::optional(QFile::encodeName(value)));
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : m_saved)
            set(name, value);
    }

  private:
    // A value, even an empty one, is put; nullopt removes the variable.
    static void set(const char* name, const std::optional<QByteArray>& value) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // Only the caller's name pointers are kept, so the names must outlive the object; string
    // literals do.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

// Sorts a copy, for checks where only the set of paths matters, not the order.
QStringList sortedCopy(QStringList list) {
    list.sort();
    return list;
}

// Files of a folder come before its subfolders. Each list ignores case, and on a tie upper case
// comes first (A before a). It puts _ first, compares digits as text (b10 before B2), and puts
// accented letters after plain ones (Ä after C).
TEST(AddFolderTree, AddsTheMatchingFilesOfEachFolderSortedAsAFileManagerShowsThem) {
    Tree tree;
    // Made in an order of their own, so that neither creation nor the bytes of the names give the answer.
    for (const char* name : {"b10.xlsx", "_first.xlsx", "a.xlsx", "Ä.xlsx", "B2.xlsx", "notes.txt", "ä.xlsx",
                             "A.xlsx", "b.xlsx", "C.XLSM"})
        tree.file(QString::fromUtf8(name));
    // One file per subfolder, so the order of the folders shows in the result.
    for (const char* folder : {"beta", "Gamma", "alpha", "Alpha"})
        tree.file(QString(folder) + "/in-" + folder + ".xlsx");
    QStringList expected;
    for (const char* name :
         {"_first.xlsx", "A.xlsx", "a.xlsx", "b.xlsx", "b10.xlsx", "B2.xlsx", "C.XLSM", "Ä.xlsx", "ä.xlsx",
          "Alpha/in-Alpha.xlsx", "alpha/in-alpha.xlsx", "beta/in-beta.xlsx", "Gamma/in-Gamma.xlsx"})
        expected << tree.root() + "/" + QString::fromUtf8(name);
    // *.xl* takes C.XLSM regardless of case and leaves notes.txt out.
    EXPECT_EQ(scan(tree.root(), "*.xl*"), expected);
    // ListFiles gives bare names of one folder in the same order, and *.* also takes notes.txt.
    EXPECT_EQ(filelist::ListFiles(tree.root(), "*.*"),
              (QStringList{"_first.xlsx", "A.xlsx", "a.xlsx", "b.xlsx", "b10.xlsx", "B2.xlsx", "C.XLSM",
                           "notes.txt", QString::fromUtf8("Ä.xlsx"), QString::fromUtf8("ä.xlsx")}));
}

// Only the trash below the data home and the cache home are left out. The viewer folder under
// .local/share is kept, and so is a .Trash-1000 that is not at the top of a file system.
TEST(AddFolderTree, TheDesktopsTrashAndCacheAreLeftOutAsHiddenSystemFolders) {
    Tree tree;
    const QString home = tree.folder("home");
    const QString elsewhere = tree.folder("elsewhere");
    QStringList everything;
    for (const char* file :
         {"home/docs/kept.xlsx", "home/.local/share/Trash/files/deleted.xlsx",
          "home/.local/share/viewer/kept-data.xlsx", "home/.cache/viewer/cached.xlsx",
          "home/.Trash-1000/not-at-the-top-of-a-file-system.xlsx",
          "elsewhere/data/Trash/files/deleted-elsewhere.xlsx", "elsewhere/cache/cached-elsewhere.xlsx"})
        everything << tree.file(file);
    // Each case gives the two XDG values (a null QString unsets one), the files that must be left
    // out, and the cache folder whose value is checked.
    const struct {
        const char* what;
        QString dataHome, cacheHome;
        QStringList leftOut;
        QString cacheFolder;
    } cases[] = {
        {"unset: the defaults below home", {}, {}, {everything[1], everything[3]}, home + "/.cache"},
        {"relative: ignored", "data", "cache", {everything[1], everything[3]}, home + "/.cache"},
        {"set elsewhere",
         elsewhere + "/data",
         elsewhere + "/cache",
         {everything[5], everything[6]},
         elsewhere + "/cache"},
    };
    // With XDG set elsewhere, .cache and .local/share/Trash under home are scanned like any
    // folder, and only the files below the new locations go.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // HOME moves into the tree, so the real home is never scanned.
        const ScopedEnvironment environment{
            {"HOME", home}, {"XDG_DATA_HOME", c.dataHome}, {"XDG_CACHE_HOME", c.cacheHome}};
        QStringList kept = everything;
        for (const QString& file : c.leftOut)
            kept.removeOne(file);
        // Compared sorted, since only which files come back matters here.
        EXPECT_EQ(sortedCopy(scan(tree.root(), "*.xlsx")), sortedCopy(kept));
        // The cache folder in use reports 22, the same value as the trash folders below.
        EXPECT_EQ(filelist::attributesOf(c.cacheFolder), 22);
    }
    // From here on the defaults below home apply.
    const ScopedEnvironment environment{{"HOME", home}, {"XDG_DATA_HOME", {}}, {"XDG_CACHE_HOME", {}}};
    // However it is reached.
    ASSERT_EQ(::symlink(QFile::encodeName(home + "/.local/share/Trash").constData(),
                        QFile::encodeName(home + "/trash-link").constData()),
              0);
    EXPECT_EQ(filelist::attributesOf(home + "/.local/share/Trash"), 22);
    // Reached through a link, the trash gives 1046 instead of 22. A .Trash-1000 away from a file
    // system's top gives 18, and a cache folder not in use gives 16.
    EXPECT_EQ(filelist::attributesOf(home + "/trash-link"), 1046);
    EXPECT_EQ(filelist::attributesOf(home + "/.Trash-1000"), 18);
    EXPECT_EQ(filelist::attributesOf(elsewhere + "/cache"), 16);
}

TEST(AddFolderTree, TrashFoldersAtTheTopOfAFileSystemAreLeftOut) {
    // On Linux /dev/shm is a file system of its own that anyone may write to.
    const QString top = QStringLiteral("/dev/shm");
    struct stat self {};
    struct stat parent {};
    // A st_dev that differs from that of /dev shows /dev/shm is the top of its own file system.
    // Without that, or without write access, the case cannot be built.
    if (::stat("/dev/shm", &self) != 0 || ::stat("/dev", &parent) != 0 || self.st_dev == parent.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no writable file system at /dev/shm";
    // The process id keeps the names apart from other runs, and the extension restricts the
    // pattern to this test's files, since /dev/shm is shared.
    const QString unique = QString::number(::getpid());
    const QString trash = top + "/.Trash-" + unique;
    const QString other = top + "/veltaro-scan-" + unique;
    ASSERT_FALSE(QFileInfo::exists(trash));
    const QString extension = "veltaro" + unique;
    for (const QString& file : {trash + "/files/deleted." + extension, other + "/kept." + extension}) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile(file).open(QIODevice::WriteOnly);
    }
    const QStringList found = scan(top, "*." + extension);
    // Read while the trash folder still exists, since both folders are removed before the checks.
    const int attributes = filelist::attributesOf(trash);
    QDir(trash).removeRecursively();
    QDir(other).removeRecursively();
    EXPECT_EQ(found, QStringList{other + "/kept." + extension});
    EXPECT_EQ(attributes, 22);
}

// Matching ignores case, and ? takes exactly one character, so e.tx is out. *.* also takes README,
// which has no dot, and *.txt does not take d.txt.old.
TEST(AddFolderTree, ThePatternDecidesWhichFilesCount) {
    Tree tree;
    for (const char* name : {"a.txt", "b.TXT", "c.xlsx", "README", "d.txt.old", "e.tx"})
        tree.file(name);
    // Reduces paths to file names and sorts them, since only which files match is checked.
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

// The ~$ lock file is left out by its name. Of the two hidden files, the writable one (34) is left
// out and the read-only one (35) is kept.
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

// In the root and two folders below it, one with a non-ASCII name, a link to a file is listed
// under the link's own name. A dangling link and a dot file are not listed.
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

// Breadth first: every file of one level, in folder order, comes before any file a level deeper.
TEST(AddFolderTree, GoesLevelByLevel) {
    Tree tree;
    tree.file("top.xlsx");
    tree.file("a/a.xlsx");
    tree.file("a/deep/a-deep.xlsx");
    tree.file("a/deep/deeper/a-deeper.xlsx");
    tree.file("b/b.xlsx");
    tree.file("b/deep/b-deep.xlsx");
    QStringList found = scan(tree.root(), "*.xlsx");
    // Strips the root and its slash, leaving relative paths.
    for (QString& path : found)
        path = path.mid(tree.root().size() + 1);
    EXPECT_EQ(found, (QStringList{"top.xlsx", "a/a.xlsx", "b/b.xlsx", "a/deep/a-deep.xlsx",
                                  "b/deep/b-deep.xlsx", "a/deep/deeper/a-deeper.xlsx"}));
}

// Folders whose names do not decode, hold a control character or hold ? are skipped together with
// everything in them.
TEST(AddFolderTree, FoldersWithUnusableNamesAreNotEntered) {
    Tree tree;
    tree.file("good/in-good.xlsx");
    const QByteArray undecodable = QFile::encodeName(tree.root()) + "/bad\xff"
                                                                    "name";
    // mkdir and open take raw bytes, so this folder can carry a name that QString cannot hold.
    ASSERT_EQ(::mkdir(undecodable.constData(), 0755), 0);
    ::close(::open((undecodable + "/in-bad.xlsx").constData(), O_CREAT | O_WRONLY, 0644));
    // The literal is split so that the d of dir is not read into the \x01 escape.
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
    // loop leads from a back up to the root, so the walk could reach a again and again through it.
    ASSERT_EQ(::symlink("..", QFile::encodeName(tree.root() + "/a/loop").constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(tree.root() + "/a").constData(),
                        QFile::encodeName(tree.root() + "/link-to-a").constData()),
              0);
    // The name that sorts first leads to the folder; its file comes once.
    EXPECT_EQ(scan(tree.root(), "*.xlsx"), QStringList{tree.root() + "/a/q.xlsx"});
}

// Checks ListFiles and IsExistingFile. A folder named folder.xlsx is not taken, while a trailing
// slash or an upper-case pattern still matches. A missing folder gives an empty list.
// IsExistingFile holds for the file and fails for the folder and the missing path.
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
    // Root is not stopped by folder permissions, and the test depends on them.
    if (rerunAsUnprivilegedWhenRoot())
        return;
    Tree tree;
    tree.file("open/q1.xlsx");
    tree.file("denied/q2.xlsx");
    tree.file("denied/below/q3.xlsx");
    tree.file("q0.xlsx");
    // No permission at all: the folder can be neither listed nor entered.
    QFile::setPermissions(tree.root() + "/denied", {});
    int reports = 0;
    QStringList found;
    // Both callbacks in the last argument count calls, so any report of the denied folder would
    // show.
    filelist::AddFolderTree(tree.root(), "*.xlsx", [&](const QString& path) { found << path; },
                            {{},
                             [&](const std::string&, const std::string&, int) { ++reports; },
                             [&](const std::string&, const std::string&, int) { ++reports; }});
    // Root's file comes before the open subfolder's, and nothing comes from denied or from below
    // it.
    EXPECT_EQ(found, (QStringList{tree.root() + "/q0.xlsx", tree.root() + "/open/q1.xlsx"}));
    EXPECT_EQ(reports, 0);
}

TEST(AddFolderTree, ADeniedChosenFolderAddsNothing) {
    if (rerunAsUnprivilegedWhenRoot())
        return;
    Tree tree;
    tree.file("chosen/q1.xlsx");
    QFile::setPermissions(tree.root() + "/chosen", {});
    // The scan neither throws nor adds anything.
    EXPECT_TRUE(scan(tree.root() + "/chosen", "*.*").isEmpty());
}

} // namespace

int main(int argc, char* argv[]) {
    // The QCoreApplication exists for the whole run, before any test touches Qt. InitGoogleTest
    // then removes its own flags from argv.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
