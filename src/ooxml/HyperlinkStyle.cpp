/*
 * Edits a styles part so that cells can carry the built-in Hyperlink cell style. StylesEditor
 * first looks for a named style with builtinId 8 whose xfId indexes a known style format. If there
 * is none, it queues a new font based on the Normal style's font and a new cellStyleXfs entry that
 * uses that font. Each cellFormatFor call derives a copy of a cell's xf that points at the
 * hyperlink font and style. It reuses any existing or already-created xf with the same canonical
 * key. finish turns the queued markup into splices on the original bytes, and HyperlinkStyleEditor
 * checks the part first and remembers one answer per old format.
 */
#include "ooxml/HyperlinkStyle.h"

#include "ooxml/TextEscapes.h"
#include "ooxml/Workbook.h"
#include "xml/StartTag.h"
#include "xml/XmlText.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace ooxml {

using xml::appendChildren;
using xml::appendXmlAttribute;
using xml::applySplices;
using xml::ElementSpan;
using xml::findTagAttribute;
using xml::Splice;
namespace {

// Matched against each named style's builtinId to find an existing Hyperlink style to reuse; a
// newly added cellStyle element is written with the same value.
constexpr std::uint32_t kHyperlinkBuiltinId = 8;
// Identifies the Normal style, whose font is copied when a hyperlink font has to be created.
constexpr std::uint32_t kNormalBuiltinId = 0;

// Attribute order of <xf> as Excel writes it.
constexpr std::array<std::string_view, 13> kXfAttributeOrder = {
    "numFmtId",       "fontId",      "fillId",      "borderId",
    "xfId",           "quotePrefix", "pivotButton", "applyNumberFormat",
    "applyFont",      "applyFill",   "applyBorder", "applyAlignment",
    "applyProtection"};

// Child order of CT_Font.
int fontChildRank(std::string_view local) {
    // A name not in the list ranks 15, after every listed child. hyperlinkFont uses these ranks to
    // slip u and color in ahead of the first copied child that must follow them.
    static constexpr std::array<std::string_view, 15> order = {
        "b",         "i",  "strike", "condense", "extend", "outline", "shadow", "u",
        "vertAlign", "sz", "color",  "name",     "family", "charset", "scheme"};
    const auto it = std::find(order.begin(), order.end(), local);
    return it == order.end() ? static_cast<int>(order.size()) : static_cast<int>(it - order.begin());
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Sorting by name and then value makes formats with the same attributes in a different order give
// equal keys. The separator \x01 ends each pair and \x02 precedes the raw children, so {xfId=0,
// fontId=1} with children "<alignment/>" gives "fontId=1\x01xfId=0\x01\x02<alignment/>". Children
// are compared byte for byte.
std::string canonicalKey(const Attributes& attributes, std::string_view children) {
    Attributes sorted = attributes;
    std::sort(sorted.begin(), sorted.end());
    std::string key;
    for (const auto& [name, value] : sorted) {
        key += name;
        key += '=';
        key += value;
        key += '\x01';
    }
    key += '\x02';
    key += children;
    return key;
}

} // namespace

// Collects additions against one Styles; m_styles and m_bytes refer to it, so it must outlive the
// editor. Every splice offset refers to the original bytes, and all splices are applied together
// in finish.
class StylesEditor {
  public:
    // The root's prefix is reused on every element written, so the new markup lands in the part's
    // namespace. findOrAddStyle runs here so that m_font and m_styleXf are set before any cell
    // format is requested.
    explicit StylesEditor(const Styles& styles)
        : m_styles(styles), m_bytes(styles.bytes()), m_prefix(styles.root().prefix()) {
        findOrAddStyle();
    }

    std::uint32_t cellFormatFor(std::uint32_t old) { return newCellFormat(old); }

    // Lists are finished in the order fonts, style formats, cell formats, then cellStyles. A list
    // with nothing added yields no splice. Additions made after this call are never written,
    // because the splices are consumed here.
    std::string finish() {
        finishList(m_styles.fonts(), m_newFonts, m_fontCount);
        finishList(m_styles.cellStyleXfs(), m_newStyleXfs, m_styleXfCount);
        finishList(m_styles.cellXfs(), m_newCellXfs, m_cellXfCount);
        finishCellStyles();
        return applySplices(m_bytes, std::move(m_splices));
    }

