#include "ooxml/WorkbookImpl.h"

#include "ooxml/AtomicFile.h"
#include "ooxml/FileFormat.h"
#include "ooxml/PartNames.h"
#include "ooxml/WorkbookPart.h"

namespace ooxml {
namespace {

[[noreturn]] void damaged(const std::string& why) {
    throw Error("The workbook is damaged: " + why);
}

constexpr std::string_view kContentTypesPart = "[Content_Types].xml";

} // namespace

WorkbookImpl::WorkbookImpl(std::shared_ptr<const std::string> fileBytes) : m_package(std::move(fileBytes)) {
    refuseOtherZipFormats(m_package);
    if (!m_package.find(kContentTypesPart))
        damaged("the package has no [Content_Types].xml");
    m_contentTypes.emplace(m_package.read(kContentTypesPart), std::string(kContentTypesPart));

    const std::string packageRelationships = relationshipsPartOf("");
    if (!m_package.find(packageRelationships))
        damaged("the package has no workbook part");
    const RelationshipsPart relationships =
        parseRelationships(m_package.read(packageRelationships), packageRelationships);
    const Relationship* officeDocument = nullptr;
    for (const Relationship& relationship : relationships.relationships)
        if (isRelationshipType(relationship.type, "officeDocument") && !officeDocument)
            officeDocument = &relationship;
    if (!officeDocument)
        damaged("the package has no workbook part");
    m_context.flavour =
        officeDocument->type.starts_with(ns::relStrict) ? Flavour::Strict : Flavour::Transitional;
    const auto workbookPart = followRelationship("", *officeDocument);
    refuseNonWorkbookContentType(m_contentTypes->typeOf(*workbookPart));
    loadWorkbook(*workbookPart);
}

std::optional<std::string> WorkbookImpl::followRelationship(const std::string& sourcePart,
                                                            const Relationship& relationship) const {
    const std::string relationshipsPart = relationshipsPartOf(sourcePart);
    const auto part = relationship.external ? std::nullopt : resolveTarget(sourcePart, relationship.target);
    if (!part)
        damaged("a relationship in '" + relationshipsPart + "' points outside the package ('" +
                relationship.target + "')");
    const auto entry = m_package.find(*part);
    if (!entry)
        damaged("a relationship in '" + relationshipsPart + "' points to the missing part '" + *part + "'");
    return m_package.entryName(*entry);
}

void WorkbookImpl::loadWorkbook(const std::string& workbookPart) {
    m_workbookPart = workbookPart;
    const std::vector<SheetEntry> sheets = parseSheetList(m_package.read(workbookPart), workbookPart);
    m_workbookRelationshipsPart = relationshipsPartOf(workbookPart);
    RelationshipsPart relationships;
    if (m_package.find(m_workbookRelationshipsPart))
        relationships =
            parseRelationships(m_package.read(m_workbookRelationshipsPart), m_workbookRelationshipsPart);

    for (const Relationship& relationship : relationships.relationships) {
        if (isRelationshipType(relationship.type, "sharedStrings")) {
            const auto part = followRelationship(workbookPart, relationship);
            m_sharedStrings = SharedStrings(m_package.read(*part), *part);
        } else if (isRelationshipType(relationship.type, "styles")) {
            const auto part = followRelationship(workbookPart, relationship);
            m_styles.emplace(m_package.read(*part), *part);
        }
    }
    m_context.package = &m_package;
    m_context.sharedStrings = &m_sharedStrings;
    m_context.styles = m_styles ? &*m_styles : nullptr;

    for (const SheetEntry& sheet : sheets) {
        const Relationship* relationship = relationships.find(sheet.relationshipId);
        if (!relationship)
            damaged("the sheet '" + sheet.name + "' has no relationship '" + sheet.relationshipId + "'");
        if (!isRelationshipType(relationship->type, "worksheet"))
            continue; // chart, dialog and macro sheets carry no links
        const auto part = followRelationship(workbookPart, *relationship);
        m_worksheets.push_back(
            std::make_unique<WorksheetPart>(m_context, sheet.name, *part, *m_package.find(*part)));
    }
}

Worksheet& WorkbookImpl::worksheet(std::size_t index) {
    if (index >= m_worksheets.size())
        throw Error("The workbook has no worksheet " + std::to_string(index + 1));
    return *m_worksheets[index];
}

void WorkbookImpl::saveAs(const std::string& path) {
    for (const auto& sheet : m_worksheets)
        sheet->refuseWhenDamaged();
    bool changed = false;
    std::set<std::uint32_t> formats;
    for (const auto& sheet : m_worksheets) {
        changed = changed || sheet->changed();
        sheet->collectFormats(formats);
    }
    if (!changed) {
        writeFileAtomically(path, m_package.fileBytes());
        return;
    }

    const std::time_t time = m_package.entryTime(*m_package.find(m_workbookPart));
    std::vector<PartOutput> parts;
    std::vector<Splice> contentTypeSplices;

    // A workbook without a styles part gets Excel's default one, related from the workbook.
    std::optional<Styles> createdStyles;
    const Styles* styles = m_context.styles;
    if (!styles) {
        std::string name = std::string(folderOf(m_workbookPart)) + "styles.xml";
        for (int n = 1; m_package.find(name); ++n)
            name = std::string(folderOf(m_workbookPart)) + "styles" + std::to_string(n) + ".xml";
        styles = &createdStyles.emplace(Styles::defaultPart(), name);
        contentTypeSplices.push_back(m_contentTypes->addOverride(name, contentType::styles));

        const auto entry = m_package.find(m_workbookRelationshipsPart);
        if (!entry)
            damaged("the package has no relationships for its workbook part");
        std::string original = m_package.read(*entry);
        const RelationshipsPart relationships = parseRelationships(original, m_workbookRelationshipsPart);
        Splice added =
            appendChildren(relationships.root,
                           relationships.element("rId" + std::to_string(relationships.highestIdNumber() + 1),
                                                 relationshipType(m_context.flavour, "styles"),
                                                 targetFrom(m_workbookPart, name), false));
        parts.push_back({m_workbookRelationshipsPart, *entry,
                         [original = std::move(original), added] { return applySplices(original, {added}); },
                         time});
    }

    const HyperlinkStyling styling =
        applyHyperlinkStyle(*styles, std::vector<std::uint32_t>(formats.begin(), formats.end()));
    if (createdStyles || styling.part != styles->bytes()) {
        parts.push_back({styles->partName(), m_styles ? m_package.find(styles->partName()) : std::nullopt,
                         [&styling] { return styling.part; }, time});
    }

    bool newRelationshipsPart = false;
    for (const auto& sheet : m_worksheets) {
        if (!sheet->changed())
            continue;
        newRelationshipsPart = newRelationshipsPart || !sheet->hasRelationshipsPart();
        for (PartOutput& part : sheet->outputs(styling.cellFormatFor))
            parts.push_back(std::move(part));
    }
    if (newRelationshipsPart && !m_contentTypes->hasDefault("rels"))
        contentTypeSplices.push_back(m_contentTypes->addDefault("rels", contentType::relationships));
    if (!contentTypeSplices.empty()) {
        if (!m_contentTypes->utf8())
            damaged("[Content_Types].xml is not stored as UTF-8");
        const std::size_t entry = *m_package.find(kContentTypesPart);
        parts.push_back({m_package.entryName(entry), entry,
                         [this, entry, splices = std::move(contentTypeSplices)] {
                             return applySplices(m_package.read(entry), splices);
                         },
                         m_package.entryTime(entry)});
    }
    writePackage(m_package, std::move(parts), path);
}

} // namespace ooxml
