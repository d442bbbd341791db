/*
 * Reads a part in one forward pass over a growing buffer and calls the handler exactly as the
 * expat reader would, or gives up without reading further. feed appends bytes and calls consume,
 * which dispatches on m_stage to the routine for the construct at the current position. Each
 * routine either returns the offset just past a complete construct or npos to wait for more bytes,
 * so a construct cut by a piece boundary is parsed again from its first byte once more input
 * arrives. Any rule it does not handle throws GiveUp, which marks the stream failed for good.
 * Consumed bytes are then erased, and m_base keeps offsets absolute within the part.
 */
#include "xml/PlainXml.h"

#include "workbook/AsciiText.h"
#include "workbook/Unicode.h"
#include "workbook/Yield.h"
#include "xml/XmlText.h"

#include <array>
#include <cstring>

namespace xml {
namespace {

constexpr std::size_t npos = std::string::npos;
// Declarations that bind a prefix to this namespace are refused in startTag.
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// Bytes of text and attribute values that need a closer look; every other byte stands for itself.
enum ByteClass : std::uint8_t { Plain, Special };

// Plain bytes can be skipped one at a time in text and attribute values; a Special byte needs its
// own case, and any Special byte with no case there makes the reader give up.
constexpr std::array<std::uint8_t, 256> byteClasses() {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c)
        classes[c] = c < 0x20 || c >= 0x80 || c == '<' || c == '&' || c == ']' || c == '"' || c == '\''
                         ? Special
                         : Plain;
    return classes;
}
constexpr std::array<std::uint8_t, 256> kByteClasses = byteClasses();

// ASCII names only: 1 for a character that may start a name, 2 for one that may only follow.
constexpr std::array<std::uint8_t, 256> nameClasses() {
    // Digits, '.' and '-' get 2, so they may follow a name's first character but never start it;
    // ':' gets 0 because name handles it separately.
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c)
        classes[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ? 1
                     : (c >= '0' && c <= '9') || c == '.' || c == '-'             ? 2
                                                                                  : 0;
    return classes;
}
constexpr std::array<std::uint8_t, 256> kNameClasses = nameClasses();

// Only ASCII letters and '_' may start a name, so a name beginning with any byte from 0x80 up
// makes the reader give up.
bool isNameStart(char c) {
    return kNameClasses[static_cast<unsigned char>(c)] == 1;
}
bool isNameChar(char c) {
    return kNameClasses[static_cast<unsigned char>(c)] != 0;
}
// '\r' is not whitespace here, so a tag or declaration that holds one makes the reader give up;
// text and attribute values handle it themselves.
bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\t';
}

