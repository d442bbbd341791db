/*
 * Opens a package and keeps the parts that every sheet shares: the content types, the main
 * workbook part, its relationships, the shared strings and the styles. The sheets reach these
 * through a single WorkbookContext, which is filled in once while the workbook loads. The save
 * first checks every sheet for damage and then collects PartOutputs for each part that changed.
 * Those are a created styles part and its relationship, the sheets' rewritten parts and
 * relationships, an edited styles part, and content-type additions. writePackage then writes them
 * out.
 */
#include "ooxml/WorkbookImpl.h"

#include "ooxml/PackageFormat.h"
#include "ooxml/WorkbookPart.h"
#include "package/MainPart.h"
#include "package/PartNames.h"
#include "workbook/AtomicFile.h"
#include "workbook/Yield.h"

namespace ooxml {

using package::folderOf;
using package::newRelationshipsPart;
using package::parseRelationships;
using package::PartOutput;
using package::Relationship;
using package::RelationshipsPart;
using package::relationshipsPartOf;
using package::resolveTarget;
using package::targetFrom;
using package::writePackage;
using xml::appendChildren;
using xml::applySplices;
using xml::Splice;
namespace {

// The package must hold this part, or the constructor reports the package as damaged.
constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
// Below these sizes a helper thread costs more than it saves.
constexpr std::uint64_t kHelpersFrom = std::uint64_t(1) << 20;
// A first worksheet entry of at least 1 MiB is scanned on a helper while the shared strings load.
constexpr std::uint64_t kScanAheadFrom = std::uint64_t(1) << 20;

} // namespace

// The yield scope covers the whole load, so reading the content types, the sheet list, the shared
// strings and the styles can all yield.
WorkbookImpl::WorkbookImpl(std::shared_ptr<const std::string> fileBytes, std::function<void()> yield)
    : m_package(std::move(fileBytes)), m_background(workbook::Background::defaultThreads()) {
    m_context.yield = std::move(yield);
    const workbook::YieldScope yielding(m_context.yield);
    if (!m_package.find(kContentTypesPart))
        workbook::damaged("the package has no [Content_Types].xml");
    m_contentTypes.emplace(m_package.read(kContentTypesPart), std::string(kContentTypesPart));
    const package::MainPart main = package::findMainPart(m_package, *m_contentTypes);
    m_context.flavour = main.flavour;
    refuseNonWorkbookContentType(main.contentType);
    loadWorkbook(main.name);
}

// A missing workbook relationships part leaves the list empty. Any sheet that names an id then
// fails the lookup below and the package is reported as damaged.
void WorkbookImpl::loadWorkbook(const std::string& workbookPart) {
    m_workbookPart = workbookPart;
    const std::vector<SheetEntry> sheets = parseSheetList(m_package.read(workbookPart), workbookPart);
    m_workbookRelationshipsPart = relationshipsPartOf(workbookPart);
    RelationshipsPart relationships;
    if (m_package.find(m_workbookRelationshipsPart))
        relationships =
            parseRelationships(m_package.read(m_workbookRelationshipsPart), m_workbookRelationshipsPart);

    // The context lambdas capture this and are only called later. Shared strings are read on
    // demand. linkedFormat returns nullopt when the styles cannot be edited, and that makes a
    // sheet's settleLinks fail.
    m_context.package = &m_package;
    m_context.sharedStrings = [this]() -> const SharedStrings& { return sharedStrings(); };
    m_context.background = &m_background;
    m_context.linkedFormat = [this](std::uint32_t old) -> std::optional<std::uint32_t> {
        HyperlinkStyleEditor* editor = styleEditor(false);
        return editor ? std::optional<std::uint32_t>(editor->formatFor(old)) : std::nullopt;
    };
    // A sheet with no relationship id is skipped and recorded in m_notes. A sheet whose
    // relationship is not of the worksheet type is skipped without a note.
    for (const SheetEntry& sheet : sheets) {
        // Excel opens the rest of a workbook in which a sheet names no relationship.
        if (sheet.relationshipId.empty()) {
            m_notes.push_back("sheet '" + sheet.name +
                              "' skipped: the workbook part gives it no relationship id");
            continue;
        }
        const Relationship* relationship = relationships.find(sheet.relationshipId);
        if (!relationship)
            workbook::damaged("the sheet '" + sheet.name + "' has no relationship '" + sheet.relationshipId +
                              "'");
        if (!isRelationshipType(relationship->type, "worksheet"))
            continue; // chart, dialog and macro sheets carry no links
        const auto part = package::followRelationship(m_package, workbookPart, *relationship);
        m_worksheets.push_back(
            std::make_unique<WorksheetPart>(m_context, sheet.name, part, *m_package.find(part)));
    }
    // A large first worksheet is scanned while the shared strings are read.
    if (!m_worksheets.empty() && m_package.entrySize(m_worksheets.front()->entry()) >= kScanAheadFrom)
        m_worksheets.front()->scanAhead();

    // This runs after the first sheet's scan has been started, so reading the shared strings
    // overlaps that scan. emplace replaces any styles read earlier, so when several styles
    // relationships exist the last one is kept.
    for (const Relationship& relationship : relationships.relationships) {
        if (isRelationshipType(relationship.type, "sharedStrings")) {
            const auto part = package::followRelationship(m_package, workbookPart, relationship);
            m_sharedStringsEntry = m_package.find(part);
            sharedStrings();
        } else if (isRelationshipType(relationship.type, "styles")) {
            const auto part = package::followRelationship(m_package, workbookPart, relationship);
            m_styles.emplace(m_package.read(part), part);
        }
    }
    // This stays null when the workbook relates no styles part. The default part made by
    // styleEditor is kept apart, in m_createdStyles.
    m_context.styles = m_styles ? &*m_styles : nullptr;
}

// The table is built on first use and rebuilt after saveLater has reset it. With no shared strings
// part, an empty table is used.
const SharedStrings& WorkbookImpl::sharedStrings() {
    if (!m_sharedStrings) {
        const auto entry = m_sharedStringsEntry;
        m_sharedStrings =
            entry ? SharedStrings(m_package, *entry, m_package.partName(*entry)) : SharedStrings();
    }
    return *m_sharedStrings;
}

// The editor is created once and then cached. A refusal is not cached, so a later call with
// required set to true still creates the editor.
HyperlinkStyleEditor* WorkbookImpl::styleEditor(bool required) {
    if (!m_styleEditor) {
        const Styles* styles = m_context.styles;
        if (!styles) {
            // A workbook without a styles part gets Excel's default one, related from the workbook.
            if (!m_createdStyles) {
                // The part goes in the workbook part's folder under the first free name of
                // styles.xml, styles1.xml, styles2.xml, and so on.
                std::string name = std::string(folderOf(m_workbookPart)) + "styles.xml";
                for (int n = 1; m_package.find(name); ++n)
                    name = std::string(folderOf(m_workbookPart)) + "styles" + std::to_string(n) + ".xml";
                m_createdStyles.emplace(Styles::defaultPart(), name);
            }
            styles = &*m_createdStyles;
        }
        if (!styles->editable() && !required)
            return nullptr;
        m_styleEditor = std::make_unique<HyperlinkStyleEditor>(*styles);
    }
    return m_styleEditor.get();
}

// The index starts at zero, while the message counts sheets from one.
Worksheet& WorkbookImpl::worksheet(std::size_t index) {
    if (index >= m_worksheets.size())
        throw Error("The workbook has no worksheet " + std::to_string(index + 1));
    return *m_worksheets[index];
}

// A sheet that was never visited is scanned here by refuseWhenDamaged, so a damaged sheet stops
// the save before any output is built.
workbook::PendingCommit WorkbookImpl::saveLater(const std::string& path) {
    const workbook::YieldScope yielding(m_context.yield);
    for (const auto& sheet : m_worksheets)
        sheet->refuseWhenDamaged();
    // Every sheet has been read: the table, as large as a sheet, makes room for the parts being built.
    m_sharedStrings.reset();
    bool changed = false;
    for (const auto& sheet : m_worksheets)
        changed = changed || sheet->changed();
    // An unchanged package whose local headers agree is copied byte for byte. An unchanged package
    // whose headers disagree is written again through writePackage with no replaced parts.
    if (!changed && m_package.localHeadersAgree())
        return workbook::writeFileAtomicallyLater(path, m_package.fileBytes());
    if (!changed)
        return writePackage(m_package, {}, path, false);

    // Every new or rewritten part except the content types takes the workbook part's entry time.
    const std::time_t time = m_package.entryTime(*m_package.find(m_workbookPart));
    std::vector<PartOutput> parts;
    std::vector<Splice> contentTypeSplices;

    // Because required is true, this never returns nullptr. The editor is based on the workbook's
    // own styles or on the created default part.
    HyperlinkStyleEditor& editor = *styleEditor(true);
    const Styles& styles = m_context.styles ? *m_context.styles : *m_createdStyles;
    // A created styles part needs a content-type override and a relationship from the workbook.
    // The relationship id is one above the highest existing number, so a highest id of rId5 gives
    // rId6.
    if (m_createdStyles) {
        const std::string& name = m_createdStyles->partName();
        contentTypeSplices.push_back(m_contentTypes->addOverride(name, contentType::styles));
        const auto entry = m_package.find(m_workbookRelationshipsPart);
        if (!entry)
            workbook::damaged("the package has no relationships for its workbook part");
        std::string original = m_package.read(*entry);
        const RelationshipsPart relationships = parseRelationships(original, m_workbookRelationshipsPart);
        Splice added =
            appendChildren(relationships.root,
                           relationships.element("rId" + std::to_string(relationships.highestIdNumber() + 1),
                                                 relationshipType(m_context.flavour, "styles"),
                                                 targetFrom(m_workbookPart, name), false));
        // The splice is computed now, against the bytes just read. The lambda applies it when
        // writePackage asks for the part's text.
        parts.push_back({m_workbookRelationshipsPart, *entry,
                         [original = std::move(original), added] { return applySplices(original, {added}); },
                         time});
    }

    // The styles part goes before the sheets' parts, but its text is known only once they are settled.
    const std::size_t stylesSlot = parts.size();
    // This is set when any changed sheet has no relationships part yet, because such a sheet may
    // need the "rels" default content type.
    bool newRelationshipsPart = false;
    std::uint64_t changedBytes = 0;
    for (const auto& sheet : m_worksheets) {
        if (!sheet->changed())
            continue;
        changedBytes += m_package.entrySize(sheet->entry());
        newRelationshipsPart = newRelationshipsPart || !sheet->hasRelationshipsPart();
        for (PartOutput& part : sheet->outputs())
            parts.push_back(std::move(part));
    }
    // finish comes only after every changed sheet has given its outputs. outputs settles the
    // sheet's links, and settling asks the editor, through linkedFormat, for the linked cell
    // formats.
    std::string stylesPart = editor.finish();
    // The styles part is written when it was created or when its text changed. It goes into the
    // slot reserved before the sheets' parts. A part that did not exist before has no entry.
    if (m_createdStyles || stylesPart != styles.bytes()) {
        parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(stylesSlot),
                     PartOutput(
                         styles.partName(), m_styles ? m_package.find(styles.partName()) : std::nullopt,
                         [text = std::move(stylesPart)] { return text; }, time));
    }
    if (newRelationshipsPart && !m_contentTypes->hasDefault("rels"))
        contentTypeSplices.push_back(m_contentTypes->addDefault("rels", package::contentType::relationships));
    // The content-type edits are byte splices, and they are refused unless [Content_Types].xml is
    // stored as UTF-8.
    if (!contentTypeSplices.empty()) {
        if (!m_contentTypes->utf8())
            workbook::damaged("[Content_Types].xml is not stored as UTF-8");
        const std::size_t entry = *m_package.find(kContentTypesPart);
        parts.push_back({m_package.partName(entry), entry,
                         [this, entry, splices = std::move(contentTypeSplices)] {
                             return applySplices(m_package.read(entry), splices);
                         },
                         m_package.entryTime(entry)});
    }
    // Helper threads are used only when the changed sheets' entries total at least 1 MiB.
    return writePackage(m_package, std::move(parts), path, changedBytes >= kHelpersFrom);
}

} // namespace ooxml
