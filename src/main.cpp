#include "app/Form1.h"
#include "app/ProgramEnd.h"
#include "app/QtDialogs.h"
#include "app/RandomSource.h"
#include "app/SettingsStore.h"
#include "app/Shell.h"
#include "convert/NativeSpreadsheet.h"

#include <malloc.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QStandardPaths>

int main(int argc, char* argv[]) {
    // Parts of large workbooks are tens of megabytes: blocks that big go back to the system when freed,
    // instead of staying in the heap once glibc has raised its threshold for them.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    QApplication application(argc, argv);
    app::QtDialogs dialogs;
    app::DesktopShell shell;
    const auto settings = app::SettingsStore::forUser();
    app::ClockSeededRandom random;
    convert::NativeSpreadsheetFactory spreadsheets;

    app::Form1 form({dialogs, shell, *settings, random, spreadsheets, QCoreApplication::applicationDirPath(),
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
    return application.exec();
}