// The Char production of XML 1.0; it leaves out the surrogates D800–DFFF and FFFE/FFFF, so neither
// checkUtf8 nor a character reference can produce them.
bool isXmlChar(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

// Returns false as soon as the reader has given up, and the rest of the piece is then not even
// appended.
bool PlainXmlStream::feed(std::string_view piece) {
    // A quarter of a mebibyte at a time takes a few milliseconds, so the caller's yields come often enough.
    constexpr std::size_t kChunk = std::size_t(1) << 18;
    // Each chunk is parsed before the next is appended, so the buffer holds at most one chunk
    // beyond the construct that is still incomplete.
    for (std::size_t done = 0; done < piece.size() && !m_failed; done += kChunk) {
        m_buffer.append(piece.substr(done, kChunk));
        consume();
        workbook::yieldToCaller();
    }
    return !m_failed;
}

// When a routine returns npos, the loop stops and keeps the bytes from that position for the next
// feed.
void PlainXmlStream::consume() {
    if (m_failed)
        return;
    std::size_t position = 0;
    try {
        while (position < m_buffer.size()) {
            std::size_t next = npos;
            switch (m_stage) {
            case Stage::Start:
                next = declaration(position);
                break;
            case Stage::Prolog:
            case Stage::Epilog:
                next = prolog(position);
                break;
            case Stage::Content:
                // A '<' as the last byte in the buffer cannot yet tell an end tag from a start
                // tag, so it waits.
                if (m_buffer[position] != '<')
                    next = text(position);
                else if (position + 1 >= m_buffer.size())
                    next = npos;
                else if (m_buffer[position + 1] == '/')
                    next = endTag(position);
                else
                    next = startTag(position);
                break;
            }
            if (next == npos)
                break;
            position = next;
        }
    } catch (const GiveUp&) {
        // Clearing the buffer frees it; finish then returns nullopt and feed returns false.
        m_failed = true;
        m_buffer.clear();
        return;
    }
    // Only the handled bytes are dropped, so the incomplete construct that stopped the loop starts
    // again at m_buffer[0].
    m_buffer.erase(0, position);
    m_base += position;
}

std::optional<XmlDocumentFacts> PlainXmlStream::finish() {
    // A part that ends inside the root element or inside a construct still has bytes or an earlier
    // stage, so expat reads it instead and reports the error.
    if (m_failed || m_stage != Stage::Epilog || !m_buffer.empty())
        return std::nullopt;
    return XmlDocumentFacts{m_declaredUtf8};
}

// The byte-order mark and the XML declaration, when the part has them.
std::size_t PlainXmlStream::declaration(std::size_t position) {
    const std::string_view rest = std::string_view(m_buffer).substr(position);
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    constexpr std::string_view open = "<?xml";
    // The byte-order mark is only looked for at offset 0 of the part; an incomplete prefix of it
    // waits for more bytes.
    if (m_base + position == 0 && rest.size() < bom.size() && bom.starts_with(rest))
        return npos;
    if (m_base + position == 0 && rest.starts_with(bom))
        return position + bom.size();
    // Exactly five bytes "<?xml" still wait, because the sixth byte decides between a declaration
    // and a name such as "<?xml-stylesheet".
    if (rest.size() <= open.size() && open.starts_with(rest))
        return npos;
    // With no declaration, the same position is returned, so consume goes on with prolog at that
    // byte.
    if (!rest.starts_with(open) || !isSpace(rest[open.size()])) {
        m_stage = Stage::Prolog;
        return position;
    }
    // <?xml version="1.0" encoding="UTF-8" standalone="yes"?>, each pseudo-attribute once and in order.
    std::size_t at = position + open.size();
    // A true result means the buffer holds count more bytes from at.
    auto more = [&](std::size_t count) { return at + count <= m_buffer.size(); };
    struct Incomplete {};
    // Throws Incomplete at the buffer end, so whenever it returns, m_buffer[at] may be read.
    auto spaces = [&] {
        const std::size_t from = at;
        while (at < m_buffer.size() && isSpace(m_buffer[at]))
            ++at;
        if (at == m_buffer.size())
            throw Incomplete{};
        return at > from;
    };
    // Returns false when key is not at at, so an optional pseudo-attribute can be skipped; the
    // value is a view into m_buffer between the quotes.
    auto pseudo = [&](std::string_view key, std::string_view& value) {
        if (!more(key.size()))
            throw Incomplete{};
        if (m_buffer.compare(at, key.size(), key) != 0)
            return false;
        at += key.size();
        spaces();
        if (m_buffer[at] != '=')
            throw GiveUp{};
        ++at;
        spaces();
        const char quote = m_buffer[at];
        if (quote != '"' && quote != '\'')
            throw GiveUp{};
        const std::size_t close = m_buffer.find(quote, at + 1);
        if (close == npos)
            throw Incomplete{};
        value = std::string_view(m_buffer).substr(at + 1, close - at - 1);
        at = close + 1;
        return true;
    };
    try {
        std::string_view value;
        // The version must come first and be exactly "1.0"; any other declaration is left to
        // expat.
        if (!spaces() || !pseudo("version", value) || value != "1.0")
            throw GiveUp{};
        // Encoding and standalone are tried only after whitespace, so
        // version="1.0"encoding="UTF-8" falls through to the "?>" test and gives up.
        bool spaced = spaces();
        if (spaced && pseudo("encoding", value)) {
            if (!workbook::sameIgnoringAsciiCase(value, "UTF-8"))
                throw GiveUp{};
            spaced = spaces();
        }
        if (spaced && pseudo("standalone", value)) {
            if (value != "yes" && value != "no")
                throw GiveUp{};
            spaces();
        }
        // Missing bytes before "?>" mean the declaration is incomplete, so it is parsed again
        // later from position.
        if (!more(2))
            return npos;
        if (m_buffer.compare(at, 2, "?>") != 0)
            throw GiveUp{};
    } catch (const Incomplete&) {
        return npos;
    }
    // Returning just past "?>" leaves the whitespace after the declaration to prolog.
    m_stage = Stage::Prolog;
    return at + 2;
}

// Whitespace before the root element and after it; the root's start tag.
std::size_t PlainXmlStream::prolog(std::size_t position) {
    const char c = m_buffer[position];
    if (isSpace(c) || c == '\r') // no text is reported outside the root, so line ends need no care
        return position + 1;
    // Outside the root only whitespace and the root's start tag are read; comments, processing
    // instructions, a DOCTYPE or a second root all give up.
    if (c != '<' || m_stage == Stage::Epilog)
        throw GiveUp{};
    if (position + 1 >= m_buffer.size())
        return npos;
    if (!isNameStart(m_buffer[position + 1]))
        throw GiveUp{};
    // startTag resolves prefixes against the empty binding list, so the root's own declarations
    // must bind any prefix it uses.
    const std::size_t next = startTag(position);
    // An empty root element such as <r/> closes at once and goes straight to Epilog; otherwise
    // content follows.
    if (next != npos && m_stage == Stage::Prolog)
        m_stage = m_open.empty() ? Stage::Epilog : Stage::Content;
    return next;
}

// Advances position past one code point. Example: C3 A9 gives lead bits 0x03, then 0x03<<6 | 0x29
// = 0xE9, which is at least 0x80, so position moves by 2.
void PlainXmlStream::checkUtf8(std::size_t& position) const {
    // Well-formed UTF-8 of an XML character, within the run the caller has found complete.
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_buffer.data());
    const std::size_t end = m_buffer.size();
    const unsigned char lead = bytes[position];
    std::size_t length = 0;
    std::uint32_t c = 0;
    // Leads C0 and C1 and leads above F4 are refused here, as are continuation bytes 80–BF
    // standing where a lead should be.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        throw GiveUp{};
    }
    // end is the buffer end, so a sequence cut off by the buffer end gives up instead of waiting;
    // the callers only pass runs whose closing '<' or quote is already in the buffer.
    if (position + length > end)
        throw GiveUp{};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = bytes[position + i];
        if ((next & 0xC0) != 0x80)
            throw GiveUp{};
        c = c << 6 | (next & 0x3F);
    }
    // Overlong forms are refused by this least value for each length; for example, E0 80 80
    // decodes to 0, below 0x800.
    const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (c < least || !isXmlChar(c))
        throw GiveUp{};
    position += length;
}

