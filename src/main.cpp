#include "app/CommandLine.h"
#include "app/Form1.h"
#include "app/ProgramEnd.h"
#include "app/ProgramFolder.h"
#include "app/QtDialogs.h"
#include "app/RandomSource.h"
#include "app/SettingsStore.h"
#include "app/Shell.h"
#include "convert/NativeSpreadsheet.h"
#include "core/ProjectInfo.h"
#include "workbook/ProcessTuning.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[]) {
    workbook::tuneProcessForWorkbooks();
    // Answered before the window system is reached, so they work without a display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const app::CommandLine early = app::readCommandLine(arguments);
    if (early.help) {
        std::fputs(qPrintable(app::usageText()), stdout);
        return 0;
    }
    if (early.version) {
        std::printf("veltaro (Veltaro) %s\n", core::projectVersion);
        return 0;
    }
    QGuiApplication::setDesktopFileName(QLatin1String(core::applicationId));
    QApplication application(argc, argv);
    QCoreApplication::setApplicationVersion(QLatin1String(core::projectVersion));
    // Qt has taken its own options out by now.
    const app::CommandLine line = app::readCommandLine(QCoreApplication::arguments().mid(1));
    if (!line.unknownOption.isEmpty()) {
        std::fprintf(stderr, "veltaro: unknown option %s\nTry 'veltaro --help'.\n",
                     qPrintable(line.unknownOption));
        return 2;
    }
    app::QtDialogs dialogs;
    app::DesktopShell shell;
    const auto settings = app::SettingsStore::forUser();
    app::ClockSeededRandom random;
    convert::NativeSpreadsheetFactory spreadsheets;

    app::Form1 form({dialogs, shell, *settings, random, spreadsheets,
                     app::programFolder(QCoreApplication::applicationDirPath()),
                     [] {
                         // Systems without a desktop folder keep results in the home folder.
                         const QString desktop =
                             QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
                         return QFileInfo(desktop).isDir() ? desktop : QDir::homePath();
                     },
                     [] { return QCursor::pos(); }, [] { app::endProgramNow(); }});
    dialogs.setParent(&form);
    form.Form_Load();
    form.move(form.screen()->availableGeometry().center() - form.rect().center());
    form.show();
    // Like a drop that arrives as the window appears: a folder's scan runs with the window on screen.
    if (!line.paths.isEmpty())
        QTimer::singleShot(0, &form, [&form, paths = line.paths] { form.addStartupPaths(paths); });
    return application.exec();
}
