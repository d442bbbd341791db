/*
 * Builds an error report's text from a failure's description, location and line, and shows it
 * through the dialogs service as a warning box with only OK, returning once it is closed.
 */
#include "app/ErrorReport.h"

#include "app/Dialogs.h"

namespace app {

QString errorReportText(const QString& description, const QString& location, int line) {
    return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ") +
           QString::number(line) + QStringLiteral("\r\r") +
           QStringLiteral("Please email screenshot of this message to ") + supportAddress;
}

void showErrorReport(Dialogs& dialogs, const QString& description, const QString& location, int line) {
    dialogs.messageBox({errorReportText(description, location, line), QStringLiteral("Application Error"),
                        Buttons::Ok, Icon::Warning, Answer::Ok});
}

} // namespace app
