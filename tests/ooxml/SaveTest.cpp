// Saving: untouched entries byte-identical, the target replaced in one step, failures leave it as it was.
#include "TestPackage.h"

#include "Unprivileged.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace ooxml::test {
namespace {

// Only sheet One's A1 holds link text; B1 and sheet Two's A1 both point at "plain", so a save
// changes a single sheet. docProps/app.xml gives an entry that no link ever touches.
WorkbookFixture linkableFixture() {
    WorkbookFixture fixture;
    fixture.sharedStrings = sharedStringsXml({"http://a.example/", "plain"});
    fixture.sheets.push_back(
        {"One", worksheetXml(
                    "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>")});
    fixture.sheets.push_back({"Two", worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>")});
    fixture.extraParts.push_back({"docProps/app.xml", "<Properties/>"});
    return fixture;
}

bool isLink(std::string_view text) {
    return text.starts_with("http");
}

// Sorted so that listings compare equal whatever order the directory returns; the tests use it to
// catch leftover temporary files.
std::vector<std::string> folderListing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Save, OnlyChangedPartsDifferAndUntouchedEntriesAreCopiedRaw) {
    TempDir dir;
    writeFile(dir.file("in.xlsx"), linkableFixture().build());
    ASSERT_TRUE(linkAndSave(dir.file("in.xlsx"), dir.file("out.xlsx"), isLink).empty());
    const auto before = storedEntries(dir.file("in.xlsx"));
    const auto after = storedEntries(dir.file("out.xlsx"));
    // [Content_Types].xml already has the rels default and the styles part exists: it stays as it was.
    const std::set<std::string> changed = {"xl/styles.xml", "xl/worksheets/sheet1.xml"};
    // The one new entry is sheet1's relationships part, which comes after every existing entry.
    ASSERT_EQ(after.size(), before.size() + 1);
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(before[i].name);
        EXPECT_EQ(after[i].name, before[i].name);
        if (changed.contains(before[i].name)) {
            EXPECT_NE(after[i].crc, before[i].crc);
            // A rewritten part comes out deflated.
            EXPECT_EQ(after[i].method, ZIP_CM_DEFLATE);
        } else {
            EXPECT_EQ(after[i].crc, before[i].crc);
            EXPECT_EQ(after[i].time, before[i].time);
            EXPECT_EQ(after[i].compressed, before[i].compressed);
        }
    }
    EXPECT_EQ(after.back().name, "xl/worksheets/_rels/sheet1.xml.rels");
}

// Names are read as Excel reads them; the changed entries keep theirs, and a new one is named the same way.
TEST(Save, BackslashEntryNamesStayAndANewEntryFollowsThem) {
    // An existing relationships part is replaced under its own name. A missing one is appended,
    // named with backslashes like the rest.
    for (const bool sheetHasRelationships : {false, true}) {
        SCOPED_TRACE(sheetHasRelationships ? "relationships part replaced" : "relationships part added");
        WorkbookFixture fixture = linkableFixture();
        if (sheetHasRelationships)
            fixture.sheetRelationships[0] =
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>";
        // Every name in the input uses backslashes, [Content_Types].xml included.
        fixture.editParts = withBackslashNames;
        TempDir dir;
        writeFile(dir.file("in.xlsx"), fixture.build());
        ASSERT_TRUE(linkAndSave(dir.file("in.xlsx"), dir.file("out.xlsx"), isLink).empty());
        std::vector<std::string> expected;
        for (const StoredEntry& entry : storedEntries(dir.file("in.xlsx")))
            expected.push_back(entry.name);
        if (!sheetHasRelationships)
            expected.push_back("xl\\worksheets\\_rels\\sheet1.xml.rels");
        std::vector<std::string> names;
        for (const StoredEntry& entry : storedEntries(dir.file("out.xlsx")))
            names.push_back(entry.name);
        EXPECT_EQ(names, expected);
        // Parts are looked up under their backslash names, as stored.
        EXPECT_NE(readPart(dir.file("out.xlsx"), "xl\\worksheets\\sheet1.xml")->find("<hyperlinks>"),
                  std::string::npos);
        EXPECT_NE(readPart(dir.file("out.xlsx"), "xl\\worksheets\\_rels\\sheet1.xml.rels")
                      ->find("Target=\"http://a.example/\""),
                  std::string::npos);
    }
}

TEST(Save, NothingChangedIsAnExactCopy) {
    TempDir dir;
    writeFile(dir.file("in.xlsx"), linkableFixture().build());
    // No text is wanted, so no sheet changes and the output must equal the input byte for byte,
    // central directory included.
    ASSERT_TRUE(linkAndSave(dir.file("in.xlsx"), dir.file("out.xlsx"), [](std::string_view) {
                    return false;
                }).empty());
    EXPECT_EQ(readFile(dir.file("out.xlsx")), readFile(dir.file("in.xlsx")));
}

// Readers that check every local header against the zip directory take the package whole.
void expectEveryReaderTakesItWhole(const std::string& path) {
    int error = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency on opening; each entry is then
    // read to its end.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_NE(archive, nullptr) << "libzip: error " << error;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        ASSERT_NE(file, nullptr) << zip_strerror(archive);
        char buffer[4096];
        zip_int64_t got = 0;
        while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) {
        }
        // zip_fread returns 0 at the end and a negative value on a read error, so any value other
        // than 0 is a failure.
        EXPECT_EQ(got, 0) << "libzip: " << zip_file_strerror(file);
        zip_fclose(file);
    }
    zip_discard(archive);
    // testzip returns None when every entry reads back with a matching CRC, which gives exit
    // status 0. stderr is merged so that a failure message shows.
    const auto python = runCommand("/usr/bin/python3 -c 'import sys, zipfile; "
                                   "sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
                                   path + " 2>&1");
    EXPECT_EQ(python.first, 0) << "Python's zipfile: " << python.second;
    const auto unzip = runCommand("unzip -tqq " + path + " 2>&1");
    EXPECT_EQ(unzip.first, 0) << "unzip -t: " << unzip.second;
}

