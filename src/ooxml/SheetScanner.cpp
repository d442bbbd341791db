/*
 * Scans one worksheet part in a single streaming pass for two things. For each cell it records the
 * position, format index, where the s attribute sits and the displayed value. For the sheet it
 * records the facts needed to add links: where a new hyperlinks element must go, the span and
 * ranges of an existing one, the root prefix and namespace scope, and whether protection forbids
 * links. WorksheetHandler follows readXml's callbacks by depth: 1 is the root, 2 its children, 3
 * rows, hyperlinks or mc:Choice, 4 cells, 5 cell children. Value texts go into records.texts and
 * cells refer to them by offset and length. Shared-string indexes are checked later by
 * checkSharedStrings once the table size is known.
 */
#include "ooxml/SheetScanner.h"

#include "ooxml/Namespaces.h"
#include "ooxml/SharedStrings.h"
#include "ooxml/StringItemText.h"
#include "ooxml/Styles.h"
#include "ooxml/TextEscapes.h"
#include "ooxml/Workbook.h"
#include "package/ZipPackage.h"
#include "xml/StartTag.h"
#include "xml/XmlReader.h"
#include "xml/XmlText.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ooxml {

using package::ZipPackage;
using xml::findTagAttribute;
using xml::readXml;
using xml::startTagNameEnd;
using xml::trimXmlWhitespace;
using xml::XmlAttributes;
using xml::XmlDocumentFacts;
using xml::XmlHandler;
using xml::XmlName;
using xml::XmlSpan;
namespace {

// The rank worksheetChildRank gives "hyperlinks" (its position 18 plus 1).
constexpr int kHyperlinksRank = 19;

// Position of each child of <worksheet> in the schema's sequence.
int worksheetChildRank(std::string_view local) {
    static constexpr std::array<std::string_view, 39> order = {"sheetPr",
                                                               "dimension",
                                                               "sheetViews",
                                                               "sheetFormatPr",
                                                               "cols",
                                                               "sheetData",
                                                               "sheetCalcPr",
                                                               "sheetProtection",
                                                               "protectedRanges",
                                                               "scenarios",
                                                               "autoFilter",
                                                               "sortState",
                                                               "dataConsolidate",
                                                               "customSheetViews",
                                                               "mergeCells",
                                                               "phoneticPr",
                                                               "conditionalFormatting",
                                                               "dataValidations",
                                                               "hyperlinks",
                                                               "printOptions",
                                                               "pageMargins",
                                                               "pageSetup",
                                                               "headerFooter",
                                                               "rowBreaks",
                                                               "colBreaks",
                                                               "customProperties",
                                                               "cellWatches",
                                                               "ignoredErrors",
                                                               "smartTags",
                                                               "drawing",
                                                               "legacyDrawing",
                                                               "legacyDrawingHF",
                                                               "drawingHF",
                                                               "picture",
                                                               "oleObjects",
                                                               "controls",
                                                               "webPublishItems",
                                                               "tableParts",
                                                               "extLst"};
    const auto it = std::find(order.begin(), order.end(), local);
    // Ranks count from 1, and an unknown name ranks 0 so that it never decides where new
    // hyperlinks go.
    return it == order.end() ? 0 : static_cast<int>(it - order.begin()) + 1;
}

// The cell types that decide how a value is shown; any other t is shown as a number.
enum class ValueType : std::uint8_t { Number, Shared, InlineString, FormulaString, Boolean, Literal };

// A cell without t is a number; e and d values are kept as written.
ValueType valueTypeOf(const char* t) {
    if (!t)
        return ValueType::Number;
    const std::string_view type(t);
    if (type == "s")
        return ValueType::Shared;
    if (type == "str")
        return ValueType::FormulaString;
    if (type == "inlineStr")
        return ValueType::InlineString;
    if (type == "b")
        return ValueType::Boolean;
    if (type == "e" || type == "d")
        return ValueType::Literal;
    return ValueType::Number;
}

// isTrue and isFalse are both false for a missing or other value, so an absent attribute is
// neither.
bool isTrue(const char* value) {
    return value && (std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0);
}
bool isFalse(const char* value) {
    return value && (std::strcmp(value, "0") == 0 || std::strcmp(value, "false") == 0);
}

class WorksheetHandler : public XmlHandler {
  public:
    WorksheetHandler(const std::string& partName, const std::string& sheetName, CellRecords& records,
                     SheetFacts& facts)
        : m_partName(partName), m_sheetName(sheetName), m_records(records), m_facts(facts) {}

