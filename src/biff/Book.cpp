#include "biff/Book.h"

#include "biff/Records.h"
#include "workbook/FileFormat.h"
#include "workbook/LittleEndian.h"
#include "workbook/Workbook.h"

namespace biff {

using namespace workbook::le;
namespace {

constexpr std::uint16_t kTextFormat = 49; // built in: "@"

std::uint32_t workbookStream(const workbook::CompoundFile& container) {
    workbook::refuseUnlessExcel97(container);
    const auto entry = container.rootChild("Workbook");
    if (!entry)
        damaged("the file has no Workbook stream");
    return *entry;
}

// The stream where it lies in the file when its sectors follow one another, else a copy kept in copy.
std::string_view inPlaceOrCopied(const workbook::CompoundFile& container, std::uint32_t entry,
                                 std::string& copy) {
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
    for (const auto& [id, code] : globals.formats)
        m_numberFormats.emplace(id, workbook::NumberFormat(code));
    m_numberFormats.try_emplace(kTextFormat, workbook::NumberFormat("@"));
    for (const Record& xf : globals.xfs) {
        const auto it = m_numberFormats.find(u16(xf.body, 2));
        m_formatOfXf.push_back(it == m_numberFormats.end() ? nullptr : &it->second);
    }
}

const workbook::NumberFormat* Book::numberFormatOf(std::uint16_t format) const {
    return format < m_formatOfXf.size() ? m_formatOfXf[format] : nullptr;
}

} // namespace biff
