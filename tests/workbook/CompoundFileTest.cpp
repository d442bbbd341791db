// The compound file reader: what it reads equals what python3-olefile reads from Excel's own files and our
// sound containers, and every damaged container is refused with its reason.
#include "workbook/CompoundFile.h"
#include "workbook/FileFormat.h"
#include "workbook/Workbook.h"

#include "ScratchFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <tuple>

namespace workbook {
namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::runCommand;
using testing_support::TempDir;

// Both folders come from build-defined macros. kReferenceDir holds reference .xls workbooks, and
// kContainers holds containers together with expected.tsv.
const fs::path kReferenceDir = fs::path(VELTARO_SHARED_DIR) / "xls-reference";
const fs::path kContainers = fs::path(VELTARO_TEST_DIR) / "containers";

// Lists only the files directly in folder whose extension, dot included, equals extension. They
// are sorted so that index n, which names each dump folder, follows a fixed order.
std::vector<fs::path> filesIn(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// expected.tsv of the containers folder: file name, then "ok" or the reader's description.
std::vector<std::pair<std::string, std::string>> expectedOutcomes() {
    std::vector<std::pair<std::string, std::string>> outcomes;
    std::istringstream lines(readFile((kContainers / "expected.tsv").string()));
    for (std::string line; std::getline(lines, line);) {
        // If a line has no tab, find gives npos: substr(0, npos) takes the whole line, and npos +
        // 1 wraps to 0, so the outcome is the whole line as well.
        const auto tab = line.find('\t');
        outcomes.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return outcomes;
}

// Writes two lowercase hex digits per byte, high nibble first, so byte 0x4A becomes "4a". Entry
// names in this form are compared with the name column of the script's entries.tsv.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char c : bytes)
        text += {digits[c >> 4], digits[c & 15]};
    return text;
}

TEST(CompoundFile, ReadsWhatOlefileReads) {
    std::vector<fs::path> files = filesIn(kReferenceDir, ".xls");
    // The reference folder must hold exactly 37 .xls files; every container that expected.tsv
    // marks "ok" is then appended after them.
    ASSERT_EQ(files.size(), 37u);
    for (const auto& [name, outcome] : expectedOutcomes())
        if (outcome == "ok")
            files.push_back(kContainers / name);
    TempDir dir;
    // All files go to one script run, each path in single quotes. The script writes folder n for
    // the n-th argument into dir, and this folder is read back below.
    std::string command = "/usr/bin/python3 " VELTARO_TEST_DIR "/dump_with_olefile.py " + dir.path().string();
    for (const fs::path& file : files)
        command += " '" + file.string() + "'";
    const auto [status, output] = runCommand(command);
    ASSERT_EQ(status, 0) << output;

    std::size_t streams = 0;
    for (std::size_t n = 0; n < files.size(); ++n) {
        SCOPED_TRACE(files[n].filename().string());
        const std::string bytes = readFile(files[n].string());
        std::unique_ptr<CompoundFile> file;
        ASSERT_NO_THROW(file = std::make_unique<CompoundFile>(bytes));
        std::set<std::tuple<std::uint32_t, int, std::string>> ours;
        // The root, id 0, is always included. Other entries are included only when isReachable
        // says so, so unreachable directory entries do not count against the script's list.
        for (std::uint32_t id = 0; id < file->entries().size(); ++id)
            if (id == 0 || file->isReachable(id))
                ours.emplace(id, file->entries()[id].type, hex(file->entries()[id].name));
        std::set<std::tuple<std::uint32_t, int, std::string>> theirs;
        std::istringstream lines(readFile(dir.file(std::to_string(n) + "/entries.tsv")));
        std::uint32_t id = 0;
        int type = 0;
        std::string name;
        // Each row holds an id, a type, one separator character and then the hex name up to the
        // end of the line; get() drops the separator so getline starts at the name.
        while (lines >> id >> type) {
            lines.get();
            std::getline(lines, name);
            theirs.emplace(id, type, name);
        }
        EXPECT_EQ(ours, theirs);
        for (const auto& [entry, entryType, entryName] : theirs)
            if (entryType == 2) {
                EXPECT_EQ(file->readStream(entry),
                          readFile(dir.file(std::to_string(n) + "/" + std::to_string(entry))))
                    << entry;
                ++streams;
            }
    }
    // Guards against a run where almost no streams were compared at all.
    EXPECT_GT(streams, 150u);
}

TEST(CompoundFile, NamesAndRootChildren) {
    struct Case {
        fs::path file;
        const char* rootName;
    };
    for (const Case& c :
         {Case{kReferenceDir / "sheetjs-BlankSheetTypes.xls", ""}, // Mac Excel 2011
          Case{kReferenceDir / "WithHyperlink.xls", "Root Entry"}, Case{kContainers / "sound-v4.cfb", ""}}) {
        SCOPED_TRACE(c.file.filename().string());
        const std::string bytes = readFile(c.file.string());
        const CompoundFile file(bytes);
        // The root name is read as stored, and it may be empty.
        EXPECT_EQ(file.entries()[0].name, c.rootName);
        // The lookup "wORKBOOK" must find the entry named "Workbook", so matching ignores letter
        // case for these names.
        const auto workbook = file.rootChild("wORKBOOK");
        ASSERT_TRUE(workbook);
        EXPECT_EQ(file.entries()[*workbook].name, "Workbook");
    }
    const std::string bytes = readFile((kContainers / "sound-v3.cfb").string());
    const CompoundFile file(bytes);
    const std::string inner = "Inner \xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"; // U+00E9, U+20AC, U+1D11E
    // rootChild looks only at direct children of the root, and "Work", a prefix of "Workbook",
    // finds nothing.
    EXPECT_FALSE(file.rootChild(inner)) << "a stream inside a storage is no child of the root";
    EXPECT_TRUE(file.rootChild("Storage"));
    EXPECT_FALSE(file.rootChild("Work"));
    // reachableNames includes the stream inside the storage as well, and sorting makes the
    // comparison independent of the order it returns.
    std::vector<std::string> names = file.reachableNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{inner, "Small", "Storage", "Workbook"}));
}

TEST(CompoundFile, DamagedContainersAreRefusedWithTheirReason) {
    std::size_t damaged = 0;
    for (const auto& [name, outcome] : expectedOutcomes()) {
        if (outcome == "ok")
            continue;
        SCOPED_TRACE(name);
        ++damaged;
        const std::string bytes = readFile((kContainers / name).string());
        try {
            const CompoundFile file(bytes);
            ADD_FAILURE() << "opened";
        } catch (const Error& error) {
            // The message must equal the expected.tsv text character for character.
            EXPECT_EQ(error.what(), outcome);
        }
        // Telling the format by content refuses the file for the same reason.
        try {
            detectFormat(bytes);
            ADD_FAILURE() << "detected";
        } catch (const Error& error) {
            // The reader's own reason is expected only when the bytes carry the compound file
            // signature; otherwise detectFormat gives its generic message.
            EXPECT_EQ(error.what(),
                      hasCompoundFileSignature(bytes)
                          ? outcome
                          : "Unsupported file format: the file is not an Excel workbook; Veltaro "
                            "converts .xlsx, .xlsm, .xltx, .xltm, .xlsb and .xls workbooks");
        }
    }
    // Fails if expected.tsv listed no damaged container, since the loop would then have checked
    // nothing.
    EXPECT_GT(damaged, 0u);
}

} // namespace
} // namespace workbook