// A predefined entity or a character reference at position ('&'), appended to out.
std::size_t PlainXmlStream::reference(std::size_t position, std::string& out) const {
    const std::size_t semicolon = m_buffer.find(';', position + 1);
    // A reference's name may be at most 11 bytes, so a missing ';' never makes the search scan a
    // whole large run; more zeros than that, as in "&#00000000065;", make the reader give up.
    if (semicolon == npos || semicolon - position > 12)
        throw GiveUp{};
    const std::string_view name = std::string_view(m_buffer).substr(position + 1, semicolon - position - 1);
    if (name == "amp")
        out += '&';
    else if (name == "lt")
        out += '<';
    else if (name == "gt")
        out += '>';
    else if (name == "quot")
        out += '"';
    else if (name == "apos")
        out += '\'';
    else if (name.size() >= 2 && name[0] == '#') {
        // Only a lowercase 'x' marks hex; "&#X41;" is read as decimal, 'X' is no digit, and the
        // reader gives up.
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty())
            throw GiveUp{};
        std::uint32_t c = 0;
        for (char d : digits) {
            int value = d >= '0' && d <= '9' ? d - '0' : -1;
            if (hex && value < 0)
                value = d >= 'a' && d <= 'f' ? d - 'a' + 10 : d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
            if (value < 0)
                throw GiveUp{};
            c = c * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
            // Checking after each digit keeps c within 0x10FFFF*16+15 before the next multiply, so
            // it never overflows. Example: "#x41" gives 4, then 4*16+1 = 0x41.
            if (c > 0x10FFFF)
                throw GiveUp{};
        }
        if (!isXmlChar(c))
            throw GiveUp{};
        workbook::appendCodePoint(out, static_cast<char32_t>(c));
    } else {
        throw GiveUp{};
    }
    return semicolon + 1;
}

