// The Excel-made .xls workbooks: every cell text as xlrd reads it, and the refusals with their reasons.
#include "TestPackage.h"

#include "biff/Workbook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using ooxml::test::runCommand;

const fs::path kReference = fs::path(VELTARO_SHARED_DIR) / "xls-reference";
// These three are excluded from the text comparison because opening them throws; the refusal test
// below checks each message.
const std::set<std::string> kRefused = {"51832.xls", "sheetjs-password_2002_40_xor.xls",
                                        "sheetjs-biff5-merge_cells.xls"};

// Sorting gives the script a fixed argument order that does not depend on the directory iteration
// order.
std::vector<fs::path> convertibleReferences() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kReference))
        if (entry.path().extension() == ".xls" && !kRefused.contains(entry.path().filename().string()))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Backslash, newline, tab and carriage return are escaped so each text stays on one tab-separated
// line. Doubling the backslash keeps a real newline ("a\nb" becomes a\nb) apart from a literal
// backslash followed by n (which becomes a\\nb).
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

TEST(ReferenceReading, EveryTextCellReadsAsXlrdReadsIt) {
    const auto files = convertibleReferences();
    ASSERT_GE(files.size(), 30u);
    std::string paths;
    std::map<std::string, std::string> ours; // "file\tsheet\trow\tcolumn" -> text
    // Holds "file\tsheet\t" prefixes for the sheets we offered, so output lines for any other
    // sheet can be told apart and skipped.
    std::set<std::string> ourSheets;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const auto book = biff::Workbook::open(file.string());
        for (std::size_t i = 0; i < book->worksheetCount(); ++i) {
            workbook::Worksheet& sheet = book->worksheet(i);
            const std::string prefix = file.filename().string() + "\t" + sheet.name() + "\t";
            ourSheets.insert(prefix);
            sheet.forEachCell([&](const workbook::Cell& cell) {
                // For example, row 3, column 0 of Sheet1 in a.xls is keyed "a.xls\tSheet1\t3\t0".
                ours[prefix + std::to_string(cell.row()) + "\t" + std::to_string(cell.column())] =
                    escaped(cell.text());
            });
        }
        paths += " '" + file.string() + "'";
    }
    // A single script run gets all the files, each path single-quoted; stderr is merged so a
    // failure shows its cause.
    const auto [status, lines] = runCommand("/usr/bin/python3 '" + std::string(VELTARO_TEST_DIR) +
                                            "/xlrd_texts.py'" + paths + " 2>&1");
    ASSERT_EQ(status, 0) << lines;
    std::istringstream in(lines);
    std::size_t compared = 0;
    for (std::string line; std::getline(in, line);) {
        // Finds the position just past the fourth tab: for "a.xls\tS\t3\t0\thello" it points at
        // 'h', so the key is "a.xls\tS\t3\t0" and the text is "hello".
        const std::size_t textAt = [&] {
            std::size_t at = 0;
            for (int field = 0; field < 4; ++field)
                at = line.find('\t', at) + 1;
            return at;
        }();
        const std::string key = line.substr(0, textAt - 1);
        // The key is cut after its second tab to get the file-and-sheet prefix.
        if (!ourSheets.contains(key.substr(0, key.find('\t', key.find('\t') + 1) + 1)))
            continue; // a dialog sheet, which carries no links
        const auto it = ours.find(key);
        // A cell that xlrd lists but that we never visited is a failure, but the loop goes on so
        // that every missing cell is reported; cells we visited that xlrd does not list are not
        // checked here.
        if (it == ours.end()) {
            ADD_FAILURE() << "no cell at " << key;
            continue;
        }
        EXPECT_EQ(it->second, line.substr(textAt)) << key;
        ++compared;
    }
    // The bound shows the comparison covered a real number of cells and not a nearly empty output.
    EXPECT_GT(compared, 8000u);
}

TEST(ReferenceReading, EncryptedAndExcel5WorkbooksAreRefusedWithTheirReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"51832.xls", "The workbook is password-protected (encrypted); remove the password in Excel first"},
        {"sheetjs-password_2002_40_xor.xls",
         "The workbook is password-protected (encrypted); remove the password in Excel first"},
        {"sheetjs-biff5-merge_cells.xls", "Unsupported workbook format: the file is an Excel 5.0/95 "
                                          "workbook; Veltaro converts Excel 97 and later"},
    };
    // Each open must throw workbook::Error with exactly this text; an open that succeeds is a
    // failure.
    for (const auto& [file, reason] : cases) {
        SCOPED_TRACE(file);
        try {
            biff::Workbook::open((kReference / file).string());
            ADD_FAILURE() << "opened";
        } catch (const workbook::Error& error) {
            EXPECT_STREQ(error.what(), reason);
        }
    }
}

TEST(ReferenceReading, OnlyWorksheetsAreOfferedInWorkbookOrder) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"sheetjs-BlankSheetTypes.xls", {"Sheet1"}},
        {"44010-TwoCharts.xls", {"auto_1"}},
        {"sheetjs-sheet_visibility.xls", {"Visible", "Hidden", "VeryHidden"}},
    };
    // The names offered must match the expected list exactly, in that order and with no others.
    for (const auto& [file, names] : cases) {
        SCOPED_TRACE(file);
        const auto book = biff::Workbook::open((kReference / file).string());
        std::vector<std::string> offered;
        for (std::size_t i = 0; i < book->worksheetCount(); ++i)
            offered.push_back(book->worksheet(i).name());
        EXPECT_EQ(offered, names);
    }
}

} // namespace
