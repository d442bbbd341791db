// The rules every engine applies to the adds on one worksheet, counted in cells, not in calls.
#include "workbook/SheetLinks.h"

#include <gtest/gtest.h>

namespace workbook {
namespace {

CellRange range(std::uint32_t firstRow, std::uint32_t firstColumn, std::uint32_t lastRow,
                std::uint32_t lastColumn) {
    return {{firstRow, firstColumn}, {lastRow, lastColumn}};
}

TEST(SheetLinks, FirstAddWinsExistingLinksStayAndCellsAreCountedOnce) {
    SheetLinks links("S");
    links.setExisting({range(1, 2, 1, 2), range(3, 1, 5, 2)}); // B1, and A3:B5
    auto add = [&](std::uint32_t row, std::uint32_t column) {
        const bool admitted = links.admit(row, column);
        if (admitted)
            links.linked(row, column);
        return admitted;
    };
    EXPECT_TRUE(add(1, 1));
    EXPECT_FALSE(add(1, 1)) << "a second rule on the same cell";
    EXPECT_FALSE(add(1, 2)) << "B1 keeps its link";
    EXPECT_FALSE(add(1, 2));
    EXPECT_FALSE(add(4, 2)) << "inside the range link";
    // An address that fails, then another rule's address that holds: one linked cell, none unlinked.
    links.leftUnlinked(2, 1, "address longer than 2,079 characters");
    EXPECT_TRUE(add(2, 1));
    // Two failing adds on one cell: one unlinked cell.
    links.leftUnlinked(6, 1, "empty address");
    links.leftUnlinked(6, 1, "empty address");
    // A later visit may link a cell that an earlier one passed over, but not one it linked.
    EXPECT_TRUE(add(1, 3));
    EXPECT_FALSE(add(1, 1));

    EXPECT_EQ(links.counts().linked, 3u);
    EXPECT_EQ(links.counts().alreadyLinked, 1u);
    EXPECT_EQ(links.counts().unlinked, 1u);
    EXPECT_EQ(links.counts().unlinkedReason, "address longer than 2,079 characters; empty address");
}

TEST(SheetLinks, ARefusedWorksheetFailsOnceAndCountsEveryCellItDrops) {
    SheetLinks links("Locked");
    links.setExisting({range(2, 1, 2, 1)});
    links.refuseAll("Worksheet 'Locked' is protected", "worksheet 'Locked' is protected");
    EXPECT_FALSE(links.admit(2, 1)) << "an existing link is kept, not refused";
    EXPECT_THROW(links.admit(1, 1), Error);
    EXPECT_FALSE(links.admit(1, 1));
    EXPECT_FALSE(links.admit(3, 1));
    EXPECT_EQ(links.counts().unlinked, 2u);
    EXPECT_EQ(links.counts().alreadyLinked, 1u);
    EXPECT_EQ(links.counts().unlinkedReason, "worksheet 'Locked' is protected");
}

TEST(SheetLinks, ExcelsLimitCountsExistingLinksAndRangesOnce) {
    SheetLinks links("Big");
    links.setExisting({range(1, 2, 9, 2), range(1, 3, 1, 3)});
    std::uint32_t row = 1;
    for (; row <= kMaxLinksPerWorksheet - 2; ++row) {
        ASSERT_TRUE(links.admit(row, 1));
        links.linked(row, 1);
    }
    try {
        links.admit(row, 1);
        ADD_FAILURE() << "admitted past the limit";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("'Big' already has 65,530 hyperlinks"), std::string::npos);
    }
    EXPECT_FALSE(links.admit(row + 1, 1));
    EXPECT_EQ(links.counts().linked, kMaxLinksPerWorksheet - 2);
    EXPECT_EQ(links.counts().unlinked, 2u);
}

} // namespace
} // namespace workbook
