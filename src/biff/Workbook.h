#pragma once

#include "workbook/Workbook.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The native engine for Excel 97-2003 workbooks (BIFF8 in a compound file): reads the worksheets'
// cells, puts hyperlinks on cells as Excel writes them, and saves the file with every other record and
// stream as it was.
namespace biff {

struct Book;
class WorksheetSubstream;

class Workbook final : public workbook::Workbook {
  public:
    // Reads the whole file; no handle on it is kept after it returns. yield (which may be empty) lets the
    // caller's events run during long work.
    static std::unique_ptr<Workbook> open(const std::string& path, std::function<void()> yield = {});
    static std::unique_ptr<Workbook> open(std::shared_ptr<const std::string> bytes,
                                          std::function<void()> yield = {});
    ~Workbook() override;

    std::size_t worksheetCount() const override { return m_worksheets.size(); }
    workbook::Worksheet& worksheet(std::size_t index) override;
    workbook::PendingCommit saveLater(const std::string& path) override;
    std::vector<std::string> notes() const override;

  private:
    explicit Workbook(std::unique_ptr<Book> book);
    const std::function<void()>& yieldHook() const override;

    std::unique_ptr<Book> m_book;
    std::vector<std::unique_ptr<WorksheetSubstream>> m_worksheets;
    std::vector<std::size_t> m_indexRecords; // the INDEX record of every sheet that has one
    std::string m_lookNote;
};

} // namespace biff
