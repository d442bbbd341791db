// The window while a slow disk (a USB stick, a network share) takes its time to confirm each save: its
// events keep running. The suite runs with a stand-in for such a disk preloaded (SlowDisk.cpp).
#include "TestPackage.h"
#include "TestWindow.h"

#include "convert/NativeSpreadsheet.h"
#include "filelist/FileListView.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <dlfcn.h>

namespace {

class NativeWindow : public testing_support::TestWindow {
  public:
    // The real factory is installed before create(), so the saves actually reach the disk.
    NativeWindow() { spreadsheets = &m_native; }

  private:
    convert::NativeSpreadsheetFactory m_native;
};

// Builds a one-sheet workbook whose A1 holds shared string 0, the given address, so each file
// gives the run one cell to turn into a link.
QString workbookLinkingTo(const QString& path, const std::string& address) {
    ooxml::test::WorkbookFixture fixture;
    fixture.sharedStrings = ooxml::test::sharedStringsXml({address});
    fixture.sheets.push_back(
        {"S", ooxml::test::worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")});
    ooxml::test::writeFile(path.toStdString(), fixture.build());
    return path;
}

} // namespace

class SlowDiskTest : public QObject {
    Q_OBJECT
  private slots:
    void theWindowKeepsProcessingItsEventsWhileASaveIsFlushed() {
        // The symbol is looked up in the running process, so it is found only when the slow-disk
        // library is loaded. Its value is the stall per save in milliseconds.
        const auto* stall = static_cast<const unsigned*>(dlsym(RTLD_DEFAULT, "veltaroSlowDiskStallMs"));
        QVERIFY2(stall, "the slow disk is not preloaded");

        NativeWindow window;
        app::Form1& form = window.create();
        QDir().mkpath(window.root() + "/out");
        form.setOutputFolderText(window.root() + "/out");
        auto* list = window.control<filelist::FileListView>("ListView1");
        list->addEntry(workbookLinkingTo(window.root() + "/a.xlsx", "http://a.example/"));
        list->addEntry(workbookLinkingTo(window.root() + "/b.xlsx", "www.b.example"));

        // A zero-interval timer fires each time the window processes its events.
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longestGap = 0;
        QTimer probe;
        probe.setInterval(0);
        // Keeps the longest interval between two event-loop passes during the run.
        connect(&probe, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, clock.elapsed() - last);
            last = clock.elapsed();
        });
        probe.start();
        clock.start();
        window.control<QPushButton>("PushButton2")->click();
        probe.stop();

        // Two workbooks mean at least two stalls. No gap may reach a third of one stall, which a
        // save that blocked the event loop would exceed.
        QVERIFY2(clock.elapsed() >= 2 * qint64(*stall), "the saves did not wait for the disk");
        QVERIFY2(longestGap < qint64(*stall) / 3,
                 qPrintable(QStringLiteral("the window went %1 ms without its events").arg(longestGap)));
        QCOMPARE(window.dialogs.messageTexts(), QStringList{"Done."});
        QVERIFY(QFileInfo::exists(window.root() + "/out/a.xlsx"));
        QVERIFY(QFileInfo::exists(window.root() + "/out/b.xlsx"));
    }
};

QTEST_MAIN(SlowDiskTest)
#include "SlowDiskTest.moc"
