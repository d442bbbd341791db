// The window when things fail around it: a settings file that cannot be written, runs whose workbooks
// fail, and a close in the middle of a run. Whatever was reported, the window stays usable.
#include "CountingEngine.h"
#include "TestFiles.h"
#include "TestPackage.h"
#include "TestWindow.h"

#include "app/ProgramEnd.h"
#include "app/ProgressBar.h"
#include "filelist/FileListView.h"
#include "workbook/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <thread>

using testing_support::CountingEngine;
using testing_support::TestWindow;

namespace {

const QString location = QStringLiteral("\r\nin Quorvane2021/08/31.Form1.%1 at line %2\r\r");

// Builds a one-sheet workbook whose cell A1 points at shared string 0, which holds the given
// address, after creating the parent folder. Returning the path lets a caller write a workbook and
// list it in one expression.
QString soundWorkbook(const QString& path, const std::string& address) {
    ooxml::test::WorkbookFixture fixture;
    fixture.sharedStrings = ooxml::test::sharedStringsXml({address});
    fixture.sheets.push_back(
        {"S", ooxml::test::worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")});
    QDir().mkpath(QFileInfo(path).absolutePath());
    ooxml::test::writeFile(path.toStdString(), fixture.build());
    return path;
}

// QDir::Hidden is needed because the temporaries' names start with a dot, and on Unix-like systems
// such names are hidden from a plain file listing.
QStringList temporariesIn(const QString& folder) {
    return QDir(folder).entryList({".~veltaro-*"}, QDir::Files | QDir::Hidden);
}

// The error reports among the messages, as "procedure line: description".
QStringList reportsIn(const QStringList& messages) {
    QStringList reports;
    for (const QString& message : messages) {
        const qsizetype at = message.indexOf("\r\nin Quorvane2021/08/31.Form1.");
        if (at < 0)
            continue;
        const QString rest = message.mid(at + 30);
        reports << rest.section(' ', 0, 0) + " " + rest.section(' ', 3, 3).section('\r', 0, 0) + ": " +
                       message.left(at);
    }
    return reports;
}

// In a child process: a window on the real engine whose close ends the process, closed while a run
// is between its first and second workbook.
int closeDuringRun(const QString& root) {
    TestWindow window;
    CountingEngine engine;
    // The form gets the counting engine instead of the window's spreadsheets. Its close action is
    // app::endProgramNow, so closing the form ends the child process rather than handing control
    // back to the run.
    app::Form1 form({window.dialogs, window.shell, *window.settings, window.random, engine,
                     window.programFolder(), [&] { return window.desktop; }, [&] { return window.cursor; },
                     [] { app::endProgramNow(); }});
    form.Form_Load();
    form.show();
    for (const char* name : {"a.xlsx", "b.xlsx", "c.xlsx"})
        form.list().addEntry(root + "/in/" + name);
    form.setOutputFolderText(root + "/out");
    QTimer closer;
    // A zero-interval timer fires whenever the run lets the event loop turn. It closes the form
    // only once the caption names the second workbook, so a.xlsx is finished and b.xlsx is under
    // way.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (form.progressBar().caption() == "Processing: b.xlsx")
            form.close();
    });
    closer.start(0);
    form.PushButton2_Click();
    // Reached only if the run returns after the close. The parent expects exit code 0, so
    // returning 3 fails it.
    std::puts("the run went on after the close");
    return 3;
}

// In a child process: a save that is still writing its temporary file when the process is killed.
int saveUntilKilled(const QString& target) {
    workbook::AtomicFile file(target.toStdString());
    const std::string start = "PK\x03\x04 the first part of a workbook";
    file.writeAt(0, start.data(), start.size());
    // Flushed so that the parent's waitForReadyRead sees the line at once. By then the temporary
    // already holds data.
    std::puts("writing");
    std::fflush(stdout);
    // Sleeps until the parent kills the process, so the temporary is never renamed or removed.
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

} // namespace

class WindowFaultsTest : public QObject {
    Q_OBJECT
  private slots:
    void settingsThatCannotBeWrittenAreReportedByTheHandlersThatWriteThem() {
        TestWindow window;
        // A plain file named blocker stands where the settings folder should be, so that folder
        // can never be created and every settings write fails with "Not a directory" until the
        // file is removed.
        testing_support::touch(window.root() + "/blocker"); // a file where the settings folder should be
        window.settings = app::SettingsStore::atFile(window.root() + "/blocker/settings.ini");
        const QString unsaved =
            "The settings could not be saved to " + window.root() + "/blocker/settings.ini: Not a directory";
        app::Form1& form = window.create();
        // Creating the window already writes a setting, so the first report comes from Form_Load.
        QCOMPARE(reportsIn(window.dialogs.messageTexts()), QStringList{"Form_Load 110: " + unsaved});

        // The output folder box takes typing quietly.
        window.dialogs.shown.clear();
        // Typing into the output folder box writes no setting, so no dialog may appear.
        auto* text = window.control<QLineEdit>("Text1");
        text->clear();
        QTest::keyClicks(text, window.root() + "/typed/");
        QCOMPARE(form.outputFolderText(), window.root() + "/typed/");
        QVERIFY(window.dialogs.shown.empty());

        // Each handler that writes a setting reports it and carries on.
        window.dialogs.folders.push_back(window.root() + "/out");
        QTest::mouseClick(window.control<QPushButton>("PushButton7"), Qt::LeftButton);
        QCOMPARE(reportsIn(window.dialogs.messageTexts()), QStringList{"PushButton7_Click 104: " + unsaved});
        QCOMPARE(text->text(), window.root() + "/out/");

        window.dialogs.shown.clear();
        testing_support::touch(window.root() + "/data/a.xlsx");
        // The input dialog supplies the extension and the folder dialog the folder to scan. The
        // handler makes three settings writes, each reported, yet it still lists the file and
        // restores the default pointer.
        window.dialogs.inputs.push_back(QStringLiteral("xlsx"));
        window.dialogs.folders.push_back(window.root() + "/data");
        QTest::mouseClick(window.control<QPushButton>("PushButton4"), Qt::LeftButton);
        QCOMPARE(reportsIn(window.dialogs.messageTexts()),
                 (QStringList{"PushButton4_Click 100: " + unsaved, "PushButton4_Click 104: " + unsaved,
                              "PushButton4_Click 334: " + unsaved}));
        QCOMPARE(form.list().entryTexts(), QStringList{window.root() + "/data/a.xlsx"});
        QCOMPARE(form.mousePointer(), int(app::DefaultPointer));

        // Once the settings can be written again, the next writes are saved without a report.
        QVERIFY(QFile::remove(window.root() + "/blocker"));
        window.dialogs.shown.clear();
        window.dialogs.folders.push_back(window.root() + "/out");
        QTest::mouseClick(window.control<QPushButton>("PushButton7"), Qt::LeftButton);
        QVERIFY(reportsIn(window.dialogs.messageTexts()).isEmpty());
        QFile saved(window.root() + "/blocker/settings.ini");
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().contains("LastFolderDot=" + (window.root() + "/out").toUtf8()));

