#pragma once

#include "core/Steps.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace filelist {

// File attribute values where POSIX has none of its own: read-only = the owner may not write,
// hidden = the name begins with ".", directory, archive = a regular file, reparse point = a symbolic
// link; system + hidden = the desktop's trash folders (in the data home and at the top of each file
// system) and its cache folder, which stand for the hidden system folders of Windows.
enum Attribute { ReadOnly = 1, Hidden = 2, System = 4, Directory = 16, Archive = 32, ReparsePoint = 1024 };

// The attribute value of a path, or -1 when it cannot be read.
int attributesOf(const QString& path);

// True when the path opens as an existing file; never for a folder.
bool IsExistingFile(const QString& path);

// The names of the files in the folder that match the wildcard pattern ("*" any run, "?" any one
// character, letter case ignored, "*.*" every file), hidden ones included, sorted as a file manager
// shows them: letter case ignored, then code point by code point.
QStringList ListFiles(const QString& folder, const QString& pattern);

// What a scan needs from the window: a way to let events run, and the reports of the scanning
// handler and of the subfolder collector (either may be empty: failures are then dropped).
// folderSkipped, when given, hears of each folder the skip rule leaves out, with the reason.
struct ScanHooks {
    std::function<void()> yield;
    core::Reporter report;
    core::Reporter subfolderReport;
    std::function<void(const QString& folder, const std::string& reason)> folderSkipped = {};
};

// Appends every accepted folder below those in the list (each ending in the separator), level by
// level, each folder's subfolders sorted as ListFiles sorts names; removes listed folders that
// cannot be read.
void GetSubDirectories2016(QStringList& folders, bool recurse, const ScanHooks& hooks);

// Adds, through addEntry, every matching file of the folder and of the folders below it.
void AddFolderTree(const QString& folder, const QString& pattern,
                   const std::function<void(const QString&)>& addEntry, const ScanHooks& hooks);

} // namespace filelist
