/*
 * Splits numbered pieces of work between a helper thread and the awaiting caller. Both claim
 * pieces through the one counter m_next, so each piece runs once. Each piece's done flag is
 * written with release and read with acquire, so whatever a piece's work wrote is visible to the
 * thread that awaits it.
 */
#include "workbook/PiecesAhead.h"

#include <system_error>

namespace workbook {

PiecesAhead::PiecesAhead(std::size_t count, std::function<void(std::size_t)> work)
    : m_work(std::move(work)), m_count(count), m_done(new std::atomic<bool>[count]) {
    for (std::size_t i = 0; i < count; ++i)
        m_done[i].store(false, std::memory_order_relaxed);
    try {
        m_helper = std::thread([this] {
            while (doNextPiece()) {
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had (a process limit): the caller does every piece itself.
    }
}

PiecesAhead::~PiecesAhead() {
    // Setting the counter to count makes every later claim fail, so the helper's loop ends after
    // its current piece.
    m_next.store(m_count);
    if (m_helper.joinable())
        m_helper.join();
}

bool PiecesAhead::doNextPiece() {
    std::size_t piece = m_next.load(std::memory_order_relaxed);
    do {
        if (piece >= m_count)
            return false;
    } while (!m_next.compare_exchange_weak(piece, piece + 1, std::memory_order_relaxed));
    m_work(piece);
    m_done[piece].store(true, std::memory_order_release);
    m_done[piece].notify_one();
    return true;
}

void PiecesAhead::await(std::size_t index) {
    // While the piece is unfinished, the caller does another unclaimed piece. Once none remain,
    // the piece must be running on the helper, so the caller sleeps on its flag.
    while (!m_done[index].load(std::memory_order_acquire)) {
        if (!doNextPiece()) {
            m_done[index].wait(false, std::memory_order_acquire);
            return;
        }
    }
}

} // namespace workbook
