/*
 * Opens a binary workbook package and saves it with its changed worksheets and styles. open checks
 * for a ZIP package whose main part is a binary workbook, then reads the sheet list and the main
 * part's relationships. From them it loads shared strings, styles and the theme's hyperlink
 * colour, and builds a WorksheetPart for each worksheet over a BookContext pointing into the Book.
 * saveLater copies the original bytes when nothing changed; otherwise it gathers replacement parts
 * whose bytes come from lambdas holding references into the Book.
 */
#include "xlsb/Workbook.h"

#include "package/ContentTypes.h"
#include "package/MainPart.h"
#include "package/PackageNames.h"
#include "package/PackageWriter.h"
#include "package/PartNames.h"
#include "package/Relationships.h"
#include "package/ZipPackage.h"
#include "workbook/AtomicFile.h"
#include "workbook/Background.h"
#include "workbook/FileFormat.h"
#include "workbook/Yield.h"
#include "xlsb/LinkLook.h"
#include "xlsb/SharedStrings.h"
#include "xlsb/Styles.h"
#include "xlsb/ThemeColour.h"
#include "xlsb/WorkbookPart.h"
#include "xlsb/WorksheetPart.h"

#include <algorithm>

namespace xlsb {
namespace {

constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
constexpr std::string_view kBinaryWorkbook = "application/vnd.ms-excel.sheet.binary.macroEnabled.main";
// writePackage gets true once the changed worksheet entries total at least 1 << 20 = 1,048,576
// bytes.
constexpr std::uint64_t kHelpersFrom = std::uint64_t(1) << 20;

bool isRelationship(const package::Relationship& relationship, std::string_view kind) {
    return package::isRelationshipType(relationship.type, kind);
}

} // namespace

// Owns everything a Workbook uses; context and look point into its other members, so it is kept on
// the heap behind a unique_ptr and its address stays fixed.
struct Workbook::Book {
    Book(std::shared_ptr<const std::string> bytes, std::function<void()> yield)
        : package(std::move(bytes)), background(workbook::Background::defaultThreads()) {
        context.yield = std::move(yield);
    }

