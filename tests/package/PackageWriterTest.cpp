// The package writer: parts deflated by the engine on two threads, handed to libzip with their CRC.
#include "TestPackage.h"

#include "package/PackageWriter.h"
#include "package/ZipPackage.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <memory>

namespace package {
namespace {

using ooxml::test::storedEntries;
using ooxml::test::TempDir;
using ooxml::test::writeFile;
using ooxml::test::zipBytes;
using workbook::Error;

// Text that is large enough for the helper thread to be busy while the next part is built.
std::string bulkyText(char seed, std::size_t size) {
    // Appends whole cells until the size is reached, so the text can be one cell longer than
    // asked. The value digits vary with i, so the text is not a single repeated string.
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; text.size() < size; ++i)
        text += "<c r=\"A" + std::to_string(i) + "\" t=\"s\"><v>" + std::to_string(i * 7919 % 100003) + seed +
                "</v></c>";
    return text;
}

// Every entry read through libzip, which checks each CRC as it inflates.
std::vector<std::pair<std::string, std::string>> readAllChecked(const std::string& path) {
    int code = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency on open.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    EXPECT_NE(archive, nullptr) << "zip_open error " << code;
    std::vector<std::pair<std::string, std::string>> entries;
    if (!archive)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        std::string data(stat.size, '\0');
        const zip_int64_t got = file ? zip_fread(file, data.data(), data.size()) : -1;
        char extra;
        EXPECT_EQ(got, static_cast<zip_int64_t>(stat.size)) << stat.name;
        // After all stat.size bytes, one more read must return 0. libzip reports a CRC mismatch as
        // an error at that point, and a read of -1 also covers a file that could not be opened.
        EXPECT_EQ(file ? zip_fread(file, &extra, 1) : -1, 0) << stat.name << ": CRC or length mismatch";
        if (file)
            zip_fclose(file);
        // Each entry is kept even when reading it failed, so the positions still line up with the
        // expected list.
        entries.emplace_back(stat.name, data);
    }
    zip_discard(archive);
    return entries;
}

// A producer that returns a copy of the captured text each time it is called.
std::function<std::string()> fixed(std::string text) {
    return [text = std::move(text)] { return text; };
}

TEST(PackageWriter, ChangedPartsAreDeflatedWithTheirCrcInPlaceAndNewOnesAtTheEnd) {
    const std::string big1 = bulkyText('a', 3 << 20), big2 = bulkyText('b', 2 << 20);
    // Five input entries at indexes 0 to 4; stored.xml is kept uncompressed.
    auto input = std::make_shared<const std::string>(zipBytes({{"first.xml", "one"},
                                                               {"stored.xml", "kept as stored", true},
                                                               {"untouched.bin", bulkyText('u', 4096)},
                                                               {"replaced.xml", "old"},
                                                               {"last.xml", "five"}}));
    const ZipPackage package(input);
    std::vector<PartOutput> parts;
    // Given out of order, as the engine collects them; each replaced entry keeps its place.
    parts.push_back({"new-a.xml", std::nullopt, fixed(big1), 0});
    parts.push_back({"replaced.xml", 3, fixed(big2), 0});
    parts.push_back({"stored.xml", 1, fixed("now deflated"), 0});
    parts.push_back({"new-b.xml", std::nullopt, fixed(""), 0});
    // A producer may also hand over a part already deflated with deflatePart.
    parts.push_back({"new-c.xml", std::nullopt,
                     std::function<DeflatedPart()>([] { return deflatePart("made earlier"); }), 0});

    TempDir dir;
    // wait() blocks until the write has finished.
    writePackage(package, std::move(parts), dir.file("out.zip")).wait();

    const auto entries = readAllChecked(dir.file("out.zip"));
    // Input entries stay in input order, with replaced ones in their old places, followed by the
    // new parts in the order they were given.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"first.xml", "one"},   {"stored.xml", "now deflated"}, {"untouched.bin", bulkyText('u', 4096)},
        {"replaced.xml", big2}, {"last.xml", "five"},           {"new-a.xml", big1},
        {"new-b.xml", ""},      {"new-c.xml", "made earlier"}};
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].first, expected[i].first);
        EXPECT_TRUE(entries[i].second == expected[i].second) << entries[i].first;
    }

    writeFile(dir.file("in.zip"), *input);
    const auto before = storedEntries(dir.file("in.zip"));
    const auto after = storedEntries(dir.file("out.zip"));
    // Entries 0, 2 and 4 were not given as parts, so their compressed bytes and method must match
    // the input's.
    for (std::size_t i : {0u, 2u, 4u}) {
        EXPECT_EQ(after[i].compressed, before[i].compressed) << after[i].name << " is copied raw";
        EXPECT_EQ(after[i].method, before[i].method);
    }
    // Every given part is deflated, including stored.xml, which the input kept uncompressed.
    for (std::size_t i : {1u, 3u, 5u, 6u, 7u})
        EXPECT_EQ(after[i].method, ZIP_CM_DEFLATE) << after[i].name;
    // The 2 MiB text is repetitive enough to deflate to under a quarter of its size.
    EXPECT_LT(after[3].compressed.size(), big2.size() / 4) << "changed parts are not stored";
}

