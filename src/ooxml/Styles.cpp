/*
 * Parses a styles part once, in the constructor, with a SAX handler that sees only what the
 * AlternateContent tracker reports as content. The handler records byte spans for the root and the
 * six lists cell formats depend on, and the document-order rank and offset of each main top-level
 * element. It also keeps each cell format's attributes and children range, each font's children,
 * named styles and custom number formats. withListsCellFormatsNeed uses these recorded offsets to
 * splice Excel's default lists into a copy of the bytes, where a list is missing or empty.
 * defaultPart builds a whole minimal part from the same table.
 */
#include "ooxml/Styles.h"

#include "ooxml/AlternateContent.h"
#include "ooxml/Namespaces.h"
#include "ooxml/TextEscapes.h"
#include "xml/StartTag.h"
#include "xml/XmlReader.h"
#include "xml/XmlText.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace ooxml {

using xml::appendChildren;
using xml::appendXmlAttribute;
using xml::applySplices;
using xml::findTagAttribute;
using xml::parseXml;
using xml::Splice;
using xml::XmlAttributes;
using xml::XmlHandler;
using xml::XmlName;
using xml::XmlSpan;
namespace {

// Excel's minimal styles part, list by list in schema order (children without a prefix).
struct DefaultList {
    std::string_view local;
    std::uint32_t count;
    // The children are written without a prefix; prefixed adds one when the target part uses "x:".
    std::string_view children;
    // These attributes follow the count attribute as they are, so each one starts with a space.
    std::string_view moreAttributes;
};
// The first six entries must keep the order of the lists array in withListsCellFormatsNeed,
// because both are read by the same index.
constexpr std::array<DefaultList, 8> kDefaultLists = {{
    {"fonts", 1,
     "<font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/>"
     "<scheme val=\"minor\"/></font>",
     ""},
    {"fills", 2,
     "<fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>",
     ""},
    {"borders", 1, "<border><left/><right/><top/><bottom/><diagonal/></border>", ""},
    {"cellStyleXfs", 1, "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>", ""},
    {"cellXfs", 1, "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>", ""},
    {"cellStyles", 1, "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>", ""},
    {"dxfs", 0, "", ""},
    {"tableStyles", 0, "",
     " defaultTableStyle=\"TableStyleMedium9\" defaultPivotStyle=\"PivotStyleLight16\""},
}};
// The lists a cell format refers to, directly or through its style.
constexpr std::size_t kListsCellFormatsNeed = 6;

// Our own markup with every element name given the prefix ("x:" or empty).
std::string prefixed(std::string_view markup, std::string_view prefix) {
    // This adds the prefix after each '<', and after the '/' of a closing tag. For example,
    // "<font><sz/></font>" with "x:" gives "<x:font><x:sz/></x:font>". A self-closing "/>" is
    // untouched, because its '/' does not follow a '<'.
    std::string out;
    for (std::size_t i = 0; i < markup.size(); ++i) {
        out += markup[i];
        if (markup[i] != '<')
            continue;
        if (markup[i + 1] == '/')
            out += markup[++i];
        out += prefix;
    }
    return out;
}

// For example, fills with prefix "x:" gives "<x:fills count=\"2\">...</x:fills>", and dxfs with no
// prefix gives "<dxfs count=\"0\"/>".
std::string listMarkup(const DefaultList& list, std::string_view prefix) {
    std::string markup = "<" + std::string(prefix) + std::string(list.local) + " count=\"" +
                         std::to_string(list.count) + "\"" + std::string(list.moreAttributes);
    if (list.children.empty())
        return markup + "/>";
    return markup + ">" + prefixed(list.children, prefix) + "</" + std::string(prefix) +
           std::string(list.local) + ">";
}

} // namespace

// The whole text must be digits that fit 32 bits. "12" gives 12, while "", "12a", "-1" and
// "4294967296" each give nullopt.
std::optional<std::uint32_t> parseUnsigned(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The first attribute with that qualified name wins. A missing attribute returns an empty view,
// which parseUnsigned rejects.
std::string_view CellFormat::attribute(std::string_view name) const {
    for (const auto& [key, value] : attributes)
        if (key == name)
            return value;
    return {};
}

// The rank is the 1-based position in schema order, for example "fills" gives 3. An unknown name
// gives 0, so it never counts as following any list.
int Styles::rankOf(std::string_view local) {
    static constexpr std::array<std::string_view, 11> order = {
        "numFmts",    "fonts", "fills",       "borders", "cellStyleXfs", "cellXfs",
        "cellStyles", "dxfs",  "tableStyles", "colors",  "extLst"};
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == local)
            return static_cast<int>(i) + 1;
    return 0;
}

// The part has no prefix, because the main namespace is declared as the default on the root.
std::string Styles::defaultPart() {
    std::string part = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                       "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    for (const DefaultList& list : kDefaultLists)
        part += listMarkup(list, "");
    return part + "</styleSheet>";
}

