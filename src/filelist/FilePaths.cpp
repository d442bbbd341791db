#include "filelist/FilePaths.h"

#include <QFile>

#include <sys/stat.h>

namespace filelist {

bool fileIsPresent(const QString& path) {
    struct stat info {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace filelist
