/*
 * Opens a zip archive held in memory through libzip and reads its entries as inflated parts,
 * checking sizes, ratios and CRCs against the central directory. The constructor builds the name
 * table once: names with slash separators, plus a case-folded index that find uses. Every read
 * first goes through readStored, which checks the declared sizes and, for unencrypted stored or
 * deflated entries, copies the compressed bytes under the archive mutex. Inflation then runs
 * outside the lock, with libdeflate for whole parts and zlib for pieces. Entries that readStored
 * declines are decoded by libzip while the mutex is held.
 */
#include "package/ZipPackage.h"

#include "workbook/Workbook.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>

namespace package {

using workbook::Error;
namespace {

std::string zipErrorText(zip_error_t* error) {
    return zip_error_strerror(error);
}

// libzip's consistency check reads every local header and compares it with the directory.
bool localHeadersAgreeWithDirectory(const std::string& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // A second buffer source over the same bytes, which libzip is told not to free (freep 0), so
    // this check leaves the package's own archive untouched.
    ZipSourcePtr source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error));
    ZipArchivePtr checked(source ? zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error)
                                 : nullptr);
    // Opening takes ownership of the source only when it succeeds; on failure the handle still
    // frees it.
    if (checked)
        source.release();
    zip_error_fini(&error);
    // Any failure to open under ZIP_CHECKCONS counts as disagreement, including a source that
    // could not be created.
    return checked != nullptr;
}

// Replaces every occurrence of one byte with another. It is used both ways: backslash to slash for
// names read, and slash to backslash for new entry names.
std::string withSeparator(std::string_view name, char from, char to) {
    std::string result(name);
    std::replace(result.begin(), result.end(), from, to);
    return result;
}

} // namespace

// Folds only ASCII A to Z and leaves every other byte unchanged, so "XL/Workbook.XML" becomes
// "xl/workbook.xml". It is the key of m_byFoldedName.
std::string foldCase(std::string_view text) {
    std::string folded(text);
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return folded;
}

// The buffer source neither copies nor frees the bytes, so m_fileBytes must outlive the archive.
// It is declared before m_archive and is therefore destroyed after it.
ZipPackage::ZipPackage(std::shared_ptr<const std::string> fileBytes) : m_fileBytes(std::move(fileBytes)) {
    zip_error_t error;
    zip_error_init(&error);
    ZipSourcePtr source(zip_source_buffer_create(m_fileBytes->data(), m_fileBytes->size(), 0, &error));
    if (!source) {
        const std::string text = zipErrorText(&error);
        zip_error_fini(&error);
        workbook::damaged(text);
    }
    // The central directory is the authority, as in Excel: local headers that disagree with it (sizes,
    // flags, names) are not checked, which libzip's consistency check would do. Every part's data is
    // still checked against the central directory's CRC when it is read.
    m_archive.reset(zip_open_from_source(source.get(), ZIP_RDONLY, &error));
    if (!m_archive) {
        const std::string text = zipErrorText(&error);
        zip_error_fini(&error);
        workbook::damaged("the zip package cannot be read (" + text + ")");
    }
    source.release(); // the archive owns it now
    zip_error_fini(&error);
    // Only recorded: reading never consults it, and localHeadersAgree hands the answer to the
    // writer.
    m_localHeadersAgree = localHeadersAgreeWithDirectory(*m_fileBytes);

    const zip_int64_t count = zip_get_num_entries(m_archive.get(), 0);
    m_names.reserve(static_cast<std::size_t>(count));
    // libzip's entry i becomes index i here, so m_names and the map's values share libzip's
    // numbering.
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(m_archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (!name)
            workbook::damaged("an entry of the zip package has no readable name");
        const std::string_view raw(name);
        // One backslash name anywhere is enough for newEntryName to write every new part with
        // backslashes.
        m_backslashNames = m_backslashNames || raw.find('\\') != std::string_view::npos;
        m_names.push_back(withSeparator(raw, '\\', '/'));
        // Folded names collide across case and across separators: "xl\a.xml" and "XL/A.xml" both
        // become "xl/a.xml", and the second is reported as damage.
        if (!m_byFoldedName.emplace(foldCase(m_names.back()), static_cast<std::size_t>(i)).second)
            workbook::damaged("the package holds two parts named '" + m_names.back() + "'");
    }
}

std::string ZipPackage::newEntryName(std::string_view partName) const {
    return m_backslashNames ? withSeparator(partName, '/', '\\') : std::string(partName);
}

