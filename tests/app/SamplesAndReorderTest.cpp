/*
 * Covers how the sample list is recorded and loaded, and how list entries are reordered by
 * dragging, on a TestWindow with its dialogs, shell and fakeSpreadsheet. carry() imitates a drag
 * with mouse events on the list viewport: it presses on one row, moves over others and releases on
 * the last. rowCentre() numbers entries from 1. Some tests call the form's ListView1 handlers
 * directly to reach the same drag path without mouse events. The last test shows that a run reads
 * the list anew at each entry, so a drag during a conversion changes which file is opened next.
 */
#include "TestFiles.h"
#include "TestWindow.h"

#include "filelist/FileListView.h"
#include "samples/SampleFiles.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

using testing_support::TestWindow;
using testing_support::touch;

namespace {

// The exact prompt shown before the sample folder is opened; it is compared whole, so any change
// of wording breaks these tests.
const QString loadQuestion =
    QStringLiteral("Would you like this software to open the folder where these sample files "
                   "are stored (so that you can view them before working with them)?");

// Entries are numbered from 1 here, while topLevelItem counts from 0, so entry 1 is item 0.
QPoint rowCentre(filelist::FileListView* list, int entry) {
    return list->visualItemRect(list->topLevelItem(entry - 1)).center();
}

// Presses on one entry, moves over the others in turn, and releases on the last.
void carry(filelist::FileListView* list, int from, std::initializer_list<int> over) {
    QWidget* area = list->viewport();
    QTest::mousePress(area, Qt::LeftButton, {}, rowCentre(list, from));
    int last = from;
    for (int entry : over) {
        QTest::mouseMove(area, rowCentre(list, entry));
        last = entry;
    }
    QTest::mouseRelease(area, Qt::LeftButton, {}, rowCentre(list, last));
}

// Zero-padded to two digits: entries(3) gives /data/book01.xlsx, /data/book02.xlsx and
// /data/book03.xlsx.
QStringList entries(int count) {
    QStringList texts;
    for (int i = 1; i <= count; ++i)
        texts << QStringLiteral("/data/book%1.xlsx").arg(i, 2, 10, QLatin1Char('0'));
    return texts;
}

} // namespace

class SamplesAndReorderTest : public QObject {
    Q_OBJECT
  private slots:
    // Three files present at first start are recorded in the Snapshot setting. Loading them adds
    // every recorded file missing from the list, then asks whether to open the folder.
    void samplesAreRecordedAtFirstStartAndLoadedOnRequest() {
        TestWindow window;
        const QString folder = window.programFolder() + "/Samples";
        for (const char* name : {"Suppliers.xlsx", "Projects.xlsx", "Marketing.xlsx"})
            touch(folder + "/" + name);
        app::Form1& form = window.create();
        const QString recorded = window.settings->readSetting("Snapshot", "");
        QVERIFY(!recorded.isEmpty());
        // The stored text must not show the folder name, so the recording is kept encoded rather
        // than as plain paths.
        QVERIFY(!recorded.contains("Samples"));
        // Recorded in the order the folder lists them: by name.
        const QStringList listed{folder + "/Marketing.xlsx", folder + "/Projects.xlsx",
                                 folder + "/Suppliers.xlsx"};

        auto* list = window.control<filelist::FileListView>("ListView1");
        list->addEntry(listed[1]);
        // The upper-cased path counts as a different entry, so the plain Suppliers path is still
        // added, giving four entries, while Projects, already listed, is not added again.
        list->addEntry(listed[2].toUpper());
        // Answers are used in order: Yes for this load's prompt, No for the second load below.
        window.dialogs.answers = {app::Answer::Yes, app::Answer::No};
        QTest::mouseClick(window.control<QPushButton>("PushButton6"), Qt::LeftButton);
        QCOMPARE(list->entryTexts(), (QStringList{listed[1], listed[2].toUpper(), listed[0], listed[2]}));
        QCOMPARE(window.dialogs.messageTexts(), QStringList{loadQuestion});
        QCOMPARE(window.dialogs.shown[0].message.buttons, app::Buttons::YesNo);
        QCOMPARE(window.dialogs.shown[0].message.title, QStringLiteral("Veltaro"));
        // The folder is opened once, with a trailing separator.
        QCOMPARE(window.shell.folders, QStringList{folder + "/"});

        // A second load adds nothing, asks again, and "No" opens nothing.
        form.PushButton6_Click();
        // Every recorded file is already listed, so the count stays at four.
        QCOMPARE(list->entryCount(), 4);
        QCOMPARE(window.dialogs.messageTexts().size(), 2);
        QCOMPARE(window.shell.folders.size(), 1);

        // The recording stays as it was: a deleted sample is skipped, a new one never offered.
        QFile::remove(listed[0]);
        touch(folder + "/Added later.xlsx");
        // The Snapshot must come back unchanged after reopening, so a non-empty recording is not
        // redone at later starts.
        TestWindow::reopen(window);
        list = window.control<filelist::FileListView>("ListView1");
        QCOMPARE(window.settings->readSetting("Snapshot", ""), recorded);
        window.form().PushButton6_Click();
        // On the fresh list, the deleted Marketing file is skipped, and Added later.xlsx, never
        // recorded, is not offered.
        QCOMPARE(list->entryTexts(), (QStringList{listed[1], listed[2]}));
    }

