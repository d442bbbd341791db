#pragma once

#include "workbook/Workbook.h"

#include <functional>
#include <memory>
#include <string>

// The native engine for OOXML workbooks: opens a spreadsheet package, tells the displayed text of its
// cells, puts hyperlinks on cells the way Excel does, and saves the package.
namespace ooxml {

using workbook::Cell;
using workbook::Error;
using workbook::Worksheet;

class WorkbookImpl;

class Workbook final : public workbook::Workbook {
  public:
    // Reads the whole package; no handle on the file is kept after it returns. During long work (reading,
    // visiting, saving) the engine calls yield now and then on the calling thread, so a window can let
    // its events run; it may be empty. Heavy parts of the work run on helper threads.
    static std::unique_ptr<Workbook> open(const std::string& path, std::function<void()> yield = {});
    // The same, on the file's bytes already read.
    static std::unique_ptr<Workbook> open(std::shared_ptr<const std::string> bytes,
                                          std::function<void()> yield = {});
    ~Workbook() override;

    std::size_t worksheetCount() const override;
    Worksheet& worksheet(std::size_t index) override;
    std::vector<std::string> notes() const override;
    workbook::PendingCommit saveLater(const std::string& path) override;

  private:
    explicit Workbook(std::unique_ptr<WorkbookImpl> impl);
    const std::function<void()>& yieldHook() const override;
    std::unique_ptr<WorkbookImpl> m_impl;
};

} // namespace ooxml
