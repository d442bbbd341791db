#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

// The native workbook engine: opens an OOXML spreadsheet package, tells the displayed text of its
// cells, puts hyperlinks on cells the way Excel does, and saves the package.
namespace ooxml {

// Every failure of the engine; what() is the description shown to the user.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Worksheet;
class WorkbookImpl;

// One cell present in a worksheet's XML. Handed to the visitor of Worksheet::forEachCell;
// the object and its text are valid until the visitor returns.
class Cell {
  public:
    virtual ~Cell() = default;
    virtual std::uint32_t row() const = 0;    // 1-based
    virtual std::uint32_t column() const = 0; // 1-based
    // The text Excel displays for the cell (empty for an empty cell).
    virtual std::string_view text() const = 0;
    virtual Worksheet& worksheet() const = 0;
};

class Worksheet {
  public:
    virtual ~Worksheet() = default;
    virtual const std::string& name() const = 0;

    // Visits every cell present in the worksheet's XML, row by row, left to right.
    virtual void forEachCell(const std::function<void(const Cell&)>& visit) = 0;

    // Puts a hyperlink to address on the cell, as Excel's Hyperlinks.Add(Anchor, Address) does.
    // The cell must be one handed out by this worksheet's forEachCell, and the call made while it is
    // visited. Throws Error when Excel would refuse the link.
    virtual void addHyperlink(const Cell& cell, std::string_view address) = 0;

    // Cells that will carry a new hyperlink when the workbook is saved.
    virtual std::size_t linkedCells() const = 0;
    // Cells whose hyperlink was refused or dropped, and why (empty when none was).
    virtual std::size_t unlinkedCells() const = 0;
    virtual const std::string& unlinkedReason() const = 0;
};

class Workbook {
  public:
    // Reads the whole package; no handle on the file is kept after it returns. During long work (reading,
    // visiting, saving) the engine calls yield now and then on the calling thread, so a window can let
    // its events run; it may be empty. Heavy parts of the work run on helper threads.
    static std::unique_ptr<Workbook> open(const std::string& path, std::function<void()> yield = {});
    ~Workbook();

    // The worksheets (not chart, dialog or macro sheets) in workbook order.
    std::size_t worksheetCount() const;
    Worksheet& worksheet(std::size_t index); // 0-based

    // Writes the package to a temporary file in the target's folder, then renames it over the target.
    void saveAs(const std::string& path);

  private:
    explicit Workbook(std::unique_ptr<WorkbookImpl> impl);
    std::unique_ptr<WorkbookImpl> m_impl;
};

} // namespace ooxml
