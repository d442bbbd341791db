/*
 * Reads the workbook part with an event parser and collects one SheetEntry for each sheet element
 * that is a direct child of a main-namespace sheets element. Depth counts the open elements: depth
 * 1 is the root, depth 2 its children and depth 3 their children. The root must be a
 * main-namespace workbook element, or the part is reported as damaged.
 */
#include "ooxml/WorkbookPart.h"

#include "ooxml/Namespaces.h"
#include "ooxml/Workbook.h"
#include "xml/XmlReader.h"

namespace ooxml {

using xml::parseXml;
using xml::XmlAttributes;
using xml::XmlHandler;
using xml::XmlName;
using xml::XmlSpan;
namespace {

class SheetListHandler : public XmlHandler {
  public:
    SheetListHandler(const std::string& partName, std::vector<SheetEntry>& sheets)
        : m_partName(partName), m_sheets(sheets) {}

    void startElement(const XmlName& name, const XmlAttributes& attributes, XmlSpan) override {
        ++m_depth;
        if (m_depth == 1 && (name.local != "workbook" || !isMainNamespace(name.uri)))
            workbook::damaged("its part '" + m_partName + "' is not a workbook");
        // This is reset at every child of the root, so only sheet elements inside sheets are
        // collected, not sheet elements under any other child.
        if (m_depth == 2)
            m_inSheets = name.local == "sheets" && isMainNamespace(name.uri);
        if (m_depth == 3 && m_inSheets && name.local == "sheet") {
            const char* sheetName = attributes.find({}, "name");
            // The transitional relationships namespace is tried first and then the strict one.
            // When neither holds an id, the entry gets an empty id, which loadWorkbook treats as a
            // sheet to skip.
            const char* id = attributes.find(package::ns::relTransitional, "id");
            if (!id)
                id = attributes.find(package::ns::relStrict, "id");
            if (!sheetName)
                workbook::damaged("a sheet in '" + m_partName + "' has no name");
            m_sheets.push_back({sheetName, id ? id : ""});
        }
    }
    void endElement(const XmlName&, XmlSpan) override { --m_depth; }

  private:
    const std::string& m_partName;
    std::vector<SheetEntry>& m_sheets;
    int m_depth = 0;
    bool m_inSheets = false;
};

} // namespace

std::vector<SheetEntry> parseSheetList(std::string_view bytes, const std::string& partName) {
    std::vector<SheetEntry> sheets;
    SheetListHandler handler(partName, sheets);
    parseXml(bytes, partName, handler);
    return sheets;
}

} // namespace ooxml