    // An empty folder stores an empty Snapshot rather than leaving the key absent. Unlike the
    // non-empty case, the next start records again and picks up the file added since.
    void anEmptySamplesFolderIsRecordedAgainAtEveryStart() {
        TestWindow window;
        QDir().mkpath(window.programFolder() + "/Samples");
        window.create();
        QCOMPARE(window.settings->readSetting("Snapshot", "absent"), QString());
        touch(window.programFolder() + "/Samples/late.xlsx");
        TestWindow::reopen(window);
        // EncodeText with sampleKey and a no-op callback must reproduce the stored value exactly,
        // so the same input always encodes the same way.
        QCOMPARE(
            window.settings->readSetting("Snapshot", ""),
            samples::EncodeText(window.programFolder() + "/Samples/late.xlsx", samples::sampleKey, [] {}));
        window.form().PushButton6_Click();
        QCOMPARE(window.control<filelist::FileListView>("ListView1")->entryCount(), 1);
    }

    // A drag exchanges the carried entry with each row it enters, so the entry travels and the
    // rows it passes shift back one place.
    void draggingAnEntryCarriesItAcrossTheOthers() {
        TestWindow window;
        window.create();
        auto* list = window.control<filelist::FileListView>("ListView1");
        for (const QString& text : entries(5))
            list->addEntry(text);
        const QStringList before = list->entryTexts();

        // Moving with the button down before any entry was clicked exchanges nothing.
        window.form().ListView1_MouseDown();
        window.form().ListView1_MouseMove(rowCentre(list, 3));
        window.form().ListView1_MouseUp();
        QCOMPARE(list->entryTexts(), before);

        // Carrying entry 1 over rows 2, 3 and 4 swaps step by step: [b0,b1,b2,b3,b4] becomes
        // [b1,b0,...], then [b1,b2,b0,...], then [b1,b2,b3,b0,b4]. The selection follows to entry
        // 4, and the pointer is the arrow again after release.
        carry(list, 1, {2, 3, 4});
        QCOMPARE(list->entryTexts(), (QStringList{before[1], before[2], before[3], before[0], before[4]}));
        QCOMPARE(list->selectedIndex(), 4);
        QCOMPARE(list->viewport()->cursor().shape(), Qt::ArrowCursor);

        // Skipping rows exchanges only with the row under the pointer.
        carry(list, 5, {2});
        QCOMPARE(list->entryTexts(), (QStringList{before[1], before[4], before[3], before[0], before[2]}));

        // Identical texts exchange nothing.
        list->setEntryText(3, before[4]);
        carry(list, 2, {3});
        QCOMPARE(list->entryText(2), before[4]);
        QCOMPARE(list->entryText(3), before[4]);
    }