// Character data up to the next tag.
std::size_t PlainXmlStream::text(std::size_t position) {
    const std::size_t end = m_buffer.find('<', position);
    if (end == npos)
        return npos;
    const char* bytes = m_buffer.data();
    // m_text is filled only once a reference or '\r' changes the bytes; otherwise the handler gets
    // a view straight into m_buffer, with no copy.
    bool decoded = false;
    std::size_t copied = position; // bytes before this are in m_text when decoded
    std::size_t at = position;
    while (at < end) {
        const unsigned char c = static_cast<unsigned char>(bytes[at]);
        // '"', '\'', '\n' and '\t' are Special only for the sake of attribute values; in text they
        // stand for themselves.
        if (kByteClasses[c] == Plain || c == '"' || c == '\'' || c == '\n' || c == '\t') {
            ++at;
        } else if (c >= 0x80) {
            checkUtf8(at);
            if (at > end)
                throw GiveUp{};
        } else if (c == ']') {
            // "]]>" may not appear in character data; a ']' among the last two bytes of the run
            // cannot start it, because '<' follows.
            if (end - at >= 3 && bytes[at + 1] == ']' && bytes[at + 2] == '>')
                throw GiveUp{};
            ++at;
        } else if (c == '&') {
            if (!decoded) {
                m_text.clear();
                decoded = true;
            }
            m_text.append(bytes + copied, at - copied);
            at = reference(at, m_text);
            if (at > end)
                throw GiveUp{};
            copied = at;
        } else if (c == '\r') {
            // Line ends read as one line feed.
            if (!decoded) {
                m_text.clear();
                decoded = true;
            }
            m_text.append(bytes + copied, at - copied);
            m_text += '\n';
            // Example: "a\r\nb" becomes "a\nb" and a lone "\r" becomes "\n", as XML line-end
            // normalization requires.
            at += at + 1 < end && bytes[at + 1] == '\n' ? 2 : 1;
            copied = at;
        } else {
            throw GiveUp{}; // control characters
        }
    }
    // Each run up to the next '<' is reported by one characters call.
    if (decoded) {
        m_text.append(bytes + copied, end - copied);
        m_handler.characters(m_text);
    } else {
        m_handler.characters(std::string_view(bytes + position, end - position));
    }
    return end;
}

// The end of the name at position, which must start one; npos when the buffer ends first.
std::size_t PlainXmlStream::name(std::size_t position) const {
    // Gives up on "<!", "<?" or any other non-name start, since callers pass the byte after '<' or
    // the first byte of an attribute.
    if (!isNameStart(m_buffer[position]))
        throw GiveUp{};
    std::size_t at = position + 1;
    bool colon = false;
    while (at < m_buffer.size()) {
        const char c = m_buffer[at];
        if (isNameChar(c)) {
            ++at;
        } else if (c == ':' && !colon && at + 1 < m_buffer.size() && isNameStart(m_buffer[at + 1])) {
            colon = true;
            at += 2;
        } else if (c == ':' && at + 1 >= m_buffer.size()) {
            return npos;
        } else if (c == ':' || static_cast<unsigned char>(c) >= 0x80) {
            throw GiveUp{};
        } else {
            return at;
        }
    }
    return npos;
}

