/*
 * Helpers for the conversion run: checking a folder, opening a workbook in a fresh application
 * instance, detecting a running desktop spreadsheet program, and deleting files, including stale
 * temporaries left by interrupted saves.
 */
#include "convert/Main.h"

#include "core/Failure.h"
#include "workbook/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>

namespace convert {

bool IsFolder(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a folder counts as a folder. An empty path is
    // false without a call.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::unique_ptr<Application> OpenWorkbook(SpreadsheetFactory& factory, const std::string& path,
                                          std::function<void()> yield) {
    std::unique_ptr<Application> instance = factory.createApplication();
    // A factory that returns null becomes a Failure, so callers never get a null instance.
    if (!instance)
        throw core::Failure("The spreadsheet application could not be started");
    // The yield is installed before Open so that the open itself can already yield.
    instance->setYield(std::move(yield));
    instance->Workbooks().Open(path);
    return instance;
}

bool ExcelIsRunning(SpreadsheetFactory& factory) {
    try {
        return factory.desktopSpreadsheetRunning();
    } catch (...) {
        return false;
    }
}

bool CheckExcel(SpreadsheetFactory& factory) {
    try {
        return factory.createApplication() != nullptr;
    } catch (...) {
        return false;
    }
}

void DeleteFileQuietly(const std::string& path, const std::function<void()>& yield) {
    if (yield)
        yield();
    try {
        // When the plain delete fails, the forced delete adds the owner's write bit and retries.
        // Its exception is swallowed here.
        if (std::remove(path.c_str()) != 0)
            ForceDeleteFile(path);
    } catch (...) {
    }
}

void ForceDeleteFile(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so the write bit is added only to a regular file itself, never
    // to a link's target.
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        ::chmod(path.c_str(), info.st_mode | S_IWUSR);
    if (std::remove(path.c_str()) != 0)
        throw core::Failure(std::strerror(errno));
}

void RemoveStaleTemporaries(const std::string& folder, const std::function<void()>& yield) {
    using namespace std::filesystem;
    std::error_code error;
    // An error while opening or stepping through the folder ends the scan quietly, so a missing
    // folder removes nothing.
    for (directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (workbook::isAbandonedTemporary(it->path().string()))
            DeleteFileQuietly(it->path().string(), yield);
    }
}

} // namespace convert