TEST(Save, LocalHeadersUnlikeTheDirectoryAreWrittenAnewFromIt) {
    using Damage = std::function<std::string(std::string)>;
    // Damage to the second entry's local header, given the header's offset.
    auto second = [](std::function<void(std::string&, std::size_t)> change) -> Damage {
        return [change](std::string zip) { return withLocalHeaderEdited(std::move(zip), 1, change); };
    };
    // The byte at +26 is the low byte of the name length, and the name starts after the 30-byte
    // fixed header.
    auto nameEnd = [](const std::string& zip, std::size_t header) {
        return header + 30 + static_cast<unsigned char>(zip[header + 26]);
    };
    // The extra field that withLocalExtraFields adds is 9 bytes long, so "extra field" overwrites
    // exactly that field. "name and extra field" covers the name's last byte and 7 bytes of the
    // field. "sizes" adds 7 to the low byte of both sizes.
    const std::vector<std::pair<std::string, Damage>> damages = {
        {"name", second([&](std::string& zip, std::size_t at) { zip[nameEnd(zip, at) - 1] = '\xFF'; })},
        {"extra field",
         second([&](std::string& zip, std::size_t at) { zip.replace(nameEnd(zip, at), 9, 9, '\xFF'); })},
        {"name and extra field",
         second([&](std::string& zip, std::size_t at) { zip.replace(nameEnd(zip, at) - 1, 8, 8, '\xFF'); })},
        {"sizes", second([](std::string& zip, std::size_t at) {
             for (const std::size_t field : {at + 18, at + 22})
                 zip[field] = static_cast<char>(zip[field] + 7);
         })},
        {"every header", withLocalHeadersUnlikeCentral},
    };
    for (const auto& [what, damage] : damages) {
        for (const bool linked : {true, false}) {
            SCOPED_TRACE(what + (linked ? ", links added" : ", nothing changed"));
            TempDir dir;
            // Extra fields go in before the damage, so the extra-field cases have bytes to
            // overwrite.
            writeFile(dir.file("in.xlsx"), damage(withLocalExtraFields(linkableFixture().build())));
            ASSERT_TRUE(linkAndSave(dir.file("in.xlsx"), dir.file("out.xlsx"), [&](std::string_view text) {
                            return linked && isLink(text);
                        }).empty());
            expectEveryReaderTakesItWhole(dir.file("out.xlsx"));
            const std::vector<StoredEntry> before = storedEntries(dir.file("in.xlsx"));
            const std::vector<StoredEntry> after = storedEntries(dir.file("out.xlsx"));
            ASSERT_EQ(after.size(), before.size() + (linked ? 1 : 0));
            for (std::size_t i = 0; i < before.size(); ++i) {
                EXPECT_EQ(after[i].name, before[i].name);
                // When links are added, only docProps/app.xml, which no link touches, is held to
                // its raw bytes.
                if (!linked || before[i].name == "docProps/app.xml") {
                    EXPECT_EQ(after[i].compressed, before[i].compressed) << before[i].name;
                }
            }
            // The sheet gains hyperlinks exactly when links were wanted.
            EXPECT_EQ(readPart(dir.file("out.xlsx"), "xl/worksheets/sheet1.xml")->find("<hyperlinks>") !=
                          std::string::npos,
                      linked);
        }
    }
}

