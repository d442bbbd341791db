#pragma once

// veltaro-convert: the command line, the inputs, the checks before work, the run, the report and the
// exit status (0 all converted, 1 some failed, 2 usage or output folder error, 130 interrupted).
namespace batch {

int runBatchCommand(int argc, char* argv[]);

} // namespace batch
