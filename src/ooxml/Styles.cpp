#include "ooxml/Styles.h"

#include "ooxml/Namespaces.h"
#include "ooxml/TextEscapes.h"
#include "ooxml/XmlReader.h"

#include <array>
#include <charconv>

namespace ooxml {
namespace {

constexpr std::uint32_t kTextFormat = 49; // built-in "@"

} // namespace

std::optional<std::uint32_t> parseUnsigned(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string_view CellFormat::attribute(std::string_view name) const {
    for (const auto& [key, value] : attributes)
        if (key == name)
            return value;
    return {};
}

int Styles::rankOf(std::string_view local) {
    static constexpr std::array<std::string_view, 11> order = {
        "numFmts",    "fonts", "fills",       "borders", "cellStyleXfs", "cellXfs",
        "cellStyles", "dxfs",  "tableStyles", "colors",  "extLst"};
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == local)
            return static_cast<int>(i) + 1;
    return 0;
}

std::string Styles::defaultPart() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
           "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<fonts count=\"1\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/>"
           "<family val=\"2\"/><scheme val=\"minor\"/></font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\"/></cellStyleXfs>"
           "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
           "xfId=\"0\"/></cellXfs>"
           "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
           "<dxfs count=\"0\"/><tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" "
           "defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>";
}

struct Styles::Builder : XmlHandler {
    explicit Builder(Styles& styles) : s(styles) {}

    void namespaceDeclaration(std::string_view prefix, std::string_view uri) override {
        declared.emplace_back(prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix), std::string(uri));
    }

    void startElement(const XmlName& name, const XmlAttributes& attributes, XmlSpan tag) override {
        ++depth;
        const bool main = isMainNamespace(name.uri);
        // Declarations on an element whose children are copied into a new one go with them.
        const std::vector<std::pair<std::string, std::string>> declarations = std::move(declared);
        declared.clear();
        if (depth == 1) {
            s.m_root.recordStart(tag.offset, tag.length, name.qualified());
        } else if (depth == 2) {
            list = nullptr;
            topLevel = main ? std::string(name.local) : std::string();
            if (main) {
                s.m_topLevel.emplace_back(rankOf(name.local), tag.offset);
                if (name.local == "fonts")
                    list = &s.m_fonts;
                else if (name.local == "cellStyleXfs")
                    list = &s.m_cellStyleXfs;
                else if (name.local == "cellXfs")
                    list = &s.m_cellXfs;
                else if (name.local == "cellStyles")
                    list = &s.m_cellStyles;
            }
            if (list)
                list->element.recordStart(tag.offset, tag.length, name.qualified());
        } else if (depth == 3 && main) {
            if (list)
                ++list->count;
            auto number = [&](const char* local) -> std::optional<std::uint32_t> {
                const char* value = attributes.find({}, local);
                return value ? parseUnsigned(value) : std::nullopt;
            };
            if (topLevel == "numFmts" && name.local == "numFmt") {
                const auto id = number("numFmtId");
                const char* code = attributes.find({}, "formatCode");
                if (id && code)
                    s.m_numberFormats[*id] = std::make_unique<workbook::NumberFormat>(code);
            } else if (topLevel == "fonts") {
                s.m_fontChildren.emplace_back();
                std::string markup;
                for (const auto& [attribute, uri] : declarations) {
                    markup += " " + attribute + "=\"";
                    appendXmlAttribute(markup, uri);
                    markup += '"';
                }
                s.m_fontDeclarations.push_back(std::move(markup));
                fontOpen = true;
            } else if (topLevel == "cellStyleXfs") {
                s.m_styleFormatFonts.push_back(number("fontId").value_or(0));
            } else if (topLevel == "cellXfs") {
                CellFormat format;
                attributes.forEach([&](const XmlName& attribute, std::string_view value) {
                    format.attributes.emplace_back(attribute.qualified(), std::string(value));
                });
                format.attributes.insert(format.attributes.end(), declarations.begin(), declarations.end());
                format.childrenBegin = format.childrenEnd = tag.offset + tag.length;
                s.m_cellFormats.push_back(std::move(format));
                cellFormatOpen = true;
            } else if (topLevel == "cellStyles" && name.local == "cellStyle") {
                const char* styleName = attributes.find({}, "name");
                s.m_namedStyles.push_back(
                    {styleName ? styleName : "", number("xfId"), number("builtinId"), tag.offset});
            }
        } else if (depth == 4 && fontOpen) {
            s.m_fontChildren.back().push_back({std::string(name.local), tag.offset, 0});
            fontChildOpen = true;
        }
    }

    void endElement(const XmlName&, XmlSpan tag) override {
        if (depth == 1) {
            s.m_root.recordEnd(tag.offset, tag.length);
        } else if (depth == 2 && list) {
            list->element.recordEnd(tag.offset, tag.length);
            list = nullptr;
        } else if (depth == 3) {
            if (cellFormatOpen && tag.length > 0)
                s.m_cellFormats.back().childrenEnd = tag.offset;
            cellFormatOpen = fontOpen = false;
        } else if (depth == 4 && fontChildOpen) {
            s.m_fontChildren.back().back().end = tag.offset + tag.length;
            fontChildOpen = false;
        }
        --depth;
    }

    Styles& s;
    int depth = 0;
    StyleList* list = nullptr;
    std::string topLevel;
    bool fontOpen = false;       // a font of the fonts list, whose children are recorded
    bool cellFormatOpen = false; // a cell format, whose children are kept as they are
    bool fontChildOpen = false;
    std::vector<std::pair<std::string, std::string>> declared; // for the next start tag
};

Styles::Styles(std::string bytes, std::string partName)
    : m_bytes(std::move(bytes)), m_partName(std::move(partName)) {
    Builder builder(*this);
    m_utf8 = parseXml(m_bytes, m_partName, builder).utf8;

    if (!m_numberFormats.contains(kTextFormat))
        m_numberFormats[kTextFormat] = std::make_unique<workbook::NumberFormat>("@");
    m_cellNumberFormats.reserve(m_cellFormats.size());
    for (const CellFormat& format : m_cellFormats) {
        const auto id = parseUnsigned(format.attribute("numFmtId"));
        const auto it = id ? m_numberFormats.find(*id) : m_numberFormats.end();
        m_cellNumberFormats.push_back(it == m_numberFormats.end() ? nullptr : it->second.get());
    }
}

} // namespace ooxml
