// Replacing one stream of a compound file: checked with python3-olefile (and xlrd for workbooks) against
// the file it was written from; failed writes leave no output.
#include "biff/CompoundFileWriter.h"

#include "workbook/Workbook.h"
#include "workbook/Yield.h"

#include "ScratchFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>

namespace biff {
namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::runCommand;
using testing_support::TempDir;
using testing_support::writeFile;
using workbook::CompoundFile;

const fs::path kReferenceDir = fs::path(VELTARO_SHARED_DIR) / "xls-reference";
const fs::path kContainers = fs::path(VELTARO_TEST_DIR) / ".." / "workbook" / "containers";
// With 512-byte sectors the header's 109 FAT sectors cover 7,143,424 bytes; this needs a DIFAT sector.
constexpr std::size_t kPastHeaderDifat = 7'300'000;

std::string pattern(std::size_t length, unsigned seed) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 7 + seed) % 251);
    return bytes;
}

void writeReplaced(const CompoundFile& file, std::uint32_t entry, const std::vector<std::string_view>& pieces,
                   const std::string& path) {
    workbook::AtomicFile output(path);
    writeWithStreamReplaced(file, entry, pieces, output);
    output.commit();
}

// Outputs and what their replaced stream must hold, checked in one run of the checker.
class Cases {
  public:
    explicit Cases(const TempDir& dir) : m_dir(dir) {}

    // Writes input with entry replaced by pieces to a new file and returns its path.
    std::string add(const std::string& input, std::uint32_t entry,
                    const std::vector<std::string_view>& pieces, bool withXlrd) {
        const std::string bytes = readFile(input);
        const CompoundFile file(bytes);
        const std::string n = std::to_string(m_count++);
        const std::string output = m_dir.file("out-" + n);
        writeReplaced(file, entry, pieces, output);
        std::string expected;
        for (const std::string_view piece : pieces)
            expected += piece;
        expected.resize(std::max<std::size_t>(expected.size(), CompoundFile::kMiniStreamCutoff), '\0');
        writeFile(m_dir.file("expected-" + n), expected);
        m_manifest += input + "\t" + output + "\t" + std::to_string(entry) + "\t" +
                      m_dir.file("expected-" + n) + "\t" + (withXlrd ? "1" : "0") + "\n";
        return output;
    }

    // "ok N" when every case passed, else the problems.
    std::string check() const {
        writeFile(m_dir.file("manifest"), m_manifest);
        return runCommand("/usr/bin/python3 " VELTARO_TEST_DIR "/check_replaced_stream.py " +
                          m_dir.file("manifest"))
            .second;
    }
    std::string passed() const { return "ok " + std::to_string(m_count) + "\n"; }

  private:
    const TempDir& m_dir;
    std::string m_manifest;
    int m_count = 0;
};

std::uint32_t workbookStream(const CompoundFile& file) {
    const auto entry = file.rootChild("Workbook") ? file.rootChild("Workbook") : file.rootChild("Book");
    if (!entry)
        throw std::runtime_error("no workbook stream");
    return *entry;
}

