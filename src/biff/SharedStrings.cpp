/*
 * Indexes the shared-string table in one pass and decodes a string only when it is asked for. The
 * constructor walks every string header through a ContinuedReader, stepping over characters,
 * rich-text runs and extended data, and packs each start as a fragment and offset into one 32-bit
 * value. text unpacks that value and returns the table's own bytes when the string is one-byte,
 * ASCII and wholly inside its record. Otherwise it decodes the string again through a reader into
 * the caller's buffer.
 */
#include "biff/SharedStrings.h"

#include "biff/Records.h"
#include "biff/UnicodeText.h"
#include "workbook/LittleEndian.h"
#include "workbook/Workbook.h"

#include <cstring>
#include <optional>

namespace biff {

using namespace workbook::le;
namespace {

// An offset is below 8,224, so 14 bits (up to 16,383) hold it, leaving the upper 18 bits of a
// start for the fragment number.
constexpr unsigned kOffsetBits = 14; // a record body holds at most 8,224 bytes
constexpr std::uint8_t kHighByte = 0x01, kExtended = 0x04, kRich = 0x08;

struct StringHeader {
    std::size_t count = 0;
    bool highByte = false;
    std::size_t runs = 0;
    std::size_t extendedBytes = 0;
};

StringHeader readHeader(ContinuedReader& reader) {
    StringHeader header;
    header.count = reader.u16();
    const std::uint8_t flags = reader.byte();
    header.highByte = flags & kHighByte;
    if (flags & kRich)
        header.runs = reader.u16();
    if (flags & kExtended)
        header.extendedBytes = reader.u32();
    return header;
}

bool isAscii(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) { // eight at a time
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080u)
            return false;
    }
    for (; i < text.size(); ++i)
        if (text[i] & 0x80)
            return false;
    return true;
}

// Most strings are 8-bit ASCII within one record, which is UTF-8 as it stands: no copy is needed.
std::optional<std::string_view> asciiInPlace(std::string_view record, std::size_t at) {
    // A header that does not fit in this record sends the string to the slower continued reader.
    if (at + 3 > record.size())
        return std::nullopt;
    const std::size_t count = u16(record, at);
    const std::uint8_t flags = u8(record, at + 2);
    if (flags & kHighByte)
        return std::nullopt;
    // The characters follow count and flags, then 2 bytes of run count when rich and 4 of extended
    // size when extended: e.g. at 8 with both flags they start at 8 + 3 + 2 + 4 = 17.
    const std::size_t characters = at + 3 + (flags & kRich ? 2 : 0) + (flags & kExtended ? 4 : 0);
    if (count == 0)
        return characters <= record.size() ? std::optional<std::string_view>(std::string_view())
                                           : std::nullopt;
    // Characters that start in the next record come behind a byte that gives their width there.
    if (characters + count > record.size())
        return std::nullopt;
    const std::string_view text = record.substr(characters, count);
    return isAscii(text) ? std::optional<std::string_view>(text) : std::nullopt;
}

} // namespace

SharedStrings::SharedStrings(std::vector<std::string_view> fragments) : m_fragments(std::move(fragments)) {
    if (m_fragments.empty() || m_fragments[0].size() < 8)
        damaged("the shared-string table is too short");
    // 2^18 or more fragments would not fit in the bits left above the offset.
    if (m_fragments.size() >= (std::size_t(1) << (32 - kOffsetBits)))
        damaged("the shared-string table has too many records");
    const std::uint32_t unique = u32(m_fragments[0], 4);
    // Every string takes at least three bytes, which bounds what an untrusted count may reserve.
    std::size_t bytes = 0;
    for (std::string_view fragment : m_fragments)
        bytes += fragment.size();
    // e.g. a claimed 1,000 strings in 2,000 bytes fails here, before anything is reserved for
    // them.
    if (std::uint64_t(unique) * 3 > bytes)
        damaged("the shared-string table holds fewer strings than it says");
    m_starts.reserve(unique);
    ContinuedReader reader(m_fragments, 0, 8);
    try {
        for (std::uint32_t i = 0; i < unique; ++i) {
            // A string begins in the record where its header is.
            if (reader.fragment() < m_fragments.size() &&
                reader.offset() >= m_fragments[reader.fragment()].size())
                reader = ContinuedReader(m_fragments, reader.fragment() + 1, 0);
            // The packed value fits in 32 bits because the fragment count was checked above.
            m_starts.push_back(
                static_cast<std::uint32_t>(reader.fragment() << kOffsetBits | reader.offset()));
            const StringHeader header = readHeader(reader);
            // With no buffer the characters are only stepped over, width bytes at record
            // boundaries included.
            reader.readChars(header.count, header.highByte, nullptr);
            reader.skip(header.runs * 4 + header.extendedBytes);
        }
    } catch (const workbook::Error&) {
        // Any read past the last fragment lands here, so every short table reports the same error.
        damaged("the shared-string table holds fewer strings than it says");
    }
}

std::string_view SharedStrings::text(std::size_t index, std::string& utf8) const {
    const std::uint32_t start = m_starts[index];
    // e.g. start 0x4010 unpacks to fragment 1, offset 16.
    const std::size_t fragment = start >> kOffsetBits, offset = start & ((1u << kOffsetBits) - 1);
    if (const auto ascii = asciiInPlace(m_fragments[fragment], offset))
        return *ascii;
    // Two-byte, non-ASCII or continued strings are decoded again; the runs and extended data after
    // the characters are not read.
    ContinuedReader reader(m_fragments, fragment, offset);
    const StringHeader header = readHeader(reader);
    utf8.clear();
    reader.readChars(header.count, header.highByte, &utf8);
    return utf8;
}

} // namespace biff