// Unlike partName, this keeps the directory's original separators. The lock is taken because the
// archive handle is shared.
std::string ZipPackage::zipName(std::size_t index) const {
    const std::lock_guard lock(m_archiveMutex);
    return zip_get_name(m_archive.get(), index, 0);
}

// 0 when libzip cannot stat the entry or the entry carries no modification time.
std::time_t ZipPackage::entryTime(std::size_t index) const {
    const std::lock_guard lock(m_archiveMutex);
    zip_stat_t stat;
    if (zip_stat_index(m_archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_MTIME))
        return 0;
    return stat.mtime;
}

// The argument is folded but its separators are not converted, so it must use '/' as m_names does.
std::optional<std::size_t> ZipPackage::find(std::string_view name) const {
    const auto it = m_byFoldedName.find(foldCase(name));
    if (it == m_byFoldedName.end())
        return std::nullopt;
    return it->second;
}

std::string ZipPackage::read(std::string_view name) const {
    const auto index = find(name);
    if (!index)
        workbook::damaged("the part '" + std::string(name) + "' is missing");
    return read(*index);
}

// Example: for a 2 MiB file the cap is 2,097,152,000 bytes, so an entry declaring 5 GiB counts as
// about 2 GB. An unknown size gives 0.
std::uint64_t ZipPackage::plausibleSize(std::size_t index) const {
    return std::min<std::uint64_t>(entrySize(index), m_fileBytes->size() * kMaxCompressionRatio);
}

// False also when the stat fails or the method is not reported.
bool ZipPackage::isStored(std::size_t index) const {
    const std::lock_guard lock(m_archiveMutex);
    zip_stat_t stat;
    return zip_stat_index(m_archive.get(), index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_COMP_METHOD) &&
           stat.comp_method == ZIP_CM_STORE;
}

