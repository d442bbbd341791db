// libFuzzer entry for the OOXML engine: every input goes through open, cell texts, links and save.
#include "ExerciseWorkbook.h"
#include "FuzzFolder.h"

#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

// libFuzzer's own byte mutator, declared here so the custom mutator can fall back to it or apply
// it to a single part.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The entries of a zip held in memory; empty when libzip cannot read it.
Entries readEntries(const std::uint8_t* data, std::size_t size) {
    Entries entries;
    zip_error_t error;
    zip_error_init(&error);
    // The buffer source reads the caller's bytes in place (freep 0), so data must stay valid while
    // the archive is open.
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    // A source that no archive took over is freed here. Otherwise the archive owns it and
    // zip_discard releases it.
    if (!archive) {
        if (source)
            zip_source_free(source);
        return entries;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        // Skips entries that cannot be examined, lack a name, or are larger than 1 MiB (1u << 20).
        // This keeps each mutation's memory small.
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 || !stat.name ||
            stat.size > (1u << 20))
            continue;
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (!file)
            continue;
        std::string content(static_cast<std::size_t>(stat.size), '\0');
        // A zero-size entry skips the read. An entry whose read count differs from its stated size
        // is left out rather than kept truncated.
        const zip_int64_t got = stat.size ? zip_fread(file, content.data(), stat.size) : 0;
        zip_fclose(file);
        if (got == static_cast<zip_int64_t>(stat.size))
            entries.emplace_back(stat.name, std::move(content));
    }
    zip_discard(archive);
    return entries;
}

// A zip of the entries, each deflated or stored as the seed says; empty on failure.
std::string writeEntries(const Entries& entries, bool deflate) {
    zip_error_t error;
    zip_error_init(&error);
    // An empty in-memory buffer that ZIP_TRUNCATE turns into a new archive.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        if (buffer)
            zip_source_free(buffer);
        return {};
    }
    // The extra reference keeps the buffer alive after zip_close, so the written archive can be
    // read back from it. The matching free is at the end.
    zip_source_keep(buffer);
    for (const auto& [name, content] : entries) {
        // The buffer source does not own content. The entries, held by the caller, stay alive
        // until zip_close has read them.
        zip_source_t* part = zip_source_buffer(archive, content.data(), content.size(), 0);
        const zip_int64_t index = part ? zip_file_add(archive, name.c_str(), part, 0) : -1;
        // An entry that cannot be added is skipped; the others are still written.
        if (index < 0) {
            if (part)
                zip_source_free(part);
            continue;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 1);
    }
    std::string bytes;
    // If the close fails, bytes stays empty, which the caller treats as failure.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
    } else if (zip_source_open(buffer) == 0) {
        char chunk[1 << 14];
        for (zip_int64_t got; (got = zip_source_read(buffer, chunk, sizeof chunk)) > 0;)
            bytes.append(chunk, static_cast<std::size_t>(got));
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return bytes;
}

} // namespace

// Mutating the compressed bytes mostly yields CRC errors; most mutations change one part's inflated
// text instead and zip the package again, so the XML readers see the damage.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    // Seeding from libFuzzer's seed makes each mutation repeatable.
    std::minstd_rand random(seed);
    // One call in four mutates the raw bytes, so damage to the container itself is still explored.
    if (random() % 4 == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    Entries entries = readEntries(data, size);
    if (entries.empty())
        return LLVMFuzzerMutate(data, size, maxSize);
    std::string& content = entries[random() % entries.size()].second;
    const std::size_t used = content.size();
    // Gives the mutator 512 bytes of room to grow the part, then keeps only the length it returns.
    // For example, a 100-byte part gets a 612-byte buffer and ends at whatever size up to 612 the
    // mutator reports.
    content.resize(used + 512);
    content.resize(LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(content.data()), used, content.size()));
    // Each repackaging randomly deflates or stores every entry.
    const std::string zip = writeEntries(entries, random() % 2 == 0);
    // Falls back when repacking failed or the new zip would not fit the space libFuzzer allows.
    if (zip.empty() || zip.size() > maxSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, zip.data(), zip.size());
    return zip.size();
}

// Runs every input with the OOXML opener in the per-process folder. BrokenPromise and any other
// non-refusal exception leave this function uncaught, so the run ends as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::exerciseWorkbook(std::string_view(reinterpret_cast<const char*>(data), size),
                              fuzzing::fuzzFolder(), fuzzing::openOoxml);
    return 0;
}
