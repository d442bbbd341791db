// Which engine a zip package goes to is told by what it holds, never by its name.
#include "TestPackage.h"

#include "package/PackageKind.h"
#include "package/ZipPackage.h"

#include <gtest/gtest.h>

namespace package {
namespace {

using ooxml::test::TestPart;
using ooxml::test::WorkbookFixture;
using ooxml::test::worksheetXml;
using ooxml::test::zipBytes;

// Wraps the bytes in a shared string, opens a ZipPackage over them and returns what kindOf
// decides.
PackageKind kindOfBytes(const std::string& bytes) {
    return kindOf(ZipPackage(std::make_shared<const std::string>(bytes)));
}

// One fixture is built three times, changing only the main part's content type: the strict and
// macro-enabled types give Workbook, and the binary type gives BinaryWorkbook.
TEST(PackageKind, TheMainPartsContentTypeChoosesTheEngine) {
    WorkbookFixture spreadsheet;
    spreadsheet.sheets.push_back({"S", worksheetXml("")});
    EXPECT_EQ(kindOfBytes(spreadsheet.build()), PackageKind::Workbook);
    spreadsheet.mainContentType = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
    EXPECT_EQ(kindOfBytes(spreadsheet.build()), PackageKind::Workbook);
    WorkbookFixture binary = spreadsheet;
    binary.mainContentType = "application/vnd.ms-excel.sheet.binary.macroEnabled.main";
    EXPECT_EQ(kindOfBytes(binary.build()), PackageKind::BinaryWorkbook);
}

// Packages without a spreadsheet main part must throw workbook::Error. Only the message's start is
// compared, so text after it may vary.
TEST(PackageKind, OtherPackagesAreRefusedWithWhatTheyAre) {
    const std::vector<std::pair<std::vector<TestPart>, std::string>> cases = {
        {{{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", true}, {"content.xml", "<x/>"}},
         "Unsupported workbook format: the file is an OpenDocument spreadsheet (.ods); Veltaro converts"},
        {{{"mimetype", "application/vnd.oasis.opendocument.text", true}, {"content.xml", "<x/>"}},
         "Unsupported file format: the file is an OpenDocument file, not an Excel workbook"},
        {{{"readme.txt", "hello"}}, "The workbook is damaged: the package has no [Content_Types].xml"},
    };
    for (const auto& [parts, expected] : cases) {
        SCOPED_TRACE(expected);
        try {
            kindOfBytes(zipBytes(parts));
            // Reached only if kindOf returned instead of throwing.
            ADD_FAILURE() << "accepted";
        } catch (const workbook::Error& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with(expected)) << error.what();
        }
    }
}

} // namespace
} // namespace package