    package::ZipPackage package;
    std::optional<package::ContentTypes> contentTypes;
    SharedStrings sharedStrings;
    std::optional<Styles> styles;
    std::optional<LinkLook> look;
    BookContext context;
    std::vector<std::unique_ptr<WorksheetPart>> worksheets;
    std::vector<std::string> notes;
    std::string lookNote;
    workbook::Background background; // last, so its helpers stop before anything they use goes away
};

std::unique_ptr<Workbook> Workbook::open(const std::string& path, std::function<void()> yield) {
    return open(workbook::readWholeFile(path), std::move(yield));
}

std::unique_ptr<Workbook> Workbook::open(std::shared_ptr<const std::string> bytes,
                                         std::function<void()> yield) {
    // Anything other than a ZIP package is refused with the message for an .xls file.
    if (workbook::detectFormat(*bytes) != workbook::Format::ZipPackage)
        throw workbook::Error(
            "Unsupported workbook format: the file is an Excel 97-2003 workbook (.xls), not a "
            "binary workbook");
    auto book = std::make_unique<Book>(std::move(bytes), std::move(yield));
    const workbook::YieldScope yielding(book->context.yield);
    const package::ZipPackage& zip = book->package;
    if (!zip.find(kContentTypesPart))
        workbook::damaged("the package has no [Content_Types].xml");
    book->contentTypes.emplace(zip.read(kContentTypesPart), std::string(kContentTypesPart));
    const package::MainPart main = package::findMainPart(zip, *book->contentTypes);
    // Accepts any content type that begins with the binary workbook type.
    if (!main.contentType.starts_with(kBinaryWorkbook))
        throw workbook::Error("Unsupported workbook format: the file is not a binary Excel workbook (.xlsb)");

    const std::vector<SheetEntry> sheets = readSheetList(zip.read(main.name), main.name);
    const std::string relationshipsPart = package::relationshipsPartOf(main.name);
    package::RelationshipsPart relationships;
    // Without a relationships part there are no shared strings, styles or theme, and any sheet
    // naming an id is then damaged below.
    if (zip.find(relationshipsPart))
        relationships = package::parseRelationships(zip.read(relationshipsPart), relationshipsPart);
    Rgb hyperlinkColour;
    for (const package::Relationship& relationship : relationships.relationships) {
        // When a kind appears more than once, the last relationship read wins.
        if (isRelationship(relationship, "sharedStrings")) {
            const std::string part = package::followRelationship(zip, main.name, relationship);
            book->sharedStrings = SharedStrings(zip, *zip.find(part), part);
        } else if (isRelationship(relationship, "styles")) {
            const std::string part = package::followRelationship(zip, main.name, relationship);
            book->styles.emplace(zip.read(part), part);
        } else if (isRelationship(relationship, "theme")) {
            const std::string part = package::followRelationship(zip, main.name, relationship);
            hyperlinkColour = themeHyperlinkColour(zip.read(part), part);
        }
    }
    // Without a styles part there is no LinkLook, and context.look stays null.
    if (book->styles)
        book->look.emplace(*book->styles, hyperlinkColour);

    BookContext& context = book->context;
    context.package = &zip;
    context.sharedStrings = &book->sharedStrings;
    context.styles = book->styles ? &*book->styles : nullptr;
    context.look = book->look ? &*book->look : nullptr;
    context.background = &book->background;
    for (const SheetEntry& sheet : sheets) {
        // Excel opens the rest of a workbook in which a sheet names no relationship.
        if (sheet.relationshipId.empty()) {
            book->notes.push_back("sheet '" + sheet.name +
                                  "' skipped: the workbook part gives it no relationship id");
            continue;
        }
        // An id absent from the relationships is damage, unlike the empty id skipped above.
        const package::Relationship* relationship = relationships.find(sheet.relationshipId);
        if (!relationship)
            workbook::damaged("the sheet '" + sheet.name + "' has no relationship '" + sheet.relationshipId +
                              "'");
        if (!isRelationship(*relationship, "worksheet"))
            continue; // chart, dialog and macro sheets carry no links
        const std::string part = package::followRelationship(zip, main.name, *relationship);
        book->worksheets.push_back(
            std::make_unique<WorksheetPart>(context, sheet.name, part, *zip.find(part)));
    }
    return std::unique_ptr<Workbook>(new Workbook(std::move(book)));
}

Workbook::Workbook(std::unique_ptr<Book> book) : m_book(std::move(book)) {}

Workbook::~Workbook() = default;

std::size_t Workbook::worksheetCount() const {
    return m_book->worksheets.size();
}

workbook::Worksheet& Workbook::worksheet(std::size_t index) {
    // The message counts worksheets from 1.
    if (index >= m_book->worksheets.size())
        throw workbook::Error("The workbook has no worksheet " + std::to_string(index + 1));
    return *m_book->worksheets[index];
}

// The link-look note of the last saveLater comes after the sheet notes.
std::vector<std::string> Workbook::notes() const {
    std::vector<std::string> notes = m_book->notes;
    if (!m_book->lookNote.empty())
        notes.push_back(m_book->lookNote);
    return notes;
}

const std::function<void()>& Workbook::yieldHook() const {
    return m_book->context.yield;
}

workbook::PendingCommit Workbook::saveLater(const std::string& path) {
    Book& book = *m_book;
    const workbook::YieldScope yielding(book.context.yield);
    // Runs each sheet's refuseWhenDamaged before any output is gathered.
    for (const auto& sheet : book.worksheets)
        sheet->refuseWhenDamaged();
    const bool changed = std::any_of(book.worksheets.begin(), book.worksheets.end(),
                                     [](const auto& sheet) { return sheet->changed(); });
    // An unchanged workbook is copied byte for byte only when localHeadersAgree; otherwise it goes
    // through writePackage.
    if (!changed && book.package.localHeadersAgree())
        return workbook::writeFileAtomicallyLater(path, book.package.fileBytes());

    std::vector<package::PartOutput> parts;
    std::size_t withoutLook = 0;
    bool newRelationshipsPart = false;
    std::uint64_t changedBytes = 0;
    // withoutLook is added to across sheets through outputs, and changedBytes sums the original
    // entry sizes of changed sheets.
    for (const auto& sheet : book.worksheets) {
        if (!sheet->changed())
            continue;
        for (package::PartOutput& part : sheet->outputs(withoutLook))
            parts.push_back(std::move(part));
        // One changed sheet without a relationships part is enough to need the rels default.
        newRelationshipsPart = newRelationshipsPart || !sheet->hasRelationshipsPart();
        changedBytes += book.package.entrySize(sheet->entry());
    }
    // The styles part is replaced only when LinkLook made edits; its bytes come from a lambda and
    // it keeps the original entry's time.
    if (book.look && book.look->changed()) {
        const std::string& name = book.styles->partName();
        const auto entry = book.package.find(name);
        parts.push_back(
            {name, entry, [&book] { return book.look->rewrittenStyles(); }, book.package.entryTime(*entry)});
    }
    // The rels default is added only when a new relationships part will be written and the content
    // types lack one; the splice needs the part stored as UTF-8.
    if (newRelationshipsPart && !book.contentTypes->hasDefault("rels")) {
        if (!book.contentTypes->utf8())
            workbook::damaged("[Content_Types].xml is not stored as UTF-8");
        const std::size_t entry = *book.package.find(kContentTypesPart);
        parts.push_back({book.package.partName(entry), entry,
                         [&book, entry] {
                             return xml::applySplices(book.package.read(entry),
                                                      {book.contentTypes->addDefault(
                                                          "rels", package::contentType::relationships)});
                         },
                         book.package.entryTime(entry)});
    }
    // Reset on every save, so notes reports only the last one: withoutLook 3 gives "3 links went
    // in without the link look...".
    book.lookNote = withoutLook == 0
                        ? std::string()
                        : std::to_string(withoutLook) + (withoutLook == 1 ? " link went" : " links went") +
                              " in without the link look: the workbook is at Excel's limit of cell "
                              "formats or has no room for the Hyperlink style";
    return package::writePackage(book.package, std::move(parts), path, changedBytes >= kHelpersFrom);
}

} // namespace xlsb
