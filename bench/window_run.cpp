// "Start Adding" in the real main window (Form1 with the native engine), on the platform the test suite
// uses, with scripted dialogs: how long the run takes, and the longest time the window went without
// processing its events while the run was going on.
//
// usage: bench_window_run OUTPUT_FOLDER WORKBOOK...
// prints "seconds=S longest_gap_ms=G yields=N captions=C messages=M", where C counts the different
// "Processing: " captions the progress bar showed while the window processed its events
#include "TestWindow.h"

#include "app/ProgressBar.h"
#include "convert/NativeSpreadsheet.h"
#include "filelist/FileListView.h"
#include "workbook/ProcessTuning.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_window_run OUTPUT_FOLDER WORKBOOK...\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    workbook::tuneProcessForWorkbooks(); // as the program itself does
    QApplication application(argc, argv);

    convert::NativeSpreadsheetFactory engine;
    testing_support::TestWindow window;
    window.spreadsheets = &engine;
    app::Form1& form = window.create();
    form.show();
    auto* list = window.control<filelist::FileListView>("ListView1");
    for (int i = 2; i < argc; ++i)
        list->addEntry(QString::fromLocal8Bit(argv[i]));
    form.setOutputFolderText(QString::fromLocal8Bit(argv[1]));
    QApplication::processEvents();

    // A zero-interval timer fires each time the window processes its events.
    QElapsedTimer clock;
    std::vector<qint64> ticks;
    std::set<QString> captions;
    const auto* progress = window.control<app::ProgressBar>("ProgressBar1");
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        ticks.push_back(clock.nsecsElapsed());
        if (progress->caption().startsWith(QStringLiteral("Processing: ")))
            captions.insert(progress->caption());
    });

    clock.start();
    probe.start();
    const qint64 start = clock.nsecsElapsed();
    window.control<QPushButton>("PushButton2")->click();
    const qint64 end = clock.nsecsElapsed();
    probe.stop();

    qint64 longest = 0;
    qint64 previous = start;
    for (qint64 tick : ticks) {
        longest = std::max(longest, tick - previous);
        previous = tick;
    }
    longest = std::max(longest, end - previous);

    const QStringList messages = window.dialogs.messageTexts();
    std::printf("seconds=%.6f longest_gap_ms=%.3f yields=%zu captions=%zu messages=%lld last=%s\n",
                static_cast<double>(end - start) / 1e9, static_cast<double>(longest) / 1e6, ticks.size(),
                captions.size(), static_cast<long long>(messages.size()),
                qPrintable(messages.value(messages.size() - 1)));
    // A worksheet that reaches Excel's hyperlink limit is reported once; the run ends with "Done.".
    return !messages.isEmpty() && messages.back() == QStringLiteral("Done.") ? 0 : 1;
}
