/*
 * Implements the spreadsheet object model on the workbook engines. NativeApplication owns the
 * workbooks opened in it, and Open picks an engine by the file's content. NativeWorkbook wraps one
 * engine workbook and builds one NativeWorksheet per engine worksheet, all sharing a single
 * NativeHyperlinks. Cell walks wrap each engine cell in a short-lived NativeRange, and adding a
 * link writes to the anchor cell's own worksheet. Collections count from 1 and fail with the
 * object model's wording outside that range.
 */
#include "convert/NativeSpreadsheet.h"

#include "biff/Workbook.h"
#include "convert/RunningPrograms.h"
#include "core/Failure.h"
#include "ooxml/Workbook.h"
#include "package/PackageKind.h"
#include "package/ZipPackage.h"
#include "workbook/ExactType.h"
#include "workbook/FileFormat.h"
#include "xlsb/Workbook.h"

#include <vector>

namespace convert {

namespace {

// The object model's wording for an index outside a collection.
[[noreturn]] void subscriptOutOfRange() {
    throw core::Failure("Subscript out of range", 9);
}

// The engine for the file's format, whatever its name says; each engine refuses what it cannot read.
std::unique_ptr<workbook::Workbook> openByContent(const std::string& path,
                                                  const std::function<void()>& yield) {
    // The file is read once, and the shared bytes serve both the format probe and the engine that
    // opens them.
    std::shared_ptr<const std::string> bytes = workbook::readWholeFile(path);
    // A BIFF8 file is recognised first. Anything else is treated as a zip package whose kind picks
    // the engine, and any other kind reaches the throw below.
    if (workbook::engineFor(*bytes) == workbook::Format::Biff8)
        return biff::Workbook::open(std::move(bytes), yield);
    switch (package::kindOf(package::ZipPackage(bytes))) {
    case package::PackageKind::Workbook:
        return ooxml::Workbook::open(std::move(bytes), yield);
    case package::PackageKind::BinaryWorkbook:
        return xlsb::Workbook::open(std::move(bytes), yield);
    }
    throw workbook::Error("Unsupported workbook format");
}

class NativeRange final : public Range {
  public:
    // The reference is only valid while the engine's walk is at that cell, so a Range must not be
    // kept past its visit.
    explicit NativeRange(const workbook::Cell& cell) : m_cell(cell) {}
    std::string_view Text() override { return m_cell.text(); }
    const workbook::Cell& cell() const { return m_cell; }

  private:
    const workbook::Cell& m_cell;
};

// Links go on the anchor's own worksheet, whichever sheet's collection is asked.
class NativeHyperlinks : public HyperlinkCollection {
  public:
    void add(Range& Anchor, std::string_view Address) override {
        // Only a NativeRange of exactly this type is accepted. A Range from another implementation
        // fails here instead of being cast wrongly.
        auto* anchor = workbook::asExactly<NativeRange>(Anchor);
        if (!anchor)
            throw core::Failure("The anchor is not a cell of this workbook");
        anchor->cell().worksheet().addHyperlink(anchor->cell(), Address);
    }
};

class NativeWorksheet : public Worksheet {
  public:
    NativeWorksheet(workbook::Worksheet& sheet, NativeHyperlinks& links) : m_sheet(sheet), m_links(links) {}

    void UsedRange(const std::function<void(Range& cell)>& visit) override {
        m_sheet.forEachCell([&](const workbook::Cell& cell) {
            // A fresh NativeRange on the stack for every cell, destroyed when visit returns.
            NativeRange range(cell);
            visit(range);
        });
    }
    void UsedRangeWhere(const TextTest& mayMatter, const std::function<void(Range& cell)>& visit) override {
        m_sheet.forEachCellWhere(mayMatter, [&](const workbook::Cell& cell) {
            NativeRange range(cell);
            visit(range);
        });
    }
    HyperlinkCollection& Hyperlinks() override { return m_links; }
    const workbook::Worksheet& sheet() const { return m_sheet; }

