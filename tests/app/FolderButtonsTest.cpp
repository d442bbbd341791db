/*
 * Tests the folder-scan button (PushButton4), the output-folder browse button (PushButton7), and
 * dropping files and folders onto the list. Fake dialogs answer from queues: inputs feeds the
 * extension box, and folders feeds the folder browser. Each dialog shown is recorded with its
 * prompt and preset. The settings store keeps the extension and the folders between clicks, and
 * later dialogs read them back as presets.
 */
#include "FileDrops.h"
#include "TestFiles.h"
#include "TestWindow.h"

#include "filelist/FileListView.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using testing_support::dragAndDrop;
using testing_support::filesData;
using testing_support::TestWindow;
using testing_support::touch;

namespace {

// The expected prompt of the extension box, with "\r\r" as its line break.
const QString extensionPrompt = QStringLiteral(
    "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc files, etc.)");

} // namespace

class FolderButtonsTest : public QObject {
    Q_OBJECT
  private slots:
    void folderScanAsksForExtensionAndFolderThenAddsTheMatches() {
        TestWindow window;
        app::Form1& form = window.create();
        const QString folder = window.root() + "/data";
        touch(folder + "/a.xlsx");
        touch(folder + "/b.txt");
        touch(folder + "/sub/c.xlsx");
        // Two answers are queued: "xlsx" for the extension box, then the folder for the browser.
        window.dialogs.inputs.push_back(QStringLiteral("xlsx"));
        window.dialogs.folders.push_back(folder);
        QTest::mouseClick(window.control<QPushButton>("PushButton4"), Qt::LeftButton);

        // Two dialogs are shown. The extension box comes first, preset to "xl*" because no
        // extension is saved yet. The folder browser follows with no preset.
        QCOMPARE(window.dialogs.shown.size(), size_t(2));
        QCOMPARE(window.dialogs.shown[0].prompt, extensionPrompt);
        QCOMPARE(window.dialogs.shown[0].preset, QStringLiteral("xl*"));
        QCOMPARE(window.dialogs.shown[0].message.title, QStringLiteral("Veltaro"));
        QCOMPARE(window.dialogs.shown[1].prompt, QStringLiteral("Please select folder:"));
        QCOMPARE(window.dialogs.shown[1].preset, QString());
        // The scan descends into sub and keeps only files matching the extension, so b.txt is
        // skipped.
        QCOMPARE(window.control<filelist::FileListView>("ListView1")->entryTexts(),
                 (QStringList{folder + "/a.xlsx", folder + "/sub/c.xlsx"}));
        QCOMPARE(window.settings->readSetting("Extension", ""), QStringLiteral("xlsx"));
        QCOMPARE(window.settings->readSetting("LastFolder", ""), folder);
        // The pointer is back to the default after the scan.
        QCOMPARE(form.mousePointer(), int(app::DefaultPointer));

        // The next scan starts where this one did, and scanning again lists the files again.
        window.dialogs.inputs.push_back(QStringLiteral("*"));
        window.dialogs.folders.push_back(folder + "/sub");
        form.PushButton4_Click();
        // shown[2] is the second extension box and shown[3] its folder browser, preset to the
        // LastFolder saved by the first scan.
        QCOMPARE(window.dialogs.shown[3].preset, folder);
        // "*" in sub adds c.xlsx a second time, making 3 entries. Rescanning does not filter
        // duplicates.
        QCOMPARE(window.control<filelist::FileListView>("ListView1")->entryCount(), 3);
    }

    // Cancelling the extension box (nullopt) ends the scan after one dialog and saves nothing. An
    // extension answered before the browser is cancelled is still saved, but no folder is. The
    // next extension box is preset to that kept extension.
    void cancellingTheScanChangesNothingButAKeptExtension() {
        TestWindow window;
        app::Form1& form = window.create();
        window.dialogs.inputs.push_back(std::nullopt);
        form.PushButton4_Click();
        QCOMPARE(window.dialogs.shown.size(), size_t(1));
        QCOMPARE(window.settings->readSetting("Extension", "absent"), QStringLiteral("absent"));

        window.dialogs.inputs.push_back(QStringLiteral("doc"));
        // No folder is queued, so the browser counts as cancelled.
        form.PushButton4_Click(); // the folder browser is cancelled
        QCOMPARE(window.settings->readSetting("Extension", ""), QStringLiteral("doc"));
        QCOMPARE(window.settings->readSetting("LastFolder", "absent"), QStringLiteral("absent"));
        form.PushButton4_Click();
        QCOMPARE(window.dialogs.shown.back().preset, QStringLiteral("doc"));
        QCOMPARE(window.control<filelist::FileListView>("ListView1")->entryCount(), 0);
        QVERIFY(window.dialogs.messageTexts().isEmpty());
    }

