#include "convert/BatchConverter.h"

#include "convert/Links.h"
#include "convert/Main.h"
#include "core/PathText.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace convert {

namespace {

std::string describeSummary(const LinkSummary& summary) {
    std::string text =
        std::to_string(summary.linkedCells) + (summary.linkedCells == 1 ? " link" : " links") + " added";
    if (summary.alreadyLinkedCells > 0)
        text += ", " + std::to_string(summary.alreadyLinkedCells) +
                (summary.alreadyLinkedCells == 1 ? " cell" : " cells") + " already linked";
    if (summary.unlinkedCells > 0) {
        text += ", " + std::to_string(summary.unlinkedCells) +
                (summary.unlinkedCells == 1 ? " cell" : " cells") + " left without a link";
        if (!summary.unlinkedReason.empty())
            text += " (" + summary.unlinkedReason + ")";
    }
    for (const std::string& note : summary.notes)
        text += "; " + note;
    return text;
}

} // namespace

std::string targetPathFor(const std::string& outputFolder, const std::string& source) {
    const std::string joined = outputFolder + core::nativeSeparator + core::FileNameOf(source);
    return core::CollapseBackslashes(core::CollapseBackslashes(joined));
}

BatchConverter::BatchConverter(SpreadsheetFactory& factory, std::string outputFolder)
    : m_factory(factory), m_outputFolder(std::move(outputFolder)) {}

BatchResult BatchConverter::convert(const std::string& source) {
    try {
        std::unique_ptr<Application> instance = OpenWorkbook(m_factory, source);
        WorkbookCollection& books = instance->Workbooks();
        Workbook& workbook = books.item(books.count());
        // Refused cells are counted in the summary line rather than reported one by one.
        const core::Reporter ignoreCellFailures = [](const std::string&, const std::string&, int) {};
        ProcessWorkbook(workbook, {[] {}, [] {}, ignoreCellFailures});
        const std::string target = targetPathFor(m_outputFolder, source);
        workbook.SaveAs(target);
        const LinkSummary summary = workbook.linkSummary();
        instance->Quit();
        return {true, "converted " + source + " -> " + target + ": " + describeSummary(summary)};
    } catch (const std::exception& e) {
        return {false, "failed    " + source + ": " + e.what()};
    }
}

std::vector<BatchResult>
BatchConverter::convertAll(const std::vector<std::string>& sources, unsigned jobs,
                           const std::function<void(std::size_t, const BatchResult&)>& done) {
    // One task per target: sources that land on the same file are converted in list order.
    std::map<std::string, std::size_t> taskOfTarget;
    std::vector<std::vector<std::size_t>> tasks;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto [it, added] =
            taskOfTarget.try_emplace(targetPathFor(m_outputFolder, sources[i]), tasks.size());
        if (added)
            tasks.emplace_back();
        tasks[it->second].push_back(i);
    }

    std::vector<BatchResult> results(sources.size());
    std::vector<bool> finished(sources.size(), false);
    std::size_t reported = 0;
    std::mutex mutex;
    std::atomic<std::size_t> nextTask{0};
    auto work = [&] {
        for (std::size_t task; (task = nextTask++) < tasks.size();) {
            for (std::size_t index : tasks[task]) {
                BatchResult result = convert(sources[index]);
                const std::lock_guard lock(mutex);
                results[index] = std::move(result);
                finished[index] = true;
                // Reported in the sources' order, as soon as every earlier one is in.
                for (; reported < sources.size() && finished[reported]; ++reported)
                    if (done)
                        done(reported, results[reported]);
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < std::max(1u, jobs) && t < tasks.size(); ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    return results;
}

} // namespace convert
