/*
 * Parses the shared-string table into one text buffer plus one end offset per item.
 * SharedStringsHandler picks the si elements directly under the root in the main namespace, and a
 * StringItemText appends each item's displayed text to the buffer. When an item closes, the
 * buffer's length is pushed as that item's end. The table can be built from bytes in memory or
 * streamed from a package entry.
 */
#include "ooxml/SharedStrings.h"

#include "ooxml/Namespaces.h"
#include "ooxml/StringItemText.h"
#include "package/ZipPackage.h"
#include "xml/XmlReader.h"

#include <optional>

namespace ooxml {

using package::ZipPackage;
using xml::parseXml;
using xml::readXml;
using xml::XmlAttributes;
using xml::XmlHandler;
using xml::XmlName;
using xml::XmlSpan;
namespace {

class SharedStringsHandler : public XmlHandler {
  public:
    SharedStringsHandler(std::string& texts, std::vector<std::uint32_t>& ends)
        : m_texts(texts), m_ends(ends) {}

    void startElement(const XmlName& name, const XmlAttributes& attributes, XmlSpan) override {
        ++m_depth;
        // Depth 2 means a child of the root element; the root's own name is not checked.
        if (m_depth == 2 && name.local == "si" && isMainNamespace(name.uri)) {
            m_inItem = true;
            m_item.begin(m_texts);
        } else if (m_inItem) {
            m_item.startElement(name, attributes);
        }
    }
    void endElement(const XmlName& name, XmlSpan) override {
        if (m_depth == 2 && m_inItem) {
            m_inItem = false;
            // Item i spans from the previous end (or 0) to this one, so an empty si still gets its
            // own entry.
            m_ends.push_back(static_cast<std::uint32_t>(m_texts.size()));
        } else if (m_inItem) {
            m_item.endElement(name);
        }
        --m_depth;
    }
    void characters(std::string_view text) override {
        if (m_inItem)
            m_item.characters(text);
    }

  private:
    std::string& m_texts;
    std::vector<std::uint32_t>& m_ends;
    StringItemText m_item;
    int m_depth = 0;
    bool m_inItem = false;
};

} // namespace

SharedStrings::SharedStrings(std::string_view partBytes, const std::string& partName) {
    // Decoded texts never outgrow their markup; pages of the reserve that stay unused are never touched,
    // and reserving saves copying the store each time it would double.
    m_texts.reserve(partBytes.size());
    SharedStringsHandler handler(m_texts, m_ends);
    parseXml(partBytes, partName, handler);
}

SharedStrings::SharedStrings(const ZipPackage& package, std::size_t entry, const std::string& partName) {
    // Each time readXml asks for a handler, the texts and ends are cleared and a fresh handler is
    // built, so nothing from an earlier attempt remains.
    m_texts.reserve(static_cast<std::size_t>(package.plausibleSize(entry)));
    std::optional<SharedStringsHandler> handler;
    readXml(
        partName, [&](const auto& consume) { package.readPieces(entry, consume); },
        [&]() -> XmlHandler& {
            m_texts.clear();
            m_ends.clear();
            return handler.emplace(m_texts, m_ends);
        });
}

} // namespace ooxml
