// Every input the fuzzer once failed on, and every malformed fixture and compound file, goes through the
// fuzzer's steps again, with the largest block of memory each one asks for checked as well.
#include "ExerciseWorkbook.h"
#include "LargestAllocation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Runs each file of the folders through the engine; returns how many there were.
std::size_t replay(const std::vector<fs::path>& folders, fuzzing::Opener open) {
    const fs::path work =
        fs::temp_directory_path() / ("veltaro-replay-" + std::to_string(std::random_device()()));
    fs::create_directories(work);
    std::size_t replayed = 0;
    for (const fs::path& folder : folders) {
        if (!fs::is_directory(folder))
            continue;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (!entry.is_regular_file() || entry.path().extension() == ".py" ||
                entry.path().extension() == ".tsv")
                continue;
            SCOPED_TRACE(entry.path().filename().string());
            ++replayed;
            const std::string bytes = contentOf(entry.path());
            fuzzing::resetLargestAllocation();
            try {
                fuzzing::exerciseWorkbook(bytes, work.string(), open);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
            // Memory follows what the file can really inflate to (deflate tops out near 1032:1), not
            // what its headers claim.
            EXPECT_LE(fuzzing::largestAllocation(), (std::size_t(16) << 20) + bytes.size() * 2 * 1032);
        }
    }
    fs::remove_all(work);
    return replayed;
}

TEST(FuzzReplay, FormerFindingsAndMalformedFixturesAreRefusedOrSavedSoundly) {
    const fs::path tests(VELTARO_TEST_DIR "/..");
    EXPECT_GT(replay({tests / "fuzz" / "regressions", tests / "ooxml" / "malformed"}, fuzzing::openOoxml),
              20u);
    EXPECT_GT(replay({tests / "fuzz" / "xls-regressions", tests / "biff" / "malformed", tests / "workbook" / "containers"},
                     fuzzing::openXls),
              20u);
    EXPECT_GT(replay({tests / "fuzz" / "xlsb-regressions", tests / "xlsb" / "malformed"}, fuzzing::openXlsb), 5u);
}

} // namespace
