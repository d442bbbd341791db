/*
 * Converts text between UTF-8 and UTF-16 (as code units or little-endian bytes), and from Latin-1
 * to UTF-8. Decoding into UTF-8 goes through appendCodePoint. Encoding into UTF-16LE copies runs
 * of ASCII directly and hands each run of non-ASCII bytes to forEachUtf16Unit. That function
 * decodes the run and puts U+FFFD for each malformed byte. utf16Length splits the text the same
 * way, so its count agrees with what writeUtf16 writes.
 */
#include "workbook/Unicode.h"

namespace workbook {

void appendCodePoint(std::string& out, char32_t code) {
    // The code point's range sets the byte count: one below 0x80, two below 0x800, three below
    // 0x10000, otherwise four. Example: U+00E9 gives 0xC3 0xA9.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void appendUtf8(std::u16string_view units, std::string& out) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        // A high surrogate followed by a low one makes one code point. Example: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            appendCodePoint(out,
                            0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else {
            // Any surrogate not taken as part of a pair, high or low, becomes U+FFFD.
            appendCodePoint(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
        }
    }
}

void appendUtf16Le(std::string_view bytes, std::string& out) {
    const std::size_t units = bytes.size() / 2;
    const auto unitAt = [&](std::size_t i) {
        // Low byte first: the bytes 0x41 0x00 give the unit 0x0041.
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    };
    // Most text is ASCII: it goes over a byte at a time until the first other unit.
    std::size_t i = 0;
    // One byte per unit, which is exact for the ASCII prefix.
    out.reserve(out.size() + units);
    for (; i < units && unitAt(i) < 0x80; ++i)
        out += static_cast<char>(unitAt(i));
    if (i == units)
        return;
    // The remaining units are gathered into one buffer, so appendUtf8 can join surrogate pairs
    // anywhere in it.
    std::u16string rest(units - i, u'\0');
    for (std::size_t k = i; k < units; ++k)
        rest[k - i] = unitAt(k);
    appendUtf8(rest, out);
}

void appendLatin1(std::string_view bytes, std::string& out) {
    std::size_t copied = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80)
            continue;
        // Each byte from 0x80 up becomes two bytes. Example: 0xA0 gives 0xC2 0xA0.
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
        // The lead byte's top bits give the length: 110xxxxx means two, 1110xxxx three, 11110xxx
        // four. A continuation byte or a byte from 0xF8 up gives 0, which fails.
        const std::size_t length = (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        char32_t c = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        // A sequence that runs past the end of the text is invalid.
        bool valid = length > 0 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = c << 6 | (next & 0x3F);
        }
        // Values above U+10FFFF and encoded surrogates are rejected too. Only one byte is skipped,
        // so the bytes after it are decoded anew.
        if (!valid || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            unit(0xFFFD);
            ++i;
            continue;
        }
        // Values above U+FFFF split into a surrogate pair. Example: U+1F600 minus 0x10000 is
        // 0xF600, which gives 0xD83D and 0xDE00.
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

char* writeUtf16(std::string_view utf8, char* to) {
    std::size_t i = 0;
    for (;;) {
        for (; i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80; ++i) { // the common case
            *to++ = utf8[i];
            *to++ = '\0';
        }
        if (i == utf8.size())
            return to;
        // The run ends at the next ASCII byte. A valid sequence is never cut, because its
        // continuation bytes are all 0x80 and up.
        std::size_t end = i + 1;
        while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) >= 0x80)
            ++end;
        forEachUtf16Unit(utf8.substr(i, end - i), [&](char16_t unit) {
            *to++ = static_cast<char>(unit & 0xFF);
            *to++ = static_cast<char>(unit >> 8);
        });
        i = end;
    }
}

std::size_t appendUtf16(std::string_view utf8, std::string& out) {
    // A UTF-8 byte never makes more than two bytes of UTF-16.
    const std::size_t start = out.size();
    out.resize(start + 2 * utf8.size());
    const std::size_t written =
        static_cast<std::size_t>(writeUtf16(utf8, out.data() + start) - (out.data() + start));
    // Shrinks the string to the bytes actually written, since multi-byte sequences take less than
    // the two bytes per input byte reserved.
    out.resize(start + written);
    // Two bytes per code unit.
    return written / 2;
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0, i = 0;
    for (;;) {
        while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80)
            ++i, ++units;
        if (i == utf8.size())
            return units;
        std::size_t end = i + 1;
        while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) >= 0x80)
            ++end;
        // Counts the run's units with the same decoding writeUtf16 uses, without writing anything.
        forEachUtf16Unit(utf8.substr(i, end - i), [&](char16_t) { ++units; });
        i = end;
    }
}

} // namespace workbook
