#include "batch/Options.h"

#include "batch/Report.h"
#include "core/ProjectInfo.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace batch {

namespace {

enum LongOnly { InPlace = 256, KeepFolders, NoCreate, FilesFrom, ReportFile, ReportAppend };

const option longOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"in-place", no_argument, nullptr, InPlace},
    {"keep-folders", no_argument, nullptr, KeepFolders},
    {"no-create", no_argument, nullptr, NoCreate},
    {"dry-run", no_argument, nullptr, 'n'},
    {"update", no_argument, nullptr, 'u'},
    {"files-from", required_argument, nullptr, FilesFrom},
    {"null", no_argument, nullptr, '0'},
    {"jobs", required_argument, nullptr, 'j'},
    {"report", required_argument, nullptr, ReportFile},
    {"report-append", required_argument, nullptr, ReportAppend},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

bool parseJobs(const char* text, unsigned& jobs) {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || value < 1 || value > 1024)
        return false;
    jobs = static_cast<unsigned>(value);
    return true;
}

// The option that getopt could not take, as the user typed it.
std::string offending(char* argv[], int optionIndex) {
    return argv[optionIndex - 1];
}

std::string conflicts(const Options& options) {
    if (options.arguments.empty() && options.listFiles.empty())
        return "no workbook or folder given";
    if (options.inPlace && !options.outputFolder.empty())
        return "--in-place and --output exclude each other";
    if (!options.inPlace && options.outputFolder.empty())
        return "no output folder: give -o FOLDER, or --in-place to replace the workbooks themselves";
    if (options.inPlace && options.keepFolders)
        return "--keep-folders needs an output folder, not --in-place";
    if (options.inPlace && options.noCreate)
        return "--no-create needs an output folder, not --in-place";
    if (options.inPlace && options.update)
        return "--update needs an output folder, not --in-place";
    if (options.nulSeparated && options.listFiles.empty())
        return "-0/--null applies to --files-from lists, and none was given";
    if (!options.reportPath.empty() && !reportFormatOf(options.reportPath))
        return "the report's name must end in .csv or .jsonl: '" + options.reportPath + "'";
    return {};
}

} // namespace

CommandLine parseCommandLine(int argc, char* argv[]) {
    CommandLine line;
    Options& options = line.options;
    options.jobs = std::max(1u, std::thread::hardware_concurrency());
    auto usageError = [&line](std::string error) {
        line.action = CommandLine::UsageError;
        line.error = std::move(error);
        return line;
    };
    opterr = 0; // the messages below name the program as users call it
    optind = 0; // a fresh scan, also when called again
    for (;;) {
        const int option = getopt_long(argc, argv, ":o:nuj:0qhV", longOptions, nullptr);
        if (option == -1)
            break;
        switch (option) {
        case 'o':
            options.outputFolder = optarg;
            break;
        case InPlace:
            options.inPlace = true;
            break;
        case KeepFolders:
            options.keepFolders = true;
            break;
        case NoCreate:
            options.noCreate = true;
            break;
        case 'n':
            options.dryRun = true;
            break;
        case 'u':
            options.update = true;
            break;
        case FilesFrom:
            options.listFiles.emplace_back(optarg);
            break;
        case '0':
            options.nulSeparated = true;
            break;
        case 'j':
            if (!parseJobs(optarg, options.jobs))
                return usageError("invalid number of jobs: '" + std::string(optarg) +
                                  "' (a whole number from 1 to 1024)");
            break;
        case ReportFile:
        case ReportAppend:
            options.reportPath = optarg;
            options.reportAppend = option == ReportAppend;
            break;
        case 'q':
            options.quiet = true;
            break;
        case 'h':
            line.action = CommandLine::Help;
            return line;
        case 'V':
            line.action = CommandLine::Version;
            return line;
        case ':':
            // For a long option, optopt holds its value rather than a letter.
            if (offending(argv, optind).starts_with("--"))
                return usageError("option '" + offending(argv, optind) + "' requires an argument");
            return usageError("option requires an argument -- '" + std::string(1, char(optopt)) + "'");
        default:
            if (optopt == 0)
                return usageError("unrecognized option '" + offending(argv, optind) + "'");
            return usageError("invalid option -- '" + std::string(1, char(optopt)) + "'");
        }
    }
    for (int i = optind; i < argc; ++i)
        options.arguments.emplace_back(argv[i]);
    if (std::string error = conflicts(options); !error.empty())
        return usageError(std::move(error));
    return line;
}

std::string usageErrorText(const std::string& error) {
    return "veltaro-convert: " + error + "\nTry 'veltaro-convert --help' for more information.\n";
}

std::string versionText() {
    return std::string("veltaro-convert (Veltaro) ") + core::projectVersion + "\n";
}

std::string helpText() {
    return R"(Usage: veltaro-convert -o FOLDER [OPTION]... WORKBOOK|FOLDER...
  or:  veltaro-convert --in-place [OPTION]... WORKBOOK|FOLDER...
Add a hyperlink to every cell whose text contains http://, https://, www. or :\
or is an e-mail address (also with mailto: in front), and save each workbook
under its own name into FOLDER.
A folder argument is scanned with its subfolders, as the window's folder scan
does, for .xlsx, .xlsm, .xltx, .xltm, .xlsb and .xls workbooks. A source is
never overwritten unless --in-place is given.

Output:
  -o, --output=FOLDER    save into FOLDER, created when missing (required
                           unless --in-place)
      --in-place         replace each workbook with its converted self
      --keep-folders     save each workbook found in a folder argument under
                           its path below that folder, so that equal names in
                           different folders do not collide
      --no-create        fail when the output folder does not exist
  -u, --update           convert only the workbooks whose output is missing or
                           older than the workbook; skip the others as up to
                           date (a stopped run continues where it was)
  -n, --dry-run          read every workbook and decide every link, but write
                           nothing; report what would be done

Input:
      --files-from=LIST  also convert the paths listed in LIST, one a line
                           ('-' reads standard input); a folder is scanned
  -0, --null             the paths in LIST end with a NUL character, as
                           find -print0 writes them

Run:
  -j, --jobs=N           convert N workbooks at a time (default: one for each
                           processor)
      --report=FILE      write one record per input into FILE: CSV when its
                           name ends in .csv, JSON Lines when in .jsonl; a
                           FILE that exists is refused
      --report-append=FILE
                         the same, but add to FILE when it exists (runs at
                           the same time may add to one FILE)
  -q, --quiet            print only failures: no converted or up-to-date lines,
                           no progress line, no summary
  -h, --help             show this help and exit
  -V, --version          show the version and exit

A line per workbook goes to standard output (converted) or standard error
(failed, skipped). On a terminal, standard error shows a progress line; a
summary line ends the run.

Exit status:
  0    every workbook was converted
  1    some workbooks failed
  2    usage error, or the output folder cannot be used (nothing was touched)
  130  interrupted (SIGINT or SIGTERM): the run stopped cleanly

Examples:
  veltaro-convert -o converted *.xlsx
  veltaro-convert --keep-folders -o /srv/converted /srv/share
  find /srv/share -name '*.xlsx' -newer stamp -print0 |
    veltaro-convert -0 --files-from - -o /srv/converted
  veltaro-convert --report run.csv -o out /srv/share
  veltaro-convert --update --report-append run.csv -o out /srv/share
  veltaro-convert --in-place --dry-run ~/Reports
)";
}

} // namespace batch