// Each of the six lists is handled in one of three ways. A present, non-empty list is left alone.
// A present list with no counted children gets the default children and, if it has a count
// attribute, a new count value. A missing list is inserted before the first top-level element of
// higher rank. Returns nullopt when no splice is needed.
std::optional<std::string> Styles::withListsCellFormatsNeed() const {
    const std::array<const StyleList*, kListsCellFormatsNeed> lists = {
        &m_fonts, &m_fills, &m_borders, &m_cellStyleXfs, &m_cellXfs, &m_cellStyles};
    const std::string prefix = m_root.prefix();
    std::vector<Splice> splices;
    std::string atTheEnd; // lists that follow every child the part has, added in one piece
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const StyleList& list = *lists[i];
        const DefaultList& missing = kDefaultLists[i];
        // count counts only main-namespace children read as content, so a list holding only
        // foreign or block-hidden elements counts as empty.
        if (list.element.present && list.count > 0)
            continue;
        if (list.element.present) {
            splices.push_back(appendChildren(list.element, prefixed(missing.children, prefix)));
            const std::string_view tag =
                std::string_view(m_bytes).substr(list.element.startTag, list.element.startTagLength);
            // When the list has no count attribute, none is added.
            if (const auto count = findTagAttribute(tag, "count"))
                splices.push_back({list.element.startTag + count->valueOffset, count->valueLength,
                                   std::to_string(missing.count)});
            continue;
        }
        const int rank = rankOf(missing.local);
        // Say the part has only numFmts (rank 1) and cellXfs (rank 6), and fonts (rank 2) is
        // missing. The first higher rank is cellXfs, so the fonts list goes at cellXfs's recorded
        // offset.
        const auto next = std::find_if(m_topLevel.begin(), m_topLevel.end(),
                                       [&](const auto& child) { return child.first > rank; });
        if (next == m_topLevel.end())
            atTheEnd += listMarkup(missing, prefix);
        else
            splices.push_back({next->second, 0, listMarkup(missing, prefix)});
    }
    if (!atTheEnd.empty())
        splices.push_back(appendChildren(m_root, std::move(atTheEnd)));
    if (splices.empty())
        return std::nullopt;
    return applySplices(m_bytes, std::move(splices));
}

// The depth counts only elements that the blocks object reports as content. Block wrappers and
// skipped branches return early and do not count.
struct Styles::Builder : XmlHandler {
    explicit Builder(Styles& styles) : s(styles) {}

    void namespaceDeclaration(std::string_view prefix, std::string_view uri) override {
        blocks.declare(prefix, uri);
    }

    // Declarations below the element at depth, as attributes: copied markup carries them along.
    std::vector<std::pair<std::string, std::string>> declarationsBelow(int physicalDepth) const {
        std::vector<std::pair<std::string, std::string>> attributes;
        for (auto& [prefix, uri] : blocks.declarationsBelow(physicalDepth))
            attributes.emplace_back(prefix.empty() ? "xmlns" : "xmlns:" + prefix, std::move(uri));
        return attributes;
    }