    // A declaration belongs to the element about to start, which will sit at m_depth + 1.
    // endElement pops it when that element closes.
    void namespaceDeclaration(std::string_view prefix, std::string_view uri) override {
        m_scope.push_back({m_depth + 1, std::string(prefix), std::string(uri)});
    }

    void startElement(const XmlName& name, const XmlAttributes& attributes, XmlSpan tag) override {
        ++m_depth;
        // Inside a cell, every element goes to cellChildStart whatever its depth.
        if (m_inCell) {
            cellChildStart(name, attributes);
            return;
        }
        switch (m_depth) {
        case 1:
            if (name.local != "worksheet" || !isMainNamespace(name.uri))
                workbook::damaged("its part '" + m_partName + "' is not a worksheet");
            // Stored with its colon, or empty, so new elements can be written as prefix plus local
            // name.
            m_facts.rootPrefix = name.prefix.empty() ? std::string() : std::string(name.prefix) + ":";
            m_facts.rootScope = scope();
            break;
        case 2:
            topLevelStart(name, attributes, tag);
            break;
        case 3:
            if (m_inSheetData && name.local == "row")
                rowStart(attributes);
            else if (m_inHyperlinks && name.local == "hyperlink")
                hyperlinkStart(attributes);
            else if (m_alternateOffset && name.local == "Choice" && name.uri == ns::markupCompatibility &&
                     !m_choiceSeen)
                m_inFirstChoice = m_choiceSeen = true;
            break;
        case 4:
            if (m_inSheetData && name.local == "c" && isMainNamespace(name.uri))
                cellStart(attributes, tag);
            else if (m_inFirstChoice && m_alternateOffset) {
                // The first element in that Choice ranks the whole block, and placement uses the
                // AlternateContent's own offset. Resetting stops later children from ranking it
                // again.
                placeBefore(worksheetChildRank(name.local), *m_alternateOffset);
                m_alternateOffset.reset();
            }
            break;
        default:
            break;
        }
    }

    void endElement(const XmlName& name, XmlSpan tag) override {
        if (m_inCell) {
            if (m_depth == 4)
                cellEnd();
            else
                cellChildEnd(name);
        } else if (m_depth == 1) {
            // If no top-level child ranked after hyperlinks, new hyperlinks go just before the
            // root's end tag.
            if (!m_placed)
                m_facts.newHyperlinksOffset = tag.offset;
        } else if (m_depth == 2) {
            if (m_inHyperlinks)
                m_facts.hyperlinks.recordEnd(tag.offset, tag.length);
            m_inSheetData = m_inHyperlinks = false;
            m_alternateOffset.reset();
        } else if (m_depth == 3) {
            m_inFirstChoice = false;
        }
        // Drops the declarations of the element now closing.
        while (!m_scope.empty() && m_scope.back().depth == m_depth)
            m_scope.pop_back();
        --m_depth;
    }

    void characters(std::string_view text) override {
        if (!m_inCell)
            return;
        if (m_inValue)
            m_value.append(text);
        else if (m_inInline)
            m_inlineText.characters(text);
    }

    void finish() {
        // False when any cell appears out of row-then-column order.
        m_records.inCellOrder = std::is_sorted(m_records.cells.begin(), m_records.cells.end(), cellOrder);
    }

  private:
    struct Declaration {
        int depth;
        std::string prefix;
        std::string uri;
    };

