/*
 * Picks the folder of the program's data files from the executable's folder.
 */
#include "app/ProgramFolder.h"

#include "core/ProjectInfo.h"
#include "samples/SampleFiles.h"

#include <QDir>
#include <QFileInfo>

namespace app {

QString programFolder(const QString& executableFolder) {
    // A samples folder beside the executable means it runs from the build tree.
    if (QFileInfo(samples::samplesFolder(executableFolder)).isDir())
        return executableFolder;
    const QString installed =
        QDir::cleanPath(executableFolder + QLatin1Char('/') + QLatin1String(core::installedDataFolder));
    // When neither exists, the executable's folder is still returned.
    return QFileInfo(installed).isDir() ? installed : executableFolder;
}

} // namespace app