std::string_view PlainXmlStream::uriOf(std::string_view prefix) const {
    if (prefix.empty())
        return m_defaultBinding == npos ? std::string_view()
                                        : std::string_view(m_bindings[m_defaultBinding].uri);
    if (prefix == "xml")
        return kXmlNamespace;
    // Searching from the innermost binding lets a redeclared prefix shadow the outer one until its
    // element closes.
    for (auto it = m_bindings.rbegin(); it != m_bindings.rend(); ++it)
        if (it->prefix == prefix)
            return it->uri;
    throw GiveUp{}; // unbound prefix
}

// Removes the bindings an element declared. If the default binding was one of them, the innermost
// remaining binding with an empty prefix becomes the default, or none if there is no such binding.
void PlainXmlStream::dropBindings(std::size_t count) {
    m_bindings.resize(count);
    // A default binding index below count survives the resize, so nothing needs to be searched.
    if (m_defaultBinding == npos || m_defaultBinding < count)
        return;
    m_defaultBinding = npos;
    for (std::size_t i = count; i-- > 0;) {
        if (m_bindings[i].prefix.empty()) {
            m_defaultBinding = i;
            break;
        }
    }
}

// Only elements take the default namespace; an unprefixed attribute keeps an empty URI, as in
// expat.
XmlName PlainXmlStream::resolve(std::string_view qualified, std::size_t colon, bool element) const {
    XmlName name;
    if (colon == npos) {
        name.local = qualified;
        if (element)
            name.uri = uriOf({});
        return name;
    }
    name.prefix = qualified.substr(0, colon);
    name.local = qualified.substr(colon + 1);
    // A qualified name with the "xmlns" prefix is only allowed as a declaration, and declarations
    // never get here.
    if (name.prefix == "xmlns")
        throw GiveUp{};
    name.uri = uriOf(name.prefix);
    return name;
}

