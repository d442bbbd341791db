#pragma once

#include <QCursor>
#include <QString>

namespace app {

// Loads a Windows cursor file (.cur) with its hot spot; throws core::Failure when it cannot be read.
QCursor loadCursorFile(const QString& path);

} // namespace app