    void outputFolderBrowseEndsTheTextInASeparator() {
        TestWindow window;
        app::Form1& form = window.create();
        auto* text = window.control<QLineEdit>("Text1");
        const QString folder = window.root() + "/out";
        window.dialogs.folders.push_back(folder);
        QTest::mouseClick(window.control<QPushButton>("PushButton7"), Qt::LeftButton);
        QCOMPARE(window.dialogs.shown[0].prompt, QStringLiteral("Please select folder:"));
        QCOMPARE(window.dialogs.shown[0].preset, QString());
        // The chosen folder gets a trailing "/" in Text1 and in its setting. Its start folder goes
        // to LastFolderDot, a key separate from the scan's LastFolder, which stays unset.
        QCOMPARE(text->text(), folder + "/");
        QCOMPARE(window.settings->readSetting("Text1", ""), folder + "/");
        QCOMPARE(window.settings->readSetting("LastFolderDot", ""), folder);
        QCOMPARE(window.settings->readSetting("LastFolder", "absent"), QStringLiteral("absent"));

        // Typing does not move the browser's start folder; a root stays as it is.
        text->setText("/typed/elsewhere/");
        window.dialogs.folders.push_back("/");
        form.PushButton7_Click();
        // The preset is the last browsed folder and not the text typed into Text1.
        QCOMPARE(window.dialogs.shown[1].preset, folder);
        // "/" already ends in a separator, so none is added.
        QCOMPARE(text->text(), QStringLiteral("/"));
        QCOMPARE(window.settings->readSetting("LastFolderDot", ""), QStringLiteral("/"));

        // With no folder queued the browser is cancelled, and the text and the setting keep "/".
        form.PushButton7_Click(); // cancelled
        QCOMPARE(text->text(), QStringLiteral("/"));
        QCOMPARE(window.settings->readSetting("LastFolderDot", ""), QStringLiteral("/"));
    }

    void droppedFilesAndFoldersBecomeEntriesInTheDropsOrder() {
        TestWindow window;
        app::Form1& form = window.create();
        auto* list = window.control<filelist::FileListView>("ListView1");
        const QString root = window.root();
        const QString single = touch(root + "/single.any");
        touch(root + "/one/Notes.txt");
        touch(root + "/one/b.xlsx");
        touch(root + "/one/~$a.xlsx");
        touch(root + "/one/A.xlsx");
        touch(root + "/two/b.xlsm");
        touch(root + "/two/deep/c.doc");

        // A single dropped file is added as it is, even with an extension that is not a
        // spreadsheet.
        QVERIFY(dragAndDrop(list, filesData({single})));
        QCOMPARE(list->entryTexts(), QStringList{single});

        list->clearEntries();
        form.setMousePointer(app::BusyPointer); // drops are taken while busy too
        // Entries follow the drop's order: the files of two first, then single, then the files of
        // one. Within a folder, names of any extension are listed, except the "~$" file, and
        // subfolders are included.
        QVERIFY(dragAndDrop(list, filesData({root + "/two", single, root + "/one"})));
        // A dropped folder's files come sorted as a file manager shows them.
        QCOMPARE(list->entryTexts(),
                 (QStringList{root + "/two/b.xlsm", root + "/two/deep/c.doc", single, root + "/one/A.xlsx",
                              root + "/one/b.xlsx", root + "/one/Notes.txt"}));
        QVERIFY(window.dialogs.shown.empty());
    }

    // dragAndDrop refuses data holding only text. A drop event sent directly with that data adds
    // nothing either.
    void plainTextCannotBeDropped() {
        TestWindow window;
        window.create();
        auto* list = window.control<filelist::FileListView>("ListView1");
        auto data = std::make_unique<QMimeData>();
        data->setText(QStringLiteral("/etc/hostname"));
        QVERIFY(!dragAndDrop(list, data));
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &drop);
        QCoreApplication::processEvents();
        QCOMPARE(list->entryCount(), 0);
    }
};

QTEST_MAIN(FolderButtonsTest)
#include "FolderButtonsTest.moc"
