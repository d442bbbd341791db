/*
 * Checks the output folder before a run and clears leftover temporaries from the folders that
 * targets will be saved into. prepareOutputFolder refuses a path that exists as something other
 * than a folder and creates a missing one unless create is false. It then tests writing: a dry run
 * only asks access() for write and search rights, while a real run builds a trial
 * workbook::AtomicFile. removeStaleTemporaries passes each distinct parent folder of the targets
 * once to convert::RemoveStaleTemporaries.
 */
#include "batch/OutputFolder.h"

#include "convert/Main.h"
#include "workbook/AtomicFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

namespace batch {

std::string prepareOutputFolder(const std::string& folder, bool create, bool dryRun) {
    namespace fs = std::filesystem;
    // The error_code overloads keep the checks below from throwing, and the same error is read
    // after create_directories.
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (fs::exists(status) && !fs::is_directory(status))
        return "the output folder " + folder + " is not a folder";
    if (!fs::exists(status)) {
        if (!create)
            return "the output folder " + folder + " does not exist (--no-create)";
        // A dry run counts a folder it would create as fine, since nothing there exists yet to
        // test for writing.
        if (dryRun)
            return {};
        // create_directories returns false both when nothing had to be made and when it failed, so
        // only a set error counts as failure.
        if (!fs::create_directories(folder, error) && error)
            return "cannot create the output folder " + folder + ": " + error.message();
    }
    if (dryRun) {
        // W_OK adds entries to the folder and X_OK reaches them by path; both are needed to save a
        // workbook there.
        if (::access(folder.c_str(), W_OK | X_OK) != 0)
            return "cannot write into the output folder " + folder + ": " + std::strerror(errno);
        return {};
    }
    try {
        // Created beside where the workbooks go and removed again, as a save that fails would leave it.
        const workbook::AtomicFile trial(folder + "/veltaro-trial");
    } catch (const std::exception& e) {
        return "cannot write into the output folder " + folder + ": " + e.what();
    }
    return {};
}

void removeStaleTemporaries(const std::vector<std::string>& targets) {
    std::set<std::string> folders;
    for (const std::string& target : targets) {
        if (target.empty())
            continue;
        const std::string folder = std::filesystem::path(target).parent_path().string();
        // A bare file name has an empty parent, which stands for the current folder; the set keeps
        // each folder once.
        folders.insert(folder.empty() ? "." : folder);
    }
    for (const std::string& folder : folders)
        convert::RemoveStaleTemporaries(folder, {});
}

} // namespace batch
