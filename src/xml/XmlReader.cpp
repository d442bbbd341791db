/*
 * Reads XML parts with expat in namespace mode and hands its callbacks to an XmlHandler, with
 * readXml first trying the quicker PlainXmlStream and falling back to expat only when it gives up.
 * The callbacks reach the handler through ParseState, which stores the first exception a handler
 * throws, stops the parser and lets parse rethrow it once XML_Parse returns. A document type or
 * entity declaration stops the parse and is refused, and any other expat error is reported as a
 * damaged part with its line and column. finish reports whether the part is UTF-8 from the
 * declared encoding and the first two bytes.
 */
#include "xml/XmlReader.h"

#include "workbook/AsciiText.h"
#include "workbook/Workbook.h"
#include "workbook/Yield.h"
#include "xml/PlainXml.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

namespace xml {

using workbook::Error;
namespace {

// Names come as "uri local prefix" with a prefix and as "uri local" without one; parseName splits
// them on this character.
constexpr char kSeparator = ' '; // cannot occur in a namespace URI or a local name

struct ParserFree {
    void operator()(XML_Parser parser) const noexcept { XML_ParserFree(parser); }
};
using ParserPtr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

struct ParseState {
    XML_Parser parser = nullptr;
    XmlHandler* handler = nullptr;
    std::exception_ptr failure;
    bool declaresDtd = false;
    bool declaredEncodingIsUtf8 = true;

    XmlSpan span() const {
        int offset = 0;
        int size = 0;
        // The context pointer is null when expat keeps no input context, and the span then carries
        // no markup.
        const char* buffer = XML_GetInputContext(parser, &offset, &size);
        return {static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser)),
                static_cast<std::uint64_t>(XML_GetCurrentByteCount(parser)),
                buffer ? buffer + offset : nullptr};
    }
    // Handler exceptions must not unwind through expat's C frames.
    template <typename F> void guarded(F&& f) {
        // After the first failure, later callbacks do nothing, so only the first exception is
        // kept.
        if (failure)
            return;
        try {
            f();
        } catch (...) {
            failure = std::current_exception();
            // A stopped parse makes XML_Parse fail, but parse checks failure first, so the
            // handler's own exception is what the caller sees.
            XML_StopParser(parser, XML_FALSE);
        }
    }
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* state = static_cast<ParseState*>(data);
    state->guarded([&] {
        state->handler->startElement(XmlAttributes::parseName(name), XmlAttributes(attributes),
                                     state->span());
    });
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
    auto* state = static_cast<ParseState*>(data);
    state->guarded([&] { state->handler->endElement(XmlAttributes::parseName(name), state->span()); });
}

void XMLCALL onCharacters(void* data, const XML_Char* text, int length) {
    auto* state = static_cast<ParseState*>(data);
    state->guarded(
        [&] { state->handler->characters(std::string_view(text, static_cast<std::size_t>(length))); });
}

void XMLCALL onNamespace(void* data, const XML_Char* prefix, const XML_Char* uri) {
    auto* state = static_cast<ParseState*>(data);
    // expat passes null for a default declaration's prefix.
    state->guarded([&] { state->handler->namespaceDeclaration(prefix ? prefix : "", uri ? uri : ""); });
}

// Workbooks never carry a DTD; refusing it rules out entity expansion and external fetches.
void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* state = static_cast<ParseState*>(data);
    state->declaresDtd = true;
    // XML_Parse then returns an error, and parse reports the refusal before that error is looked
    // at.
    XML_StopParser(state->parser, XML_FALSE);
}

void XMLCALL onEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                      const XML_Char*, const XML_Char*, const XML_Char*) {
    auto* state = static_cast<ParseState*>(data);
    state->declaresDtd = true;
    XML_StopParser(state->parser, XML_FALSE);
}

void XMLCALL onXmlDeclaration(void* data, const XML_Char*, const XML_Char* encoding, int) {
    auto* state = static_cast<ParseState*>(data);
    // Without an encoding pseudo-attribute the value stays true.
    if (encoding)
        state->declaredEncodingIsUtf8 = workbook::sameIgnoringAsciiCase(encoding, "UTF-8");
}

bool startsWithUtf16Mark(std::string_view bytes) {
    // Either UTF-16 byte-order mark; the part is then not UTF-8, whatever its declaration says.
    return bytes.size() >= 2 &&
           ((bytes[0] == '\xFE' && bytes[1] == '\xFF') || (bytes[0] == '\xFF' && bytes[1] == '\xFE'));
}

} // namespace

std::string XmlName::qualified() const {
    if (prefix.empty())
        return std::string(local);
    std::string name(prefix);
    name += ':';
    name += local;
    return name;
}

// The views point into expatName, so the XmlName is valid only while that string lives. Examples:
// "u a p" gives uri "u", local "a", prefix "p"; "u a" gives no prefix; "a" gives only local.
XmlName XmlAttributes::parseName(const char* expatName) {
    // "uri local prefix", "uri local" or "local": each separator found in one pass over the name.
    const char* first = std::strchr(expatName, kSeparator);
    if (!first)
        return {{}, expatName, {}};
    XmlName name;
    name.uri = std::string_view(expatName, static_cast<std::size_t>(first - expatName));
    const char* local = first + 1;
    const char* second = std::strchr(local, kSeparator);
    if (!second) {
        name.local = local;
        return name;
    }
    name.local = std::string_view(local, static_cast<std::size_t>(second - local));
    name.prefix = second + 1;
    return name;
}

