/*
 * Tests the main form's file list. It covers removing entries by key and double click, freezing
 * edits while busy, and how the open-files dialog is asked and its answer split into entries. It
 * also covers refused names, the too-many-files message, and long paths painted shortened in the
 * middle with the whole path as a tooltip. TestWindow supplies fake dialogs that return queued
 * answers and record every dialog shown, in order, in dialogs.shown.
 */
#include "TestFiles.h"
#include "TestWindow.h"

#include "app/QtDialogs.h"
#include "core/Failure.h"
#include "filelist/ElidedPathDelegate.h"
#include "filelist/FileListView.h"

#include <QDir>
#include <QFile>
#include <QProxyStyle>
#include <QPushButton>
#include <QToolTip>
#include <QtTest>

using testing_support::TestWindow;
using testing_support::touch;

namespace {

// The expected message when the file picker fails with core::Failure. Its line breaks are written
// as "\r\r".
QString tooManyMessage() {
    return QStringLiteral(
        "You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button.");
}

// Records the text of every entry that a list paints.
class PaintedTexts : public QProxyStyle {
  public:
    // Installed as the list's style, this sees each item as it is drawn, so the test learns the
    // text actually painted rather than the stored entry text.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option))
            if (element == CE_ItemViewItem)
                texts << item->text;
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    mutable QStringList texts;
};

// U+2026, the horizontal ellipsis that appears in a shortened path.
const QChar ellipsis(0x2026);

} // namespace