  private:
    workbook::Worksheet& m_sheet;
    NativeHyperlinks& m_links;
};

// Private inheritance lets Worksheets() return the workbook itself, while count and item stay
// reachable only through the collection interface.
class NativeWorkbook : public Workbook, private WorksheetCollection {
  public:
    explicit NativeWorkbook(std::unique_ptr<workbook::Workbook> book) : m_book(std::move(book)) {
        // Every worksheet gets a reference to the same m_links, which is constructed before this
        // body runs.
        for (std::size_t i = 0; i < m_book->worksheetCount(); ++i)
            m_sheets.emplace_back(m_book->worksheet(i), m_links);
    }

    WorksheetCollection& Worksheets() override { return *this; }
    // Always the first worksheet. Since links go to the anchor's own sheet, which sheet is
    // returned does not change where a link lands.
    Worksheet& ActiveSheet() override {
        if (m_sheets.empty())
            throw core::Failure("The workbook has no worksheet");
        return m_sheets.front();
    }
    void SaveAs(const std::string& fileName) override { m_book->saveAs(fileName); }
    // Unlike SaveAs, this hands back the engine's pending commit, so the caller decides when the
    // save is finished.
    workbook::PendingCommit SaveAsLater(const std::string& fileName) override {
        return m_book->saveLater(fileName);
    }

    LinkSummary linkSummary() override {
        LinkSummary summary;
        summary.notes = m_book->notes();
        for (const NativeWorksheet& sheet : m_sheets) {
            const workbook::LinkCounts& counts = sheet.sheet().linkCounts();
            summary.linkedCells += counts.linked;
            summary.unlinkedCells += counts.unlinked;
            summary.alreadyLinkedCells += counts.alreadyLinked;
            // Non-empty reasons are joined with "; ": sheets with reasons "a", "" and "b" give "a;
            // b".
            if (!counts.unlinkedReason.empty())
                summary.unlinkedReason +=
                    (summary.unlinkedReason.empty() ? "" : "; ") + counts.unlinkedReason;
        }
        return summary;
    }

  private:
    int count() override { return static_cast<int>(m_sheets.size()); }
    // 1-based indexing: item(1) returns m_sheets[0], while 0 or count()+1 throws.
    Worksheet& item(int index) override {
        if (index < 1 || index > count())
            subscriptOutOfRange();
        return m_sheets[static_cast<std::size_t>(index - 1)];
    }

    std::unique_ptr<workbook::Workbook> m_book;
    NativeHyperlinks m_links;
    std::vector<NativeWorksheet> m_sheets;
};

class NativeApplication : public Application, private WorkbookCollection {
  public:
    WorkbookCollection& Workbooks() override {
        // Quit destroys every open workbook, so references obtained earlier must not be used after
        // it. Later calls to Workbooks fail instead.
        if (m_quit)
            throw core::Failure("The spreadsheet application has quit");
        return *this;
    }
    void Quit() override {
        m_books.clear();
        m_quit = true;
    }
    void setYield(std::function<void()> yield) override { m_yield = std::move(yield); }

  private:
    void Open(const std::string& path) override {
        // The yield set at this moment is the one the engine gets, so setYield has to come before
        // Open to cover the open.
        m_books.push_back(std::make_unique<NativeWorkbook>(openByContent(path, m_yield)));
    }
    int count() override { return static_cast<int>(m_books.size()); }
    Workbook& item(int index) override {
        if (index < 1 || index > count())
            subscriptOutOfRange();
        return *m_books[static_cast<std::size_t>(index - 1)];
    }

    std::vector<std::unique_ptr<NativeWorkbook>> m_books;
    bool m_quit = false;
    std::function<void()> m_yield;
};

} // namespace

std::unique_ptr<Application> NativeSpreadsheetFactory::createApplication() {
    return std::make_unique<NativeApplication>();
}

// Scans the system's process folder for a desktop spreadsheet program.
bool NativeSpreadsheetFactory::desktopSpreadsheetRunning() {
    return desktopSpreadsheetProgramRunning("/proc");
}

} // namespace convert
