/*
 * Hands a web address, or a local folder as a file URL, to QDesktopServices, which opens it in the
 * desktop's default browser or file manager.
 */
#include "app/Shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace app {

void DesktopShell::openWebAddress(const QString& address) {
    QDesktopServices::openUrl(QUrl(address));
}

void DesktopShell::showFolder(const QString& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace app
