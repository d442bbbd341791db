#include "biff/UnicodeText.h"

#include "biff/Bytes.h"
#include "biff/Records.h"

namespace biff {

void appendUtf8(std::u16string_view units, std::string& out) {
    auto put = [&](char32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            put(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            put(0xFFFD);
        } else {
            put(unit);
        }
    }
}

void appendLatin1(std::string_view bytes, std::string& out) {
    std::size_t copied = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80)
            continue;
        out.append(bytes.substr(copied, i - copied)); // the plain run before it, in one piece
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
        copied = i + 1;
    }
    out.append(bytes.substr(copied));
}

namespace {

// Calls unit for each UTF-16 code unit of the UTF-8 text; invalid bytes give U+FFFD.
template <typename Unit> void forEachUtf16Unit(std::string_view utf8, Unit unit) {
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            unit(lead);
            ++i;
            continue;
        }
        const std::size_t length = (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        char32_t c = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length > 0 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = c << 6 | (next & 0x3F);
        }
        if (!valid || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            unit(0xFFFD);
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            unit(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            unit(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            unit(static_cast<char16_t>(c));
        }
        i += length;
    }
}

} // namespace

std::size_t appendUtf16(std::string_view utf8, std::string& out) {
    // A UTF-8 byte never makes more than two bytes of UTF-16.
    const std::size_t start = out.size();
    out.resize(start + 2 * utf8.size());
    char* to = out.data() + start;
    std::size_t i = 0;
    for (;;) {
        for (; i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80; ++i) { // the common case
            *to++ = utf8[i];
            *to++ = '\0';
        }
        if (i == utf8.size())
            break;
        std::size_t end = i + 1;
        while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) >= 0x80)
            ++end;
        forEachUtf16Unit(utf8.substr(i, end - i), [&](char16_t unit) {
            *to++ = static_cast<char>(unit & 0xFF);
            *to++ = static_cast<char>(unit >> 8);
        });
        i = end;
    }
    const std::size_t written = static_cast<std::size_t>(to - (out.data() + start));
    out.resize(start + written);
    return written / 2;
}

ContinuedReader::ContinuedReader(std::span<const std::string_view> fragments, std::size_t fragment,
                                 std::size_t offset)
    : m_fragments(fragments), m_fragment(fragment), m_offset(offset) {}

void ContinuedReader::nextFragmentIfAtEnd() {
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
    return static_cast<std::uint16_t>(low | byte() << 8);
}

std::uint32_t ContinuedReader::u32() {
    const std::uint16_t low = u16();
    return low | std::uint32_t(u16()) << 16;
}

void ContinuedReader::skip(std::size_t count) {
    while (count > 0) {
        nextFragmentIfAtEnd();
        const std::size_t here = std::min(count, m_fragments[m_fragment].size() - m_offset);
        m_offset += here;
        count -= here;
    }
}

void ContinuedReader::readChars(std::size_t count, bool highByte, std::string* utf8) {
    thread_local std::u16string units; // two-byte runs, kept together so a pair split between them holds
    units.clear();
    while (count > 0) {
        if (m_fragment < m_fragments.size() && m_offset >= m_fragments[m_fragment].size()) {
            // Characters go on in the next record, behind a byte that tells their width there.
            ++m_fragment;
            m_offset = 0;
            highByte = (byte() & 0x01) != 0;
        }
        nextFragmentIfAtEnd();
        const std::string_view here = m_fragments[m_fragment];
        const std::size_t width = highByte ? 2 : 1;
        const std::size_t fit = std::min(count, (here.size() - m_offset) / width);
        if (fit == 0)
            damaged("a string splits a character between two records");
        if (utf8 && highByte) {
            for (std::size_t i = 0; i < fit; ++i)
                units += static_cast<char16_t>(biff::u16(here, m_offset + 2 * i));
        } else if (utf8) {
            appendUtf8(units, *utf8);
            units.clear();
            appendLatin1(here.substr(m_offset, fit), *utf8);
        }
        m_offset += fit * width;
        count -= fit;
    }
    if (utf8)
        appendUtf8(units, *utf8);
}

bool readUnicodeString(std::string_view body, std::size_t at, bool shortCount, std::string& utf8,
                       std::size_t* end) {
    const std::size_t header = shortCount ? 2 : 3;
    if (at + header > body.size())
        return false;
    const std::size_t count = shortCount ? u8(body, at) : u16(body, at);
    const std::uint8_t flags = u8(body, at + header - 1);
    const bool highByte = flags & 0x01;
    const std::size_t width = highByte ? 2 : 1;
    if (at + header + count * width > body.size())
        return false;
    std::u16string units;
    units.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        units += highByte ? static_cast<char16_t>(u16(body, at + header + 2 * i))
                          : static_cast<char16_t>(u8(body, at + header + i));
    utf8.clear();
    appendUtf8(units, utf8);
    if (end)
        *end = at + header + count * width;
    return true;
}

} // namespace biff
