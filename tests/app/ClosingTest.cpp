/*
 * Checks that closing the main window from inside a loop that keeps processing events ends the
 * process at once. The test starts its own executable again with VELTARO_CLOSE_PROBE set, and main
 * then runs runProbe instead of the test. runProbe loops forever, so only the form's end callback
 * can finish the child. The parent then checks the exit status, the child's output and the setting
 * the close wrote.
 */
#include "TestWindow.h"

#include "app/ProgramEnd.h"

#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <cstdio>

namespace {

// In the child process: a window whose close ends the process, closed from inside a loop that yields.
int runProbe(const QString& settingsFile) {
    testing_support::TestWindow window;
    window.settings = app::SettingsStore::atFile(settingsFile);
    // The last callback is how the form ends the program. Here it ends the process directly, so
    // nothing after the close may run.
    app::Form1 form({window.dialogs, window.shell, *window.settings, window.random, window.fakeSpreadsheet,
                     window.programFolder(), [&] { return window.desktop; }, [&] { return window.cursor; },
                     [] { app::endProgramNow(); }});
    form.Form_Load();
    form.show();
    bool closeRequested = false;
    // After 50 ms, text is typed and the window is closed from inside the processEvents call of
    // the loop below.
    QTimer::singleShot(50, [&] {
        form.findChild<QLineEdit*>("Text1")->setText("/typed/during/the/loop/");
        closeRequested = true;
        form.close();
    });
    for (;;) {
        QCoreApplication::processEvents();
        // This line is reached only if processEvents returned after the close, and the parent
        // treats that output as failure.
        if (closeRequested) {
            std::puts("the loop went on after the close");
            std::fflush(stdout);
        }
    }
}

} // namespace

class ClosingTest : public QObject {
    Q_OBJECT
  private slots:
    void closingInsideAYieldingLoopEndsTheProcessAtOnce() {
        QTemporaryDir dir;
        const QString settingsFile = dir.filePath("settings.ini");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", dir.path()); // the child ends without cleaning up: its folders go with ours
        env.insert("VELTARO_CLOSE_PROBE", settingsFile);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(!child.readAllStandardOutput().contains("went on"), "the interrupted loop ran again");
        // The typed text must reach the settings file, which shows the close saved it before the
        // process ended.
        QCOMPARE(app::SettingsStore::atFile(settingsFile)->readSetting("Text1", ""),
                 QStringLiteral("/typed/during/the/loop/"));
    }
};

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // The variable holds the probe's settings file path. An empty value means this process is the
    // test itself and not the child.
    const QString probe = qEnvironmentVariable("VELTARO_CLOSE_PROBE");
    if (!probe.isEmpty())
        return runProbe(probe);
    ClosingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ClosingTest.moc"
