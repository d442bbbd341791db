/*
 * Opens a BIFF8 workbook from its file bytes. The member initializers refuse anything but an Excel
 * 97 container, find the Workbook stream, view it in place or copy it, and read its global
 * records. The number formats are registered from those records afterwards. Initializers run in
 * member declaration order, which the header keeps so that each uses the one before.
 */
#include "biff/Book.h"

#include "biff/Records.h"
#include "workbook/FileFormat.h"
#include "workbook/LittleEndian.h"
#include "workbook/Workbook.h"

namespace biff {

using namespace workbook::le;
namespace {

std::uint32_t workbookStream(const workbook::CompoundFile& container) {
    workbook::refuseUnlessExcel97(container);
    const auto entry = container.rootChild("Workbook");
    // A container without a root Workbook entry is reported as damaged, which throws.
    if (!entry)
        damaged("the file has no Workbook stream");
    return *entry;
}

// The stream where it lies in the file when its sectors follow one another, else a copy kept in copy.
std::string_view inPlaceOrCopied(const workbook::CompoundFile& container, std::uint32_t entry,
                                 std::string& copy) {
    // The view points into the file bytes, which stay alive as long as the Book holds its
    // shared_ptr.
    if (const auto inPlace = container.streamInPlace(entry))
        return *inPlace;
    copy = container.readStream(entry);
    return copy;
}

} // namespace

Book::Book(std::shared_ptr<const std::string> fileBytes, std::function<void()> yieldHook)
    : file(std::move(fileBytes)), container(*file), streamEntry(workbookStream(container)),
      stream(inPlaceOrCopied(container, streamEntry, streamCopy)), globals(readGlobals(stream)),
      sharedStrings(globals.sharedStrings.empty() ? SharedStrings() : SharedStrings(globals.sharedStrings)),
      yield(std::move(yieldHook)) {
    // Format codes are defined by id before any cell format refers to them.
    for (const auto& [id, code] : globals.formats)
        m_numberFormats.define(id, code);
    for (const Record& xf : globals.xfs)
        m_numberFormats.addCellFormat(u16(xf.body, 2));
}

} // namespace biff
