#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

// Work in numbered pieces that the caller needs in order, done ahead by a helper thread and by the caller
// itself: while a piece it needs is still being done, the caller takes on one nobody has begun, so both
// processors stay busy whichever side is quicker.
namespace workbook {

class PiecesAhead {
  public:
    // work(i) does piece i; it must not throw. The helper starts at once, when the system gives a thread.
    PiecesAhead(std::size_t count, std::function<void(std::size_t)> work);
    // The helper begins no further piece; the one it is doing is finished first.
    ~PiecesAhead();
    PiecesAhead(const PiecesAhead&) = delete;
    PiecesAhead& operator=(const PiecesAhead&) = delete;

    // Returns once piece index is done.
    void await(std::size_t index);

  private:
    bool doNextPiece(); // false when every piece has been taken

    std::function<void(std::size_t)> m_work;
    std::size_t m_count;
    std::atomic<std::size_t> m_next{0};
    std::unique_ptr<std::atomic<bool>[]> m_done;
    std::thread m_helper;
};

} // namespace workbook
