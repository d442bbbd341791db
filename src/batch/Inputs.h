#pragma once

#include <functional>
#include <string>
#include <vector>

namespace batch {

// One input of a run: a workbook, or a folder the scan had to leave out.
struct Input {
    std::string path;
    std::string folder;     // the folder argument it was found below; empty when named directly
    std::string unreadable; // for a folder left out: why
};

// The paths a --files-from list names, one a line or NUL-terminated; "-" reads standard input.
// Empty entries are passed over. Throws std::runtime_error naming the list and the system's reason.
std::vector<std::string> readPathList(const std::string& list, bool nulSeparated);

// True for the names of the workbook formats Veltaro converts, letter case ignored.
bool isWorkbookName(const std::string& path);

// The inputs of the arguments, in their order: a workbook as it is named, a folder through the window's
// folder scan (its rules, its order), keeping only workbooks. warn hears of failures of the scan
// other than unreadable folders, which become inputs of their own.
std::vector<Input> collectInputs(const std::vector<std::string>& arguments,
                                 const std::function<void(const std::string&)>& warn);

} // namespace batch
