#pragma once

#include "workbook/AtomicFile.h"
#include "workbook/Yield.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// What every workbook engine offers the conversion: the worksheets of an opened workbook, the displayed
// text of their cells, hyperlinks put on cells the way Excel does, and the save.
namespace workbook {

// Every failure of an engine; what() is the description shown to the user.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A file whose bytes contradict themselves, told apart from refusals of what it asks for.
class DamagedError : public Error {
  public:
    explicit DamagedError(const std::string& why) : Error("The workbook is damaged: " + why) {}
};

[[noreturn]] inline void damaged(const std::string& why) {
    throw DamagedError(why);
}

class Worksheet;

// One cell present in a worksheet. Handed to the visitor of Worksheet::forEachCell; the object and its
// text are valid until the visitor returns.
class Cell {
  public:
    virtual ~Cell() = default;
    virtual std::uint32_t row() const = 0;    // 1-based
    virtual std::uint32_t column() const = 0; // 1-based
    // The text Excel displays for the cell (empty for an empty cell).
    virtual std::string_view text() const = 0;
    virtual Worksheet& worksheet() const = 0;
};

// What the adds on one worksheet came to, counted in cells.
struct LinkCounts {
    std::size_t linked = 0;        // cells that carry a new hyperlink when the workbook is saved
    std::size_t unlinked = 0;      // cells whose hyperlink was refused or dropped
    std::size_t alreadyLinked = 0; // cells that kept the hyperlink they had
    std::string unlinkedReason;    // why cells were left without a link ("; " between reasons)
};

class Worksheet {
  public:
    virtual ~Worksheet() = default;
    virtual const std::string& name() const = 0;

    // Visits every cell present in the worksheet, row by row, left to right.
    virtual void forEachCell(const std::function<void(const Cell&)>& visit) = 0;

    // The same, but only the cells whose text passes mayMatter: a test of the text alone, which an engine
    // may run on helper threads ahead of the visit, so that the cells it passes over cost the caller
    // nothing. The caller's events still run now and then while cells are passed over. Once the worksheet
    // refuses every further hyperlink and has said so, an engine may count the cells that remain as
    // refused adds instead of visiting them: the visit is for adding hyperlinks.
    using TextTest = std::function<bool(std::string_view text)>;
    virtual void forEachCellWhere(const TextTest& mayMatter, const std::function<void(const Cell&)>& visit);

    // Puts a hyperlink to address on the cell, as Excel's Hyperlinks.Add(Anchor, Address) does, by the
    // rules of SheetLinks. The cell must be one handed out by this worksheet's forEachCell or
    // forEachCellWhere, and the call made while it is visited. Throws Error when Excel would refuse the link.
    virtual void addHyperlink(const Cell& cell, std::string_view address) = 0;

    virtual const LinkCounts& linkCounts() const = 0;
};

class Workbook {
  public:
    virtual ~Workbook() = default;

    // The worksheets (not chart, dialog or macro sheets) in workbook order.
    virtual std::size_t worksheetCount() const = 0;
    virtual Worksheet& worksheet(std::size_t index) = 0; // 0-based

    // What the engine left alone while opening (a sheet it could not read, ...), one note each.
    virtual std::vector<std::string> notes() const { return {}; }

    // Writes the workbook to a temporary file in the target's folder, then renames it over the target.
    // A slow disk may take seconds to confirm the file: the caller's events run meanwhile, as they do
    // during the engine's own work.
    void saveAs(const std::string& path) {
        PendingCommit commit = saveLater(path);
        const YieldScope yielding(yieldHook());
        commit.wait();
    }
    // The same, but returns once the temporary file is written: the flush and the rename run on a helper
    // (AtomicFile.h), so the caller can go on with the next workbook. The workbook may be closed before
    // the commit completes.
    [[nodiscard]] virtual PendingCommit saveLater(const std::string& path) = 0;

  protected:
    // The hook the workbook was opened with (it may be empty).
    virtual const std::function<void()>& yieldHook() const = 0;
};

} // namespace workbook
