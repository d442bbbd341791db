/*
 * Gives the public workbook interface for OOXML packages and passes every call on to a
 * WorkbookImpl that it owns. Both open overloads end in the byte-based one, which checks the
 * format before it builds the implementation.
 */
#include "ooxml/Workbook.h"

#include "ooxml/WorkbookImpl.h"
#include "workbook/FileFormat.h"

namespace ooxml {

std::unique_ptr<Workbook> Workbook::open(const std::string& path, std::function<void()> yield) {
    return open(workbook::readWholeFile(path), std::move(yield));
}

std::unique_ptr<Workbook> Workbook::open(std::shared_ptr<const std::string> bytes,
                                         std::function<void()> yield) {
    // Any detected format other than a ZIP package gets this error, whatever that format is.
    if (workbook::detectFormat(*bytes) != workbook::Format::ZipPackage)
        throw Error("Unsupported workbook format: the file is an Excel 97-2003 workbook (.xls), not an OOXML "
                    "package");
    // The constructor is private, so std::make_unique cannot reach it and plain new is used
    // instead.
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

std::vector<std::string> Workbook::notes() const {
    return m_impl->notes();
}

workbook::PendingCommit Workbook::saveLater(const std::string& path) {
    return m_impl->saveLater(path);
}

const std::function<void()>& Workbook::yieldHook() const {
    return m_impl->yieldHook();
}

} // namespace ooxml
