// HLINK records as Excel writes them.
#include "biff/HyperlinkRecord.h"
#include "biff/Records.h"
#include "workbook/CompoundFile.h"
#include "workbook/FileFormat.h"

#include <gtest/gtest.h>

namespace {

// The cursor starts at 0x07F8 and yields the stored record, so the expected bytes run from that
// record's offset to its end, header included; any difference in header, length or body fails the
// comparison.
TEST(HyperlinkRecord, AWebAddressIsByteForByteWhatExcelWrote) {
    // Excel 2003 linked cell A5, showing "Foo", to http://poi.apache.org/; its record starts at 0x07F8.
    const auto file = workbook::readWholeFile(VELTARO_SHARED_DIR "/xls-reference/WithHyperlink.xls");
    const workbook::CompoundFile container(*file);
    const std::string stream = container.readStream(*container.rootChild("Workbook"));
    const biff::Record excels = biff::RecordCursor(stream, 0x07F8).next();

    workbook::LinkAddress address;
    address.base = "http://poi.apache.org/";
    std::string ours;
    ASSERT_TRUE(biff::appendHyperlinkRecord(ours, 4, 0, address, "Foo"));
    EXPECT_EQ(ours, stream.substr(excels.offset, excels.end() - excels.offset));
}

TEST(HyperlinkRecord, TheDisplayNameGoesWhenTheRecordWouldPassItsLimit) {
    workbook::LinkAddress address;
    // The address is 17 characters of prefix plus 2040, so 2057 in all: short enough to fit with
    // the short display name, but too long to fit again as its own display name.
    const std::string url = "http://x.example/" + std::string(2040, 'a');
    address.base = url;
    std::string fits, longer;
    ASSERT_TRUE(biff::appendHyperlinkRecord(fits, 0, 0, address, "short"));
    ASSERT_TRUE(biff::appendHyperlinkRecord(longer, 0, 0, address, url));
    // Both calls succeed, so the record that would pass the limit is kept by dropping the display
    // name, which shows in byte 32 rather than in a refusal.
    EXPECT_EQ(fits[32], 0x17) << "flags with the display name";
    EXPECT_EQ(longer[32], 0x03) << "flags without it";
    EXPECT_LE(longer.size(), 4 + biff::kMaxRecordBody);

    const std::string base = "http://x.example/" + std::string(2060, 'a'), location(2079, 'b');
    address.base = base; // each part within Excel's limit, both together too long for a record
    address.location = location;
    // A refused record must leave the buffer as it was, so existing contents are put in first and
    // checked after the false return.
    std::string refused = "kept";
    EXPECT_FALSE(biff::appendHyperlinkRecord(refused, 0, 0, address, "x"));
    EXPECT_EQ(refused, "kept");
}

} // namespace
