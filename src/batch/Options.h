#pragma once

#include <string>
#include <vector>

namespace batch {

// What the command line of veltaro-convert asks for.
struct Options {
    std::string outputFolder;
    bool inPlace = false;
    bool keepFolders = false;
    bool noCreate = false;
    bool dryRun = false;
    bool update = false;                // only inputs whose output is missing or older
    std::vector<std::string> listFiles; // --files-from, in the order given
    bool nulSeparated = false;
    unsigned jobs = 1;
    std::string reportPath;
    bool reportAppend = false; // add to the report when it exists instead of refusing it
    bool quiet = false;
    std::vector<std::string> arguments; // workbooks and folders
};

struct CommandLine {
    enum Action { Run, Help, Version, UsageError } action = Run;
    Options options;
    std::string error; // for UsageError
};

// Reads the arguments as GNU tools do: options and operands in any order, "--" ends the options.
CommandLine parseCommandLine(int argc, char* argv[]);

std::string helpText();
std::string versionText();
// The lines a usage error prints: the problem and the hint.
std::string usageErrorText(const std::string& error);

} // namespace batch
