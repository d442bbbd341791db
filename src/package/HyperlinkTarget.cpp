#include "package/HyperlinkTarget.h"

#include "workbook/AsciiText.h"

#include <array>

namespace package {

using workbook::hexValue;
namespace {

bool isHex(char c) {
    return hexValue(c) >= 0;
}

// Characters Excel percent-encodes in a Target, besides a '%' that starts no escape.
constexpr std::array<bool, 256> kExcelEncodes = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = true;
    table[0x7F] = true;
    for (unsigned char c : std::string_view(" \"<>[]^`{}"))
        table[c] = true;
    return table;
}();

void appendPercentEncoded(std::string& out, std::string_view text) {
    static const char* const hex = "0123456789abcdef";
    out.reserve(out.size() + text.size());
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A '%' stays as it is only when two hex digits follow it, so "%41" is kept, while "50%"
        // or "%zz" become "%25…".
        const bool strayPercent =
            c == '%' && !(i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]));
        if (!kExcelEncodes[c] && !strayPercent)
            continue;
        // copied marks where the unencoded run starts, so a space at i becomes "%20" after
        // text[copied, i) is appended.
        out.append(text.data() + copied, i - copied); // the plain run before it, in one piece
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 0xF];
        copied = i + 1;
    }
    out.append(text.data() + copied, text.size() - copied);
}

HyperlinkTargetResult refused(workbook::LinkAddressResult refusal) {
    return {std::nullopt, std::move(refusal.description), std::move(refusal.reason)};
}

} // namespace

HyperlinkTargetResult hyperlinkTarget(std::string_view text) {
    workbook::LinkAddressResult parsed = workbook::parseLinkAddress(text);
    if (!parsed.value)
        return refused(std::move(parsed));
    const workbook::LinkAddress& address = *parsed.value;

    HyperlinkTarget result;
    if (address.location)
        result.location = std::string(*address.location);
    if (address.kind != workbook::LinkAddress::Kind::Url)
        result.target = "file:///";
    appendPercentEncoded(result.target, address.base);

    // The check comes after encoding because encoding lengthens the text: each space grows from
    // one character to three.
    if (workbook::longerThanExcelAllows(result.target) ||
        (result.location && workbook::longerThanExcelAllows(*result.location)))
        return refused(workbook::refusedAsTooLong());
    return {std::move(result), {}, {}};
}

} // namespace package