TEST(Save, ReplacesExistingAndReadOnlyTargetsInOneStep) {
    TempDir dir;
    writeFile(dir.file("in.xlsx"), linkableFixture().build());
    // A read-only file at the target must still be replaced.
    writeFile(dir.file("target.xlsx"), "old contents");
    chmod(dir.file("target.xlsx").c_str(), 0444);
    ASSERT_TRUE(linkAndSave(dir.file("in.xlsx"), dir.file("target.xlsx"), isLink).empty());
    EXPECT_NE(readPart(dir.file("target.xlsx"), "xl/worksheets/sheet1.xml")->find("<hyperlinks>"),
              std::string::npos);
    EXPECT_EQ(folderListing(dir.path()), (std::vector<std::string>{"in.xlsx", "target.xlsx"}))
        << "no temporary file left";
}

TEST(Save, OverTheOpenedFileItself) {
    TempDir dir;
    writeFile(dir.file("book.xlsx"), linkableFixture().build());
    // Saving over the file that was opened must read the source before replacing it. The reopened
    // book keeps its cells and gains a relationships part with a CRLF after the declaration and
    // the link as rId1, External.
    ASSERT_TRUE(linkAndSave(dir.file("book.xlsx"), dir.file("book.xlsx"), isLink).empty());
    const auto reopened = Workbook::open(dir.file("book.xlsx"));
    EXPECT_EQ(cellTexts(reopened->worksheet(0)),
              (std::vector<std::string>{"A1=http://a.example/", "B1=plain"}));
    EXPECT_EQ(
        *readPart(dir.file("book.xlsx"), "xl/worksheets/_rels/sheet1.xml.rels"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Relationships xmlns=\""
        "http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
            std::string(kRelNs) +
            "/hyperlink\" Target=\"http://a.example/\" TargetMode=\"External\"/></Relationships>");
    EXPECT_EQ(folderListing(dir.path()), (std::vector<std::string>{"book.xlsx"}));
}

TEST(Save, FailuresLeaveTheTargetAsItWasAndNoTemporaryFile) {
    TempDir dir;
    writeFile(dir.file("in.xlsx"), linkableFixture().build());
    std::filesystem::create_directory(dir.path() / "occupied.xlsx"); // a folder where the file should go
    writeFile(dir.file("plainfile"), "x");
    // Three ways the target cannot be written: the parent is missing, the parent is a file, or the
    // target is a folder. Each what() must match the listed text exactly.
    const std::pair<std::string, const char*> cases[] = {
        {dir.file("missing/out.xlsx"), "No such file or directory"},
        {dir.file("plainfile/out.xlsx"), "Not a directory"},
        {dir.file("occupied.xlsx"), "Is a directory"},
    };
    for (bool changed : {true, false}) {
        for (const auto& [target, expected] : cases) {
            SCOPED_TRACE(target + (changed ? " (changed)" : " (unchanged)"));
            // Each attempt opens its own workbook, with or without a link added, so failures are
            // covered for both a changed and an unchanged book.
            const auto workbook = Workbook::open(dir.file("in.xlsx"));
            if (changed)
                workbook->worksheet(0).forEachCell([&](const Cell& cell) {
                    if (isLink(cell.text()))
                        workbook->worksheet(0).addHyperlink(cell, cell.text());
                });
            try {
                workbook->saveAs(target);
                ADD_FAILURE() << "saved";
            } catch (const Error& error) {
                EXPECT_STREQ(error.what(), expected);
            }
            // After each failure the folder holds only the three starting names, and occupied.xlsx
            // stays empty.
            EXPECT_EQ(folderListing(dir.path()),
                      (std::vector<std::string>{"in.xlsx", "occupied.xlsx", "plainfile"}));
            EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "occupied.xlsx"));
        }
    }
}

TEST(Save, ReadOnlyFolderIsRefused) {
    // Root is not held back by folder permissions, so the test returns here when
    // rerunAsUnprivilegedWhenRoot reports true.
    if (rerunAsUnprivilegedWhenRoot())
        return;
    TempDir dir;
    writeFile(dir.file("in.xlsx"), linkableFixture().build());
    std::filesystem::create_directory(dir.path() / "locked");
    writeFile(dir.file("locked/out.xlsx"), "previous");
    // A folder without write permission lets out.xlsx be read, but no file can be created or
    // replaced in it.
    chmod(dir.file("locked").c_str(), 0555);
    try {
        linkAndSave(dir.file("in.xlsx"), dir.file("locked/out.xlsx"), isLink);
        ADD_FAILURE() << "saved";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Permission denied");
    }
    // The old file keeps its contents, and no temporary file is left beside it.
    EXPECT_EQ(readFile(dir.file("locked/out.xlsx")), "previous");
    EXPECT_EQ(folderListing(dir.path() / "locked"), (std::vector<std::string>{"out.xlsx"}));
}

} // namespace
} // namespace ooxml::test
