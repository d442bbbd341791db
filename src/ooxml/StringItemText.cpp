/*
 * Gathers the displayed text of one string item from parser events, appending it to the string
 * given to begin. begin must come before the events of each item, since it sets the output and
 * clears leftover state. Everything nested in an rPh element is skipped. Each main-namespace t
 * element is buffered and decoded when it closes, and it is trimmed unless it has
 * xml:space="preserve".
 */
#include "ooxml/StringItemText.h"

#include "ooxml/Namespaces.h"
#include "ooxml/TextEscapes.h"
#include "xml/XmlText.h"

#include <cstring>

namespace ooxml {

using xml::trimXmlWhitespace;
using xml::XmlAttributes;
using xml::XmlName;

void StringItemText::begin(std::string& out) {
    m_out = &out;
    m_phoneticDepth = 0;
    m_inText = false;
}

void StringItemText::startElement(const XmlName& name, const XmlAttributes& attributes) {
    // Inside a phonetic run, every element is counted, whatever its namespace, so the run ends
    // only when the rPh itself closes.
    if (m_phoneticDepth > 0) {
        ++m_phoneticDepth;
        return;
    }
    if (!isMainNamespace(name.uri))
        return;
    if (name.local == "rPh") {
        m_phoneticDepth = 1;
    } else if (name.local == "t") {
        m_inText = true;
        // Each t is buffered on its own, so whether to trim is decided per run. For example, " a"
        // in a preserved run stays " a", while a later unpreserved " b" becomes "b".
        m_stored.clear();
        const char* space = attributes.find(xml::kXmlNamespace, "space");
        m_preserve = space && std::strcmp(space, "preserve") == 0;
    }
}

void StringItemText::endElement(const XmlName& name) {
    if (m_phoneticDepth > 0) {
        --m_phoneticDepth;
        return;
    }
    if (m_inText && name.local == "t" && isMainNamespace(name.uri)) {
        m_inText = false;
        // Without xml:space="preserve" Excel does not show leading and trailing whitespace.
        appendDecodedXstring(*m_out, m_preserve ? std::string_view(m_stored) : trimXmlWhitespace(m_stored));
    }
}

void StringItemText::characters(std::string_view text) {
    if (m_inText)
        m_stored.append(text);
}

} // namespace ooxml