    NamespaceScope scope() const {
        NamespaceScope result;
        for (const Declaration& declaration : m_scope)
            result.emplace_back(declaration.prefix, declaration.uri);
        return result;
    }

    // The first top-level element ranked after hyperlinks fixes the spot. With sheetData (6) and
    // then pageMargins (21), the new element goes at pageMargins' start tag. An existing
    // hyperlinks element (19) does not count.
    void placeBefore(int rank, std::uint64_t offset) {
        if (!m_placed && rank > kHyperlinksRank) {
            m_facts.newHyperlinksOffset = offset;
            m_placed = true;
        }
    }

    void topLevelStart(const XmlName& name, const XmlAttributes& attributes, XmlSpan tag) {
        if (name.uri == ns::markupCompatibility && name.local == "AlternateContent") {
            // Ranked by the element inside its first mc:Choice.
            m_alternateOffset = tag.offset;
            m_choiceSeen = false;
            return;
        }
        // Elements outside the main namespace neither rank nor open a section.
        if (!isMainNamespace(name.uri))
            return;
        placeBefore(worksheetChildRank(name.local), tag.offset);
        if (name.local == "sheetData") {
            m_inSheetData = true;
        } else if (name.local == "hyperlinks") {
            m_inHyperlinks = true;
            m_facts.hyperlinks.recordStart(tag.offset, tag.length, name.qualified());
            m_facts.hyperlinksScope = scope();
        } else if (name.local == "sheetProtection") {
            // insertHyperlinks defaults to locked while the sheet is protected.
            m_facts.refusesHyperlinks =
                isTrue(attributes.find({}, "sheet")) && !isFalse(attributes.find({}, "insertHyperlinks"));
        }
    }

    void hyperlinkStart(const XmlAttributes& attributes) {
        const char* ref = attributes.find({}, "ref");
        const auto range = ref ? parseCellRange(ref) : std::nullopt;
        // A hyperlink with a missing or unparseable ref is skipped.
        if (!range)
            return;
        m_facts.existingHyperlinks.push_back(*range);
    }

    void rowStart(const XmlAttributes& attributes) {
        const char* r = attributes.find({}, "r");
        const auto number = r ? parseUnsigned(r) : std::nullopt;
        // A row without a usable r is numbered one after the previous row, so the first such row
        // is 1. Out-of-range numbers are treated as damage.
        m_row = number ? *number : m_row + 1;
        if (m_row < 1 || m_row > kMaxRow)
            damaged("a row number is out of range");
        m_column = 0;
    }

    void cellStart(const XmlAttributes& attributes, XmlSpan tag) {
        CellRecord& cell = m_cell;
        cell = CellRecord{};
        // One pass over the attributes: r, s and t are the only ones a cell's text depends on.
        const char* r = nullptr;
        const char* s = nullptr;
        const char* t = nullptr;
        // raw() is a null-terminated list of name and value pairs. Only one-character names are
        // looked at, so longer names such as "ph" are skipped.
        for (const char* const* a = attributes.raw(); *a; a += 2) {
            if (a[0][0] == '\0' || a[0][1] != '\0')
                continue;
            switch (a[0][0]) {
            case 'r':
                r = a[1];
                break;
            case 's':
                s = a[1];
                break;
            case 't':
                t = a[1];
                break;
            default:
                break;
            }
        }
        // An explicit reference sets both the row and the column and resets the column counter, so
        // following cells without r continue from it.
        if (r) {
            const auto position = parseCellReference(r);
            if (!position)
                damaged("a cell has the invalid reference '" + std::string(r) + "'");
            cell.row = position->row;
            m_column = position->column;
        } else {
            // Without r the cell takes the current row (at least 1) and the column after the
            // previous cell: after C5 comes D5.
            cell.row = std::max<std::uint32_t>(m_row, 1);
            ++m_column;
            if (m_column > kMaxColumn)
                damaged("a row holds more columns than a worksheet has");
        }
        cell.column = static_cast<std::uint16_t>(m_column);
        // An s that does not parse gives format 0.
        cell.format = s ? parseUnsigned(s).value_or(0) : 0;
        // Where a link's cell format will go, found now: the part is not kept after the scan.
        const std::string_view markup(tag.text, tag.length);
        // Offsets are relative to the whole part. An existing s value is recorded as a span to
        // overwrite. Otherwise an insertion point is recorded: after r's value, or after the tag
        // name. For <c r="A1" t="s"> that is just after r="A1".
        if (const auto found = s ? findTagAttribute(markup, "s") : std::nullopt) {
            cell.formatOffset = static_cast<std::uint32_t>(tag.offset + found->valueOffset);
            cell.formatRemoved = static_cast<std::uint32_t>(found->valueLength);
        } else {
            // Excel writes r, s, t: a new s goes after r.
            const auto after = r ? findTagAttribute(markup, "r") : std::nullopt;
            cell.formatOffset =
                static_cast<std::uint32_t>(tag.offset + (after ? after->end : startTagNameEnd(markup)));
            cell.formatAttributeMissing = true;
        }
        m_type = valueTypeOf(t);
        m_hasFormula = false;
        m_value.clear();
        // Any inline text for this cell will start at the current end of the text store.
        m_inlineStart = m_records.texts.size();
        m_inCell = true;
    }

