/*
 * Takes one batch run from the raw arguments to an exit status. runBatchCommand installs the
 * signal handlers, then prints help, the version or a usage error, or hands the options to run.
 * run refuses a bad report or input list, plans the outputs, switches signals to the deferred
 * mode, and then prepares the output folder and the report. It then removes stale temporaries and
 * converts every item through a BatchConverter, whose callbacks feed a Console and the optional
 * Report. The status is 130 when interrupted, otherwise 1 when any item failed or the report did
 * not close, otherwise 0.
 */
#include "batch/BatchCommand.h"

#include "batch/Console.h"
#include "batch/Inputs.h"
#include "batch/Interruption.h"
#include "batch/Options.h"
#include "batch/OutputFolder.h"
#include "batch/OutputPlan.h"
#include "batch/Report.h"
#include "convert/NativeSpreadsheet.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>

namespace batch {

namespace {

constexpr int exitFailed = 1;
constexpr int exitUsage = 2;
constexpr int exitInterrupted = 130;

// Each check made before the run returns through here, so all of them exit with status 2 and a
// message on standard error.
int refuse(const std::string& problem) {
    std::cerr << "veltaro-convert: " << problem << "\n";
    return exitUsage;
}

// Every input named by the arguments and the lists, in that order.
std::vector<Input> gatherInputs(const Options& options, Console& console) {
    // The arguments come first, then the paths of each list in the order the lists were given.
    std::vector<std::string> arguments = options.arguments;
    for (const std::string& list : options.listFiles)
        for (std::string& path : readPathList(list, options.nulSeparated))
            arguments.push_back(std::move(path));
    return collectInputs(arguments, [&](const std::string& text) { console.warn(text); });
}

int run(const Options& options) {
    // The progress line is only asked for when standard error is a terminal, which is when
    // terminalWidth is above zero.
    Console::Mode mode{options.quiet, Console::terminalWidth() > 0, options.dryRun};
    // A plain --report refuses a file that exists before any input is read; --report-append skips
    // this check.
    if (!options.reportPath.empty() && !options.reportAppend)
        if (const std::string problem = existingReport(options.reportPath); !problem.empty())
            return refuse(problem);
    std::vector<convert::BatchItem> items;
    {
        // This console has no total and no progress line, so it starts no ticker. It only relays
        // warnings while the inputs are gathered, and it is destroyed at the end of the block.
        Console early(0, {options.quiet, false, options.dryRun});
        std::vector<Input> inputs;
        try {
            inputs = gatherInputs(options, early);
        } catch (const std::runtime_error& e) {
            return refuse(e.what());
        }
        items =
            planOutputs(inputs, {options.outputFolder, options.inPlace, options.keepFolders, options.update});
    }

    // From here on the run makes files of its own: a signal lets it finish cleanly.
    interruption::deferToRun();
    if (!options.inPlace) {
        if (const std::string problem =
                prepareOutputFolder(options.outputFolder, !options.noCreate, options.dryRun);
            !problem.empty())
            return refuse(problem);
    }
    std::unique_ptr<Report> report;
    if (!options.reportPath.empty()) {
        try {
            // The dereference relies on parseCommandLine having already rejected a report name
            // that ends in neither .csv nor .jsonl.
            report = std::make_unique<Report>(options.reportPath, *reportFormatOf(options.reportPath),
                                              options.reportAppend);
        } catch (const std::runtime_error& e) {
            return refuse(e.what());
        }
    }
    // A dry run removes nothing. Otherwise only the targets of items not already decided are
    // passed on.
    if (!options.dryRun) {
        std::vector<std::string> targets;
        for (const convert::BatchItem& item : items)
            if (!item.decided)
                targets.push_back(item.target);
        removeStaleTemporaries(targets);
    }

    Console console(items.size(), mode);
    convert::NativeSpreadsheetFactory factory;
    // The converter is given the interruption flag by address, so a signal that arrives after
    // deferToRun is visible to it during the run.
    convert::BatchConverter converter(factory, &interruption::requested(), options.dryRun);
    bool anyFailed = false;
    // The first two callbacks keep the progress state by index. The third prints each result, adds
    // it to the report and remembers whether any result failed.
    converter.convertAll(
        items, options.jobs,
        {[&](std::size_t index) { console.started(index, items[index].source); },
         [&](std::size_t index, const convert::BatchResult& result) { console.finished(index, result); },
         [&](std::size_t, const convert::BatchResult& result) {
             anyFailed = anyFailed || result.status == convert::BatchStatus::Failed;
             console.print(result);
             if (report)
                 report->add(result);
         }});
    // The flag is read once after convertAll returns, so the summary and the exit status agree on
    // whether the run was interrupted.
    const bool interrupted = interruption::requested().load();
    if (report) {
        // A report that cannot be closed counts as a failure and turns a clean run's status into
        // 1.
        if (const std::string problem = report->close(); !problem.empty()) {
            console.message(problem);
            anyFailed = true;
        }
    }
    console.summarize(interrupted);
    return interrupted ? exitInterrupted : anyFailed ? exitFailed : EXIT_SUCCESS;
}

} // namespace

int runBatchCommand(int argc, char* argv[]) {
    // The handlers are installed before parsing, so a signal during parsing or input gathering
    // ends the process at once with 130.
    interruption::install();
    const CommandLine line = parseCommandLine(argc, argv);
    switch (line.action) {
    case CommandLine::Help:
        std::cout << helpText();
        return EXIT_SUCCESS;
    case CommandLine::Version:
        std::cout << versionText();
        return EXIT_SUCCESS;
    case CommandLine::UsageError:
        std::cerr << usageErrorText(line.error);
        return exitUsage;
    case CommandLine::Run:
        break;
    }
    return run(line.options);
}

} // namespace batch
