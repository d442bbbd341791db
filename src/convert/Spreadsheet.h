#pragma once

#include "workbook/AtomicFile.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The spreadsheet application as the conversion sees it: the few members of the spreadsheet
// object model that it uses, under their object-model names. Every failure is an exception whose
// what() is the description for the error report.
namespace convert {

// A one-cell range.
class Range {
  public:
    virtual ~Range() = default;
    // The cell's text as displayed; valid while the cell is being visited.
    virtual std::string_view Text() = 0;
};

class HyperlinkCollection {
  public:
    virtual ~HyperlinkCollection() = default;
    // Puts a hyperlink to Address on the Anchor cell, on whatever worksheet that cell lies.
    virtual void add(Range& Anchor, std::string_view Address) = 0;
};

class Worksheet {
  public:
    virtual ~Worksheet() = default;
    // Enumerates each cell of the used range once, each as a one-cell range.
    virtual void UsedRange(const std::function<void(Range& cell)>& visit) = 0;
    // The same, but only the cells whose text passes mayMatter, a test of the text alone that the
    // application may run on other threads ahead of the visit. A cell whose text cannot be read is
    // visited, so that the visit meets the failure.
    using TextTest = std::function<bool(std::string_view text)>;
    virtual void UsedRangeWhere(const TextTest& mayMatter, const std::function<void(Range& cell)>& visit);
    virtual HyperlinkCollection& Hyperlinks() = 0;
};

class WorksheetCollection {
  public:
    virtual ~WorksheetCollection() = default;
    virtual int count() = 0;
    virtual Worksheet& item(int index) = 0; // from 1
};

// What a save put into the workbook, for the batch converter's summary line.
struct LinkSummary {
    std::size_t linkedCells = 0;
    std::size_t unlinkedCells = 0;
    std::size_t alreadyLinkedCells = 0; // cells that kept the hyperlink they had
    std::string unlinkedReason;         // every worksheet's reasons, "; " between them
    std::vector<std::string> notes;     // what the engine left alone while opening
};

class Workbook {
  public:
    virtual ~Workbook() = default;
    virtual WorksheetCollection& Worksheets() = 0;
    virtual Worksheet& ActiveSheet() = 0;
    // Writes the workbook to fileName in its own format.
    virtual void SaveAs(const std::string& fileName) = 0;
    // The same, but the flush to disk and the rename over fileName complete on a helper: the file is in
    // place once the returned commit has completed, and the instance may quit before that.
    [[nodiscard]] virtual workbook::PendingCommit SaveAsLater(const std::string& fileName) {
        SaveAs(fileName);
        return {};
    }
    virtual LinkSummary linkSummary() = 0;
};

class WorkbookCollection {
  public:
    virtual ~WorkbookCollection() = default;
    // Opens the workbook; it becomes the last item.
    virtual void Open(const std::string& path) = 0;
    virtual int count() = 0;
    virtual Workbook& item(int index) = 0; // from 1
};

class Application {
  public:
    virtual ~Application() = default;
    virtual WorkbookCollection& Workbooks() = 0;
    // Ends the instance without asking anything.
    virtual void Quit() = 0;
    // Called now and then during this instance's long work (opening, visiting, saving a workbook), on
    // the caller's thread, so a window stays responsive. Instances that never block long ignore it.
    virtual void setYield(std::function<void()> yield) { (void)yield; }
};

// Makes application instances, and tells whether a desktop spreadsheet program is running.
class SpreadsheetFactory {
  public:
    virtual ~SpreadsheetFactory() = default;
    // A new instance; throws when none can be made.
    virtual std::unique_ptr<Application> createApplication() = 0;
    virtual bool desktopSpreadsheetRunning() = 0;
};

} // namespace convert
