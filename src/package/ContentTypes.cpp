/*
 * Reads the package's content-types part into two case-folded maps, Defaults by extension and
 * Overrides by part name without its leading slash, and records the root element's tags and where
 * the last Default ends. typeOf consults an Override first and falls back to the Default for the
 * name's extension. addDefault and addOverride leave the maps untouched; each returns a Splice
 * that inserts one new element into the original bytes, named with the root's prefix.
 */
#include "package/ContentTypes.h"

#include "package/PackageNames.h"
#include "package/ZipPackage.h"
#include "xml/XmlReader.h"
#include "xml/XmlText.h"

namespace package {

using xml::appendChildren;
using xml::appendXmlAttribute;
using xml::parseXml;
using xml::Splice;
using xml::XmlAttributes;
using xml::XmlHandler;
using xml::XmlName;
using xml::XmlSpan;

// Tracks element depth; only direct children of the root in the content-types namespace are read.
struct ContentTypes::Builder : XmlHandler {
    explicit Builder(ContentTypes& types) : m_types(types) {}

    void startElement(const XmlName& name, const XmlAttributes& attributes, XmlSpan tag) override {
        ++m_depth;
        if (m_depth == 1) {
            // The root's start tag and qualified name are recorded so later insertions can be
            // placed inside it and use its prefix.
            m_types.m_root.recordStart(tag.offset, tag.length, name.qualified());
            return;
        }
        if (m_depth != 2 || name.uri != ns::contentTypes)
            return;
        const char* type = attributes.find({}, "ContentType");
        if (name.local == "Default") {
            const char* extension = attributes.find({}, "Extension");
            if (extension && type)
                m_types.m_defaults.emplace(foldCase(extension), type);
            // Set even when attributes are missing, so every Default element counts when placing
            // new ones.
            m_inDefault = true;
        } else if (name.local == "Override") {
            const char* part = attributes.find({}, "PartName");
            if (part && type) {
                std::string_view name(part);
                // "/xl/workbook.xml" is stored as the folded "xl/workbook.xml"; addOverride writes
                // the slash back.
                if (name.starts_with('/'))
                    name.remove_prefix(1);
                m_types.m_overrides.emplace(foldCase(name), type);
            }
        }
    }
    void endElement(const XmlName&, XmlSpan tag) override {
        // The root's end is recorded so that appendChildren can insert before it.
        if (m_depth == 1)
            m_types.m_root.recordEnd(tag.offset, tag.length);
        else if (m_depth == 2 && m_inDefault) {
            // Each Default's end overwrites this, so the last Default in document order decides
            // where new ones go.
            m_types.m_afterLastDefault = tag.offset + tag.length;
            m_inDefault = false;
        }
        --m_depth;
    }

    ContentTypes& m_types;
    int m_depth = 0;
    bool m_inDefault = false;
};

ContentTypes::ContentTypes(std::string_view bytes, const std::string& partName) {
    Builder builder(*this);
    m_utf8 = parseXml(bytes, partName, builder).utf8;
}

std::string_view ContentTypes::typeOf(std::string_view partName) const {
    const std::string folded = foldCase(partName);
    if (const auto it = m_overrides.find(folded); it != m_overrides.end())
        return it->second;
    const auto dot = folded.rfind('.');
    // The extension counts only when the last dot follows the last slash: "a.d/image" has none, so
    // no Default applies.
    if (dot != std::string::npos && folded.find('/', dot) == std::string::npos)
        if (const auto it = m_defaults.find(folded.substr(dot + 1)); it != m_defaults.end())
            return it->second;
    // An empty view means neither an Override nor a Default matched.
    return {};
}

bool ContentTypes::hasDefault(std::string_view extension) const {
    return m_defaults.contains(foldCase(extension));
}

Splice ContentTypes::addDefault(std::string_view extension, std::string_view type) const {
    std::string markup = "<" + m_root.prefix() + "Default Extension=\"";
    appendXmlAttribute(markup, extension);
    markup += "\" ContentType=\"";
    appendXmlAttribute(markup, type);
    markup += "\"/>";
    // Defaults go with the other Defaults, or first when there is none.
    if (m_afterLastDefault)
        return {*m_afterLastDefault, 0, std::move(markup)};
    // With no Default yet, a non-empty root takes the new element right after its start tag; a
    // self-closing root is left to appendChildren.
    if (!m_root.empty)
        return {m_root.startTag + m_root.startTagLength, 0, std::move(markup)};
    return appendChildren(m_root, std::move(markup));
}

Splice ContentTypes::addOverride(std::string_view partName, std::string_view type) const {
    // Part names are held without their leading slash, so one is written here; the element becomes
    // the root's last child.
    std::string markup = "<" + m_root.prefix() + "Override PartName=\"/";
    appendXmlAttribute(markup, partName);
    markup += "\" ContentType=\"";
    appendXmlAttribute(markup, type);
    markup += "\"/>";
    return appendChildren(m_root, std::move(markup));
}

} // namespace package
