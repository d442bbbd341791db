#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a number format shows around a value: its literal text (quoted strings, escaped and plain
// literal characters) and, for text cells, its text section. Digits are shown in General form;
// the exact rendering of dates and numeric patterns is out of scope.
namespace workbook {

class NumberFormat {
  public:
    explicit NumberFormat(std::string_view code);

    void appendNumber(double value, std::string& out) const;
    // True when a text cell shows something other than its own text.
    bool hasTextSection() const { return m_textSection >= 0; }
    void appendText(std::string_view text, std::string& out) const;

  private:
    enum class Kind { Literal, Value, Text };
    struct Token {
        Kind kind;
        std::string literal;
    };
    using Section = std::vector<Token>;
    void appendSection(const Section& section, double value, std::string_view text, std::string& out) const;

    std::vector<Section> m_sections;
    int m_textSection = -1;
};

// A number as Excel's General format shows it (up to 11 significant digits).
void appendGeneral(double value, std::string& out);

// Whether a text cell under the format (nullptr: General) shows its text as it is.
inline bool showsTextAsItIs(const NumberFormat* format) {
    return !format || !format->hasTextSection();
}
// What a cell shows for a text value under its format (nullptr: General): the text itself, or the
// format's text section around it, kept in buffer (text may lie in buffer too).
std::string_view shownText(const NumberFormat* format, std::string_view text, std::string& buffer);
// What a cell shows for a number under its format (nullptr: General), kept in buffer.
std::string_view shownNumber(const NumberFormat* format, double value, std::string& buffer);

// A workbook's number formats by id and the one each cell format uses. The built-in text format "@" is
// known without a definition; other built-in ones add nothing to what a cell shows.
class NumberFormats {
  public:
    NumberFormats();
    // Cell formats point into the table: a copy would point into the original.
    NumberFormats(const NumberFormats&) = delete;
    NumberFormats& operator=(const NumberFormats&) = delete;
    NumberFormats(NumberFormats&&) = default;
    NumberFormats& operator=(NumberFormats&&) = default;

    // A later definition of an id replaces the earlier one. All come before the first cell format.
    void define(std::uint32_t id, std::string_view code);
    // The next cell format, using the format with this id (nullopt when it names none).
    void addCellFormat(std::optional<std::uint32_t> id);

    const NumberFormat* ofCellFormat(std::uint32_t cellFormat) const {
        return cellFormat < m_ofCellFormat.size() ? m_ofCellFormat[cellFormat] : nullptr;
    }

  private:
    std::map<std::uint32_t, NumberFormat> m_byId;
    std::vector<const NumberFormat*> m_ofCellFormat;
};

} // namespace workbook
