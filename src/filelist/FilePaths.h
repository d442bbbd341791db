#pragma once

#include <QChar>
#include <QString>

namespace filelist {

// True when the modification time of the path can be read; never fails.
bool fileIsPresent(const QString& path);

} // namespace filelist