        // And a run still saves into the chosen folder.
        window.fakeSpreadsheet.workbooks[(window.root() + "/data/a.xlsx").toStdString()] = {
            {"www.a.example"}};
        QDir().mkpath(window.root() + "/out");
        window.dialogs.shown.clear();
        form.PushButton2_Click();
        QCOMPARE(window.dialogs.messageTexts(), QStringList{"Done."});
        QVERIFY(QFile::exists(window.root() + "/out/a.xlsx"));
    }

    void aRunWhoseWorkbooksFailLeavesTheWindowUsable() {
        TestWindow window;
        CountingEngine engine;
        window.spreadsheets = &engine;
        app::Form1& form = window.create();
        const QString in = window.root() + "/in";
        // One workbook that converts and three that fail in different ways: a malformed sheet, an
        // encrypted file and a path with no file behind it.
        const QStringList entries{soundWorkbook(in + "/sound.xlsx", "http://a.example/"),
                                  VELTARO_TEST_DIR "/../ooxml/malformed/sheet-malformed.xlsx",
                                  VELTARO_TEST_DIR "/../ooxml/malformed/encrypted.xlsx",
                                  in + "/missing.xlsx"};
        for (const QString& entry : entries)
            form.list().addEntry(entry);
        QDir().mkpath(window.root() + "/out");
        form.setOutputFolderText(window.root() + "/out");

        // Pressing the button twice proves the first run left no state behind: the second run
        // gives the same reports, list, pointer and caption.
        for (int press = 1; press <= 2; ++press) {
            window.dialogs.shown.clear();
            QTest::mouseClick(window.control<QPushButton>("PushButton2"), Qt::LeftButton);
            const QStringList messages = window.dialogs.messageTexts();
            QCOMPARE(messages.back(), QStringLiteral("Done."));
            QCOMPARE(reportsIn(messages).size(), 2 + 5 + 5); // a failed visit and save; two failed opens
            QCOMPARE(form.list().entryTexts(), entries);
            QCOMPARE(form.mousePointer(), int(app::DefaultPointer));
            QVERIFY(!form.runInProgress());
            QCOMPARE(form.progressBar().caption(), QStringLiteral("Progress Bar"));
            // Every engine the run made is gone again, and no more than one existed at a time.
            QCOMPARE(engine.alive, 0);
            QCOMPARE(engine.mostAlive, 1);
            // Only the sound workbook's output is there. Failed saves leave neither a partial
            // result nor a hidden temporary.
            QCOMPARE(QDir(window.root() + "/out").entryList(QDir::Files | QDir::Hidden),
                     QStringList{"sound.xlsx"});
        }
        // The list still works after failed runs: clearing it empties it.
        QTest::mouseClick(window.control<QPushButton>("PushButton3"), Qt::LeftButton);
        QCOMPARE(form.list().entryCount(), 0);
    }

