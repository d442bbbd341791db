/*
 * Reads a .rels part into a RelationshipsPart and writes new Relationship elements back as markup.
 * Parsing runs a handler over parseXml that records the root element's tag spans, plus each
 * Relationship's attributes and byte range. withExternalRelationships uses the root's spans to
 * splice new elements in as its last children, leaving the original bytes around them as they
 * were. When the package has no such part, it builds a whole new one instead.
 * firstNewRelationshipNumber supplies the first free rId number and refuses parts not stored as
 * UTF-8.
 */
#include "package/Relationships.h"

#include "package/PackageNames.h"
#include "package/ZipPackage.h"
#include "workbook/Workbook.h"
#include "xml/XmlReader.h"
#include "xml/XmlText.h"

#include <charconv>
#include <cstring>

namespace package {

using xml::appendChildren;
using xml::appendXmlAttribute;
using xml::applySplices;
using xml::parseXml;
using xml::XmlAttributes;
using xml::XmlHandler;
using xml::XmlName;
using xml::XmlSpan;
namespace {

// m_depth counts open elements, so only the root (depth 1) and its direct Relationship children
// (depth 2) are recorded. Deeper elements, and depth-2 elements of other names or namespaces, pass
// through.
class RelationshipsHandler : public XmlHandler {
  public:
    explicit RelationshipsHandler(RelationshipsPart& part) : m_part(part) {}

    void startElement(const XmlName& name, const XmlAttributes& attributes, XmlSpan tag) override {
        ++m_depth;
        if (m_depth == 1) {
            m_part.root.recordStart(tag.offset, tag.length, name.qualified());
        } else if (m_depth == 2 && name.local == "Relationship" && name.uri == ns::packageRelationships) {
            Relationship relationship;
            auto text = [&](const char* local) {
                // Only attributes with no namespace are read. A missing one reads as an empty
                // string, so an absent TargetMode means internal.
                const char* value = attributes.find({}, local);
                return std::string(value ? value : "");
            };
            relationship.id = text("Id");
            relationship.type = text("Type");
            relationship.target = text("Target");
            relationship.external = text("TargetMode") == "External";
            relationship.begin = tag.offset;
            m_part.relationships.push_back(std::move(relationship));
            // m_open says the depth-2 element now open was recorded. Its end offset then goes to
            // that entry, and the end of an unrecorded sibling never overwrites the last entry's
            // end.
            m_open = true;
        }
    }
    void endElement(const XmlName&, XmlSpan tag) override {
        if (m_depth == 1)
            m_part.root.recordEnd(tag.offset, tag.length);
        else if (m_depth == 2 && m_open) {
            // The recorded range runs from the first byte of the start tag to just past the end
            // tag.
            m_part.relationships.back().end = tag.offset + tag.length;
            m_open = false;
        }
        --m_depth;
    }

  private:
    RelationshipsPart& m_part;
    int m_depth = 0;
    bool m_open = false;
};

} // namespace

const Relationship* RelationshipsPart::find(std::string_view id) const {
    for (const Relationship& relationship : relationships)
        if (relationship.id == id)
            return &relationship;
    return nullptr;
}

// Example: the Ids rId3, rId12 and rId12a give 12. "rId12a" is skipped because the digits must run
// to the end of the Id. "rId" alone, or a number too large for 64 bits, fails from_chars and is
// skipped too.
std::uint64_t RelationshipsPart::highestIdNumber() const {
    std::uint64_t highest = 0;
    for (const Relationship& relationship : relationships) {
        std::string_view id(relationship.id);
        if (!id.starts_with("rId"))
            continue;
        std::uint64_t number = 0;
        const auto [end, error] = std::from_chars(id.data() + 3, id.data() + id.size(), number);
        if (error == std::errc() && end == id.data() + id.size() && number > highest)
            highest = number;
    }
    return highest;
}

std::string RelationshipsPart::element(std::string_view id, std::string_view type, std::string_view target,
                                       bool external) const {
    std::string markup;
    appendElement(markup, id, type, target, external);
    return markup;
}

void RelationshipsPart::appendElement(std::string& out, std::string_view id, std::string_view type,
                                      std::string_view target, bool external) const {
    out += '<';
    // The root's own prefix is used, so a new element is written the same way as its siblings in a
    // part that prefixes its root.
    out += root.prefix();
    out += "Relationship Id=\"";
    // Each value is escaped for an attribute written inside double quotes.
    appendXmlAttribute(out, id);
    out += "\" Type=\"";
    appendXmlAttribute(out, type);
    out += "\" Target=\"";
    appendXmlAttribute(out, target);
    out += external ? "\" TargetMode=\"External\"/>" : "\"/>";
}

RelationshipsPart parseRelationships(std::string_view bytes, const std::string& partName) {
    RelationshipsPart part;
    RelationshipsHandler handler(part);
    // utf8 comes from the parser and is the only encoding information kept. Callers check it
    // before adding UTF-8 markup to the part.
    part.utf8 = parseXml(bytes, partName, handler).utf8;
    return part;
}

std::uint64_t firstNewRelationshipNumber(const ZipPackage& package, const std::string& relationshipsPart) {
    const auto entry = package.find(relationshipsPart);
    // With no relationships part, numbering starts at rId1, because the new part will hold only
    // the added relationships.
    if (!entry)
        return 1;
    const RelationshipsPart relationships = parseRelationships(package.read(*entry), relationshipsPart);
    if (!relationships.utf8)
        throw workbook::Error("The relationships part '" + relationshipsPart +
                              "' is not stored as UTF-8, so hyperlinks cannot be added");
    return relationships.highestIdNumber() + 1;
}

// firstNumber and count fix the Ids, so 4 and 2 give rId4 and rId5. They are not compared with the
// Ids already in the part, and the part's encoding is not checked here.
std::string withExternalRelationships(const ZipPackage& package, const std::string& relationshipsPart,
                                      std::string_view type, std::uint64_t firstNumber, std::size_t count,
                                      const std::function<std::string_view(std::size_t)>& targetOf) {
    const auto entry = package.find(relationshipsPart);
    const std::string original = entry ? package.read(*entry) : std::string();
    const RelationshipsPart relationships =
        entry ? parseRelationships(original, relationshipsPart) : RelationshipsPart{};

    // A new part is written in one piece; the room reserved but not used is never touched.
    std::string elements = entry ? std::string() : newRelationshipsPartStart();
    // An estimate of about 120 bytes per element beyond the type. A longer target only makes the
    // string grow past it.
    elements.reserve(elements.size() + count * (type.size() + 120) + kNewRelationshipsPartEnd.size());
    std::string id;
    for (std::size_t i = 0; i < count; ++i) {
        id = "rId" + std::to_string(firstNumber + i);
        relationships.appendElement(elements, id, type, targetOf(i), true);
    }
    if (!entry)
        return elements + std::string(kNewRelationshipsPartEnd);
    // The elements become the root's last children, and every other byte of the original part is
    // kept as it was.
    return applySplices(original, {appendChildren(relationships.root, std::move(elements))});
}

// Written with a CRLF after the declaration and the relationships namespace as the default, so the
// elements need no prefix.
std::string newRelationshipsPartStart() {
    std::string start =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Relationships xmlns=\"";
    start += ns::packageRelationships;
    start += "\">";
    return start;
}

std::string newRelationshipsPart(std::string_view elements) {
    std::string part = newRelationshipsPartStart();
    part += elements;
    part += kNewRelationshipsPartEnd;
    return part;
}

} // namespace package
