#pragma once

#include <QString>

namespace app {

class Dialogs;

inline const QString supportAddress = QStringLiteral("support@veltaro.com");

// The report's text: description, CR LF, location, "at line ", the number, CR CR, the e-mail request.
QString errorReportText(const QString& description, const QString& location, int line);

// Shows the report in the "Application Error" box (warning icon, OK only) and waits for OK.
void showErrorReport(Dialogs& dialogs, const QString& description, const QString& location, int line);

} // namespace app
