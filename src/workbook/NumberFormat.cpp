/*
 * Turns a number-format code into sections of tokens (literal text, a value, the text itself) and
 * renders a number or a text with them; every value is printed in the General style, with no
 * digit, date or time patterns applied. The constructor splits the code at unquoted ';', tokenizes
 * each section and picks the text section; appendNumber and appendText choose a section and
 * appendSection writes it. NumberFormats keeps formats by id and, for each cell format in the
 * order it is added, a pointer to one of them or null.
 */
#include "workbook/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace workbook {
namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Both sides are folded to lower-case ASCII before comparing.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    return true;
}

// Length of a UTF-8 sequence starting with lead.
std::size_t sequenceLength(char lead) {
    const auto c = static_cast<unsigned char>(lead);
    return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

bool isPlaceholder(char c) {
    // strchr also finds the string's terminating NUL, hence the explicit '\0' test.
    return std::strchr("0#?123456789yYmMdDhHsSbBgG", c) != nullptr && c != '\0';
}

// Separators that belong to a digit or date pattern when they sit between two placeholders.
bool joinsPlaceholders(std::string_view literal) {
    return literal.size() == 1 && std::strchr("/:-., ", literal[0]) != nullptr;
}

// Splits a format code into its sections at ';' outside quotes, escapes and brackets.
std::vector<std::string_view> splitSections(std::string_view code) {
    std::vector<std::string_view> sections;
    std::size_t start = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const auto close = code.find('"', i + 1);
            i = close == std::string_view::npos ? code.size() : close;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            const auto close = code.find(']', i + 1);
            i = close == std::string_view::npos ? code.size() : close;
        } else if (c == ';') {
            sections.push_back(code.substr(start, i - start));
            start = i + 1;
        }
    }
    sections.push_back(code.substr(start));
    return sections;
}

} // namespace

NumberFormat::NumberFormat(std::string_view code) {
    for (std::string_view source : splitSections(code)) {
        Section section;
        auto literal = [&](std::string_view text) { section.push_back({Kind::Literal, std::string(text)}); };
        // Called for each placeholder: when the last token is a single joining separator that
        // itself follows a Value, the separator is dropped, so "hh:mm" ends as one Value;
        // otherwise a new Value opens only if the last token is not one already.
        auto value = [&] {
            // A run of placeholders, with separators inside it, shows one value.
            if (section.size() >= 2 && section.back().kind == Kind::Literal &&
                joinsPlaceholders(section.back().literal) &&
                section[section.size() - 2].kind == Kind::Value) {
                section.pop_back();
                return;
            }
            if (section.empty() || section.back().kind != Kind::Value)
                section.push_back({Kind::Value, {}});
        };
        for (std::size_t i = 0; i < source.size(); ++i) {
            const char c = source[i];
            const std::string_view rest = source.substr(i);
            // Quoted text becomes a literal without its quotes; an unclosed quote takes the rest
            // of the section.
            if (c == '"') {
                const auto close = source.find('"', i + 1);
                const auto end = close == std::string_view::npos ? source.size() : close;
                literal(source.substr(i + 1, end - i - 1));
                i = end;
            } else if (c == '\\' || c == '!') {
                // '\' or '!' makes the next UTF-8 character a literal; one at the very end of the
                // section adds nothing.
                if (i + 1 < source.size()) {
                    const std::size_t length = sequenceLength(source[i + 1]);
                    literal(source.substr(i + 1, length));
                    i += length;
                }
            } else if (c == '_') {
                literal(" "); // the width of the next character
                // The character after '_' is skipped, so only the space is written.
                i += i + 1 < source.size() ? sequenceLength(source[i + 1]) : 0;
            } else if (c == '*') {
                i += i + 1 < source.size() ? sequenceLength(source[i + 1]) : 0; // fill: no fixed text
            } else if (c == '[') {
                const auto close = source.find(']', i + 1);
                const auto end = close == std::string_view::npos ? source.size() : close;
                const std::string_view inside = source.substr(i + 1, end - i - 1);
                if (inside.starts_with('$'))
                    literal(inside.substr(1, inside.find('-') == std::string_view::npos
                                                 ? std::string_view::npos
                                                 : inside.find('-') - 1));
                else if (!inside.empty() && std::strchr("hHmMsS", inside[0]))
                    value(); // elapsed time
                i = end;
            } else if (c == '@') {
                section.push_back({Kind::Text, {}});
            } else if (startsWithIgnoringCase(rest, "General")) {
                // In the text section General, like @, stands for the text itself.
                if (m_sections.size() == 3)
                    section.push_back({Kind::Text, {}});
                else
                    value();
                // General has seven letters: six are skipped here and the loop's ++i skips the
                // last; AM/PM and A/P below work the same way.
                i += 6;
            } else if (startsWithIgnoringCase(rest, "AM/PM")) {
                value();
                i += 4;
            } else if (startsWithIgnoringCase(rest, "A/P")) {
                value();
                i += 2;
            } else if ((c == 'E' || c == 'e') && i + 1 < source.size() &&
                       (source[i + 1] == '+' || source[i + 1] == '-')) {
                // The sign after 'E' or 'e' is skipped with it, so "0E+00" stays one value instead
                // of getting a '+' literal.
                value();
                ++i;
            } else if (isPlaceholder(c) || c == 'e' || c == 'E') {
                value();
            } else if ((c == '.' || c == ',') && !section.empty() && section.back().kind == Kind::Value) {
                // A '.' or ',' right after a value joins it, so "0.00" is a single Value token.
                value();
            } else {
                // Any other character, a multi-byte UTF-8 one included, is kept whole as a
                // literal.
                const std::size_t length = sequenceLength(c);
                literal(source.substr(i, length));
                i += length - 1;
            }
        }
        m_sections.push_back(std::move(section));
    }
    // With four or more sections the fourth is the text section; otherwise it is the first section
    // that holds a Text token, and m_textSection stays negative when none does.
    if (m_sections.size() >= 4) {
        m_textSection = 3;
    } else {
        for (std::size_t s = 0; s < m_sections.size() && m_textSection < 0; ++s)
            for (const Token& token : m_sections[s])
                if (token.kind == Kind::Text)
                    m_textSection = static_cast<int>(s);
    }
}

