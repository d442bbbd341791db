/*
 * Builds and inspects the zip packages the ooxml tests run on. WorkbookFixture::build assembles
 * content types, relationships, workbook, sheets, shared strings, styles and extra parts as a list
 * of TestPart entries, and lets editParts rework that list. zipBytes then writes the list with
 * libzip in order and returns the archive bytes. The with… helpers take such bytes and alter local
 * headers, finding each header through the end record and the central directory. storedEntries,
 * readPart, linkAndSave and cellTexts read packages back from disk, so tests can compare raw
 * entries, part text and cell contents before and after a save.
 */
#include "TestPackage.h"

#include <zip.h>

#include <cctype>
#include <stdexcept>

namespace ooxml::test {
namespace {

// Turns a 1-based column number into letters in bijective base 26, subtracting one before each
// step so that 26 gives Z and 27 gives AA. For 28, (27 % 26) = 1 gives B, then 27 / 26 = 1 gives
// A, so the result is AB. A column of 0 gives an empty string.
std::string column(std::uint32_t c) {
    std::string letters;
    for (; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters;
}

} // namespace

// Writes the parts to a temporary archive and returns its bytes. It throws std::runtime_error when
// libzip cannot open the archive, add a part or close.
std::string zipBytes(const std::vector<TestPart>& parts) {
    TempDir dir;
    const std::string path = dir.file("fixture.zip");
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("zip_open failed");
    for (const TestPart& part : parts) {
        // With a last argument of 0, zip_source_buffer neither copies nor frees the content, and
        // libzip reads it at zip_close, so the parts must outlive that call. A failed source is
        // treated the same as a failed add.
        zip_source_t* source = zip_source_buffer(archive, part.content.data(), part.content.size(), 0);
        const zip_int64_t index = source ? zip_file_add(archive, part.name.c_str(), source, 0) : -1;
        if (index < 0)
            throw std::runtime_error("zip_file_add failed");
        if (part.stored)
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(archive) != 0)
        throw std::runtime_error("zip_close failed");
    return readFile(path);
}

// Searching resumes just past the inserted text, so text brought in by to is never matched again.
// Replacing "/" with a backslash turns xl/worksheets/sheet1.xml into xl\worksheets\sheet1.xml.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

void withBackslashNames(std::vector<TestPart>& parts) {
    for (TestPart& part : parts)
        part.name = replaceAll(part.name, "/", "\\");
}

namespace {

// Reads width bytes from at as an unsigned little-endian number, starting from the
// highest-addressed byte. Bytes 0x34 0x12 with width 2 give 0x1234.
std::uint32_t littleEndian(const std::string& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void putLittleEndian32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The offsets of the local headers, in the central directory's order.
std::vector<std::size_t> localHeaders(const std::string& zip) {
    // Takes the last occurrence of the end-of-central-directory signature. The entry count at +10
    // and the central directory's offset at +16 are read from there.
    const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    std::vector<std::size_t> headers;
    std::size_t central = littleEndian(zip, end + 16, 4);
    for (std::uint32_t n = littleEndian(zip, end + 10, 2); n > 0; --n) {
        // Each central entry holds its local header's offset at +42. The entry spans its 46 fixed
        // bytes plus the name, extra-field and comment lengths at +28, +30 and +32, which moves
        // central on to the next entry.
        headers.push_back(littleEndian(zip, central + 42, 4));
        central += 46 + littleEndian(zip, central + 28, 2) + littleEndian(zip, central + 30, 2) +
                   littleEndian(zip, central + 32, 2);
    }
    return headers;
}

} // namespace

// Makes every local header disagree with its central entry while the data and the central
// directory stay as they were. It sets the data-descriptor bit 0x08 in the flags at +6, zeroes the
// CRC at +14 and both sizes at +18 and +22, and upper-cases the name in place so its length is
// unchanged.
std::string withLocalHeadersUnlikeCentral(std::string zip) {
    for (const std::size_t local : localHeaders(zip)) {
        zip[local + 6] = static_cast<char>(zip[local + 6] | 0x08);
        putLittleEndian32(zip, local + 14, 0);
        putLittleEndian32(zip, local + 18, 0);
        putLittleEndian32(zip, local + 22, 0);
        for (std::size_t i = 0; i < littleEndian(zip, local + 26, 2); ++i)
            zip[local + 30 + i] =
                static_cast<char>(std::toupper(static_cast<unsigned char>(zip[local + 30 + i])));
    }
    return zip;
}

// Gives every entry an extended-timestamp extra field in its local header only (ZIP_FL_LOCAL), so
// local and central headers differ in length while describing the same data. On disk the field
// takes 9 bytes, a 4-byte id and size followed by the 5 data bytes. zip_close rewrites the archive
// with it.
std::string withLocalExtraFields(const std::string& zip) {
    TempDir dir;
    const std::string path = dir.file("fixture.zip");
    writeFile(path, zip);
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), 0, &error);
    if (!archive)
        throw std::runtime_error("zip_open failed");
    // An extended timestamp: flags, then the modification time.
    const zip_uint8_t timestamp[] = {1, 0, 0, 0, 0x60};
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        if (zip_file_extra_field_set(archive, static_cast<zip_uint64_t>(i), 0x5455, ZIP_EXTRA_FIELD_NEW,
                                     timestamp, sizeof timestamp, ZIP_FL_LOCAL) != 0)
            throw std::runtime_error("zip_file_extra_field_set failed");
    if (zip_close(archive) != 0)
        throw std::runtime_error("zip_close failed");
    return readFile(path);
}

// entry counts in central-directory order, and .at throws std::out_of_range when the archive has
// fewer entries. The edit receives the header's offset and changes the bytes in place.
std::string withLocalHeaderEdited(std::string zip, std::size_t entry,
                                  const std::function<void(std::string& zip, std::size_t header)>& edit) {
    edit(zip, localHeaders(zip).at(entry));
    return zip;
}

// Sector n starts at byte 512 * (n + 1), so the FAT lies at 512 and the directory at 1024.
std::string compoundFile(const std::vector<std::string>& streamNames) {
    // Header, one FAT sector (0) and one directory sector (1); streams are empty. 512-byte sectors.
    std::string file(512 * 3, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<char>(v >> (8 * i));
    };
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        file[at] = static_cast<char>(v & 0xFF);
        file[at + 1] = static_cast<char>(v >> 8);
    };
    file.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    put16(0x18, 0x3E);
    put16(0x1A, 3);
    put16(0x1C, 0xFFFE);
    put16(0x1E, 9);
    put16(0x20, 6);
    put32(0x2C, 1); // FAT sectors
    put32(0x30, 1); // first directory sector
    put32(0x38, 4096);
    put32(0x3C, 0xFFFFFFFE); // no mini FAT
    put32(0x44, 0xFFFFFFFE); // no DIFAT sectors
    put32(0x4C, 0);          // FAT in sector 0
    // The header's 109 four-byte slots run from 0x4C to the header's end (0x4C + 4 * 109 = 512).
    // Only the first slot is used.
    for (std::size_t i = 1; i < 109; ++i)
        put32(0x4C + 4 * i, 0xFFFFFFFF);
    const std::size_t fat = 512;
    // All 128 four-byte FAT slots of the sector start as 0xFFFFFFFF; then the first two are set
    // for sectors 0 and 1.
    for (std::size_t i = 0; i < 128; ++i)
        put32(fat + 4 * i, 0xFFFFFFFF);
    put32(fat, 0xFFFFFFFD);     // the FAT sector itself
    put32(fat + 4, 0xFFFFFFFE); // directory: one sector
    if (streamNames.size() > 3)
        throw std::runtime_error("one directory sector holds four entries");
    // Writes directory entry id at 1024 + id * 128, so the sector fits the root plus three
    // streams. Each name byte is widened to a 16-bit unit without conversion. The length at 0x40
    // counts the units plus a terminator in bytes, so "Root Entry", at 10 characters, stores 22.
    auto entry = [&](std::size_t id, const std::string& name, std::uint8_t type, std::uint32_t left,
                     std::uint32_t right, std::uint32_t child) {
        const std::size_t at = 1024 + id * 128;
        for (std::size_t i = 0; i < name.size(); ++i)
            put16(at + 2 * i, static_cast<unsigned char>(name[i]));
        put16(at + 0x40, static_cast<std::uint16_t>((name.size() + 1) * 2));
        file[at + 0x42] = static_cast<char>(type);
        put32(at + 0x44, left);
        put32(at + 0x48, right);
        put32(at + 0x4C, child);
        put32(at + 0x74, 0xFFFFFFFE);
    };
    constexpr std::uint32_t none = 0xFFFFFFFF;
    // The root's child is entry 1 when any stream exists. The streams then chain through their
    // right-sibling field, entry i+1 pointing to i+2 and the last to none, so each one is
    // reachable from the root.
    entry(0, "Root Entry", 5, none, none, streamNames.empty() ? none : 1);
    for (std::size_t i = 0; i < streamNames.size(); ++i)
        entry(i + 1, streamNames[i], 2, none,
              i + 1 < streamNames.size() ? static_cast<std::uint32_t>(i + 2) : none, none);
    return file;
}