const char* XmlAttributes::find(std::string_view uri, std::string_view local) const {
    // Unqualified attributes have no separator in their raw name, so the whole string is compared
    // without parsing.
    if (uri.empty()) {
        // An attribute without a namespace is named by its local name alone.
        for (const char** a = m_raw; *a; a += 2)
            if (std::string_view(a[0]) == local)
                return a[1];
        return nullptr;
    }
    for (const char** a = m_raw; *a; a += 2) {
        const XmlName name = parseName(a[0]);
        if (name.local == local && name.uri == uri)
            return a[1];
    }
    return nullptr;
}

struct XmlStream::State {
    ParserPtr parser;
    ParseState parse;
    const std::string& partName;
    // The first two bytes of the part, kept for the byte-order mark test in finish.
    char first[2] = {0, 0};
    std::size_t seen = 0;

    explicit State(const std::string& name) : partName(name) {}
};

XmlStream::XmlStream(const std::string& partName, XmlHandler& handler)
    : m_state(std::make_unique<State>(partName)) {
    // A null encoding leaves expat to detect it from the declaration and a byte-order mark.
    m_state->parser.reset(XML_ParserCreateNS(nullptr, kSeparator));
    XML_Parser parser = m_state->parser.get();
    if (!parser)
        throw Error("Out of memory while reading the workbook");
    m_state->parse.parser = parser;
    m_state->parse.handler = &handler;
    XML_SetUserData(parser, &m_state->parse);
    // Triplets include the prefix, so the handler sees names as written as well as their
    // namespaces.
    XML_SetReturnNSTriplet(parser, 1);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onCharacters);
    XML_SetNamespaceDeclHandler(parser, onNamespace, nullptr);
    XML_SetStartDoctypeDeclHandler(parser, onDoctype);
    XML_SetEntityDeclHandler(parser, onEntity);
    XML_SetXmlDeclHandler(parser, onXmlDeclaration);
}

XmlStream::~XmlStream() = default;

void XmlStream::feed(std::string_view piece) {
    // Copies bytes only until two have been seen, across pieces, so a mark split between two
    // pieces is still found.
    for (std::size_t i = 0; i < piece.size() && m_state->seen < 2; ++i)
        m_state->first[m_state->seen++] = piece[i];
    // expat copies what it is given into a buffer of its own: small pieces keep that buffer small, and
    // a quarter of a mebibyte takes a few milliseconds, so the caller's yields come often enough.
    constexpr std::size_t kChunk = 1u << 18;
    for (std::size_t done = 0; done < piece.size(); done += kChunk) {
        // The length cast to int is safe because no chunk exceeds kChunk.
        parse(piece.data() + done, std::min(kChunk, piece.size() - done), false);
        workbook::yieldToCaller();
    }
}

XmlDocumentFacts XmlStream::finish() {
    // The final call lets expat report a part that ends inside an element or has no root.
    parse(nullptr, 0, true);
    return {m_state->parse.declaredEncodingIsUtf8 &&
            !startsWithUtf16Mark(std::string_view(m_state->first, m_state->seen))};
}

void XmlStream::parse(const char* data, std::size_t length, bool last) {
    XML_Parser parser = m_state->parser.get();
    const XML_Status status = XML_Parse(parser, data, static_cast<int>(length), last);
    const ParseState& state = m_state->parse;
    // The order of checks matters: a handler's exception first, then a refused DTD, and only then
    // expat's status, which stopping the parser made a failure.
    if (state.failure)
        std::rethrow_exception(state.failure);
    if (state.declaresDtd)
        throw Error("The workbook is refused: its part '" + m_state->partName +
                    "' declares a document type or entities, which workbooks never contain");
    if (status != XML_STATUS_OK) {
        workbook::damaged("its part '" + m_state->partName + "' is not well-formed XML (line " +
                          std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
                          std::to_string(XML_GetCurrentColumnNumber(parser) + 1) + ": " +
                          XML_ErrorString(XML_GetErrorCode(parser)) + ")");
    }
}

XmlDocumentFacts parseXml(std::string_view bytes, const std::string& partName, XmlHandler& handler) {
    XmlStream stream(partName, handler);
    stream.feed(bytes);
    return stream.finish();
}

XmlDocumentFacts readXml(const std::string& partName, const PieceReader& read,
                         const std::function<XmlHandler&()>& freshHandler) {
    // The plain reader and expat each get a fresh handler, so expat never starts on a handler that
    // already saw the plain reader's partial events.
    PlainXmlStream plain(freshHandler());
    // The callback returns false once the plain reader has given up.
    read([&](std::string_view piece) { return plain.feed(piece); });
    // nullopt covers both a part the plain reader gave up on and one that ended too early, so
    // expat reads the part again from the start and gives the exact error.
    if (const auto facts = plain.finish())
        return *facts;
    XmlStream stream(partName, freshHandler());
    // read is called a second time, so it must deliver the whole part again from its first byte.
    read([&](std::string_view piece) {
        stream.feed(piece);
        return true;
    });
    return stream.finish();
}

} // namespace xml
