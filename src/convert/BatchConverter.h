#pragma once

#include "convert/Spreadsheet.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace convert {

// Where the run saves a workbook: the output folder, the separator and the name (a file name, or a path
// below the output folder), with the doubled separators of the join folded.
std::string outputPathFor(const std::string& outputFolder, const std::string& name);
// The same for a source saved under its own file name.
std::string targetPathFor(const std::string& outputFolder, const std::string& source);

enum class BatchStatus { Converted, Failed, Skipped, DryRun };

// The outcome of one input.
struct BatchResult {
    BatchResult() = default;
    BatchResult(std::string source, std::string target, BatchStatus status = BatchStatus::Skipped)
        : source(std::move(source)), target(std::move(target)), status(status) {}

    std::string source;
    std::string target; // where it was (or would be) saved; empty when no target was chosen
    BatchStatus status = BatchStatus::Skipped;
    std::string step;         // read, convert or save, for a failure
    std::string error;        // why it failed or was skipped
    bool interrupted = false; // skipped because the run was stopped
    bool upToDate = false;    // skipped because its output is as new as itself
    LinkSummary summary;
    double seconds = 0;

    // What went wrong, naming the step: "cannot read: ...", "cannot write TARGET: ..."; for a skipped
    // input, why.
    std::string message() const;
    // The line the batch converter prints for it; empty for inputs the stop left undone.
    std::string line() const;
};

// One input of a batch: its target, or the outcome decided before any work (a refusal, a duplicate).
struct BatchItem {
    std::string source;
    std::string target;
    std::optional<BatchResult> decided;
};

// What a batch tells while it runs. started and finished come from the working threads as things
// happen; inOrder comes once per item in the items' order, as soon as every earlier one is in.
// All three may be empty; inOrder and finished are never called at the same time.
struct BatchEvents {
    std::function<void(std::size_t index)> started;
    std::function<void(std::size_t index, const BatchResult&)> finished;
    std::function<void(std::size_t index, const BatchResult&)> inOrder;
};

// Converts workbooks without a window: the same engine, rules and save as "Start Adding". A set stop
// flag ends the work at the next cell of the walk, and in a large workbook's open or save at the engine's
// next yield; a smaller workbook's save, a matter of milliseconds, completes. Either way no temporary
// file and no part-written target stays behind.
class BatchConverter {
  public:
    explicit BatchConverter(SpreadsheetFactory& factory, const std::atomic<bool>* stop = nullptr,
                            bool dryRun = false);

    // Reads source, adds its links and saves it as target (creating target's folder when missing);
    // in a dry run it only reads and decides.
    BatchResult convert(const std::string& source, const std::string& target);

    // Converts every item on up to `jobs` threads, each workbook in an instance of its own. Items the
    // stop left undone come back skipped and interrupted.
    std::vector<BatchResult> convertAll(const std::vector<BatchItem>& items, unsigned jobs,
                                        const BatchEvents& events = {});

  private:
    // A conversion whose save may still be flushing.
    struct Started {
        BatchResult result;
        workbook::PendingCommit commit;
        std::chrono::steady_clock::time_point start;
    };
    Started start(const std::string& source, const std::string& target);
    // Waits for the save to be in place; a failed flush or rename fails the workbook.
    static BatchResult finish(Started started);

    bool stopped() const;

    SpreadsheetFactory& m_factory;
    const std::atomic<bool>* m_stop;
    bool m_dryRun;
};

} // namespace convert
