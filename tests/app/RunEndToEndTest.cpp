/*
 * Drives the main window through whole runs with the real convert::NativeSpreadsheetFactory. The
 * samples are copied into a folder of the test's own, added through the picker or straight into
 * the list, and then a run is started. The tests check the progress captions, the message boxes
 * and the output files. External Python scripts judge the output workbooks, each printing a
 * one-line verdict such as "ok 48" that the tests compare as text. NativeWindow installs its
 * factory in the constructor, before create() builds the form, so each run writes real files.
 */
#include "TestWindow.h"

#include "app/ProgressBar.h"
#include "convert/NativeSpreadsheet.h"
#include "filelist/FileListView.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using testing_support::TestWindow;

namespace {

// The picker result below appends these names in this order, so this is also the order of the
// progress captions and messages asserted later.
const QStringList sampleNames{"Branch Offices.xls", "Marketing Links.xlsx", "Price Lists.xlsb",
                              "Project Documents.xlsx", "Supplier Contacts.xlsx"};

// Copies the sample workbooks into a folder of the test's own.
QString copySamples(const QString& folder) {
    // mkpath creates any missing parents, and QFile::copy leaves an existing target untouched, so
    // the folder must start out empty for the copies to be fresh.
    QDir().mkpath(folder);
    for (const QString& name : sampleNames)
        QFile::copy(QStringLiteral(VELTARO_SAMPLES_DIR "/") + name, folder + "/" + name);
    return folder;
}

// openpyxl reads the outputs and finds exactly the expected links.
QString checkLinks(const QString& folder) {
    QProcess checker;
    // Standard output and error are merged, so a Python traceback becomes the returned text and
    // appears in the failed comparison.
    checker.setProcessChannelMode(QProcess::MergedChannels);
    checker.start("/usr/bin/python3",
                  {QStringLiteral(VELTARO_TEST_DIR "/../tools/check_links.py"),
                   QStringLiteral(VELTARO_TEST_DIR "/../convert/samples_expected.json"), folder});
    // The wait's result is not checked, so on a timeout the partial output is returned and the
    // comparison fails on it.
    checker.waitForFinished(120000);
    return QString::fromUtf8(checker.readAll()).trimmed();
}

// xlrd and LibreOffice read the .xls output and find exactly the expected links.
QString checkXlsLinks(const QString& inputs, const QString& outputs) {
    QProcess checker;
    checker.setProcessChannelMode(QProcess::MergedChannels);
    checker.start("/usr/bin/python3",
                  {QStringLiteral(VELTARO_TEST_DIR "/../tools/check_xls_links.py"),
                   QStringLiteral(VELTARO_TEST_DIR "/../convert/samples_xls_expected.json"), inputs, outputs,
                   QStringLiteral("--libreoffice")});
    // This checker also converts through an office suite, so it gets a longer limit than the other
    // two.
    checker.waitForFinished(300000);
    return QString::fromUtf8(checker.readAll()).trimmed();
}

// SheetJS reads the .xlsb output and finds exactly the expected links.
QString checkXlsbLinks(const QString& inputs, const QString& outputs) {
    QProcess checker;
    checker.setProcessChannelMode(QProcess::MergedChannels);
    checker.start("/usr/bin/python3",
                  {QStringLiteral(VELTARO_TEST_DIR "/../tools/check_xlsb_links.py"),
                   QStringLiteral(VELTARO_TEST_DIR "/../convert/samples_xlsb_expected.json"), inputs,
                   outputs});
    checker.waitForFinished(120000);
    return QString::fromUtf8(checker.readAll()).trimmed();
}

class NativeWindow : public TestWindow {
  public:
    // The pointer must be set before create() so the form is built on this factory, and m_native
    // lives exactly as long as the window.
    NativeWindow() { spreadsheets = &m_native; }

  private:
    convert::NativeSpreadsheetFactory m_native;
};

} // namespace

