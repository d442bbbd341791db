/*
 * Checks paths and names against the file system with stat and with a round trip through the file
 * system's encoding, and folds doubled separators through core::CollapseBackslashes.
 */
#include "filelist/FilePaths.h"

#include "core/PathText.h"

#include <QFile>

#include <sys/stat.h>

namespace filelist {

bool fileIsPresent(const QString& path) {
    struct stat info {};
    // An empty path counts as absent without calling stat, and any stat failure, whatever its
    // reason, also counts as absent.
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

bool hasBadCharacters(const QString& name) {
    bool ascii = true;
    for (const QChar c : name) {
        const char16_t code = c.unicode();
        if (code < 32 || (code >= 127 && code <= 159) || code == u'?')
            return true;
        // The first refused character returns at once; otherwise the loop only records whether
        // every character is below 128.
        ascii = ascii && code < 128;
    }
    // ASCII survives every file-system encoding; only other names need the round trip.
    return !ascii && QFile::decodeName(QFile::encodeName(name)) != name;
}

bool hasBadFileName(const QString& path) {
    struct stat info {};
    // hasBadCharacters runs first, so stat is reached only for names that can be encoded.
    return hasBadCharacters(path) || ::stat(QFile::encodeName(path).constData(), &info) != 0;
}

QString collapseBackslashes(const QString& path) {
    return QString::fromStdString(core::CollapseBackslashes(path.toStdString()));
}

} // namespace filelist
