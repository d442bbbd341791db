#pragma once

#include <QString>

namespace filelist {

// True when the modification time of the path can be read; never fails.
bool fileIsPresent(const QString& path);

// True when a name holds a character the file functions refuse: a control character, one from 127
// to 159, "?", or one the file system's encoding cannot carry there and back.
bool hasBadCharacters(const QString& name);

// True when the path has bad characters or the file system cannot report on it.
bool hasBadFileName(const QString& path);

// The path with the doubled separators of a join folded (see core::CollapseBackslashes).
QString collapseBackslashes(const QString& path);

} // namespace filelist
