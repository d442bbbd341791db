#include "ooxml/SharedStrings.h"

#include "ooxml/Namespaces.h"
#include "ooxml/StringItemText.h"
#include "ooxml/XmlReader.h"

namespace ooxml {
namespace {

class SharedStringsHandler : public XmlHandler {
  public:
    SharedStringsHandler(std::string& texts, std::vector<std::uint64_t>& ends)
        : m_texts(texts), m_ends(ends) {}

    void startElement(const XmlName& name, const XmlAttributes& attributes, XmlSpan) override {
        ++m_depth;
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
            m_ends.push_back(m_texts.size());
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
    std::vector<std::uint64_t>& m_ends;
    StringItemText m_item;
    int m_depth = 0;
    bool m_inItem = false;
};

} // namespace

SharedStrings::SharedStrings(std::string_view partBytes, const std::string& partName) {
    SharedStringsHandler handler(m_texts, m_ends);
    parseXml(partBytes, partName, handler);
    m_texts.shrink_to_fit();
    m_ends.shrink_to_fit();
}

} // namespace ooxml