// sheetData goes between a fixed A1 dimension and the page margins, and tail follows sheetData.
// rootAttributes go straight into the root tag, so any namespace has to come from the caller.
std::string worksheetXml(const std::string& sheetData, const std::string& tail,
                         const std::string& rootAttributes) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet " + rootAttributes +
           "><dimension ref=\"A1\"/><sheetData>" + sheetData + "</sheetData>" + tail +
           "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
           "footer=\"0.3\"/>"
           "</worksheet>";
}

std::string sharedStringsXml(const std::vector<std::string>& strings) {
    std::string xml =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"") +
        kMainNs + "\" count=\"" + std::to_string(strings.size()) + "\" uniqueCount=\"" +
        std::to_string(strings.size()) + "\">";
    for (const std::string& s : strings)
        xml += "<si><t>" + s + "</t></si>";
    return xml + "</sst>";
}

// The parts come out in a fixed order: [Content_Types].xml, _rels/.rels, xl/workbook.xml and its
// relationships, then each sheet followed by its own relationships part when one is given, then
// shared strings, styles and the extra parts. editParts sees the whole list just before zipping.
std::string WorkbookFixture::build() const {
    std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">" +
        std::string(relsDefault ? "<Default Extension=\"rels\" "
                                  "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                                : "") +
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
        mainContentType + "\"/>";
    std::string workbook =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook xmlns=\"") +
        kMainNs + "\" xmlns:r=\"" + kRelNs + "\"><sheets>";
    std::string relationships =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::vector<TestPart> parts;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        types +=
            "<Override PartName=\"/xl/worksheets/sheet" + n +
            ".xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        const auto idMarkup = sheetIdMarkup.find(i);
        workbook += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\"" +
                    (idMarkup == sheetIdMarkup.end() ? " r:id=\"rId" + n + "\"" : idMarkup->second) + "/>";
        relationships += "<Relationship Id=\"rId" + n + "\" Type=\"" + std::string(kRelNs) +
                         "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        parts.push_back({"xl/worksheets/sheet" + n + ".xml", sheets[i].second});
        if (const auto it = sheetRelationships.find(i); it != sheetRelationships.end())
            parts.push_back({"xl/worksheets/_rels/sheet" + n + ".xml.rels", it->second});
    }
    // Relationship ids continue after the sheets. With two sheets, shared strings get rId3 and
    // styles get rId4, or styles get rId3 when there are no shared strings.
    std::size_t next = sheets.size() + 1;
    if (sharedStrings) {
        types +=
            "<Override PartName=\"/xl/sharedStrings.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
        relationships += "<Relationship Id=\"rId" + std::to_string(next++) + "\" Type=\"" +
                         std::string(kRelNs) + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        parts.push_back({"xl/sharedStrings.xml", *sharedStrings});
    }
    if (styles) {
        types += "<Override PartName=\"/xl/styles.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
        relationships += "<Relationship Id=\"rId" + std::to_string(next++) + "\" Type=\"" +
                         std::string(kRelNs) + "/styles\" Target=\"styles.xml\"/>";
        // An empty styles string stands for a minimal stylesheet with one font, two fills, one
        // border and one cell format. A non-empty string is used as given. An absent value adds no
        // part, no override and no relationship.
        parts.push_back(
            {"xl/styles.xml", styles->empty()
                                  ? std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" "
                                                "standalone=\"yes\"?>\n<styleSheet xmlns=\"") +
                                        kMainNs +
                                        "\"><fonts count=\"1\"><font><sz val=\"11\"/><color "
                                        "theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/>"
                                        "<scheme val=\"minor\"/></font></fonts><fills "
                                        "count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
                                        "<fill><patternFill patternType=\"gray125\"/></fill></fills><borders "
                                        "count=\"1\"><border><left/><right/>"
                                        "<top/><bottom/><diagonal/></border></borders><cellStyleXfs "
                                        "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
                                        "fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs "
                                        "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
                                        "fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs><cellStyles "
                                        "count=\"1\"><cellStyle name=\"Normal\" "
                                        "xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>"
                                  : *styles});
    }
    for (const TestPart& part : extraParts)
        if (part.name.ends_with(".bin"))
            types += "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>";
    types += "</Types>";
    workbook += "</sheets></workbook>";
    relationships += "</Relationships>";

    std::vector<TestPart> all = {
        {"[Content_Types].xml", types},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
         "Id=\"rId1\" Type=\"" +
             std::string(kRelNs) +
             "/officeDocument\" Target=\"xl/workbook.xml\"/>"
             "</Relationships>"},
        {"xl/workbook.xml", workbook},
        {"xl/_rels/workbook.xml.rels", relationships}};
    all.insert(all.end(), parts.begin(), parts.end());
    all.insert(all.end(), extraParts.begin(), extraParts.end());
    if (editParts)
        editParts(all);
    return zipBytes(all);
}

