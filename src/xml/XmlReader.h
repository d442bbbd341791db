#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Streams one XML part through expat (namespace-aware) and hands its events to a handler.
namespace xml {

struct XmlName {
    std::string_view uri;
    std::string_view local;
    std::string_view prefix;
    // The name as written in the document ("x:sheet" or "sheet").
    std::string qualified() const;
};

// Where an event's markup lies in the part's bytes.
struct XmlSpan {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;   // 0 for the end of an empty-element tag
    const char* text = nullptr; // the markup itself, valid during the event only
};

class XmlAttributes {
  public:
    explicit XmlAttributes(const char** raw) : m_raw(raw) {}
    // The value of the attribute (uri may be empty for an unprefixed attribute), or nullptr.
    const char* find(std::string_view uri, std::string_view local) const;
    template <typename Visit> void forEach(Visit&& visit) const {
        for (const char** a = m_raw; *a; a += 2)
            visit(parseName(a[0]), std::string_view(a[1]));
    }
    static XmlName parseName(const char* expatName);
    // expat's list: name, value, name, value, ..., nullptr.
    const char* const* raw() const { return m_raw; }

  private:
    const char** m_raw;
};

class XmlHandler {
  public:
    virtual ~XmlHandler() = default;
    virtual void startElement(const XmlName& name, const XmlAttributes& attributes, XmlSpan tag) = 0;
    virtual void endElement(const XmlName& /*name*/, XmlSpan /*tag*/) {}
    virtual void characters(std::string_view /*text*/) {}
    // Called before the startElement of the element that declares it; uri is empty for an undeclaration.
    virtual void namespaceDeclaration(std::string_view /*prefix*/, std::string_view /*uri*/) {}
};

struct XmlDocumentFacts {
    bool utf8 = true; // false when the part is stored in another encoding (splicing would corrupt it)
};

// Throws Error naming partName when the part is not well-formed or declares a DTD or entities.
// Exceptions thrown by the handler stop the parse and are rethrown.
XmlDocumentFacts parseXml(std::string_view bytes, const std::string& partName, XmlHandler& handler);

// The same for a part that arrives in pieces, so that it never has to be held whole.
class XmlStream {
  public:
    XmlStream(const std::string& partName, XmlHandler& handler);
    ~XmlStream();
    XmlStream(const XmlStream&) = delete;
    XmlStream& operator=(const XmlStream&) = delete;

    void feed(std::string_view piece);
    XmlDocumentFacts finish();

  private:
    struct State;
    void parse(const char* data, std::size_t length, bool last);
    std::unique_ptr<State> m_state;
};

// Reads a part that read delivers in pieces. Plain XML, as workbook writers make it, is read by the quick
// reader of PlainXml.h; any other part is read again from the start by expat, into the handler that
// freshHandler then gives (freshHandler is called once before reading and once more in that case).
// The consumer that read is given returns false once it wants no more pieces.
using PieceReader = std::function<void(const std::function<bool(std::string_view)>&)>;
XmlDocumentFacts readXml(const std::string& partName, const PieceReader& read,
                         const std::function<XmlHandler&()>& freshHandler);

} // namespace xml
