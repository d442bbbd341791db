/*
 * Checks PiecesAhead, which calls a callback once for each piece index from 0 to n-1, possibly
 * before the caller reaches that piece. await(i) must return only when piece i is done and its
 * plain writes can be seen, and the destructor must stop any further pieces from running.
 */
#include "workbook/PiecesAhead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(PiecesAhead, EveryPieceIsDoneOnceAndVisibleWhenAwaited) {
    constexpr std::size_t kPieces = 2000;
    std::vector<std::size_t> results(kPieces, 0);
    // Counts kept per piece as atomics, so a piece run twice from two threads would still be
    // counted, not lost.
    std::vector<std::atomic<int>> times(kPieces);
    {
        workbook::PiecesAhead pieces(kPieces, [&](std::size_t i) {
            results[i] = i * i + 1; // plain writes, published by the piece's completion
            ++times[i];
        });
        for (std::size_t i = 0; i < kPieces; ++i) {
            pieces.await(i);
            ASSERT_EQ(results[i], i * i + 1) << i;
        }
    }
    for (std::size_t i = 0; i < kPieces; ++i)
        EXPECT_EQ(times[i].load(), 1) << i;
}

TEST(PiecesAhead, EndingEarlyStopsTheHelperBetweenPieces) {
    std::atomic<std::size_t> done = 0;
    {
        // 100000 pieces at 50 µs each would take at least 5 s, far longer than awaiting piece 2
        // needs.
        workbook::PiecesAhead pieces(100000, [&](std::size_t) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            ++done;
        });
        pieces.await(2);
    }
    // The count is read as soon as the destructor returns; if it changes in the next 20 ms, some
    // piece ran after destruction.
    const std::size_t atEnd = done.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(done.load(), atEnd); // nothing runs after the destructor
    EXPECT_LT(atEnd, 100000u);
}

} // namespace