// Handlers are called only once the whole tag is in the buffer, so a tag that returns npos and is
// parsed again causes no duplicate events.
std::size_t PlainXmlStream::startTag(std::size_t position) {
    const std::size_t nameEnd = name(position + 1);
    if (nameEnd == npos)
        return npos;
    const std::string_view qualified =
        std::string_view(m_buffer).substr(position + 1, nameEnd - position - 1);
    // The scratch vectors are cleared here because an incomplete tag may have filled them on an
    // earlier pass.
    m_attributes.clear();
    m_values.clear();
    std::size_t at = nameEnd;
    bool empty = false;
    for (;;) {
        const std::size_t from = at;
        while (at < m_buffer.size() && isSpace(m_buffer[at]))
            ++at;
        if (at >= m_buffer.size())
            return npos;
        const char c = m_buffer[at];
        if (c == '>') {
            ++at;
            break;
        }
        if (c == '/') {
            if (at + 1 >= m_buffer.size())
                return npos;
            if (m_buffer[at + 1] != '>')
                throw GiveUp{};
            at += 2;
            empty = true;
            break;
        }
        // For the first attribute, from is the end of the element name, so "<a b='1'>" needs its
        // space too.
        if (at == from)
            throw GiveUp{}; // attributes are separated by whitespace
        const std::size_t attributeEnd = name(at);
        if (attributeEnd == npos)
            return npos;
        Attribute attribute;
        attribute.name = std::string_view(m_buffer).substr(at, attributeEnd - at);
        attribute.colon = attribute.name.find(':');
        at = attributeEnd;
        while (at < m_buffer.size() && isSpace(m_buffer[at]))
            ++at;
        if (at >= m_buffer.size())
            return npos;
        if (m_buffer[at] != '=')
            throw GiveUp{};
        ++at;
        while (at < m_buffer.size() && isSpace(m_buffer[at]))
            ++at;
        if (at >= m_buffer.size())
            return npos;
        const char quote = m_buffer[at];
        if (quote != '"' && quote != '\'')
            throw GiveUp{};
        const std::size_t close = m_buffer.find(quote, at + 1);
        if (close == npos)
            return npos;
        // The value as expat gives it: references replaced, tabs and line feeds as spaces.
        attribute.valueStart = m_values.size();
        // Values are recorded as offsets into m_values because appending may reallocate it;
        // pointers are taken only after every value has been written.
        std::size_t copied = at + 1;
        for (at = at + 1; at < close;) {
            const unsigned char v = static_cast<unsigned char>(m_buffer[at]);
            if (kByteClasses[v] == Plain || v == ']' || v == '"' || v == '\'') {
                ++at;
            } else if (v >= 0x80) {
                checkUtf8(at);
                if (at > close)
                    throw GiveUp{};
            } else if (v == '&') {
                m_values.append(m_buffer, copied, at - copied);
                at = reference(at, m_values);
                if (at > close)
                    throw GiveUp{};
                copied = at;
            } else if (v == '\n' || v == '\t' || v == '\r') {
                m_values.append(m_buffer, copied, at - copied);
                m_values += ' ';
                at += v == '\r' && at + 1 < close && m_buffer[at + 1] == '\n' ? 2 : 1;
                copied = at;
            } else {
                throw GiveUp{}; // '<' and control characters
            }
        }
        m_values.append(m_buffer, copied, close - copied);
        attribute.valueLength = m_values.size() - attribute.valueStart;
        // The '\0' lets m_values.data() + valueStart serve as the C string that XmlAttributes
        // reads.
        m_values += '\0';
        at = close + 1;
        // Duplicates are compared as written; the same attribute reached through two prefixes is
        // caught later, after resolving.
        for (const Attribute& earlier : m_attributes)
            if (earlier.name == attribute.name)
                throw GiveUp{};
        m_attributes.push_back(attribute);
    }

    // Namespace declarations first, in the order written, as expat reports them.
    const std::size_t outerBindings = m_bindings.size();
    // Every declaration is bound before any name of the tag is resolved, so the element and its
    // attributes can use prefixes declared on the same tag.
    for (const Attribute& attribute : m_attributes) {
        const bool isDefault = attribute.name == "xmlns";
        if (!isDefault && !(attribute.colon == 5 && attribute.name.starts_with("xmlns")))
            continue;
        // substr(6) skips "xmlns:"; the colon at index 5 rules out names such as "xmlnsfoo".
        const std::string_view prefix = isDefault ? std::string_view() : attribute.name.substr(6);
        const std::string_view uri =
            std::string_view(m_values).substr(attribute.valueStart, attribute.valueLength);
        // expat refuses a namespace that holds its name separator.
        if (uri.empty() || uri.find(' ') != npos || uri == kXmlNamespace || uri == kXmlnsNamespace ||
            prefix == "xml" || prefix == "xmlns")
            throw GiveUp{};
        // An empty URI is refused just above, so xmlns="" (undeclaring the default) gives up
        // instead of clearing the binding.
        if (prefix.empty())
            m_defaultBinding = m_bindings.size();
        m_bindings.push_back({std::string(prefix), std::string(uri)});
    }
    // Only this tag's own declarations are reported, before startElement and in the order written.
    for (std::size_t i = outerBindings; i < m_bindings.size(); ++i)
        m_handler.namespaceDeclaration(m_bindings[i].prefix, m_bindings[i].uri);

    // Resolving throws GiveUp when the element's prefix is bound neither here nor in an enclosing
    // element.
    const XmlName element = resolve(qualified, qualified.find(':'), true);
    // The other attributes as expat lists them: "local", or "uri local prefix" with a prefix.
    m_expatNames.clear();
    m_expatOffsets.clear();
    for (const Attribute& attribute : m_attributes) {
        if (attribute.name == "xmlns" || (attribute.colon == 5 && attribute.name.starts_with("xmlns")))
            continue;
        m_expatOffsets.push_back(m_expatNames.size());
        if (attribute.colon == npos) {
            m_expatNames += attribute.name;
        } else {
            const XmlName resolved = resolve(attribute.name, attribute.colon, false);
            // Two prefixes bound to one namespace would make two attributes of one name.
            for (std::size_t i = 0; i + 1 < m_expatOffsets.size(); i += 2) {
                // The current attribute's name offset was already pushed and has no value offset
                // yet, so the i + 1 < size bound stops before comparing it with itself. An
                // unprefixed earlier attribute parses with an empty URI and never matches here.
                const XmlName earlier = XmlAttributes::parseName(m_expatNames.data() + m_expatOffsets[i]);
                if (earlier.local == resolved.local && earlier.uri == resolved.uri)
                    throw GiveUp{};
            }
            m_expatNames += resolved.uri;
            m_expatNames += ' ';
            m_expatNames += resolved.local;
            m_expatNames += ' ';
            m_expatNames += resolved.prefix;
        }
        m_expatNames += '\0';
        m_expatOffsets.push_back(attribute.valueStart);
    }
    m_expatAttributes.clear();
    // Pointers are taken only now, when neither string will grow again before the handler call;
    // the array ends with nullptr, as expat's does.
    for (std::size_t i = 0; i < m_expatOffsets.size(); i += 2) {
        m_expatAttributes.push_back(m_expatNames.data() + m_expatOffsets[i]);
        m_expatAttributes.push_back(m_values.data() + m_expatOffsets[i + 1]);
    }
    m_expatAttributes.push_back(nullptr);

    // The span covers the tag from '<' through '>' or "/>", at its absolute offset in the part.
    const XmlSpan span{m_base + position, at - position, m_buffer.data() + position};
    m_handler.startElement(element, XmlAttributes(m_expatAttributes.data()), span);
    // Bindings are dropped after endElement, so both calls see the same names.
    if (empty) {
        // expat places the end of an empty element after its tag, with no length.
        m_handler.endElement(element, XmlSpan{m_base + at, 0, m_buffer.data() + at});
        dropBindings(outerBindings);
    } else {
        // The stack saves where each name ends in m_openNames and how many bindings were in place
        // before the element's own declarations.
        m_openNames += qualified;
        m_open.push_back({m_openNames.size(), outerBindings});
    }
    if (m_open.empty() && m_stage == Stage::Content)
        m_stage = Stage::Epilog;
    return at;
}