    // blocks.start runs for every element, so its own depth and declarations stay right even when
    // the element is ignored here.
    void startElement(const XmlName& name, const XmlAttributes& attributes, XmlSpan tag) override {
        if (blocks.start(name, attributes, tag.offset) != AlternateContent::Role::Content)
            return;
        ++depth;
        const bool main = isMainNamespace(name.uri);
        if (depth == 1) {
            s.m_root.recordStart(tag.offset, tag.length, name.qualified());
            // m_styleSheet is true only when the root is the main-namespace styleSheet.
            s.m_styleSheet = main && name.local == "styleSheet";
        } else if (depth == 2) {
            // This is reset for each top-level element, so the children of an untracked element
            // never add to a list's count.
            list = nullptr;
            // The physical depth of the top-level element, block elements included, marks where
            // declarationsBelow starts.
            listDepth = blocks.depth();
            topLevel = main ? std::string(name.local) : std::string();
            if (main) {
                // Every main top-level element is recorded, known or not, at the offset that
                // blocks.outside gives for its tag. withListsCellFormatsNeed inserts missing lists
                // at these offsets.
                s.m_topLevel.emplace_back(rankOf(name.local), blocks.outside(tag.offset));
                if (name.local == "fonts")
                    list = &s.m_fonts;
                else if (name.local == "fills")
                    list = &s.m_fills;
                else if (name.local == "borders")
                    list = &s.m_borders;
                else if (name.local == "cellStyleXfs")
                    list = &s.m_cellStyleXfs;
                else if (name.local == "cellXfs")
                    list = &s.m_cellXfs;
                else if (name.local == "cellStyles")
                    list = &s.m_cellStyles;
            }
            if (list) {
                list->element.recordStart(tag.offset, tag.length, name.qualified());
                // m_wrapsList becomes true once any of the six lists sits inside a block.
                s.m_wrapsList = s.m_wrapsList || blocks.insideBlock();
            }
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
                // A numFmt that lacks an id, has an unparsable id, or lacks a code is skipped.
                if (id && code)
                    s.m_numberFormats.define(*id, code);
            } else if (topLevel == "fonts") {
                s.m_fontChildren.emplace_back();
                // These are the declarations between the fonts list and this font, kept as
                // attributes so that copied font markup still resolves its prefixes.
                fontDeclarations = declarationsBelow(listDepth);
                fontDepth = blocks.depth();
                fontOpen = true;
            } else if (topLevel == "cellStyleXfs") {
                // A missing or unparsable fontId counts as font 0.
                s.m_styleFormatFonts.push_back(number("fontId").value_or(0));
            } else if (topLevel == "cellXfs") {
                CellFormat format;
                // All attributes are copied with their qualified names, followed by the
                // declarations below the list, so the format can be written out away from its
                // ancestors.
                attributes.forEach([&](const XmlName& attribute, std::string_view value) {
                    format.attributes.emplace_back(attribute.qualified(), std::string(value));
                });
                for (auto& declaration : declarationsBelow(listDepth))
                    format.attributes.push_back(std::move(declaration));
                // The children range starts empty at the end of the start tag. The end tag widens
                // it.
                format.childrenBegin = format.childrenEnd = tag.offset + tag.length;
                s.m_cellFormats.push_back(std::move(format));
                cellFormatOpen = true;
            } else if (topLevel == "cellStyles" && name.local == "cellStyle") {
                const char* styleName = attributes.find({}, "name");
                // A missing name is stored as empty. xfId and builtinId stay nullopt when they are
                // absent or not numbers.
                s.m_namedStyles.push_back({styleName ? styleName : "", number("xfId"), number("builtinId"),
                                           blocks.outside(tag.offset)});
            }
        } else if (depth == 4 && fontOpen) {
            // The child's end stays 0 until its end tag is seen.
            s.m_fontChildren.back().push_back({std::string(name.local), tag.offset, 0});
            fontChildOpen = true;
            // A child inside a block of the font is copied without the block, so without its declarations.
            if (blocks.depth() != fontDepth + 1)
                for (auto& declaration : declarationsBelow(fontDepth))
                    if (std::none_of(fontDeclarations.begin(), fontDeclarations.end(),
                                     [&](const auto& d) { return d.first == declaration.first; }))
                        fontDeclarations.push_back(std::move(declaration));
        }
    }

    void endElement(const XmlName&, XmlSpan tag) override {
        if (blocks.end() != AlternateContent::Role::Content)
            return;
        if (depth == 1) {
            s.m_root.recordEnd(tag.offset, tag.length);
        } else if (depth == 2 && list) {
            list->element.recordEnd(tag.offset, tag.length);
            list = nullptr;
        } else if (depth == 3) {
            // When the end span is empty, childrenEnd stays at the start tag's end, so the
            // children range is empty.
            if (cellFormatOpen && tag.length > 0)
                s.m_cellFormats.back().childrenEnd = tag.offset;
            if (fontOpen) {
                std::string markup;
                // Each declaration becomes text such as ` xmlns:a="uri"`, with the uri escaped for
                // an attribute value. One string is pushed per font, so m_fontDeclarations lines
                // up with m_fontChildren.
                for (const auto& [attribute, uri] : fontDeclarations) {
                    markup += " " + attribute + "=\"";
                    appendXmlAttribute(markup, uri);
                    markup += '"';
                }
                s.m_fontDeclarations.push_back(std::move(markup));
            }
            cellFormatOpen = fontOpen = false;
        } else if (depth == 4 && fontChildOpen) {
            s.m_fontChildren.back().back().end = tag.offset + tag.length;
            fontChildOpen = false;
        }
        // The decrement comes last, so the checks above see the depth of the element that is
        // closing.
        --depth;
    }

    Styles& s;
    AlternateContent blocks;
    int depth = 0;     // counting only elements read as content
    int listDepth = 0; // depth of the top-level element, counting every element
    int fontDepth = 0;
    StyleList* list = nullptr;
    std::string topLevel;
    bool fontOpen = false;       // a font of the fonts list, whose children are recorded
    bool cellFormatOpen = false; // a cell format, whose children are kept as they are
    bool fontChildOpen = false;
    std::vector<std::pair<std::string, std::string>> fontDeclarations; // of the open font, as attributes
};

Styles::Styles(std::string bytes, std::string partName)
    : m_bytes(std::move(bytes)), m_partName(std::move(partName)) {
    Builder builder(*this);
    m_utf8 = parseXml(m_bytes, m_partName, builder).utf8;

    // This runs after the whole parse, so every custom numFmt is already defined. A missing or
    // invalid numFmtId is passed as nullopt.
    for (const CellFormat& format : m_cellFormats)
        m_numberFormats.addCellFormat(parseUnsigned(format.attribute("numFmtId")));
}

} // namespace ooxml
