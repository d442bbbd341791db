/*
 * Checks start-up behaviour with data-driven rows and a direct comparison. A fake install prefix
 * is built to see which folder app::programFolder picks. Argument lists are fed to
 * app::readCommandLine to check its paths, flags and unknown option. A list built from start-up
 * paths must equal the list that a drop of the same paths builds.
 */
#include "FileDrops.h"
#include "TestFiles.h"
#include "TestWindow.h"

#include "app/CommandLine.h"
#include "app/ProgramFolder.h"
#include "core/ProjectInfo.h"
#include "filelist/FileListView.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using testing_support::TestWindow;
using testing_support::touch;

// How the program starts from a desktop: where it finds its data, what its command line asks for, and
// files handed over by a file manager.
class DesktopStartTest : public QObject {
    Q_OBJECT
  private slots:
    // Each row says which folders exist: Samples beside the program in bin, the installed data
    // folder, and Samples inside that folder. The data folder is expected only when it exists and
    // no Samples folder sits beside the program. "build tree first" shows that bin/Samples wins
    // even when the data folder is complete, and the last row shows bin is the fallback.
    void programFolderIsTheBuildTreeOrTheInstalledDataFolder_data() {
        QTest::addColumn<bool>("samplesBesideProgram");
        QTest::addColumn<bool>("dataFolder");
        QTest::addColumn<bool>("samplesInDataFolder");
        QTest::addColumn<bool>("expectDataFolder");
        QTest::newRow("build tree") << true << false << false << false;
        QTest::newRow("installed") << false << true << true << true;
        QTest::newRow("installed, samples removed") << false << true << false << true;
        QTest::newRow("build tree first") << true << true << true << false;
        QTest::newRow("no data anywhere") << false << false << false << false;
    }

    void programFolderIsTheBuildTreeOrTheInstalledDataFolder() {
        QFETCH(bool, samplesBesideProgram);
        QFETCH(bool, dataFolder);
        QFETCH(bool, samplesInDataFolder);
        QFETCH(bool, expectDataFolder);
        QTemporaryDir prefix;
        const QString bin = prefix.path() + "/bin";
        // The data folder is reached from bin through core::installedDataFolder, and cleanPath
        // resolves any "..". The next check makes sure the result stays inside the temporary
        // prefix, so the test creates nothing outside it.
        const QString data = QDir::cleanPath(bin + "/" + core::installedDataFolder);
        QVERIFY(data.startsWith(prefix.path() + "/"));
        // mkpath makes bin along with bin/Samples. Without samples beside the program only bin is
        // made, so bin always exists.
        QVERIFY(QDir().mkpath(samplesBesideProgram ? bin + "/Samples" : bin));
        if (dataFolder)
            QVERIFY(QDir().mkpath(samplesInDataFolder ? data + "/Samples" : data));
        QCOMPARE(app::programFolder(bin), expectDataFolder ? data : bin);
    }

    // Rows show that "-" counts as a path and that paths are still collected when -h is present.
    // "--" turns every later argument into a path, even "--version". Only the first unknown option
    // is reported ("-x" and not "--bogus"), and the paths around it are kept.
    void commandLineOptionsAndPaths_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("version");
        QTest::addColumn<QString>("unknownOption");
        QTest::newRow("files and folders")
            << QStringList{"a.xlsx", "/data/folder", "-"} << QStringList{"a.xlsx", "/data/folder", "-"}
            << false << false << "";
        QTest::newRow("help") << QStringList{"a.xlsx", "-h"} << QStringList{"a.xlsx"} << true << false << "";
        QTest::newRow("long help") << QStringList{"--help"} << QStringList{} << true << false << "";
        QTest::newRow("version") << QStringList{"--version"} << QStringList{} << false << true << "";
        QTest::newRow("-- ends the options")
            << QStringList{"--", "--version", "-x"} << QStringList{"--version", "-x"} << false << false << "";
        QTest::newRow("first unknown option")
            << QStringList{"-x", "a.xlsx", "--bogus"} << QStringList{"a.xlsx"} << false << false << "-x";
    }

    void commandLineOptionsAndPaths() {
        QFETCH(QStringList, arguments);
        const app::CommandLine line = app::readCommandLine(arguments);
        // QTEST compares each field with the current row's column of the same name.
        QTEST(line.paths, "paths");
        QTEST(line.help, "help");
        QTEST(line.version, "version");
        QTEST(line.unknownOption, "unknownOption");
    }

    // The start-up paths mix a relative path, a folder and the same file again as an absolute
    // path. This shows that relative names resolve against the current directory and that
    // duplicates stay.
    void startupPathsAreListedAsADropOfThemWould() {
        TestWindow started;
        TestWindow dropped;
        const QString root = started.root();
        const QString single = touch(root + "/report.any");
        touch(root + "/books/a.xlsx");
        touch(root + "/books/notes.txt");
        touch(root + "/books/~$a.xlsx");
        touch(root + "/books/sub/b.xlsm");
        const QString previous = QDir::currentPath();
        // The current directory changes only around addStartupPaths, so "report.any" resolves
        // under root. It is restored at once so that later tests are not affected.
        QDir::setCurrent(root);
        started.create().addStartupPaths({"report.any", root + "/books", single});
        QDir::setCurrent(previous);

        const QStringList entries = started.form().list().entryTexts();
        // Five entries result: the single file first and last, plus a.xlsx, notes.txt and
        // sub/b.xlsm from books. The "~$" file is left out, and non-spreadsheet names are kept.
        QCOMPARE(entries.size(), 5);
        QCOMPARE(entries.first(), single);
        QCOMPARE(entries.last(), single);
        QVERIFY(entries.contains(root + "/books/sub/b.xlsm"));
        QVERIFY(!entries.contains(root + "/books/~$a.xlsx"));
        QVERIFY(started.dialogs.shown.empty());

        // A second window gets a drop of the same paths in absolute form. Its list must match the
        // start-up list entry for entry, order included.
        QVERIFY(testing_support::dragAndDrop(&dropped.create().list(),
                                             testing_support::filesData({single, root + "/books", single})));
        QCOMPARE(entries, dropped.form().list().entryTexts());
    }
};

QTEST_MAIN(DesktopStartTest)
#include "DesktopStartTest.moc"
