// The cell walk run a batch ahead on a helper: the visit sees what walking and visiting in turn would.
#include "biff/CellsAhead.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Cells 0..count-1 in row 0..count-1; the text of cell i is a view of the stable bytes for even i and a
// text made in the buffer for odd i; the text of cell failAt throws.
struct Sheet {
    std::size_t count = 0;
    std::size_t failAt = SIZE_MAX;
    std::size_t walkFailsAfter = SIZE_MAX; // the walk itself throws after this many cells
    std::string stable = "even";

    biff::CellWalk walk() const {
        return [this](const std::function<void(const biff::SheetCell&)>& each) {
            biff::SheetCell cell;
            for (std::size_t i = 0; i < count; ++i) {
                if (i == walkFailsAfter)
                    throw std::runtime_error("record " + std::to_string(i));
                cell.row = static_cast<std::uint16_t>(i);
                cell.sharedString = static_cast<std::uint32_t>(i);
                each(cell);
            }
        };
    }
    biff::CellText text() const {
        return [this](const biff::SheetCell& cell, std::string& buffer) -> std::string_view {
            if (cell.sharedString == failAt)
                throw std::runtime_error("text " + std::to_string(cell.sharedString));
            if (cell.sharedString % 2 == 0)
                return stable;
            buffer = "odd " + std::to_string(cell.sharedString);
            return buffer;
        };
    }
};

struct Seen {
    std::vector<std::string> texts; // "-" for the cell whose text threw
    std::string failure;
};

Seen visitAll(const Sheet& sheet, std::size_t stopAt = SIZE_MAX) {
    Seen seen;
    try {
        biff::visitCellsAhead(sheet.walk(), sheet.text(), sheet.stable,
                              [&](const biff::SheetCell& cell, const std::string_view* text) {
                                  if (cell.sharedString == stopAt)
                                      throw std::logic_error("visit stopped");
                                  EXPECT_EQ(cell.row, seen.texts.size() % 65536);
                                  seen.texts.emplace_back(text ? std::string(*text) : "-");
                              });
    } catch (const std::exception& e) {
        seen.failure = e.what();
    }
    return seen;
}

std::vector<std::string> expectedTexts(std::size_t count) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i)
        texts.push_back(i % 2 == 0 ? "even" : "odd " + std::to_string(i));
    return texts;
}

TEST(CellsAhead, EveryCellComesInOrderWithItsText) {
    for (std::size_t count : {0, 1, 4095, 4096, 4097, 50000}) {
        Sheet sheet;
        sheet.count = count;
        const Seen seen = visitAll(sheet);
        EXPECT_EQ(seen.texts, expectedTexts(count)) << count;
        EXPECT_EQ(seen.failure, "") << count;
    }
}

TEST(CellsAhead, AFailureComesAfterTheCellsBeforeIt) {
    for (std::size_t at : {0, 1, 4095, 4096, 20001}) {
        Sheet sheet;
        sheet.count = 30000;
        sheet.failAt = at;
        Seen seen = visitAll(sheet);
        std::vector<std::string> expected = expectedTexts(at);
        expected.push_back("-"); // the failing cell is shown, without a text
        EXPECT_EQ(seen.texts, expected) << at;
        EXPECT_EQ(seen.failure, "text " + std::to_string(at));

        sheet.failAt = SIZE_MAX;
        sheet.walkFailsAfter = at;
        seen = visitAll(sheet);
        EXPECT_EQ(seen.texts, expectedTexts(at)) << at;
        EXPECT_EQ(seen.failure, "record " + std::to_string(at));
    }
}

TEST(CellsAhead, AVisitThatThrowsStopsTheWalk) {
    Sheet sheet;
    sheet.count = 1000000;
    const Seen seen = visitAll(sheet, 5000);
    EXPECT_EQ(seen.texts, expectedTexts(5000));
    EXPECT_EQ(seen.failure, "visit stopped");
}

} // namespace
