#include "convert/BatchConverter.h"

#include "convert/Links.h"
#include "convert/Main.h"
#include "core/PathText.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

namespace convert {

namespace {

// Thrown from the yield hook once the stop flag is set; no engine code catches it as a failure.
struct Stopped {};

// From this size on, converting a workbook takes long enough to be worth stopping inside the engine.
constexpr off_t largeWorkbook = off_t(1) << 20;

bool isLarge(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_size >= largeWorkbook;
}

std::string cells(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " cell" : " cells");
}

std::string describeSummary(const LinkSummary& summary, bool dryRun) {
    std::string text = std::to_string(summary.linkedCells) + (summary.linkedCells == 1 ? " link" : " links") +
                       (dryRun ? " to add" : " added");
    if (summary.alreadyLinkedCells > 0)
        text += ", " + cells(summary.alreadyLinkedCells) + " already linked";
    if (summary.unlinkedCells > 0) {
        text += ", " + cells(summary.unlinkedCells) + " left without a link";
        if (!summary.unlinkedReason.empty())
            text += " (" + summary.unlinkedReason + ")";
    }
    for (const std::string& note : summary.notes)
        text += "; " + note;
    return text;
}

void createFolderOf(const std::string& target) {
    const std::filesystem::path folder = std::filesystem::path(target).parent_path();
    if (!folder.empty() && !IsFolder(folder.string()))
        std::filesystem::create_directories(folder);
}

// The system's own words for a failure to create a folder, without the library's framing.
std::string reasonOf(const std::exception& failure) {
    if (const auto* error = dynamic_cast<const std::filesystem::filesystem_error*>(&failure))
        return error->code().message();
    return failure.what();
}

} // namespace

std::string outputPathFor(const std::string& outputFolder, const std::string& name) {
    const std::string joined = outputFolder + core::nativeSeparator + name;
    return core::CollapseBackslashes(core::CollapseBackslashes(joined));
}

std::string targetPathFor(const std::string& outputFolder, const std::string& source) {
    return outputPathFor(outputFolder, core::FileNameOf(source));
}

std::string BatchResult::line() const {
    switch (status) {
    case BatchStatus::Converted:
        return "converted " + source + " -> " + target + ": " + describeSummary(summary, false);
    case BatchStatus::DryRun:
        return "would convert " + source + " -> " + target + ": " + describeSummary(summary, true);
    case BatchStatus::Failed:
        return "failed    " + source + ": " + message();
    case BatchStatus::Skipped:
        return interrupted
                   ? std::string()
                   : "skipped   " + source + (target.empty() ? "" : " -> " + target) + ": " + message();
    }
    return {};
}

std::string BatchResult::message() const {
    if (status != BatchStatus::Failed)
        return error;
    if (step == "save")
        return "cannot write " + target + ": " + error;
    return "cannot " + step + ": " + error;
}

BatchConverter::BatchConverter(SpreadsheetFactory& factory, const std::atomic<bool>* stop, bool dryRun)
    : m_factory(factory), m_stop(stop), m_dryRun(dryRun) {}

bool BatchConverter::stopped() const {
    return m_stop && m_stop->load(std::memory_order_relaxed);
}

BatchResult BatchConverter::convert(const std::string& source, const std::string& target) {
    Started started = start(source, target);
    return finish(std::move(started));
}

BatchConverter::Started BatchConverter::start(const std::string& source, const std::string& target) {
    Started started{BatchResult{source, target}, {}, std::chrono::steady_clock::now()};
    BatchResult& result = started.result;
    const std::function<void()> stopPoint = [this] {
        if (stopped())
            throw Stopped();
    };
    result.step = "read";
    try {
        stopPoint();
        // The engine stops at its own yields only for long work: a smaller workbook takes milliseconds,
        // less than those yields cost it (they move every flush to a helper thread), and ends on its own.
        std::unique_ptr<Application> instance =
            OpenWorkbook(m_factory, source, isLarge(source) ? stopPoint : std::function<void()>());
        WorkbookCollection& books = instance->Workbooks();
        Workbook& workbook = books.item(books.count());
        result.step = "convert";
        // Refused cells are counted in the summary line rather than reported one by one.
        const core::Reporter ignoreCellFailures = [](const std::string&, const std::string&, int) {};
        ProcessWorkbook(workbook, {[] {}, stopPoint, ignoreCellFailures});
        result.step = "save";
        if (!m_dryRun) {
            stopPoint();
            createFolderOf(target);
            started.commit = workbook.SaveAsLater(target);
        }
        result.summary = workbook.linkSummary();
        instance->Quit();
        result.status = m_dryRun ? BatchStatus::DryRun : BatchStatus::Converted;
        result.step.clear();
    } catch (const Stopped&) {
        result.status = BatchStatus::Skipped;
        result.interrupted = true;
        result.step.clear();
        result.error = "interrupted";
    } catch (const std::exception& e) {
        result.status = BatchStatus::Failed;
        result.error = reasonOf(e);
    }
    return started;
}

BatchResult BatchConverter::finish(Started started) {
    BatchResult& result = started.result;
    try {
        started.commit.wait();
    } catch (const std::exception& e) {
        result.status = BatchStatus::Failed;
        result.step = "save";
        result.error = reasonOf(e);
        result.summary = {}; // nothing was linked in the output
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started.start).count();
    return std::move(result);
}

std::vector<BatchResult> BatchConverter::convertAll(const std::vector<BatchItem>& items, unsigned jobs,
                                                    const BatchEvents& events) {
    std::vector<BatchResult> results(items.size());
    std::vector<bool> finished(items.size(), false);
    std::size_t reported = 0;
    std::mutex mutex;
    std::size_t next = 0;

    auto complete = [&](std::size_t index, BatchResult result) {
        const std::lock_guard lock(mutex);
        if (events.finished)
            events.finished(index, result);
        results[index] = std::move(result);
        finished[index] = true;
        for (; reported < items.size() && finished[reported]; ++reported)
            if (events.inOrder)
                events.inOrder(reported, results[reported]);
    };
    // The next item that needs work; the decided ones on the way are completed as they are passed.
    auto take = [&]() -> std::optional<std::size_t> {
        for (;;) {
            std::unique_lock lock(mutex);
            if (next >= items.size() || stopped())
                return std::nullopt;
            const std::size_t index = next++;
            lock.unlock();
            if (!items[index].decided)
                return index;
            complete(index, *items[index].decided);
        }
    };
    // A worker goes on with its next workbook while the last one's flush and rename run on the
    // flush helper; that one is reported only once its file is in place.
    auto work = [&] {
        // At most one; a std::optional of this pair trips GCC 12's maybe-uninitialized warning.
        std::vector<std::pair<std::size_t, Started>> flushing;
        auto finishFlushing = [&] {
            for (auto& [index, started] : flushing)
                complete(index, finish(std::move(started)));
            flushing.clear();
        };
        while (const std::optional<std::size_t> index = take()) {
            if (events.started)
                events.started(*index);
            Started started = start(items[*index].source, items[*index].target);
            finishFlushing();
            flushing.emplace_back(*index, std::move(started));
        }
        finishFlushing();
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < std::max(1u, jobs) && t < items.size(); ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();

    // What the stop left undone: decided items keep their outcome, the others were never started.
    for (std::size_t index = next; index < items.size(); ++index) {
        BatchResult result =
            items[index].decided.value_or(BatchResult{items[index].source, items[index].target});
        if (!items[index].decided) {
            result.interrupted = true;
            result.error = "interrupted";
        }
        complete(index, std::move(result));
    }
    return results;
}

} // namespace convert