std::size_t PlainXmlStream::endTag(std::size_t position) {
    // At least one byte after "</" is needed before name can check the first character.
    if (position + 2 >= m_buffer.size())
        return npos;
    const std::size_t nameEnd = name(position + 2);
    if (nameEnd == npos)
        return npos;
    std::size_t at = nameEnd;
    while (at < m_buffer.size() && isSpace(m_buffer[at]))
        ++at;
    if (at >= m_buffer.size())
        return npos;
    // Only whitespace may come between the name and '>'.
    if (m_buffer[at] != '>' || m_open.empty())
        throw GiveUp{};
    ++at;
    const std::string_view qualified =
        std::string_view(m_buffer).substr(position + 2, nameEnd - position - 2);
    const Open open = m_open.back();
    // An element's name starts where its parent's name ends, or at 0 for the root.
    const std::size_t nameStart = m_open.size() > 1 ? m_open[m_open.size() - 2].nameEnd : 0;
    if (std::string_view(m_openNames).substr(nameStart, open.nameEnd - nameStart) != qualified)
        throw GiveUp{}; // mismatched tag
    // The end tag is resolved before dropBindings, so the element's own declarations still apply
    // to it.
    const XmlName element = resolve(qualified, qualified.find(':'), true);
    m_handler.endElement(element, XmlSpan{m_base + position, at - position, m_buffer.data() + position});
    dropBindings(open.bindings);
    m_open.pop_back();
    m_openNames.resize(nameStart);
    if (m_open.empty())
        m_stage = Stage::Epilog;
    return at;
}

} // namespace xml
