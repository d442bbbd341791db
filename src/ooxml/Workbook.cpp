#include "ooxml/Workbook.h"

#include "ooxml/FileFormat.h"
#include "ooxml/WorkbookImpl.h"

namespace ooxml {

std::unique_ptr<Workbook> Workbook::open(const std::string& path, std::function<void()> yield) {
    std::shared_ptr<const std::string> bytes = readWholeFile(path);
    refuseNonZipFile(*bytes);
    return std::unique_ptr<Workbook>(
        new Workbook(std::make_unique<WorkbookImpl>(std::move(bytes), std::move(yield))));
}

Workbook::Workbook(std::unique_ptr<WorkbookImpl> impl) : m_impl(std::move(impl)) {}

Workbook::~Workbook() = default;

std::size_t Workbook::worksheetCount() const {
    return m_impl->worksheetCount();
}

Worksheet& Workbook::worksheet(std::size_t index) {
    return m_impl->worksheet(index);
}

void Workbook::saveAs(const std::string& path) {
    m_impl->saveAs(path);
}

} // namespace ooxml