// Collects name, CRC, size, method, modification time and the raw compressed bytes
// (ZIP_FL_COMPRESSED) in archive index order, so tests can tell whether a save copied an entry
// without recompressing it. The archive is discarded, not written. Throws std::runtime_error when
// the file will not open.
std::vector<StoredEntry> storedEntries(const std::string& zipPath) {
    int error = 0;
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        throw std::runtime_error("cannot open zip " + zipPath);
    std::vector<StoredEntry> entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        StoredEntry entry{stat.name, stat.crc, stat.size, stat.comp_method, stat.mtime, {}};
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
        entry.compressed.resize(stat.comp_size);
        if (stat.comp_size > 0)
            zip_fread(file, entry.compressed.data(), stat.comp_size);
        zip_fclose(file);
        entries.push_back(std::move(entry));
    }
    zip_discard(archive);
    return entries;
}

// Returns the part's uncompressed text, or an empty optional when no entry has exactly that name.
// Backslash names must be asked for with backslashes.
std::optional<std::string> readPart(const std::string& zipPath, const std::string& name) {
    int error = 0;
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        throw std::runtime_error("cannot open zip " + zipPath);
    zip_stat_t stat;
    std::optional<std::string> content;
    if (zip_stat(archive, name.c_str(), 0, &stat) == 0) {
        zip_file_t* file = zip_fopen(archive, name.c_str(), 0);
        content.emplace(stat.size, '\0');
        if (stat.size > 0)
            zip_fread(file, content->data(), stat.size);
        zip_fclose(file);
    }
    zip_discard(archive);
    return content;
}

// Asks want about each cell's text in every worksheet and adds a hyperlink to that text for each
// yes. Errors from addHyperlink are kept as messages and the walk goes on. Errors from opening or
// from saveAs propagate. An empty result means every wanted link was added.
std::vector<std::string> linkAndSave(const std::string& path, const std::string& output,
                                     const std::function<bool(std::string_view)>& want) {
    std::vector<std::string> refusals;
    const auto workbook = Workbook::open(path);
    for (std::size_t i = 0; i < workbook->worksheetCount(); ++i) {
        Worksheet& sheet = workbook->worksheet(i);
        sheet.forEachCell([&](const Cell& cell) {
            if (!want(cell.text()))
                return;
            try {
                sheet.addHyperlink(cell, cell.text());
            } catch (const Error& error) {
                refusals.emplace_back(error.what());
            }
        });
    }
    workbook->saveAs(output);
    return refusals;
}

std::vector<std::string> cellTexts(ooxml::Worksheet& sheet) {
    std::vector<std::string> texts;
    sheet.forEachCell([&](const ooxml::Cell& cell) {
        texts.push_back(column(cell.column()) + std::to_string(cell.row()) + "=" + std::string(cell.text()));
    });
    return texts;
}

} // namespace ooxml::test
