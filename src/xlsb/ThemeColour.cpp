/*
 * Finds the hyperlink colour of a DrawingML theme by streaming its XML through a handler that
 * watches the hlink element. Inside it, an srgbClr val or a sysClr lastClr is taken as six hex
 * digits. The last colour read inside any hlink counts, and a missing or unreadable one gives
 * Rgb's default.
 */
#include "xlsb/ThemeColour.h"

#include "workbook/AsciiText.h"
#include "xml/XmlReader.h"

namespace xlsb {
namespace {

constexpr std::string_view kDrawingMl = "http://schemas.openxmlformats.org/drawingml/2006/main";

// "RRGGBB" as a colour, when it is one.
std::optional<Rgb> parseRgb(const char* text) {
    // A missing attribute arrives as null and becomes empty, failing the length check.
    const std::string_view hex(text ? text : "");
    if (hex.size() != 6)
        return std::nullopt;
    std::uint8_t channels[3];
    for (int i = 0; i < 3; ++i) {
        const int high = workbook::hexValue(hex[2 * i]), low = workbook::hexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // Two hex digits per channel, high first: "FF" gives 15 * 16 + 15 = 255.
        channels[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return Rgb{channels[0], channels[1], channels[2]};
}

class HyperlinkColourReader : public xml::XmlHandler {
  public:
    void startElement(const xml::XmlName& name, const xml::XmlAttributes& attributes, xml::XmlSpan) override {
        // Elements outside the DrawingML namespace are ignored, an hlink of another namespace
        // included.
        if (name.uri != kDrawingMl)
            return;
        if (name.local == "hlink")
            m_inHyperlink = true;
        else if (m_inHyperlink && name.local == "srgbClr")
            m_colour = parseRgb(attributes.find({}, "val"));
        else if (m_inHyperlink && name.local == "sysClr")
            m_colour = parseRgb(attributes.find({}, "lastClr"));
    }
    void endElement(const xml::XmlName& name, xml::XmlSpan) override {
        if (name.uri == kDrawingMl && name.local == "hlink")
            m_inHyperlink = false;
    }
    Rgb colour() const { return m_colour.value_or(Rgb{}); }

  private:
    bool m_inHyperlink = false;
    std::optional<Rgb> m_colour;
};

} // namespace

Rgb themeHyperlinkColour(std::string_view themePart, const std::string& partName) {
    HyperlinkColourReader reader;
    xml::parseXml(themePart, partName, reader);
    return reader.colour();
}

} // namespace xlsb
