#pragma once

#include "workbook/Workbook.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The native engine for Excel binary workbooks (.xlsb: BIFF12 records in a zip package): reads the
// worksheets' cells, puts hyperlinks on cells as Excel writes them, and saves the package with every other
// part and record as it was.
namespace xlsb {

class Workbook final : public workbook::Workbook {
  public:
    // Reads the whole file; no handle on it is kept after it returns. yield (which may be empty) lets the
    // caller's events run during long work.
    static std::unique_ptr<Workbook> open(const std::string& path, std::function<void()> yield = {});
    static std::unique_ptr<Workbook> open(std::shared_ptr<const std::string> bytes,
                                          std::function<void()> yield = {});
    ~Workbook() override;

    std::size_t worksheetCount() const override;
    workbook::Worksheet& worksheet(std::size_t index) override;
    std::vector<std::string> notes() const override;
    workbook::PendingCommit saveLater(const std::string& path) override;

  private:
    struct Book;
    explicit Workbook(std::unique_ptr<Book> book);
    const std::function<void()>& yieldHook() const override;

    std::unique_ptr<Book> m_book;
};

} // namespace xlsb