// (a) the stream itself, (b) a few KB longer, (c) long enough to need a DIFAT sector, (d) a stream of the
// mini stream a little longer; every Excel file of the reference folder and our version 3 and 4 containers,
// and the version 3 one with its last sector cut short (the output must be whole).
TEST(CompoundFileWriter, StreamReplacedEverythingElseInPlace) {
    // Their container is sound, but xlrd cannot read the records.
    const std::set<std::string> encrypted = {"51832.xls", "sheetjs-password_2002_40_xor.xls"};
    std::vector<fs::path> inputs = {kContainers / "sound-v3.cfb", kContainers / "sound-v4.cfb",
                                    kContainers / "last-sector-cut.cfb"};
    for (const auto& entry : fs::directory_iterator(kReferenceDir))
        if (entry.path().extension() == ".xls")
            inputs.push_back(entry.path());
    ASSERT_EQ(inputs.size(), 40u);
    const std::string extra = pattern(kPastHeaderDifat, 3);
    bool leftMiniStream = false;
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        const bool workbook = input.extension() == ".xls" && !encrypted.contains(input.filename().string());
        const std::string bytes = readFile(input.string());
        const CompoundFile file(bytes);
        const std::uint32_t entry = workbookStream(file);
        const std::string stream = file.readStream(entry);
        TempDir dir;
        Cases cases(dir);
        cases.add(input.string(), entry, {stream}, workbook);
        cases.add(input.string(), entry, {stream, std::string_view(extra).substr(0, 3000)}, workbook);
        cases.add(input.string(), entry,
                  {stream, std::string_view(extra).substr(0, kPastHeaderDifat - stream.size())}, false);
        for (const char* name : {"Workbook", "Small"}) {
            const auto mini = file.rootChild(name);
            if (mini && file.inMiniStream(*mini)) {
                cases.add(input.string(), *mini,
                          {file.readStream(*mini), std::string_view(extra).substr(0, 200)}, workbook);
                leftMiniStream = true;
            }
        }
        EXPECT_EQ(cases.check(), cases.passed());
    }
    EXPECT_TRUE(leftMiniStream);
}

// A file written with a DIFAT sector grows again (its DIFAT sector takes more slots, a second one follows)
// and then shrinks back, freeing the sectors it no longer needs.
TEST(CompoundFileWriter, RewritingARewrittenFile) {
    TempDir dir;
    Cases cases(dir);
    std::string path = (kReferenceDir / "WithHyperlink.xls").string();
    const std::string bytes = readFile(path);
    const CompoundFile original(bytes);
    const std::string stream = original.readStream(workbookStream(original));
    const std::string extra = pattern(16'500'000, 5);
    const std::vector<std::pair<std::vector<std::string_view>, bool>> steps = {
        {{stream, std::string_view(extra).substr(0, kPastHeaderDifat)}, false},
        {{stream, extra}, false},
        {{stream}, true},
    };
    for (const auto& [pieces, withXlrd] : steps) {
        const std::string previous = readFile(path);
        path = cases.add(path, workbookStream(CompoundFile(previous)), pieces, withXlrd);
    }
    EXPECT_EQ(cases.check(), cases.passed());
}

TEST(CompoundFileWriter, FailedWritesLeaveNoOutputAndOnlyStreamsAreReplaced) {
    TempDir dir;
    const std::string bytes = readFile((kReferenceDir / "WithHyperlink.xls").string());
    const CompoundFile file(bytes);
    writeFile(dir.file("target.xls"), "previous");
    // Writes past 8 KB fail (EFBIG) instead of ending the process.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 8192;
    setrlimit(RLIMIT_FSIZE, &limited);
    try {
        writeReplaced(file, workbookStream(file), {pattern(20'000, 1)}, dir.file("target.xls"));
        ADD_FAILURE() << "written";
    } catch (const workbook::Error& error) {
        EXPECT_STREQ(error.what(), "File too large");
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(readFile(dir.file("target.xls")), "previous");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    workbook::AtomicFile output(dir.file("other.xls"));
    EXPECT_THROW(writeWithStreamReplaced(file, 0, {}, output), std::invalid_argument) << "the root";
}

TEST(CompoundFileWriter, AStopWhileWritingLeavesNoOutput) {
    // The window's events run while a large stream is written; a stop pressed then ends the save.
    struct Stopped {};
    TempDir dir;
    const std::string bytes = readFile((kReferenceDir / "WithHyperlink.xls").string());
    const CompoundFile file(bytes);
    writeFile(dir.file("target.xls"), "previous");
    int yields = 0;
    const std::function<void()> stopAtSecondYield = [&] {
        if (++yields == 2)
            throw Stopped();
    };
    const workbook::YieldScope yielding(stopAtSecondYield);
    EXPECT_THROW(writeReplaced(file, workbookStream(file), {pattern(3'000'000, 2)}, dir.file("target.xls")),
                 Stopped);
    EXPECT_EQ(yields, 2);
    EXPECT_EQ(readFile(dir.file("target.xls")), "previous");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

} // namespace
} // namespace biff