    void closingDuringARunLeavesOnlyCompleteResults() {
        QTemporaryDir dir;
        for (const char* name : {"a", "b", "c"})
            soundWorkbook(dir.path() + "/in/" + name + ".xlsx", std::string("http://") + name + ".example/");
        QDir().mkpath(dir.path() + "/out");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", dir.path()); // the child ends without cleaning up: its folders go with ours
        // The child is this same test binary. main reads this variable and, instead of running the
        // tests, runs closeDuringRun on the folder named after the colon.
        env.insert("VELTARO_FAULT_PROBE", "close-during-run:" + dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        // A normal exit with code 0 means the close ended the process. A crash, or the return of
        // 3, fails here.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // Only a.xlsx, which was finished before the close, is in the output folder, and it is
        // complete because its sheet has hyperlinks. b.xlsx, cut off mid-run, leaves neither a
        // result nor a temporary.
        QCOMPARE(QDir(dir.path() + "/out").entryList(QDir::Files | QDir::Hidden), QStringList{"a.xlsx"});
        QVERIFY(ooxml::test::readPart((dir.path() + "/out/a.xlsx").toStdString(), "xl/worksheets/sheet1.xml")
                    ->find("<hyperlinks>") != std::string::npos);
    }

    void aSaveCutShortLeavesNoTemporaryFileAfterTheNextStart() {
        QTemporaryDir dir;
        const QString out = dir.path() + "/out";
        QDir().mkpath(out);
        QFile earlier(out + "/a.xlsx");
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier result");
        earlier.close();

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", dir.path()); // the child ends without cleaning up: its folders go with ours
        env.insert("VELTARO_FAULT_PROBE", "save-until-killed:" + out + "/a.xlsx");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        // "writing" arrives only after the child's AtomicFile has written into its temporary.
        QVERIFY(child.waitForReadyRead(30000));
        QCOMPARE(child.readAllStandardOutput(), QByteArray("writing\n"));
        child.kill();
        QVERIFY(child.waitForFinished(30000));
        const QStringList left = temporariesIn(out);
        // The kill leaves exactly one temporary behind, because nothing in the child got to remove
        // it.
        QCOMPARE(left.size(), 1);
        // The program starts again a little later.
        QFile leftover(out + "/" + left.front());
        QVERIFY(leftover.open(QIODevice::ReadWrite));
        // Dating the leftover 30 seconds back makes it look like the remains of an earlier start
        // rather than of a save that is still running.
        QVERIFY(leftover.setFileTime(QDateTime::currentDateTime().addSecs(-30),
                                     QFileDevice::FileModificationTime));
        leftover.close();

        TestWindow window;
        CountingEngine engine;
        window.spreadsheets = &engine;
        app::Form1& form = window.create();
        form.list().addEntry(soundWorkbook(dir.path() + "/in/b.xlsx", "http://b.example/"));
        form.setOutputFolderText(out);
        form.PushButton2_Click();
        QCOMPARE(window.dialogs.messageTexts(), QStringList{"Done."});
        // After the window's run the leftover is gone and b.xlsx is new. a.xlsx keeps its earlier
        // bytes, because the killed save never replaced it.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.xlsx", "b.xlsx"}));
        QFile kept(out + "/a.xlsx");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("earlier result"));
    }
};

int main(int argc, char* argv[]) {
    // A QApplication must exist before any widget, both in the tests and in the child modes.
    QApplication application(argc, argv);
    // Without the variable this is an ordinary test run. With it, the process becomes one of the
    // child processes that the fault tests start.
    const QString probe = qEnvironmentVariable("VELTARO_FAULT_PROBE");
    if (probe.startsWith("close-during-run:"))
        return closeDuringRun(probe.section(':', 1));
    if (probe.startsWith("save-until-killed:"))
        return saveUntilKilled(probe.section(':', 1));
    WindowFaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WindowFaultsTest.moc"
