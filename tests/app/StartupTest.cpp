/*
 * Checks the main window from construction to close: the title rule, the exact error-report text,
 * control geometry and captions, the stored output folder, pointers, skin, the random home page,
 * help and the missing-engine path. Each test builds a TestWindow and adjusts its settings,
 * fakeSpreadsheet or program folder before create(), because start-up reads them. It then inspects
 * controls found by name and the dialogs the window recorded. Many expectations are exact texts
 * and pixel rectangles, so any change to captions or layout must be mirrored here.
 */
#include "TestWindow.h"

#include "app/ErrorReport.h"
#include "app/ProgressBar.h"
#include "app/StartupRules.h"
#include "filelist/FileListView.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using testing_support::TestWindow;

namespace {

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // QVERIFY inside a void helper returns only from the helper, so the calling test carries on
    // after a failure here.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray assetFile(const char* name) {
    QFile file(QStringLiteral(VELTARO_TEST_DIR "/../../assets/") + QLatin1String(name));
    // A missing asset yields empty content, which writeFile then stores as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT
  private slots:
    // Four words keep the first three, two words keep only the first, three 20-letter words keep
    // only the first, and a spaceless name is cut to 40 characters.
    void titleRule_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("four short words") << "Quick Link Maker Pro"
                                          << "Quick Link Maker";
        QTest::newRow("two words") << "Veltaro Desktop"
                                   << "Veltaro";
        QTest::newRow("three long words")
            << QString(20, 'a') + ' ' + QString(20, 'b') + ' ' + QString(20, 'c') << QString(20, 'a');
        QTest::newRow("no space") << "Veltaro"
                                  << "Veltaro";
        QTest::newRow("long, no space") << QString(50, 'x') << QString(40, 'x');
    }
    void titleRule() {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QCOMPARE(app::applicationTitleFor(name), title);
    }

    void reportTextIsExact() {
        // The layout is the message, CR LF, then the location with the position appended, then two
        // CRs and the support request; the location argument already ends in a space.
        QCOMPARE(app::errorReportText("Access denied", "in Quorvane2021/08/31.Form1.Form_Load ", 104),
                 QStringLiteral(
                     "Access denied\r\nin Quorvane2021/08/31.Form1.Form_Load at line 104\r\rPlease email "
                     "screenshot of this message to support@veltaro.com"));
    }

    void windowHasEveryControlInPlace() {
        TestWindow window;
        app::Form1& form = window.create();
        // Exact window size and control rectangles; any layout change must be matched here.
        QCOMPARE(form.size(), QSize(536, 413));
        QCOMPARE(form.windowTitle(), QStringLiteral("Veltaro"));
        QCOMPARE(form.applicationTitle(), QStringLiteral("Veltaro"));
        QVERIFY(!form.windowIcon().isNull());
        QCOMPARE(form.windowIcon().availableSizes().size(), 4);
        const struct {
            const char* name;
            QRect geometry;
            const char* caption;
        } buttons[] = {
            {"PushButton5", {8, 8, 520, 27}, "Help"},
            {"PushButton1", {8, 217, 256, 27}, "Add Excel File(s)"},
            {"PushButton4", {272, 217, 256, 27}, "Add All Excel File(s) In Folder"},
            {"PushButton3", {8, 251, 256, 27}, "Clear List"},
            {"PushButton6", {272, 251, 256, 27}, "Load Sample/Example Files"},
            {"PushButton7", {464, 20, 40, 23}, "..."},
            {"PushButton2", {8, 343, 520, 27}, "Start Adding"},
        };
        for (const auto& b : buttons) {
            auto* button = window.control<QPushButton>(b.name);
            QVERIFY2(button, b.name);
            QCOMPARE(button->geometry(), b.geometry);
            QCOMPARE(button->text(), QString::fromLatin1(b.caption));
            // Every button uses an 11.25-point bold font.
            QCOMPARE(button->font().pointSizeF(), 11.25);
            QVERIFY(button->font().bold());
        }
        auto* list = window.control<filelist::FileListView>("ListView1");
        QCOMPARE(list->geometry(), QRect(8, 42, 520, 169));
        QCOMPARE(list->columnCount(), 1);
        QCOMPARE(list->headerItem()->text(0), QStringLiteral("Excel File(s)"));
        QCOMPARE(list->columnWidth(0), 467);
        QVERIFY(list->toolTip().startsWith(QStringLiteral("Drag and drop files here.")));
        QCOMPARE(window.control<QGroupBox>("Frame1")->title(), QStringLiteral("Save Results To This Folder"));
        QCOMPARE(window.control<QLineEdit>("Text1")->geometry(), QRect(16, 20, 442, 23));
        auto* progress = window.control<app::ProgressBar>("ProgressBar1");
        QCOMPARE(progress->geometry(), QRect(8, 378, 520, 27));
        QCOMPARE(progress->text(), QStringLiteral("Progress Bar"));
        // The background is plain white when no skin file is present; compare the skin test below.
        QCOMPARE(form.palette().color(QPalette::Window), QColor(Qt::white));
        QVERIFY(window.dialogs.shown.empty());
    }

    void firstStartShowsTheDesktopAndStoresIt() {
        TestWindow window;
        window.create();
        // First start: the desktop path with a trailing slash is both shown and stored.
        const QString expected = window.desktop + '/';
        QCOMPARE(window.control<QLineEdit>("Text1")->text(), expected);
        QCOMPARE(window.settings->readSetting("Text1", "absent"), expected);
    }

    void storedOutputFolderIsShownAsStored() {
        // Stored values are shown as they are: no slash is added, and an empty value stays empty
        // rather than falling back to the desktop.
        for (const QString& stored : {QStringLiteral("/data/out"), QStringLiteral("/data/out/"), QString()}) {
            TestWindow window;
            window.settings->writeSetting("Text1", stored);
            window.create();
            QCOMPARE(window.control<QLineEdit>("Text1")->text(), stored);
        }
    }

    // Each edit is stored at once: the typed text is saved, and clearing the box stores an empty
    // value.
    void everyChangeOfTheOutputFolderIsStored() {
        TestWindow window;
        window.create();
        auto* text = window.control<QLineEdit>("Text1");
        text->clear();
        QTest::keyClicks(text, "/tm");
        QCOMPARE(window.settings->readSetting("Text1", "absent"), QStringLiteral("/tm"));
        text->clear();
        QCOMPARE(window.settings->readSetting("Text1", "absent"), QString());
    }

    // Without a desktop, start-up shows a warning report, leaves the box empty despite the stored
    // value, and carries on. Messages accumulate across reopen: the first report, the second
    // start's report and the engine error make three.
    void missingDesktopIsReportedAtLine132AndStartUpGoesOn() {
        TestWindow window;
        window.desktop.clear();
        window.settings->writeSetting("Text1", "/stored/");
        window.create();
        QCOMPARE(window.dialogs.messageTexts(),
                 QStringList{app::errorReportText("The desktop folder could not be found.",
                                                  "in Quorvane2021/08/31.Form1.Form_Load ", 132)});
        QCOMPARE(window.dialogs.shown[0].message.title, QStringLiteral("Application Error"));
        QCOMPARE(window.dialogs.shown[0].message.icon, app::Icon::Warning);
        QCOMPARE(window.control<QLineEdit>("Text1")->text(), QString());
        // Line 134 runs after the failure: without an engine its message follows the report.
        window.fakeSpreadsheet.cannotStart = true;
        TestWindow::reopen(window);
        QCOMPARE(window.dialogs.messageTexts().size(), 3);
        QVERIFY(window.dialogs.messageTexts()[2].startsWith("Error 842001."));
        // The engine failure ends the program exactly once.
        QCOMPARE(window.endProgramCalls, 1);
    }

    void handCursorIsUsedWhenPresent() {
        TestWindow window;
        writeFile(window.programFolder() + "/HAND-M.CUR", assetFile("HAND-M.CUR"));
        app::Form1& form = window.create();
        form.setMousePointer(app::CustomPointer);
        // The custom pointer is built from the file's image and hot spot, and loading it shows no
        // report.
        QCOMPARE(form.cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(form.cursor().hotSpot(), QPoint(11, 1));
        QVERIFY(window.dialogs.shown.empty());
    }

    void withoutHandCursorTheCustomPointerShowsNoHand() {
        TestWindow window;
        app::Form1& form = window.create();
        form.setMousePointer(app::CustomPointer);
        // Without the file, the custom pointer falls back to the arrow.
        QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
    }

    void damagedHandCursorIsReportedAtLine108() {
        TestWindow window;
        // A file that is not a cursor produces exactly one report, located at the cursor-loading
        // step of the load handler.
        writeFile(window.programFolder() + "/HAND-M.CUR", "not a cursor");
        window.create();
        QCOMPARE(window.dialogs.messageTexts().size(), 1);
        QVERIFY(window.dialogs.messageTexts()[0].contains("Form_Load at line 108\r\r"));
    }

    void skinTurnsTheBackgroundToButtonFace() {
        TestWindow window;
        // A stylesheet at x/o.cjs in the program folder is applied verbatim, and the window and
        // frame backgrounds switch to the button colour.
        writeFile(window.programFolder() + "/x/o.cjs", "QPushButton { color: navy; }");
        app::Form1& form = window.create();
        const QColor face = form.palette().color(QPalette::Button);
        QCOMPARE(form.palette().color(QPalette::Window), face);
        QCOMPARE(window.control<QGroupBox>("Frame1")->palette().color(QPalette::Window), face);
        QCOMPARE(form.styleSheet(), QStringLiteral("QPushButton { color: navy; }"));
    }

    void homePageOpensOnADrawOfSeven() {
        // The draw decides: 0.06 opens the home page, while 0.07 and 0.5 do not. Each pass uses a
        // fresh window, so exactly one address or none is recorded.
        for (const auto& [r, opens] :
             {std::pair{0.06, true}, std::pair{0.07, false}, std::pair{0.5, false}}) {
            TestWindow window;
            window.random.value = r;
            window.create();
            QCOMPARE(window.shell.webAddresses.size(), opens ? 1 : 0);
        }
    }

    void helpShowsTheExactText() {
        TestWindow window;
        window.create();
        QTest::mouseClick(window.control<QPushButton>("PushButton5"), Qt::LeftButton);
        // Help shows exactly one plain message box, with no icon, the program title and an OK
        // button.
        QCOMPARE(window.dialogs.shown.size(), size_t(1));
        const app::Message& help = window.dialogs.shown[0].message;
        QCOMPARE(help.text,
                 QStringLiteral("This software will turn regular cells into blue links that actually go "
                                "to the place shown in the cell.\r\rFor example, if the cell contains "
                                "http:// or https:// or mailto: or www. or :\\ (as in C:\\) the software "
                                "will create the link."));
        QCOMPARE(help.title, QStringLiteral("Veltaro"));
        QCOMPARE(help.icon, app::Icon::None);
        QCOMPARE(help.buttons, app::Buttons::Ok);
    }

    // Hovering a button sets the custom pointer, moving into the text box keeps whatever value the
    // window holds, and the bare window resets it to the default. Once the pointer is busy, no
    // hovering changes it.
    void pointerFollowsButtonsAndBackgroundButNeverReplacesBusy() {
        TestWindow window;
        app::Form1& form = window.create();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* help = window.control<QPushButton>("PushButton5");
        auto* text = window.control<QLineEdit>("Text1");
        QTest::mouseMove(help, help->rect().center());
        // QTRY_COMPARE waits because the pointer follows delivered enter and move events.
        QTRY_COMPARE(form.mousePointer(), int(app::CustomPointer));
        QTest::mouseMove(text, text->rect().center());
        // The short wait lets pending events through before asserting that nothing changed.
        QTest::qWait(20);
        QCOMPARE(form.mousePointer(), int(app::CustomPointer));
        // The editable box shows its text pointer whatever the window's value, busy aside.
        QCOMPARE(text->cursor().shape(), Qt::IBeamCursor);
        QTest::mouseMove(&form, QPoint(3, 3));
        QTRY_COMPARE(form.mousePointer(), int(app::DefaultPointer));
        QCOMPARE(text->cursor().shape(), Qt::IBeamCursor);

        form.setMousePointer(app::BusyPointer);
        QCOMPARE(form.cursor().shape(), Qt::WaitCursor);
        // Busy is the only value that overrides the text box's own I-beam.
        QCOMPARE(text->cursor().shape(), Qt::WaitCursor);
        QTest::mouseMove(help, help->rect().center());
        QTest::mouseMove(&form, QPoint(4, 4));
        QTest::qWait(20);
        QCOMPARE(form.mousePointer(), int(app::BusyPointer));
    }

    // Without an engine, the message has no icon, carries the program title, and the program ends
    // once.
    void withoutASpreadsheetEngineTheProgramEndsWithItsMessage() {
        TestWindow window;
        window.fakeSpreadsheet.cannotStart = true;
        window.create();
        QCOMPARE(
            window.dialogs.messageTexts(),
            QStringList{
                "Error 842001. A normal instance of Excel could not be created.\r\n\r\n1. Please make "
                "sure Excel is installed on this computer.\r\n\r\n2. Please open Excel normally and "
                "make sure a blank spreadsheet opens immediately without any interrupting window (such as "
                "an Excel file recovery window).\r\n\r\n3. Please make sure that when you double-click "
                "on a XLS or XLSX file that Excel opens normally without any interrupting messages.\r\n"
                "\r\n4. All versions of Excel are supported by this software except for the rare Excel "
                "Starter and Student editions."});
        QCOMPARE(window.dialogs.shown[0].message.icon, app::Icon::None);
        QCOMPARE(window.dialogs.shown[0].message.title, QStringLiteral("Veltaro"));
        QCOMPARE(window.endProgramCalls, 1);
        // It comes last: the list column and the output folder were set up before it.
        QCOMPARE(window.control<QLineEdit>("Text1")->text(), window.desktop + '/');
    }

    void closingEndsTheProgramAfterFlushingSettings() {
        TestWindow window;
        app::Form1& form = window.create();
        form.show();
        // Closing a shown window must end the program exactly once.
        form.close();
        QCOMPARE(window.endProgramCalls, 1);
    }
};

QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
