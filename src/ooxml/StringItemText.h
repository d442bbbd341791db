#pragma once

#include "xml/XmlReader.h"

#include <string>

// Collects the displayed text of a string item (<si> of the shared strings, <is> of an inline string):
// the <t> of the item and of its rich-text runs, without phonetic runs.
namespace ooxml {

class StringItemText {
  public:
    // Starts an item whose text is appended to out.
    void begin(std::string& out);
    // Events of elements inside the item (not the item element itself).
    void startElement(const xml::XmlName& name, const xml::XmlAttributes& attributes);
    void endElement(const xml::XmlName& name);
    void characters(std::string_view text);

  private:
    std::string* m_out = nullptr;
    std::string m_stored;
    int m_phoneticDepth = 0;
    bool m_inText = false;
    bool m_preserve = false;
};

} // namespace ooxml
