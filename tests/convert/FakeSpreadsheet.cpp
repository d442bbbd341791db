/*
 * Implements the in-memory spreadsheet behind FakeSpreadsheet. Opening a stored path builds a
 * workbook with one worksheet per stored sheet, and all of that workbook's worksheets share one
 * hyperlink collection. Every fake holds a reference back to the FakeSpreadsheet. Through it, the
 * fakes read the failure switches cannotStart, refuseLinks, unsaveable and beforeCell, and record
 * what happened in opened, links, instances and quits. Sheet and cell numbers start at 1, and so
 * do the item indexes of both collections.
 */
#include "FakeSpreadsheet.h"

#include "core/Failure.h"

#include <fstream>
#include <memory>

namespace testing_support {

namespace {

class FakeRange : public convert::Range {
  public:
    // Carries its sheet and cell numbers so that a link added on it can be recorded with its
    // position.
    FakeRange(std::string text, int sheet, int cell) : text(std::move(text)), sheet(sheet), cell(cell) {}
    std::string_view Text() override { return text; }
    std::string text;
    int sheet;
    int cell;
};

class FakeHyperlinks : public convert::HyperlinkCollection {
  public:
    FakeHyperlinks(FakeSpreadsheet& spreadsheet, std::string path)
        : m_spreadsheet(spreadsheet), m_path(std::move(path)) {}
    void add(convert::Range& anchor, std::string_view address) override {
        // Checked before the cast, so a refused add throws core::Failure even for an anchor that
        // is not a FakeRange.
        if (m_spreadsheet.refuseLinks)
            throw core::Failure("Hyperlinks cannot be added to this worksheet");
        // A dynamic_cast to a reference throws std::bad_cast for any other Range, so only ranges
        // handed out by FakeWorksheet can be linked.
        auto& range = dynamic_cast<FakeRange&>(anchor);
        m_spreadsheet.links.push_back({m_path, range.sheet, range.cell, std::string(address)});
    }

  private:
    FakeSpreadsheet& m_spreadsheet;
    std::string m_path;
};

class FakeWorksheet : public convert::Worksheet {
  public:
    FakeWorksheet(FakeSpreadsheet& spreadsheet, const FakeSpreadsheet::Sheet& cells, int number,
                  FakeHyperlinks& links)
        : m_spreadsheet(spreadsheet), m_cells(cells), m_number(number), m_links(links) {}
    void UsedRange(const std::function<void(convert::Range&)>& visit) override {
        for (std::size_t i = 0; i < m_cells.size(); ++i) {
            // Runs before each visit, so a test can change state in the middle of a walk; an empty
            // sheet never calls it.
            if (m_spreadsheet.beforeCell)
                m_spreadsheet.beforeCell();
            // The range lives on the stack only for this visit, so visit must not keep it. Cell
            // numbers start at 1: the third text is cell 3.
            FakeRange range(m_cells[i], m_number, static_cast<int>(i) + 1);
            visit(range);
        }
    }
    convert::HyperlinkCollection& Hyperlinks() override { return m_links; }

  private:
    FakeSpreadsheet& m_spreadsheet;
    // Refers to the sheet stored in the FakeSpreadsheet's workbooks entry rather than copying it,
    // so that entry must stay in place while the workbook lives.
    const FakeSpreadsheet::Sheet& m_cells;
    int m_number;
    FakeHyperlinks& m_links;
};

class FakeWorkbook : public convert::Workbook, convert::WorksheetCollection {
  public:
    FakeWorkbook(FakeSpreadsheet& spreadsheet, const std::string& path)
        : m_spreadsheet(spreadsheet), m_path(path), m_links(spreadsheet, path) {
        // at throws std::out_of_range for an unknown path; FakeApplication::Open checks the path
        // before building a workbook.
        const auto& sheets = spreadsheet.workbooks.at(path);
        for (std::size_t i = 0; i < sheets.size(); ++i)
            m_sheets.push_back(std::make_unique<FakeWorksheet>(spreadsheet, sheets[i], int(i) + 1, m_links));
    }
    convert::WorksheetCollection& Worksheets() override { return *this; }
    // The active sheet is always the first one; at throws for a workbook without sheets.
    convert::Worksheet& ActiveSheet() override { return *m_sheets.at(0); }
    void SaveAs(const std::string& fileName) override {
        // Fails only for file names listed in unsaveable. Otherwise it overwrites the target with
        // one line naming the source path.
        if (m_spreadsheet.unsaveable.count(fileName))
            throw core::Failure("No space left on device");
        std::ofstream(fileName) << "converted from " << m_path;
    }
    // Always an empty summary.
    convert::LinkSummary linkSummary() override { return {}; }
    int count() override { return static_cast<int>(m_sheets.size()); }
    // Subtracting 1 turns the 1-based index into a vector slot; index 0 wraps to a huge size_t,
    // and at throws.
    convert::Worksheet& item(int index) override { return *m_sheets.at(static_cast<std::size_t>(index - 1)); }

  private:
    FakeSpreadsheet& m_spreadsheet;
    std::string m_path;
    // Destroyed after m_sheets, whose worksheets hold references to it.
    FakeHyperlinks m_links;
    std::vector<std::unique_ptr<FakeWorksheet>> m_sheets;
};

class FakeApplication : public convert::Application, convert::WorkbookCollection {
  public:
    explicit FakeApplication(FakeSpreadsheet& spreadsheet) : m_spreadsheet(spreadsheet) {}
    convert::WorkbookCollection& Workbooks() override { return *this; }
    // Only counts the call; the application stays usable afterwards.
    void Quit() override { ++m_spreadsheet.quits; }
    void Open(const std::string& path) override {
        // An unknown path throws without recording anything; opening the same path twice adds two
        // workbooks.
        if (!m_spreadsheet.workbooks.count(path))
            throw core::Failure("No such file or directory");
        m_spreadsheet.opened.push_back(path);
        m_books.push_back(std::make_unique<FakeWorkbook>(m_spreadsheet, path));
    }
    int count() override { return static_cast<int>(m_books.size()); }
    convert::Workbook& item(int index) override { return *m_books.at(static_cast<std::size_t>(index - 1)); }

  private:
    FakeSpreadsheet& m_spreadsheet;
    std::vector<std::unique_ptr<FakeWorkbook>> m_books;
};

} // namespace

// Counts only successful starts: with cannotStart set, it throws before instances is raised.
std::unique_ptr<convert::Application> FakeSpreadsheet::createApplication() {
    if (cannotStart)
        throw core::Failure("The spreadsheet engine is not available");
    ++instances;
    return std::make_unique<FakeApplication>(*this);
}

} // namespace testing_support
