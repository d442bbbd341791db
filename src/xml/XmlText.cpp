/*
 * Escapes text for XML attribute values and trims XML whitespace. appendXmlAttribute scans the
 * value once, copying runs of plain bytes whole and putting each byte that has an entry in a
 * 256-slot table as its entity. trimXmlWhitespace returns a narrower view of the text and copies
 * nothing.
 */
#include "xml/XmlText.h"

#include <array>

namespace xml {
namespace {

// The entity for each character an attribute value cannot hold as it is.
constexpr std::array<const char*, 256> kAttributeEntities = [] {
    // Slots left as nullptr mark bytes that pass through unchanged. Tab, newline and carriage
    // return are written as character references because an XML parser would otherwise turn them
    // into spaces in an attribute value.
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

bool isXmlWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

void appendXmlAttribute(std::string& out, std::string_view value) {
    std::size_t copied = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The cast to unsigned char keeps bytes above 127, such as UTF-8 lead bytes, inside the
        // table instead of giving a negative index.
        const char* entity = kAttributeEntities[static_cast<unsigned char>(value[i])];
        if (!entity)
            continue;
        // Runs without special characters go in one piece.
        out.append(value.data() + copied, i - copied);
        out += entity;
        copied = i + 1;
    }
    // The tail after the last escaped byte is copied here. With no escapes this is the whole
    // value; "a<b" gives "a", "&lt;", then "b".
    out.append(value.data() + copied, value.size() - copied);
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

} // namespace xml