// Bytes that deflate cannot shrink, so that the package outgrows the writer's buffer.
std::string noise(std::uint32_t seed, std::size_t size) {
    // Each step of the linear congruential update gives one byte, taken from the top 8 bits of the
    // state.
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

TEST(PackageWriter, EntryHeadersFinishedAfterTheirBytesLeftTheBufferAreRight) {
    // libzip writes each entry's header again once the entry is written; with parts of 700 KB some of
    // those headers are already in the file and others still in the buffer.
    auto input = std::make_shared<const std::string>(zipBytes({{"a.bin", "a"}, {"b.bin", "b"}}));
    const ZipPackage package(input);
    std::vector<std::pair<std::string, std::string>> expected = {
        {"a.bin", noise(1, 700'000)}, {"b.bin", noise(2, 700'000)}, {"c.bin", noise(3, 700'000)}};
    std::vector<PartOutput> parts;
    parts.push_back({"a.bin", 0, fixed(expected[0].second), 0});
    parts.push_back({"b.bin", 1, fixed(expected[1].second), 0});
    parts.push_back({"c.bin", std::nullopt, fixed(expected[2].second), 0});

    TempDir dir;
    writePackage(package, std::move(parts), dir.file("out.zip")).wait();
    // 2 << 20 is 2,097,152; three 700,000-byte parts that deflate cannot shrink must exceed it.
    EXPECT_GT(std::filesystem::file_size(dir.file("out.zip")), std::uintmax_t(2) << 20);
    EXPECT_TRUE(readAllChecked(dir.file("out.zip")) == expected);
}

TEST(PackageWriter, APartThatFailsToBuildFailsTheSaveAndLeavesNothingBehind) {
    auto input = std::make_shared<const std::string>(zipBytes({{"a.xml", "a"}, {"b.xml", "b"}}));
    const ZipPackage package(input);
    // Each of the four producers fails in turn. Parts 0 and 1 replace input entries and parts 2
    // and 3 are new.
    for (std::size_t failing = 0; failing < 4; ++failing) {
        SCOPED_TRACE(failing);
        std::vector<PartOutput> parts;
        for (std::size_t i = 0; i < 4; ++i) {
            std::function<std::string()> produce = fixed(bulkyText('x', 1 << 20));
            if (i == failing)
                produce = []() -> std::string { throw Error("the part cannot be built"); };
            parts.push_back({"part" + std::to_string(i) + ".xml",
                             i < 2 ? std::optional<std::size_t>(i) : std::nullopt, produce, 0});
        }
        TempDir dir;
        try {
            writePackage(package, std::move(parts), dir.file("out.zip")).wait();
            ADD_FAILURE() << "saved";
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), "the part cannot be built");
        }
        // After the failure the directory must be empty: neither out.zip nor any partial file is
        // left.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

} // namespace
} // namespace package