    void cellChildStart(const XmlName& name, const XmlAttributes& attributes) {
        if (m_inInline) {
            m_inlineText.startElement(name, attributes);
            return;
        }
        // Only direct children in the main namespace matter: v, f and is.
        if (m_depth != 5 || !isMainNamespace(name.uri))
            return;
        if (name.local == "v") {
            m_inValue = true;
            const char* space = attributes.find(xml::kXmlNamespace, "space");
            // xml:space="preserve" keeps a formula string's value untrimmed.
            m_preserveValue = space && std::strcmp(space, "preserve") == 0;
        } else if (name.local == "f") {
            m_hasFormula = true;
        } else if (name.local == "is") {
            m_inInline = true;
            m_hasInline = true;
            m_inlineText.begin(m_records.texts);
        }
    }

    void cellChildEnd(const XmlName& name) {
        // Closing a depth-5 child ends either the v or the is section.
        if (m_depth == 5) {
            m_inValue = false;
            m_inInline = false;
        } else if (m_inInline) {
            m_inlineText.endElement(name);
        }
    }

    // The value is an offset into records.texts plus a length. Formula strings are decoded with
    // appendDecodedXstring; other values are copied as written.
    void storeText(CellRecord& cell, CellKind kind, std::string_view text, bool decode) {
        cell.kind = kind;
        cell.value = static_cast<std::uint32_t>(m_records.texts.size());
        if (decode)
            appendDecodedXstring(m_records.texts, text);
        else
            m_records.texts.append(text);
        cell.valueLength = static_cast<std::uint32_t>(m_records.texts.size() - cell.value);
    }

    void cellEnd() {
        CellRecord& cell = m_cell;
        const std::string_view value = trimXmlWhitespace(m_value);
        if (m_type == ValueType::Shared) {
            const auto index = parseUnsigned(value);
            // A non-numeric index is damage, while an empty one leaves the cell with no value.
            // Index 41 raises sharedStringsNeeded to at least 42.
            if (!index && !value.empty())
                damaged("cell " + cellReference(cell.row, cell.column) +
                        " holds an invalid shared-string index");
            if (index) {
                m_records.sharedStringsNeeded =
                    std::max<std::uint64_t>(m_records.sharedStringsNeeded, *index + 1ull);
                cell.kind = CellKind::Shared;
                cell.value = static_cast<std::uint32_t>(*index);
                cell.plainString = !m_hasFormula;
            }
        } else if (m_type == ValueType::InlineString) {
            // An inlineStr cell without an is element keeps no value.
            if (m_hasInline) {
                cell.kind = CellKind::String;
                cell.value = static_cast<std::uint32_t>(m_inlineStart);
                cell.valueLength = static_cast<std::uint32_t>(m_records.texts.size() - m_inlineStart);
                cell.plainString = !m_hasFormula;
            }
        } else if (m_type == ValueType::FormulaString) {
            storeText(cell, CellKind::String, m_preserveValue ? std::string_view(m_value) : value, true);
        } else if (m_type == ValueType::Boolean) {
            // "1" or "true" is true; any other non-empty value is false.
            if (!value.empty())
                cell.kind = value == "1" || value == "true" ? CellKind::True : CellKind::False;
        } else if (!value.empty()) {
            storeText(cell, m_type == ValueType::Literal ? CellKind::Literal : CellKind::Number, value,
                      false);
        }
        // Every cell is recorded, including cells with no value.
        m_records.cells.push_back(cell);
        m_inCell = m_inValue = m_inInline = m_hasInline = false;
    }

