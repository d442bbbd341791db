/*
 * Runs a sheet's cell walk and text making on a helper thread while the calling thread visits the
 * results, with three batches rotating between them. fill puts cells and their texts into batches
 * of kBatchCells, and visitCellsAhead takes the batches in index order. Pipeline's two counters,
 * under one mutex, decide when a slot may be refilled or read. Texts inside the stable range are
 * kept as pointers; others are copied into the batch. A failure in walk or text travels in the
 * last batch and is rethrown after its cells are visited.
 */
#include "biff/CellsAhead.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace biff {
namespace {

constexpr std::size_t kBatchCells = 4096;
constexpr std::size_t kBatches = 3; // one being filled, one being visited, one ready

struct Text {
    // When data is set, offset is unused; when it is null, offset indexes copies.
    const char* data; // nullptr: in the batch's copies, from offset
    std::size_t offset;
    std::size_t size;
};

struct Batch {
    std::vector<SheetCell> cells;
    // The cell is pushed before its text is made, so a text that throws leaves that cell without
    // one.
    std::vector<Text> texts; // one fewer than cells when the last cell's text threw
    std::string copies;
    std::exception_ptr failure; // what was thrown after the cells
    bool last = false;

    void clear() {
        cells.clear();
        texts.clear();
        copies.clear();
    }
    // copies can reallocate as it grows, so copied texts are stored as offsets and only turned
    // into views when read.
    std::string_view text(std::size_t i) const {
        const Text& t = texts[i];
        return {t.data ? t.data : copies.data() + t.offset, t.size};
    }
};

// Ends the walk on the helper when the visit has stopped.
struct Stopped {};

class Pipeline {
  public:
    // Waits for room for batch number index; nullptr when the visit has stopped.
    Batch* toFill(std::size_t index) {
        std::unique_lock lock(m_mutex);
        // Batch index may be filled once visited has reached index - 2. For example, batch 5 waits
        // for m_visited >= 3: batches 0 to 2 are done, so slot 5 % 3 = 2 is free.
        m_changed.wait(lock, [&] { return m_stopped || index < m_visited + kBatches; });
        if (m_stopped)
            return nullptr;
        Batch& batch = m_batches[index % kBatches];
        batch.clear();
        return &batch;
    }
    void filled() {
        {
            const std::lock_guard lock(m_mutex);
            ++m_filled;
        }
        m_changed.notify_all();
    }
    const Batch& toVisit(std::size_t index) {
        std::unique_lock lock(m_mutex);
        // A batch can be read once the filled count has gone past its index.
        m_changed.wait(lock, [&] { return index < m_filled; });
        // The helper does not reuse this slot until visited() advances m_visited past it.
        return m_batches[index % kBatches];
    }
    void visited() {
        {
            const std::lock_guard lock(m_mutex);
            ++m_visited;
        }
        m_changed.notify_all();
    }
    void stop() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Batch m_batches[kBatches];
    std::size_t m_filled = 0;
    std::size_t m_visited = 0;
    bool m_stopped = false;
};

void fill(Pipeline& pipeline, const CellWalk& walk, const CellText& text, std::string_view stable) {
    std::size_t index = 0;
    Batch* batch = pipeline.toFill(index);
    if (!batch)
        return;
    std::string buffer;
    try {
        walk([&](const SheetCell& cell) {
            // A full batch is handed over only when another cell arrives, so the batch still being
            // filled is the one marked last below.
            if (batch->cells.size() == kBatchCells) {
                pipeline.filled();
                batch = pipeline.toFill(++index);
                if (!batch)
                    throw Stopped();
            }
            batch->cells.push_back(cell);
            const std::string_view shown = text(cell, buffer);
            // The text lies wholly inside stable, so its pointer stays valid after buffer is
            // reused for the next cell.
            if (shown.data() >= stable.data() && shown.data() + shown.size() <= stable.data() + stable.size()) {
                batch->texts.push_back({shown.data(), 0, shown.size()});
            } else {
                batch->texts.push_back({nullptr, batch->copies.size(), shown.size()});
                batch->copies += shown;
            }
        });
    } catch (const Stopped&) {
        // The visitor has left, so no last batch is needed and nothing waits for one.
        return;
    } catch (...) {
        // The failure is stored in the current batch, after the cells already in it, and is
        // rethrown only once those are visited.
        batch->failure = std::current_exception();
    }
    // last is set both when walk ends normally and after a failure, so the visitor always finds an
    // end.
    batch->last = true;
    pipeline.filled();
}

} // namespace

void visitCellsAhead(const CellWalk& walk, const CellText& text, std::string_view stable, const CellVisit& visit) {
    Pipeline pipeline;
    std::thread helper([&] { fill(pipeline, walk, text, stable); });
    struct Join {
        Pipeline& pipeline;
        std::thread& helper;
        // Runs on a normal return and when visit or a rethrown failure throws. stop wakes a helper
        // that is waiting for room, and join waits for it before the pipeline goes out of scope.
        ~Join() {
            pipeline.stop();
            helper.join();
        }
    } join{pipeline, helper};
    for (std::size_t index = 0;; ++index) {
        const Batch& batch = pipeline.toVisit(index);
        for (std::size_t i = 0; i < batch.cells.size(); ++i) {
            // Only the final cell, whose text threw, has no entry in texts.
            if (i < batch.texts.size()) {
                const std::string_view shown = batch.text(i);
                visit(batch.cells[i], &shown);
            } else {
                visit(batch.cells[i], nullptr);
            }
        }
        if (batch.failure)
            std::rethrow_exception(batch.failure);
        // The last batch is not marked visited, since the helper fills nothing more after it.
        if (batch.last)
            return;
        pipeline.visited();
    }
}

} // namespace biff
