#pragma once

#include <string>
#include <vector>

namespace batch {

// Makes sure the run can save into the output folder before any workbook is touched: creates it when
// missing (unless create is false) and saves a trial file into it the way a workbook is saved. A dry
// run creates and writes nothing and only asks the system. Returns what is wrong, or empty.
std::string prepareOutputFolder(const std::string& folder, bool create, bool dryRun);

// Removes, from each folder the run saves into, the temporaries of saves that were cut short, by the
// rule the window follows before its run.
void removeStaleTemporaries(const std::vector<std::string>& targets);

} // namespace batch
