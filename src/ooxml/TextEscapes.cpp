/*
 * Converts between the text a workbook stores and the text Excel shows, where Excel writes some
 * characters as _xHHHH_ escapes of UTF-16 code units. Decoding combines a high surrogate with a
 * following low surrogate and writes U+FFFD for any unpaired surrogate. Encoding turns control
 * characters into escapes and protects any literal escape, so that decoding the written value
 * gives back the original text.
 */
#include "ooxml/TextEscapes.h"

#include "workbook/AsciiText.h"
#include "workbook/Unicode.h"
#include "xml/XmlText.h"

#include <algorithm>
#include <array>

namespace ooxml {

using xml::appendXmlAttribute;

using workbook::hexValue;
using xml::appendXmlAttribute;

namespace {

// The code unit of an escape "_xHHHH_" at the start of text, or -1.
long escapeAt(std::string_view text) {
    // An escape is exactly seven bytes: an underscore, 'x', four hex digits and an underscore. For
    // example, "_x0041_" gives 0x41, and "_x00G1_" gives -1.
    if (text.size() < 7 || text[0] != '_' || text[1] != 'x' || text[6] != '_')
        return -1;
    long unit = 0;
    for (std::size_t i = 2; i < 6; ++i) {
        const int digit = hexValue(text[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

const char* const kHex = "0123456789ABCDEF";

} // namespace

// Runs from one underscore to the next and copies the text in between unchanged. An underscore
// that does not begin a valid escape is kept as a literal and the scan moves on one byte.
void appendDecodedXstring(std::string& out, std::string_view stored) {
    std::size_t i = 0;
    while (i < stored.size()) {
        const std::size_t underscore = stored.find('_', i);
        if (underscore == std::string_view::npos) {
            out.append(stored.substr(i));
            return;
        }
        out.append(stored.substr(i, underscore - i));
        i = underscore;
        const long unit = escapeAt(stored.substr(i));
        if (unit < 0) {
            out += '_';
            ++i;
            continue;
        }
        i += 7;
        // A high surrogate is combined only with a low surrogate that follows it at once. For
        // example, _xD83D__xDE00_ gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. When no low
        // surrogate follows, the next escape is not consumed here, so the next pass of the loop
        // reads it.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = escapeAt(stored.substr(i));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                workbook::appendCodePoint(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) +
                                                   (char32_t(low) - 0xDC00));
                i += 7;
                continue;
            }
            workbook::appendCodePoint(out, 0xFFFD);
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            workbook::appendCodePoint(out, 0xFFFD);
        } else {
            workbook::appendCodePoint(out, static_cast<char32_t>(unit));
        }
    }
}

// The quick path applies when no byte is a control character, DEL or an underscore. Bytes of 0x80
// and above are always copied as they are, so UTF-8 sequences pass through unchanged.
void appendXstringAttribute(std::string& out, std::string_view text) {
    const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F || u == '_';
    });
    if (plain) {
        appendXmlAttribute(out, text);
        return;
    }
    std::string encoded;
    encoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A control byte becomes _x00HH_ in upper-case hex. For example, a tab (0x09) becomes
        // "_x0009_".
        if (c < 0x20 || c == 0x7F) {
            encoded += "_x00";
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0xF];
            encoded += '_';
        } else if (c == '_' && escapeAt(text.substr(i)) >= 0) {
            encoded += "_x005F_";
        } else {
            encoded += static_cast<char>(c);
        }
    }
    appendXmlAttribute(out, encoded);
}

} // namespace ooxml