  private:
    // The counts are taken before anything is added, so new indexes follow the existing ones: with
    // 3 fonts, the new font gets index 3 and m_fontCount becomes 4. An existing Hyperlink style is
    // reused only when its xfId is in range; nothing is then queued and m_addStyle stays false.
    void findOrAddStyle() {
        m_fontCount = m_styles.fonts().count;
        m_styleXfCount = m_styles.cellStyleXfs().count;
        m_cellXfCount = m_styles.cellXfs().count;
        for (const NamedCellStyle& style : m_styles.namedStyles()) {
            if (style.builtinId == kHyperlinkBuiltinId && style.xfId &&
                *style.xfId < m_styles.styleFormatFonts().size()) {
                m_styleXf = *style.xfId;
                m_font = m_styles.styleFormatFonts()[*style.xfId];
                return;
            }
        }
        // The new font comes first so that the new style xf can refer to its index. Setting
        // m_addStyle makes finishCellStyles add the matching cellStyle entry.
        m_font = m_fontCount++;
        m_newFonts += hyperlinkFont();
        m_styleXf = m_styleXfCount++;
        m_newStyleXfs +=
            "<" + m_prefix + "xf numFmtId=\"0\" fontId=\"" + std::to_string(m_font) +
            "\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"0\" applyFill=\"0\" applyBorder=\"0\" "
            "applyAlignment=\"0\" applyProtection=\"0\"><" +
            m_prefix + "alignment vertical=\"top\"/><" + m_prefix + "protection locked=\"0\"/></" + m_prefix +
            "xf>";
        m_addStyle = true;
    }

    // The Normal style's font, underlined, in theme colour 10 and without a font scheme.
    std::string hyperlinkFont() const {
        // Without a Normal style the default is style format 0. If that format's font is out of
        // range, font 0 is used; if the font's children are unknown too, a bare size-11 font is
        // built instead.
        std::uint32_t normalXf = 0;
        for (const NamedCellStyle& style : m_styles.namedStyles())
            if (style.builtinId == kNormalBuiltinId && style.xfId)
                normalXf = *style.xfId;
        const auto& styleFonts = m_styles.styleFormatFonts();
        const std::uint32_t normalFont = normalXf < styleFonts.size() ? styleFonts[normalXf] : 0;

        std::string children;
        bool underline = false;
        bool colour = false;
        // Before a copied child of a given rank, adds <u/> and then the theme colour if that child
        // must come after them. Copying b, sz and name gives b, u, sz, color, name: sz (9) passes
        // u (7) but not color (10), and name (11) passes color.
        auto addMissing = [&](int rank) {
            if (!underline && rank > fontChildRank("u")) {
                children += "<" + m_prefix + "u/>";
                underline = true;
            }
            if (!colour && rank > fontChildRank("color")) {
                children += "<" + m_prefix + "color theme=\"10\"/>";
                colour = true;
            }
        };
        std::string declarations; // prefixes that the copied children may use
        if (normalFont < m_styles.fontChildren().size()) {
            // The namespace declarations recorded for the Normal font go onto the new font
            // element, so the prefixes inside copied children still resolve.
            declarations = m_styles.fontDeclarations()[normalFont];
            for (const FontChild& child : m_styles.fontChildren()[normalFont]) {
                // Normal's own u and color are dropped so the added ones are the only ones.
                // Dropping scheme leaves the new font outside the theme's font scheme.
                if (child.local == "u" || child.local == "color" || child.local == "scheme")
                    continue;
                addMissing(fontChildRank(child.local));
                // Each kept child is copied verbatim from the part's bytes, attributes and
                // prefixes included.
                children.append(m_bytes.substr(child.begin, child.end - child.begin));
            }
        } else {
            children = "<" + m_prefix + "sz val=\"11\"/>";
        }
        // 1000 outranks every child, so u and color are appended at the end if no copied child
        // triggered them.
        addMissing(1000);
        return "<" + m_prefix + "font" + declarations + ">" + children + "</" + m_prefix + "font>";
    }