class FileListTest : public QObject {
    Q_OBJECT
  private slots:
    void deleteKeyAndDoubleClickRemoveTheSelectedEntry() {
        TestWindow window;
        window.create();
        auto* list = window.control<filelist::FileListView>("ListView1");
        for (const char* path : {"/a.xlsx", "/b.xlsx", "/c.xlsx", "/d.xlsx"})
            list->addEntry(path);
        // Entries are numbered from 1: selecting 2 and pressing Delete removes "/b.xlsx", and
        // selecting 3 later removes "/d.xlsx".
        list->selectEntry(2);
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(list->entryTexts(), (QStringList{"/a.xlsx", "/c.xlsx", "/d.xlsx"}));
        list->selectEntry(3);
        // Delete still removes when Shift is held.
        QTest::keyClick(list, Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(list->entryTexts(), (QStringList{"/a.xlsx", "/c.xlsx"}));
        const QRect firstRow = list->visualItemRect(list->topLevelItem(0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, firstRow.center());
        // Clicking the first row and then double-clicking it removes "/a.xlsx".
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, firstRow.center());
        QCOMPARE(list->entryTexts(), QStringList{"/c.xlsx"});
        // Backspace removes nothing, so one entry stays.
        QTest::keyClick(list, Qt::Key_Backspace);
        QCOMPARE(list->entryCount(), 1);
        // No removal shows any dialog.
        QVERIFY(window.dialogs.shown.empty());
    }

    // Delete on an empty list, and Delete with entries but no selection, both leave the list
    // unchanged without a dialog.
    void nothingHappensWithoutEntriesOrSelection() {
        TestWindow window;
        window.create();
        auto* list = window.control<filelist::FileListView>("ListView1");
        QTest::keyClick(list, Qt::Key_Delete);
        list->addEntry("/a.xlsx");
        list->clearSelection();
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(list->entryCount(), 1);
        QVERIFY(window.dialogs.shown.empty());
    }

    void editingIsFrozenWhileBusy() {
        TestWindow window;
        app::Form1& form = window.create();
        auto* list = window.control<filelist::FileListView>("ListView1");
        list->addEntry("/a.xlsx");
        list->addEntry("/b.xlsx");
        list->selectEntry(1);
        // While the busy pointer is set, Delete, the double-click handler and PushButton3 all
        // leave both entries. Once the default pointer returns, PushButton3 clears the list.
        form.setMousePointer(app::BusyPointer);
        QTest::keyClick(list, Qt::Key_Delete);
        form.ListView1_DblClick();
        QTest::mouseClick(window.control<QPushButton>("PushButton3"), Qt::LeftButton);
        QCOMPARE(list->entryCount(), 2);
        form.setMousePointer(app::DefaultPointer);
        QTest::mouseClick(window.control<QPushButton>("PushButton3"), Qt::LeftButton);
        QCOMPARE(list->entryCount(), 0);
        QVERIFY(window.dialogs.shown.empty());
    }

    void listContainsComparesExactly() {
        filelist::FileListView list;
        QVERIFY(!filelist::listContains(list, "/a.xlsx"));
        list.addEntry("/a.xlsx");
        QVERIFY(filelist::listContains(list, "/a.xlsx"));
        // The comparison is case-sensitive, so "/A.xlsx" is not found.
        QVERIFY(!filelist::listContains(list, "/A.xlsx"));
    }

    void theDialogIsAskedForTheRightFiles() {
        TestWindow window;
        window.create();
        QTest::mouseClick(window.control<QPushButton>("PushButton1"), Qt::LeftButton);
        QCOMPARE(window.dialogs.shown.size(), size_t(1));
        const app::OpenFilesRequest& request = window.dialogs.shown[0].request;
        QCOMPARE(request.title, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
        QCOMPARE(request.filter, QStringLiteral("All Excel Files (*.xl*)"));
        // The flags and the character limit are checked as the exact numbers the form passes to
        // the dialog.
        QCOMPARE(request.flags, 0x280201u);
        QCOMPARE(request.maxCharacters, 30000);
        // With no answer queued in pickedFiles, the click adds nothing.
        QCOMPARE(window.control<filelist::FileListView>("ListView1")->entryCount(), 0);
    }

    void pickedFilesBecomeEntries() {
        TestWindow window;
        window.create();
        auto* list = window.control<filelist::FileListView>("ListView1");
        const QString folder = window.root();
        touch(folder + "/one.xlsx");
        touch(folder + "/two.xlsm");
        // One file: exactly the path the dialog gave, doubled separator and all.
        window.dialogs.pickedFiles.push_back([&] { return folder + "//one.xlsx"; });
        // Several in a folder given with its trailing separator, as for a root.
        window.dialogs.pickedFiles.push_back(
            [&] { return folder + "/" + QChar(0) + "one.xlsx" + QChar(0) + "two.xlsm"; });
        // The same file again.
        window.dialogs.pickedFiles.push_back([&] { return folder + "/one.xlsx"; });
        // Each click uses the next queued answer in order.
        for (int click = 0; click < 3; ++click)
            window.form().PushButton1_Click();
        // The single pick keeps its doubled separator. The split answer joins folder and name
        // without doubling the folder's trailing "/". The repeated file is added again, so
        // duplicates are not filtered.
        QCOMPARE(list->entryTexts(), (QStringList{folder + "//one.xlsx", folder + "/one.xlsx",
                                                  folder + "/two.xlsm", folder + "/one.xlsx"}));
        QCOMPARE(window.dialogs.messageTexts(), QStringList());
    }

    // The answer is the folder, then each name, separated by NUL characters. A name with a control
    // character and a missing file get the same refusal, each in its own message, and the other
    // files are still added in order.
    void aBadNameIsRefusedAloneWhileTheOthersAreAdded() {
        TestWindow window;
        window.create();
        auto* list = window.control<filelist::FileListView>("ListView1");
        const QString folder = window.root();
        touch(folder + "/first.xlsx");
        touch(folder + "/bad\x01name.xlsx");
        touch(folder + "/third.xlsx");
        window.dialogs.pickedFiles.push_back([&] {
            return folder + QChar(0) + "first.xlsx" + QChar(0) + "bad\x01name.xlsx" + QChar(0) +
                   "missing.xlsx" + QChar(0) + "third.xlsx";
        });
        window.form().PushButton1_Click();
        QCOMPARE(list->entryTexts(), (QStringList{folder + "/first.xlsx", folder + "/third.xlsx"}));
        QCOMPARE(
            window.dialogs.messageTexts(),
            (QStringList{
                folder + "/bad\x01name.xlsx\r\rwas not added because it has bad characters in the filename.",
                folder + "/missing.xlsx\r\rwas not added because it has bad characters in the filename."}));
        // shown[0] is the file dialog, so shown[1] is the first refusal message.
        QCOMPARE(window.dialogs.shown[1].message.title, QStringLiteral("Veltaro"));
        QCOMPARE(window.dialogs.shown[1].message.icon, app::Icon::None);
    }

    // When the picker throws core::Failure with this code, only the too-many message appears and
    // nothing is added.
    void tooManyFilesShowsOnlyItsMessage() {
        TestWindow window;
        window.create();
        window.dialogs.pickedFiles.push_back(
            []() -> QString { throw core::Failure("buffer too small", 20476); });
        window.form().PushButton1_Click();
        QCOMPARE(window.dialogs.messageTexts(), QStringList{tooManyMessage()});
        QCOMPARE(window.control<filelist::FileListView>("ListView1")->entryCount(), 0);
    }

    void aLongPathIsShortenedInTheMiddleAndShownWholeAsItsTip() {
        PaintedTexts painted;
        TestWindow window;
        app::Form1& form = window.create();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* list = window.control<filelist::FileListView>("ListView1");
        // The style is installed after the window is exposed. grab() then forces the viewport to
        // paint, so PaintedTexts records what each row shows.
        list->setStyle(&painted);
        const QString shortPath = "/data/q1.xlsx";
        const QString longPath = "/home/someone/Documents/Quarterly reports/2024/Northern region/Sales and "
                                 "marketing/Final versions/Regional summary for the board.xlsx";
        list->addEntry(shortPath);
        list->addEntry(longPath);
        list->viewport()->grab();
        QCOMPARE(list->entryTexts(), (QStringList{shortPath, longPath}));
        // Exactly two painted texts means the grab painted each row once. The short path is
        // painted whole.
        QCOMPARE(painted.texts.size(), 2);
        QCOMPARE(painted.texts[0], shortPath);
        const QString shown = painted.texts[1];
        QVERIFY2(shown.startsWith("/home/some") && shown.contains(ellipsis) &&
                     shown.endsWith("/Regional summary for the board.xlsx"),
                 qPrintable(shown));

        // tipOver takes a 1-based entry number and sends a ToolTip help event at that row's
        // centre. It returns whatever tooltip text is then showing.
        const auto tipOver = [&](int entry) {
            const QPoint point = list->visualItemRect(list->topLevelItem(entry - 1)).center();
            QHelpEvent help(QEvent::ToolTip, point, list->viewport()->mapToGlobal(point));
            QApplication::sendEvent(list->viewport(), &help);
            return QToolTip::text();
        };
        QCOMPARE(tipOver(2), longPath);
        // A path shown whole keeps the list's own hint.
        QCOMPARE(tipOver(1), list->toolTip());
    }

    void aShortenedPathKeepsItsBeginningAndTheFileName() {
        // Fixed font metrics make the test independent of the list's font. The width is that of a
        // 35-character path, so the longer cases must be shortened.
        const QFontMetrics metrics(QFont(QStringLiteral("Arial"), 9));
        const int width = metrics.horizontalAdvance(QStringLiteral("/home/someone/Documents/Report.xlsx"));
        const QString longName = "/data/" + QString(80, u'n') + "-end.xlsx";
        struct Case {
            QString path, begins, ends;
        };
        // One path fits and stays as it is. A longer path keeps its start and the "/Report.xlsx"
        // file name. A file name wider than the whole width is cut inside the name, keeping its
        // start and end.
        const Case cases[] = {
            {"/home/someone/Report.xlsx", "/home/someone/Report.xlsx", "/home/someone/Report.xlsx"},
            {"/home/someone/Documents/Quarterly/2024/Report.xlsx", "/home/some", "/Report.xlsx"},
            // A name too long for the width keeps its beginning and its end.
            {longName, "/data/nnn", "nn-end.xlsx"},
        };
        for (const Case& c : cases) {
            const QString shown = filelist::elidePath(c.path, metrics, width);
            QVERIFY2(shown.startsWith(c.begins) && shown.endsWith(c.ends), qPrintable(shown));
            QVERIFY(metrics.horizontalAdvance(shown) <= width);
            // An ellipsis appears exactly when the path was changed.
            QCOMPARE(shown.contains(ellipsis), shown != c.path);
        }
    }

    // selectionText gives the picker's answer shape. One file is returned as its path. Several
    // files are returned as the folder, then each name, separated by NUL. A root folder stays "/"
    // with no separator added.
    void theDesktopDialogGivesTheFolderAndNamesShape() {
        QCOMPARE(app::selectionText({"/data/q1.xlsx"}), QStringLiteral("/data/q1.xlsx"));
        QCOMPARE(app::selectionText({"/data/q1.xlsx", "/data/q2.xlsx"}),
                 QStringLiteral("/data") + QChar(0) + "q1.xlsx" + QChar(0) + "q2.xlsx");
        QCOMPARE(app::selectionText({"/q1.xlsx", "/q2.xlsx"}),
                 QStringLiteral("/") + QChar(0) + "q1.xlsx" + QChar(0) + "q2.xlsx");
    }
};

QTEST_MAIN(FileListTest)
#include "FileListTest.moc"