// Literals are copied and Text inserts the text; only the first Value token prints the value, so a
// later one in the same section prints nothing.
void NumberFormat::appendSection(const Section& section, double value, std::string_view text,
                                 std::string& out) const {
    bool valueShown = false;
    for (const Token& token : section) {
        switch (token.kind) {
        case Kind::Literal:
            out += token.literal;
            break;
        case Kind::Text:
            out += text;
            break;
        case Kind::Value:
            if (!valueShown)
                appendGeneral(value, out);
            valueShown = true;
            break;
        }
    }
}

// A last section that is the text section is left out of the count, so "0;@" shows every number
// with section 0. Negative values use section 1 without their sign, zero uses section 2, and all
// else uses section 0, where a negative value keeps the minus that appendGeneral writes.
void NumberFormat::appendNumber(double value, std::string& out) const {
    // Sections apply to positive, negative and zero values; a negative section shows the magnitude.
    std::size_t count = m_sections.size();
    if (m_textSection >= 0 && static_cast<std::size_t>(m_textSection) == count - 1 && count > 1)
        --count;
    if (value < 0 && count >= 2)
        appendSection(m_sections[1], -value, {}, out);
    else if (value == 0 && count >= 3)
        appendSection(m_sections[2], value, {}, out);
    else
        appendSection(m_sections[0], value, {}, out);
}

// Without a text section the text is shown unchanged; the value passed on is 0, so a Value token
// in the text section prints "0".
void NumberFormat::appendText(std::string_view text, std::string& out) const {
    if (m_textSection < 0)
        out += text;
    else
        appendSection(m_sections[static_cast<std::size_t>(m_textSection)], 0, text, out);
}

// Zero, infinities and NaN print as "0". Magnitudes of at least 1e11 or below 1e-9 use scientific
// form with six significant digits, so 123456789012 gives "1.23457E+11"; other fractions use fixed
// form with up to eleven significant digits, trailing zeros removed.
void appendGeneral(double value, std::string& out) {
    if (value == 0 || !std::isfinite(value)) {
        out += '0';
        return;
    }
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Whole numbers, the most common, are their digits: what the fixed form below comes to without its zeros.
    if (magnitude < 1e11 && value == std::trunc(value)) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
        out.append(buffer, result.ptr);
        return;
    }
    if (magnitude >= 1e11 || magnitude < 1e-9) {
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 5);
        std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
        const auto e = text.find('e');
        std::string_view mantissa = text.substr(0, e);
        if (mantissa.find('.') != std::string_view::npos) {
            // Trailing zeros go first, then a bare '.', so "1.00000e+12" becomes "1E+12".
            while (mantissa.ends_with('0'))
                mantissa.remove_suffix(1);
            if (mantissa.ends_with('.'))
                mantissa.remove_suffix(1);
        }
        out += mantissa;
        out += 'E';
        out += text.substr(e + 1);
        return;
    }
    // For 0.5, floor(log10 0.5) is -1, so 11 decimals give "0.50000000000", which the trimming
    // below turns into "0.5"; a 3.14159265358979 gets 10 decimals, "3.1415926536".
    const int decimals = std::max(0, 10 - static_cast<int>(std::floor(std::log10(magnitude))));
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    if (text.find('.') != std::string_view::npos) {
        while (text.ends_with('0'))
            text.remove_suffix(1);
        if (text.ends_with('.'))
            text.remove_suffix(1);
    }
    out += text;
}

// Returns the text itself when showsTextAsItIs says the format leaves it unchanged; otherwise
// renders into buffer and returns a view of it, valid until buffer changes.
std::string_view shownText(const NumberFormat* format, std::string_view text, std::string& buffer) {
    if (showsTextAsItIs(format))
        return text;
    std::string shown;
    format->appendText(text, shown);
    buffer = std::move(shown);
    return buffer;
}

std::string_view shownNumber(const NumberFormat* format, double value, std::string& buffer) {
    // buffer is cleared first, and a null format renders as General.
    buffer.clear();
    if (format)
        format->appendNumber(value, buffer);
    else
        appendGeneral(value, buffer);
    return buffer;
}

namespace {
// Registered up front so that cells using the built-in text format find it; define can replace it.
constexpr std::uint32_t kTextFormat = 49; // built in: "@"
}

NumberFormats::NumberFormats() {
    m_byId.emplace(kTextFormat, NumberFormat("@"));
}

void NumberFormats::define(std::uint32_t id, std::string_view code) {
    m_byId.insert_or_assign(id, NumberFormat(code));
}

// An absent id, or one not yet defined, stores null, which shownNumber renders as General, so a
// format must be defined before the cell formats that use it are added; entries are indexed by
// their order of addition.
void NumberFormats::addCellFormat(std::optional<std::uint32_t> id) {
    const auto it = id ? m_byId.find(*id) : m_byId.end();
    m_ofCellFormat.push_back(it == m_byId.end() ? nullptr : &it->second);
}

} // namespace workbook