    // An old index outside the cell formats falls back to format 0. The set lambda overwrites an
    // attribute in place when it exists and appends it otherwise, so fontId keeps its position in
    // a copied format.
    std::uint32_t newCellFormat(std::uint32_t old) {
        const auto& formats = m_styles.cellFormats();
        const CellFormat& base = formats[old < formats.size() ? old : 0];
        Attributes attributes = base.attributes;
        const std::string_view children =
            m_bytes.substr(base.childrenBegin, base.childrenEnd - base.childrenBegin);
        // The style brings the font only; the cell keeps its own alignment and protection.
        std::erase_if(attributes, [](const auto& a) { return a.first == "applyFont"; });
        auto set = [&](std::string_view name, std::string value) {
            for (auto& attribute : attributes)
                if (attribute.first == name) {
                    attribute.second = std::move(value);
                    return;
                }
            attributes.emplace_back(std::string(name), std::move(value));
        };
        set("fontId", std::to_string(m_font));
        set("xfId", std::to_string(m_styleXf));
        set("applyAlignment", "1");
        set("applyProtection", "1");

        // The key is looked up among all existing cell formats and those created earlier. A match
        // returns that index, so cells whose derived formats are identical share one xf; otherwise
        // the next free index is assigned and the markup is queued.
        const std::string key = canonicalKey(attributes, children);
        indexExistingFormats();
        if (const auto it = m_formatByKey.find(key); it != m_formatByKey.end())
            return it->second;
        const std::uint32_t index = m_cellXfCount++;
        m_formatByKey.emplace(key, index);
        m_newCellXfs += xfMarkup(attributes, children);
        return index;
    }

    // Runs once, on the first lookup. emplace keeps the first index when two existing formats have
    // the same key, so the lowest such index is returned.
    void indexExistingFormats() {
        if (m_indexed)
            return;
        m_indexed = true;
        const auto& formats = m_styles.cellFormats();
        for (std::uint32_t i = 0; i < formats.size(); ++i) {
            const CellFormat& format = formats[i];
            m_formatByKey.emplace(
                canonicalKey(format.attributes,
                             m_bytes.substr(format.childrenBegin, format.childrenEnd - format.childrenBegin)),
                i);
        }
    }

    // Attributes listed in kXfAttributeOrder are written first, in that order; any others follow
    // in their stored order. Values are escaped by appendXmlAttribute. A format without children
    // is written self-closing.
    std::string xfMarkup(const Attributes& attributes, std::string_view children) const {
        std::string markup = "<" + m_prefix + "xf";
        auto write = [&](const std::pair<std::string, std::string>& attribute) {
            markup += ' ';
            markup += attribute.first;
            markup += "=\"";
            appendXmlAttribute(markup, attribute.second);
            markup += '"';
        };
        for (std::string_view name : kXfAttributeOrder)
            for (const auto& attribute : attributes)
                if (attribute.first == name)
                    write(attribute);
        for (const auto& attribute : attributes)
            if (std::find(kXfAttributeOrder.begin(), kXfAttributeOrder.end(), attribute.first) ==
                kXfAttributeOrder.end())
                write(attribute);
        if (children.empty())
            return markup + "/>";
        return markup + ">" + std::string(children) + "</" + m_prefix + "xf>";
    }

    // Appends new children to a list, updating its count.
    void finishList(const StyleList& list, const std::string& added, std::uint32_t count) {
        // count is the running total including the additions, so the list's count attribute
        // matches the new number of children.
        if (added.empty())
            return;
        m_splices.push_back(appendChildren(list.element, added));
        recount(list.element, count);
    }

