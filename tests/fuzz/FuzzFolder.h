#pragma once

#include <string>

namespace fuzzing {

// A folder of this process for the fuzzer's files, removed when the process ends; in memory where the
// system has a memory file system, as every save syncs what it writes.
const std::string& fuzzFolder();

} // namespace fuzzing
