#pragma once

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

} // namespace workbook
