#pragma once

#include "xml/XmlReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A reader for the plain XML that workbook writers produce (UTF-8 elements, attributes, text, the five
// predefined entities and character references, namespaces, an XML declaration), several times quicker
// than expat on large parts. It gives up on everything else, malformed markup included (a DTD, comments,
// CDATA sections, processing instructions, carriage returns, names beyond ASCII, other encodings): the
// part is then read again by expat from the start, which reads or refuses it by the full rules. For a part
// it reads to the end, it hands the handler what expat would (names, attributes in order, namespace
// declarations, decoded text, the offsets and markup of tags).
namespace xml {

class PlainXmlStream {
  public:
    explicit PlainXmlStream(XmlHandler& handler) : m_handler(handler) {}

    // False once the reader has given up: later pieces would be ignored.
    bool feed(std::string_view piece);
    // The facts of a part read to its end, or nullopt when expat must read it.
    std::optional<XmlDocumentFacts> finish();

  private:
    struct GiveUp {};
    struct Binding {
        std::string prefix;
        std::string uri;
    };
    struct Open {
        std::size_t nameEnd;  // in m_openNames
        std::size_t bindings; // m_bindings.size() before the element's own declarations
    };
    struct Attribute {
        std::string_view name; // as written
        std::size_t colon;     // in name, or npos
        std::size_t valueStart;
        std::size_t valueLength;
    };

    // Reads what the buffer holds as far as it goes.
    void consume();
    // Each returns how far the complete construct at position reaches, or npos when the buffer ends first.
    std::size_t prolog(std::size_t position);
    std::size_t declaration(std::size_t position);
    std::size_t text(std::size_t position);
    std::size_t startTag(std::size_t position);
    std::size_t endTag(std::size_t position);
    std::size_t name(std::size_t position) const;
    std::size_t reference(std::size_t position, std::string& out) const;
    void checkUtf8(std::size_t& position) const;
    std::string_view uriOf(std::string_view prefix) const;
    void dropBindings(std::size_t count);
    XmlName resolve(std::string_view qualified, std::size_t colon, bool element) const;

    XmlHandler& m_handler;
    std::string m_buffer;     // what is not handled yet, from m_base on
    std::uint64_t m_base = 0; // offset of m_buffer[0] in the part
    enum class Stage { Start, Prolog, Content, Epilog } m_stage = Stage::Start;
    bool m_failed = false;
    bool m_declaredUtf8 = true;
    std::string m_openNames; // qualified names of the open elements, back to back
    std::vector<Open> m_open;
    std::vector<Binding> m_bindings;
    std::size_t m_defaultBinding = std::string::npos; // the innermost binding of the default namespace
    // Scratch for one tag or text run, kept between uses.
    std::vector<Attribute> m_attributes;
    std::string m_values;
    std::string m_expatNames;
    std::vector<std::size_t> m_expatOffsets;
    std::vector<const char*> m_expatAttributes;
    std::string m_text;
};

} // namespace xml