    void finishCellStyles() {
        if (!m_addStyle)
            return;
        const std::string markup = "<" + m_prefix + "cellStyle name=\"Hyperlink\" xfId=\"" +
                                   std::to_string(m_styleXf) + "\" builtinId=\"8\"/>";
        const StyleList& list = m_styles.cellStyles();
        // Excel lists the styles by name.
        const auto& named = m_styles.namedStyles();
        // The new entry goes before the first named style whose name compares greater than
        // "Hyperlink" byte-wise. With styles "Good" and "Normal" it lands before "Normal". A
        // splice of length 0 inserts without removing, and with no greater name the entry is
        // appended.
        const auto after = std::find_if(named.begin(), named.end(),
                                        [](const NamedCellStyle& style) { return style.name > "Hyperlink"; });
        if (after == named.end())
            m_splices.push_back(appendChildren(list.element, markup));
        else
            m_splices.push_back({after->begin, 0, markup});
        // Exactly one cellStyle is added, so the count is the list's recorded count plus one.
        recount(list.element, list.count + 1);
    }

    // Only the value of the start tag's count attribute is replaced. A tag without a count
    // attribute is left as it is.
    void recount(const ElementSpan& element, std::uint32_t count) {
        const std::string_view tag =
            std::string_view(m_bytes).substr(element.startTag, element.startTagLength);
        if (const auto attribute = findTagAttribute(tag, "count"))
            m_splices.push_back(
                {element.startTag + attribute->valueOffset, attribute->valueLength, std::to_string(count)});
    }

    const Styles& m_styles;
    std::string_view m_bytes;
    std::string m_prefix;
    std::vector<Splice> m_splices;
    // Indexes of the hyperlink font and style format, whether reused or newly queued.
    std::uint32_t m_font = 0, m_styleXf = 0;
    // The next free index in each list; each starts at the list's count and advances as markup is
    // queued.
    std::uint32_t m_fontCount = 0, m_styleXfCount = 0, m_cellXfCount = 0;
    std::string m_newFonts, m_newStyleXfs, m_newCellXfs;
    bool m_addStyle = false;
    bool m_indexed = false;
    // Maps a canonical key to a cell format index, covering both existing formats and new ones.
    std::unordered_map<std::string, std::uint32_t> m_formatByKey;
};

// The checks run in order: UTF-8, a styles root, then no list wrapped in a compatibility block. A
// completed copy is owned by m_completed so that the references the editor keeps stay valid. The
// editor binds to whichever Styles is used.
HyperlinkStyleEditor::HyperlinkStyleEditor(const Styles& styles) {
    if (!styles.utf8())
        throw Error("The workbook's styles part '" + styles.partName() +
                    "' is not stored as UTF-8, so hyperlink styles cannot be added");
    if (!styles.isStyleSheet())
        workbook::damaged("its part '" + styles.partName() + "' is not a styles part");
    if (styles.wrapsList())
        throw Error("The workbook's styles part '" + styles.partName() +
                    "' holds a whole list of styles in a markup-compatibility block, so hyperlink styles "
                    "cannot be added");
    // The new cell formats refer to fonts, fills, borders and styles, so the part must have them.
    if (auto completed = styles.withListsCellFormatsNeed())
        m_completed = std::make_unique<Styles>(std::move(*completed), styles.partName());
    m_editor = std::make_unique<StylesEditor>(m_completed ? *m_completed : styles);
}

HyperlinkStyleEditor::~HyperlinkStyleEditor() = default;

std::uint32_t HyperlinkStyleEditor::formatFor(std::uint32_t oldFormat) {
    // A placeholder is inserted first and filled only for a new key. A repeated old format
    // therefore gets the stored index without the editor creating another xf.
    const auto [it, added] = m_given.try_emplace(oldFormat, 0);
    if (added)
        it->second = m_editor->cellFormatFor(oldFormat);
    return it->second;
}

std::string HyperlinkStyleEditor::finish() {
    return m_editor->finish();
}

// Duplicate entries in oldFormats collapse to one key in the result map, and all map to the same
// new index.
HyperlinkStyling applyHyperlinkStyle(const Styles& styles, const std::vector<std::uint32_t>& oldFormats) {
    HyperlinkStyleEditor editor(styles);
    HyperlinkStyling result;
    for (std::uint32_t old : oldFormats)
        result.cellFormatFor[old] = editor.formatFor(old);
    result.part = editor.finish();
    return result;
}

} // namespace ooxml