std::uint64_t ZipPackage::entrySize(std::size_t index) const {
    const std::lock_guard lock(m_archiveMutex);
    zip_stat_t stat;
    if (zip_stat_index(m_archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return 0;
    return stat.size;
}

// The size limits are checked before any memory is given to the entry. The raw bytes are taken
// only for a fully described, unencrypted entry that is stored or deflated.
bool ZipPackage::readStored(std::size_t index, zip_stat_t& stat, std::string& compressed) const {
    const std::string& name = m_names[index];
    const std::lock_guard lock(m_archiveMutex);
    if (zip_stat_index(m_archive.get(), index, 0, &stat) != 0)
        workbook::damaged("the part '" + name + "' cannot be read");
    // An entry with no declared size is refused like one above kMaxPartSize, since every later
    // buffer is sized from this value.
    if (!(stat.valid & ZIP_STAT_SIZE) || stat.size > kMaxPartSize)
        throw Error("The workbook is refused: its part '" + name + "' inflates to more than 1 GiB");
    // Only parts above 8 MiB are ratio-checked, and comp_size is floored at 1 so the division is
    // defined. Example: 16 MiB from 10 KiB gives 1638 by integer division and is refused.
    if ((stat.valid & ZIP_STAT_COMP_SIZE) && stat.size > kRatioCheckedAbove &&
        stat.size / std::max<zip_uint64_t>(stat.comp_size, 1) > kMaxCompressionRatio)
        throw Error("The workbook is refused: its part '" + name +
                    "' has an implausible compression ratio (more than 1000:1)");

    const zip_uint64_t needed =
        ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    // Failing this is not an error. read falls back to libzip, which may know the method or
    // encryption, while readRaw reports the entry.
    const bool plain = (stat.valid & needed) == needed && stat.encryption_method == ZIP_EM_NONE &&
                       (stat.comp_method == ZIP_CM_DEFLATE || stat.comp_method == ZIP_CM_STORE) &&
                       stat.comp_size <= kMaxPartSize;
    if (!plain)
        return false;
    // The compressed bytes lie within the file: a size claiming more must not be given that memory.
    if (stat.comp_size > m_fileBytes->size())
        workbook::damaged("the part '" + name + "' is shorter than its zip entry declares");

    // Only the copy of the stored bytes needs the archive; inflating runs outside the lock.
    ZipFilePtr file(zip_fopen_index(m_archive.get(), index, ZIP_FL_COMPRESSED));
    if (!file)
        workbook::damaged("the part '" + name + "' cannot be opened (" + zip_strerror(m_archive.get()) + ")");
    compressed.resize(static_cast<std::size_t>(stat.comp_size));
    std::size_t filled = 0;
    while (filled < compressed.size()) {
        // zip_fread may return less than asked, so reads repeat until the declared compressed size
        // is filled.
        const zip_int64_t got = zip_fread(file.get(), compressed.data() + filled, compressed.size() - filled);
        if (got < 0)
            workbook::damaged("the part '" + name + "' cannot be read (" + zip_file_strerror(file.get()) +
                              ")");
        // A zero read before the buffer is full means the data ends early.
        if (got == 0)
            workbook::damaged("the part '" + name + "' is shorter than its zip entry declares");
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

// Only deflated entries that readStored accepts are streamed. Stored and declined entries are read
// whole and handed to consume in one call, whose return value is then ignored.
void ZipPackage::readPieces(std::size_t index, const std::function<bool(std::string_view)>& consume) const {
    const std::string& name = m_names[index];
    zip_stat_t stat;
    std::string compressed;
    if (!readStored(index, stat, compressed) || stat.comp_method == ZIP_CM_STORE) {
        consume(read(index));
        return;
    }
    std::exception_ptr consumerFailure;
    bool wanted = true;
    // wanted keeps its last value when consume throws, so a throwing consumer never stops the
    // loop, and the pieces after the failure are not delivered.
    auto deliver = [&](std::string_view piece) {
        if (consumerFailure)
            return;
        try {
            wanted = consume(piece);
        } catch (...) {
            consumerFailure = std::current_exception();
        }
    };

    z_stream stream{};
    // Negative window bits select raw deflate with no zlib header or trailer, which is the form
    // zip entries store.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        throw Error("Out of memory while reading the workbook");
    // Ends the zlib stream on every exit from the function, including the damage reports inside
    // the loop.
    struct InflateEnd {
        z_stream& stream;
        ~InflateEnd() { inflateEnd(&stream); }
    } end{stream};
    // Not cleared first, and no larger than the part: small parts should cost little.
    const std::size_t pieceSize = static_cast<std::size_t>(std::clamp<std::uint64_t>(stat.size, 1, 1u << 20));
    const std::unique_ptr<char[]> buffer(new char[pieceSize]);
    const std::string_view piece(buffer.get(), pieceSize);
    stream.next_in = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::uint64_t total = 0;
    // libdeflate_crc32 chains from 0, so the running value ends equal to the CRC of the whole
    // part.
    std::uint32_t crc = 0;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.get());
        stream.avail_out = static_cast<uInt>(piece.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = piece.size() - stream.avail_out;
        total += produced;
        // Checked after each piece, so an entry that inflates past its declared size is stopped
        // within one piece of the limit.
        if (total > stat.size)
            workbook::damaged("the part '" + name + "' is larger than its zip entry declares");
        crc = libdeflate_crc32(crc, piece.data(), produced);
        if (produced > 0)
            deliver(std::string_view(piece.data(), produced));
        // A consumer that stops early returns here, so the size and CRC checks below are skipped.
        if (!wanted)
            return;
        if (result == Z_STREAM_END)
            break;
        // Any result other than Z_OK or Z_STREAM_END, or a round that produces nothing with the
        // input used up, means the data is cut off or invalid.
        if (result != Z_OK || (produced == 0 && stream.avail_in == 0))
            workbook::damaged("the part '" + name + "' cannot be inflated (invalid compressed data)");
    }
    if (total != stat.size)
        workbook::damaged("the part '" + name + "' is shorter than its zip entry declares");
    if (crc != stat.crc)
        workbook::damaged("the part '" + name + "' cannot be inflated (CRC error)");
    // The consumer's exception is rethrown only after the part proves sound, so damage is reported
    // in its place.
    if (consumerFailure)
        std::rethrow_exception(consumerFailure);
}

// The lock is taken only for the libzip path, whose decoding uses the shared archive handle. The
// usual path inflates outside the lock, so several threads can inflate at once.
std::string ZipPackage::read(std::size_t index, std::size_t spare) const {
    zip_stat_t stat;
    std::string compressed;
    if (!readStored(index, stat, compressed)) {
        const std::lock_guard lock(m_archiveMutex);
        return readThroughLibzip(index, stat, spare);
    }
    return inflateChecked(index, stat, std::move(compressed), spare);
}

// The compressed bytes are copied out before inflateChecked takes them, and the inflated part is
// discarded: it is made only to prove the size and CRC.
DeflatedPart ZipPackage::readRaw(std::size_t index) const {
    zip_stat_t stat;
    std::string compressed;
    if (!readStored(index, stat, compressed))
        workbook::damaged("the part '" + m_names[index] +
                          "' cannot be copied: its compression or encryption is unknown");
    DeflatedPart raw;
    raw.length = compressed.size();
    raw.buffer.reset(new char[raw.length]);
    std::copy(compressed.begin(), compressed.end(), raw.buffer.get());
    raw.size = stat.size;
    raw.crc = stat.crc;
    raw.stored = stat.comp_method == ZIP_CM_STORE;
    inflateChecked(index, stat, std::move(compressed), 0);
    return raw;
}

// Example for stored entries: a comp_size of 500 with a size of 500 reuses the copied buffer as
// the part, while 500 against 499 is damage.
std::string ZipPackage::inflateChecked(std::size_t index, const zip_stat_t& stat, std::string compressed,
                                       std::size_t spare) const {
    const std::string& name = m_names[index];
    std::string data;
    if (stat.comp_method == ZIP_CM_STORE) {
        if (stat.comp_size != stat.size)
            workbook::damaged("the part '" + name +
                              "' is stored with a size other than its zip entry declares");
        data = std::move(compressed);
        data.reserve(data.size() + spare);
    } else {
        data.reserve(static_cast<std::size_t>(stat.size) + spare);
        // The buffer is exactly the declared size, and with no actual-size output libdeflate
        // requires the data to fill it exactly. SHORT_OUTPUT and INSUFFICIENT_SPACE therefore
        // catch a size that is wrong in either direction.
        data.resize(static_cast<std::size_t>(stat.size));
        struct DecompressorFree {
            void operator()(libdeflate_decompressor* d) const noexcept { libdeflate_free_decompressor(d); }
        };
        const std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(
            libdeflate_alloc_decompressor());
        if (!inflater)
            throw Error("Out of memory while reading the workbook");
        switch (libdeflate_deflate_decompress(inflater.get(), compressed.data(), compressed.size(),
                                              data.data(), data.size(), nullptr)) {
        case LIBDEFLATE_SUCCESS:
            break;
        case LIBDEFLATE_SHORT_OUTPUT:
            workbook::damaged("the part '" + name + "' is shorter than its zip entry declares");
        case LIBDEFLATE_INSUFFICIENT_SPACE:
            workbook::damaged("the part '" + name + "' is larger than its zip entry declares");
        default:
            workbook::damaged("the part '" + name + "' cannot be inflated (invalid compressed data)");
        }
    }
    // Both branches end here, so stored bytes are CRC-checked too.
    if (libdeflate_crc32(0, data.data(), data.size()) != stat.crc)
        workbook::damaged("the part '" + name + "' cannot be inflated (CRC error)");
    return data;
}

// Other compression methods and encrypted entries go through libzip, which knows them or names why not.
std::string ZipPackage::readThroughLibzip(std::size_t index, const zip_stat_t& stat,
                                          std::size_t spare) const {
    const std::string& name = m_names[index];
    // Opened without ZIP_FL_COMPRESSED, so libzip does the decoding. read holds the archive mutex
    // for the whole call.
    ZipFilePtr file(zip_fopen_index(m_archive.get(), index, 0));
    if (!file)
        workbook::damaged("the part '" + name + "' cannot be opened (" + zip_strerror(m_archive.get()) + ")");
    // The sizes this path meets may lie (a damaged entry, an unknown method): memory grows with what
    // really comes out, up to one byte past the declared size, which reveals a lying size.
    const std::size_t room = static_cast<std::size_t>(stat.size) + 1;
    std::string data;
    std::size_t filled = 0;
    for (;;) {
        if (filled == data.size()) {
            // Example: a declared 100,000 bytes gives a room of 100,001, and the buffer grows to
            // 65,536 and then to min(100,001, 131,072) = 100,001. An empty part grows to 1 byte,
            // and the first read returning 0 ends the loop.
            const std::size_t grown =
                std::min(room, std::max<std::size_t>(data.size() * 2, std::size_t(1) << 16));
            data.reserve(grown + spare); // the spare room comes with it, so the part is never copied for it
            data.resize(grown);
        }
        const zip_int64_t got = zip_fread(file.get(), data.data() + filled, data.size() - filled);
        if (got < 0)
            workbook::damaged("the part '" + name + "' cannot be inflated (" + zip_file_strerror(file.get()) +
                              ")");
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
        if (filled > stat.size)
            workbook::damaged("the part '" + name + "' is larger than its zip entry declares");
    }
    if (filled != stat.size)
        workbook::damaged("the part '" + name + "' is shorter than its zip entry declares");
    // Trims the growth room to the bytes read, while the reserved capacity, spare included, stays.
    data.resize(filled);
    return data;
}

} // namespace package