    // With drag.ico in the program folder, pressing an entry shows a bitmap pointer. Delete then
    // removes the selected first entry, and a later move through the handlers finds nothing to
    // carry.
    void theCarriedEntryShowsTheDragPointerAndARemovedOneIsNone() {
        TestWindow window;
        QFile::copy(QStringLiteral(VELTARO_TEST_DIR "/../../assets/drag.ico"),
                    window.programFolder() + "/drag.ico");
        app::Form1& form = window.create();
        auto* list = window.control<filelist::FileListView>("ListView1");
        for (const QString& text : entries(3))
            list->addEntry(text);
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, rowCentre(list, 1));
        QCOMPARE(list->viewport()->cursor().shape(), Qt::BitmapCursor);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, rowCentre(list, 1));
        QTest::keyClick(list, Qt::Key_Delete);
        form.ListView1_MouseDown();
        form.ListView1_MouseMove(rowCentre(list, 2));
        QCOMPARE(list->entryTexts(), entries(3).mid(1));
    }

    // Each row sets the pointer's screen Y through the window's cursor. The expected scroll
    // changes between 304 and 305 and between 364 and 365, which bound the band where no scrolling
    // happens.
    void anExchangeNearTheTopOrBottomOfTheScreenBringsTheNeighbourIntoView_data() {
        QTest::addColumn<int>("screenY");
        QTest::addColumn<int>("scroll"); // -1 up, 0 none, 1 down
        QTest::newRow("304, onto the top entry") << 304 << -1;
        QTest::newRow("305") << 305 << 0;
        QTest::newRow("364") << 364 << 0;
        QTest::newRow("365, onto the bottom entry") << 365 << 1;
    }
    void anExchangeNearTheTopOrBottomOfTheScreenBringsTheNeighbourIntoView() {
        QFETCH(int, screenY);
        QFETCH(int, scroll);
        TestWindow window;
        app::Form1& form = window.create();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* list = window.control<filelist::FileListView>("ListView1");
        for (const QString& text : entries(40))
            list->addEntry(text);
        // Entry 20 is placed at the top of a 40-entry list, so hidden rows exist both above and
        // below and either scroll is possible.
        list->scrollToItem(list->topLevelItem(19), QAbstractItemView::PositionAtTop);
        const int top = list->entryAt(QPoint(5, 2));
        int bottom = top;
        // With one-based numbering, topLevelItem(bottom) is entry bottom + 1, so the loop stops
        // with bottom naming the last entry wholly inside the viewport.
        while (list->visualItemRect(list->topLevelItem(bottom)).bottom() < list->viewport()->height())
            ++bottom; // the last entry wholly in view
        // A hidden neighbour must exist on each side, or there would be nothing to bring into
        // view.
        QVERIFY(top > 1 && bottom < 40);
        window.cursor.setY(screenY);
        const int before = list->verticalScrollBar()->value();
        // Carry the entry next to the top (or bottom) one onto it.
        if (scroll <= 0)
            carry(list, top + 1, {top});
        else
            carry(list, bottom - 1, {bottom});
        // The carried entry lands on the target row. At the top that is the former entry top + 1,
        // which is entries(40)[top]; at the bottom it is the former entry bottom - 1, which is
        // entries(40)[bottom - 2], because entries() is indexed from 0.
        QCOMPARE(list->entryText(scroll <= 0 ? top : bottom), entries(40)[scroll <= 0 ? top : bottom - 2]);
        const int after = list->verticalScrollBar()->value();
        // Reduces the scroll bar change to -1, 0 or 1 to compare it with the row's expectation.
        QCOMPARE(after < before ? -1 : after > before ? 1 : 0, scroll);
    }

    // The beforeCell hook runs while the first workbook is processed and swaps entries 2 and 3.
    // The run must then open book03 before book02, so it reads the list at each step instead of a
    // copy made at the start.
    void aRunMeetsTheOrderItFindsAtEachEntry() {
        TestWindow window;
        app::Form1& form = window.create();
        auto* list = window.control<filelist::FileListView>("ListView1");
        QDir().mkpath(window.root() + "/out");
        form.setOutputFolderText(window.root() + "/out");
        for (const QString& text : entries(3)) {
            list->addEntry(text);
            window.fakeSpreadsheet.workbooks[text.toStdString()] = {{"cell"}};
        }
        bool reordered = false;
        window.fakeSpreadsheet.beforeCell = [&] {
            if (!reordered) {
                // The flag is set before carry() so the swap happens only once, although the hook
                // runs for every workbook's cell.
                reordered = true;
                carry(list, 3, {2}); // during the first workbook, the last two change places
            }
        };
        form.PushButton2_Click();
        QCOMPARE(window.fakeSpreadsheet.opened,
                 (std::vector<std::string>{"/data/book01.xlsx", "/data/book03.xlsx", "/data/book02.xlsx"}));
        QCOMPARE(window.dialogs.messageTexts(), QStringList{"Done."});
    }
};

QTEST_MAIN(SamplesAndReorderTest)
#include "SamplesAndReorderTest.moc"
