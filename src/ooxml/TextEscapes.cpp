#include "ooxml/TextEscapes.h"

#include "workbook/Unicode.h"

#include <algorithm>
#include <array>

namespace ooxml {
namespace {

// The code unit of an escape "_xHHHH_" at the start of text, or -1.
long escapeAt(std::string_view text) {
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

bool isXmlWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

const char* const kHex = "0123456789ABCDEF";

} // namespace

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

namespace {

// The entity for each character an attribute value cannot hold as it is.
constexpr std::array<const char*, 256> kAttributeEntities = [] {
    std::array<const char*, 256> table{};
    table['&'] = "&amp;";
    table['<'] = "&lt;";
    table['>'] = "&gt;";
    table['"'] = "&quot;";
    table['\t'] = "&#9;";
    table['\n'] = "&#10;";
    table['\r'] = "&#13;";
    return table;
}();

} // namespace

void appendXmlAttribute(std::string& out, std::string_view value) {
    std::size_t copied = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char* entity = kAttributeEntities[static_cast<unsigned char>(value[i])];
        if (!entity)
            continue;
        // Runs without special characters go in one piece.
        out.append(value.data() + copied, i - copied);
        out += entity;
        copied = i + 1;
    }
    out.append(value.data() + copied, value.size() - copied);
}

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

std::string_view trimXmlWhitespace(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isXmlWhitespace(text[begin]))
        ++begin;
    while (end > begin && isXmlWhitespace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace ooxml
