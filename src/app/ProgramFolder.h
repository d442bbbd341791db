#pragma once

#include <QString>

namespace app {

// The folder of the program's data files (samples, pointers, skin): the program's own folder when it
// holds the samples (the build tree), otherwise the installed data folder beside it (../share/veltaro)
// when that exists.
QString programFolder(const QString& executableFolder);

} // namespace app
