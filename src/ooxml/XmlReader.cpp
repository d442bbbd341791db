/*
 * Parses an XML part with expat in namespace-triplet mode and forwards start tags, end tags, text
 * and namespace declarations to an XmlHandler, giving tag events their byte offset and length in
 * the input. ParseState joins expat's C callbacks to the handler: a handler exception is caught,
 * stored and stops the parser, and parseXml rethrows it once parsing ends. A DOCTYPE or entity
 * declaration also stops the parse and becomes a refusal. The returned facts say whether the part
 * is UTF-8, judged from its declared encoding and the absence of a UTF-16 byte-order mark.
 */
#include "ooxml/XmlReader.h"

#include "ooxml/Workbook.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

namespace ooxml {
namespace {

// Expat joins URI, local name and prefix with this character in every name it reports, and
// parseName splits on it.
constexpr char kSeparator = ' '; // cannot occur in a namespace URI or a local name

struct ParserFree {
    void operator()(XML_Parser parser) const noexcept { XML_ParserFree(parser); }
};
using ParserPtr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

// Shared by every callback through expat's user-data pointer; it lives on parseXml's stack for the
// whole parse.
struct ParseState {
    XML_Parser parser = nullptr;
    XmlHandler* handler = nullptr;
    std::exception_ptr failure;
    bool declaresDtd = false;
    bool declaredEncodingIsUtf8 = true;

    // Expat's byte index counts from the start of the whole input, not from the current chunk, so
    // offsets stay valid across the 1 MiB pieces parseXml feeds.
    XmlSpan span() const {
        return {static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser)),
                static_cast<std::uint64_t>(XML_GetCurrentByteCount(parser))};
    }
    // Handler exceptions must not unwind through expat's C frames.
    template <typename F> void guarded(F&& f) {
        // After the first handler failure, later callbacks are skipped so that only that first
        // exception is kept.
        if (failure)
            return;
        try {
            f();
        } catch (...) {
            failure = std::current_exception();
            // A non-resumable stop makes XML_Parse return an error; parseXml checks the stored
            // failure before the status, so the handler's own exception wins over the generic
            // not-well-formed message.
            XML_StopParser(parser, XML_FALSE);
        }
    }
};

// ASCII-only case folding; the four-iterator std::equal also compares lengths, so "UTF-8" and
// "UTF-8x" differ.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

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
    // Expat gives a null prefix for a default namespace and a null URI for an undeclaration; both
    // become empty strings for the handler.
    state->guarded([&] { state->handler->namespaceDeclaration(prefix ? prefix : "", uri ? uri : ""); });
}

// Workbooks never carry a DTD; refusing it rules out entity expansion and external fetches.
void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* state = static_cast<ParseState*>(data);
    // parseXml checks this flag before the parse status, so a stopped parse is reported as a
    // refusal rather than as malformed XML.
    state->declaresDtd = true;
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
    // Without an encoding in the declaration the flag keeps its default of true.
    if (encoding)
        state->declaredEncodingIsUtf8 = equalsIgnoringCase(encoding, "UTF-8");
}

// A UTF-16 mark in either byte order; such a part is not reported as UTF-8 even if its declaration
// says so.
bool startsWithUtf16Mark(std::string_view bytes) {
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

// For "u x p" the first separator is at index 1, giving uri "u", local "x" and prefix "p"; a name
// with no separator has no namespace and yields only the local name.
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

// A namespaced attribute's raw name contains the separator, so it can never equal a plain local
// name here.
const char* XmlAttributes::find(std::string_view uri, std::string_view local) const {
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

XmlDocumentFacts parseXml(std::string_view bytes, const std::string& partName, XmlHandler& handler) {
    // Passing a separator turns on namespace processing; the triplet setting below also appends
    // the prefix to each name.
    ParserPtr parser(XML_ParserCreateNS(nullptr, kSeparator));
    if (!parser)
        throw Error("Out of memory while reading the workbook");
    ParseState state;
    state.parser = parser.get();
    state.handler = &handler;
    XML_SetUserData(parser.get(), &state);
    XML_SetReturnNSTriplet(parser.get(), 1);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onCharacters);
    XML_SetNamespaceDeclHandler(parser.get(), onNamespace, nullptr);
    XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);
    XML_SetEntityDeclHandler(parser.get(), onEntity);
    XML_SetXmlDeclHandler(parser.get(), onXmlDeclaration);

    // expat copies what it is given into a buffer of its own: small pieces keep that buffer small.
    constexpr std::size_t kChunk = 1u << 20;
    // A 2.5 MiB part is fed as 1, 1 and 0.5 MiB with last set only on the third piece; the chunk
    // size also keeps the cast to int in range. Empty input still makes one final zero-length
    // call, which expat rejects as having no element.
    std::size_t done = 0;
    XML_Status status = XML_STATUS_OK;
    do {
        const std::size_t chunk = std::min(kChunk, bytes.size() - done);
        const bool last = done + chunk == bytes.size();
        status = XML_Parse(parser.get(), bytes.data() + done, static_cast<int>(chunk), last);
        done += chunk;
    } while (status == XML_STATUS_OK && done < bytes.size());

    if (state.failure)
        std::rethrow_exception(state.failure);
    if (state.declaresDtd)
        throw Error("The workbook is refused: its part '" + partName +
                    "' declares a document type or entities, which workbooks never contain");
    // Expat's column numbers start at zero, hence the added one.
    if (status != XML_STATUS_OK) {
        throw Error("The workbook is damaged: its part '" + partName + "' is not well-formed XML (line " +
                    std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
                    std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1) + ": " +
                    XML_ErrorString(XML_GetErrorCode(parser.get())) + ")");
    }
    return {state.declaredEncodingIsUtf8 && !startsWithUtf16Mark(bytes)};
}

} // namespace ooxml