class RunEndToEndTest : public QObject {
    Q_OBJECT
  private slots:
    // Picks six files at once, one of them not a real workbook, and starts the run with the
    // button. The damaged file must be reported and skipped, while the five samples are converted
    // in list order.
    void startAddingConvertsTheListedWorkbooks() {
        NativeWindow window;
        app::Form1& form = window.create();
        const QString in = copySamples(window.root() + "/in");
        QDir().mkpath(window.root() + "/out");
        form.setOutputFolderText(window.root() + "/out");
        QFile damaged(in + "/Damaged.xlsx");
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("PK\x03\x04 not really a workbook");
        damaged.close();
        window.dialogs.pickedFiles.push_back(
            [&] { return in + QChar(0) + "Damaged.xlsx" + QChar(0) + sampleNames.join(QChar(0)); });
        QTest::mouseClick(window.control<QPushButton>("PushButton1"), Qt::LeftButton);
        QCOMPARE(window.control<filelist::FileListView>("ListView1")->entryCount(), 6);

        // What the progress bar shows while the run lets events through.
        auto* progress = window.control<app::ProgressBar>("ProgressBar1");
        QStringList captions;
        QTimer watcher;
        // The zero-interval timer fires whenever the run lets events through, and it records each
        // new caption once. A run that never yielded would leave only the initial caption.
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (captions.isEmpty() || captions.back() != progress->caption())
                captions << progress->caption();
        });
        watcher.start(0);
        QTest::mouseClick(window.control<QPushButton>("PushButton2"), Qt::LeftButton);
        watcher.stop();

        // The initial caption, then one Processing caption per entry in list order; the next two
        // checks show the bar reset afterwards.
        QCOMPARE(captions,
                 (QStringList{"Progress Bar", "Processing: Damaged.xlsx", "Processing: Branch Offices.xls",
                              "Processing: Marketing Links.xlsx", "Processing: Price Lists.xlsb",
                              "Processing: Project Documents.xlsx", "Processing: Supplier Contacts.xlsx"}));
        QCOMPARE(progress->caption(), QStringLiteral("Progress Bar"));
        QCOMPARE(progress->percent(), 0.0);
        QCOMPARE(form.mousePointer(), int(app::DefaultPointer));
        const QStringList messages = window.dialogs.messageTexts();
        QCOMPARE(messages.size(), 6);
        // Each error report ends with this location plus a position. Message 0 is the damaged
        // file's report, messages 1 to 4 are checked only for their positions, and message 5 is
        // the closing notice.
        const QString location = "\r\nin Quorvane2021/08/31.Form1.PushButton2_Click at line ";
        QVERIFY2(messages[0].startsWith("The workbook is damaged") &&
                     messages[0].contains(location + "124\r\r"),
                 qPrintable(messages[0]));
        // Index i - 1 maps messages 1 to 4 onto the four positions, so message 1 must carry 126
        // and message 4 must carry 140.
        for (int i = 1; i < 5; ++i)
            QVERIFY(messages[i].contains(location + QString::number(QList<int>{126, 128, 138, 140}[i - 1])));
        QCOMPARE(messages[5], QStringLiteral("Done."));
        // A workbook that could not be opened must leave no output behind.
        QVERIFY(!QFile::exists(window.root() + "/out/Damaged.xlsx"));
        // checkLinks reads the whole output folder, while the xls and xlsb checkers compare the
        // inputs with the outputs and print their own counts.
        QCOMPARE(checkLinks(window.root() + "/out"), QStringLiteral("ok 48"));
        QVERIFY2(checkXlsLinks(in, window.root() + "/out").startsWith("ok 15; LibreOffice 15"),
                 qPrintable(checkXlsLinks(in, window.root() + "/out")));
        QCOMPARE(checkXlsbLinks(in, window.root() + "/out"), QStringLiteral("ok 11"));
    }

    // Converts in place: the output folder is the source folder and every target is read-only for
    // its owner. A single Done message and exactly five files afterwards show the targets were
    // replaced without errors.
    void theOutputFolderMayBeTheSourceFolderAndReadOnlyTargetsAreReplaced() {
        NativeWindow window;
        app::Form1& form = window.create();
        const QString folder = copySamples(window.root() + "/books");
        for (const QString& name : sampleNames) {
            // A run that opened these files for writing would meet a permission error and report
            // it instead of the lone Done.
            QFile::setPermissions(folder + "/" + name, QFile::ReadOwner);
            window.control<filelist::FileListView>("ListView1")->addEntry(folder + "/" + name);
        }
        form.setOutputFolderText(folder);
        // Called directly instead of clicked, because the list was filled through addEntry rather
        // than the picker.
        form.PushButton2_Click();
        QCOMPARE(window.dialogs.messageTexts(), QStringList{"Done."});
        QCOMPARE(checkLinks(folder), QStringLiteral("ok 48"));
        // Hidden files count too, so a leftover temporary or backup file beside the five outputs
        // fails this check.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 5);
    }
};

QTEST_MAIN(RunEndToEndTest)
#include "RunEndToEndTest.moc"