    // Every damage message names the sheet.
    [[noreturn]] void damaged(const std::string& why) const {
        workbook::damaged("on worksheet '" + m_sheetName + "', " + why);
    }

    const std::string& m_partName;
    const std::string& m_sheetName;
    CellRecords& m_records;
    SheetFacts& m_facts;

    int m_depth = 0;
    std::vector<Declaration> m_scope;
    bool m_placed = false;
    // Start-tag offset of the AlternateContent being ranked, until its first Choice yields an
    // element.
    std::optional<std::uint64_t> m_alternateOffset;
    bool m_choiceSeen = false;
    bool m_inFirstChoice = false;
    bool m_inSheetData = false;
    bool m_inHyperlinks = false;

    std::uint32_t m_row = 0;
    std::uint32_t m_column = 0;
    CellRecord m_cell;
    ValueType m_type = ValueType::Number;
    std::string m_value;
    std::uint64_t m_inlineStart = 0;
    StringItemText m_inlineText;
    bool m_inCell = false;
    bool m_inValue = false;
    bool m_preserveValue = false;
    bool m_inInline = false;
    bool m_hasInline = false;
    bool m_hasFormula = false;
};

} // namespace

bool cellOrder(const CellRecord& a, const CellRecord& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
}

// A cheap check against the largest index seen. Only when it exceeds the table does the scan look
// for the first offending cell, and one must exist, so the loop throws.
void checkSharedStrings(const CellRecords& records, std::size_t tableSize, const std::string& sheetName) {
    if (records.sharedStringsNeeded <= tableSize)
        return;
    // The first such cell in the part, as a scan that knew the table would have stopped at it.
    for (const CellRecord& cell : records.cells)
        if (cell.kind == CellKind::Shared && cell.value >= tableSize)
            workbook::damaged("on worksheet '" + sheetName + "', cell " +
                              cellReference(cell.row, cell.column) + " refers to shared string " +
                              std::to_string(cell.value) + ", but the table holds " +
                              std::to_string(tableSize));
}

void scanWorksheet(const ZipPackage& package, std::size_t entry, const std::string& partName,
                   const std::string& sheetName, CellRecords& records, SheetFacts& facts) {
    records.partSize = package.entrySize(entry);
    // No cell takes fewer than 20 bytes of markup; reserving for that many spares the copies of a growing
    // list, and the pages a smaller sheet leaves unused are never touched.
    records.cells.reserve(static_cast<std::size_t>(package.plausibleSize(entry) / 20));
    std::optional<WorksheetHandler> handler;
    // Each handler request resets records and facts before a fresh handler is built, so a
    // restarted parse begins empty.
    const XmlDocumentFacts document = readXml(
        partName, [&](const auto& consume) { package.readPieces(entry, consume); },
        [&]() -> XmlHandler& {
            records.texts.clear();
            records.cells.clear();
            records.sharedStringsNeeded = 0;
            facts = SheetFacts{};
            return handler.emplace(partName, sheetName, records, facts);
        });
    facts.utf8 = document.utf8;
    // Runs after the whole part is read, when all cells are known, to set inCellOrder.
    handler->finish();
}

} // namespace ooxml
