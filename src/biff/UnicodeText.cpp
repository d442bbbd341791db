/*
 * Reads BIFF8 strings either across record fragments or within one body. ContinuedReader keeps a
 * fragment index and an offset, and its fixed-field reads step into the next fragment once the
 * current one is used up. readChars also takes the width byte that opens each new fragment, and it
 * gathers two-byte runs as UTF-16 before converting them. readUnicodeString reads a string wholly
 * inside one body and returns false instead of throwing when it does not fit.
 */
#include "biff/UnicodeText.h"

#include "biff/Records.h"
#include "workbook/LittleEndian.h"
#include "workbook/Unicode.h"

namespace biff {

using namespace workbook::le;

ContinuedReader::ContinuedReader(std::span<const std::string_view> fragments, std::size_t fragment,
                                 std::size_t offset)
    : m_fragments(fragments), m_fragment(fragment), m_offset(offset) {}

void ContinuedReader::nextFragmentIfAtEnd() {
    // Empty fragments are passed over as well; going past the last one throws.
    while (m_fragment < m_fragments.size() && m_offset >= m_fragments[m_fragment].size()) {
        ++m_fragment;
        m_offset = 0;
    }
    if (m_fragment >= m_fragments.size())
        damaged("a string runs past the end of its records");
}

std::uint8_t ContinuedReader::byte() {
    nextFragmentIfAtEnd();
    return biff::u8(m_fragments[m_fragment], m_offset++);
}

std::uint16_t ContinuedReader::u16() {
    const std::uint8_t low = byte();
    // The low byte is read in its own statement because the operands of | may be evaluated in
    // either order.
    return static_cast<std::uint16_t>(low | byte() << 8);
}

std::uint32_t ContinuedReader::u32() {
    const std::uint16_t low = u16();
    return low | std::uint32_t(u16()) << 16;
}

void ContinuedReader::skip(std::size_t count) {
    while (count > 0) {
        nextFragmentIfAtEnd();
        // Each step takes at most what is left of the current fragment, so one skip may cross
        // several records, with no width byte taken at a boundary.
        const std::size_t here = std::min(count, m_fragments[m_fragment].size() - m_offset);
        m_offset += here;
        count -= here;
    }
}

void ContinuedReader::readChars(std::size_t count, bool highByte, std::string* utf8) {
    // thread_local keeps the buffer's capacity between calls without sharing it between threads.
    thread_local std::u16string units; // two-byte runs, kept together so a pair split between them holds
    units.clear();
    while (count > 0) {
        // A width byte is taken only at a boundary met while characters remain, before
        // nextFragmentIfAtEnd, so it is never read as a character.
        if (m_fragment < m_fragments.size() && m_offset >= m_fragments[m_fragment].size()) {
            // Characters go on in the next record, behind a byte that tells their width there.
            ++m_fragment;
            m_offset = 0;
            highByte = (byte() & 0x01) != 0;
        }
        nextFragmentIfAtEnd();
        const std::string_view here = m_fragments[m_fragment];
        const std::size_t width = highByte ? 2 : 1;
        // e.g. 5 bytes left with two-byte characters fit 2; the one byte left gives fit 0 on the
        // next pass.
        const std::size_t fit = std::min(count, (here.size() - m_offset) / width);
        if (fit == 0)
            damaged("a string splits a character between two records");
        if (utf8 && highByte) {
            for (std::size_t i = 0; i < fit; ++i)
                units += static_cast<char16_t>(biff::u16(here, m_offset + 2 * i));
        } else if (utf8) {
            // Pending two-byte characters are written first so that the text keeps its order.
            workbook::appendUtf8(units, *utf8);
            units.clear();
            workbook::appendLatin1(here.substr(m_offset, fit), *utf8);
        }
        m_offset += fit * width;
        count -= fit;
    }
    if (utf8)
        workbook::appendUtf8(units, *utf8);
}

bool readUnicodeString(std::string_view body, std::size_t at, bool shortCount, std::string& utf8) {
    const std::size_t header = shortCount ? 2 : 3;
    if (at + header > body.size())
        return false;
    const std::size_t count = shortCount ? u8(body, at) : u16(body, at);
    const std::uint8_t flags = u8(body, at + header - 1);
    const bool highByte = flags & 0x01;
    const std::size_t width = highByte ? 2 : 1;
    // The whole string must fit before any character is read, so every read below stays inside the
    // body.
    if (at + header + count * width > body.size())
        return false;
    std::u16string units;
    units.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        units += highByte ? static_cast<char16_t>(u16(body, at + header + 2 * i))
                          : static_cast<char16_t>(u8(body, at + header + i));
    // The buffer is replaced, not appended to as readChars does.
    utf8.clear();
    workbook::appendUtf8(units, utf8);
    return true;
}

} // namespace biff
