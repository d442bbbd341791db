/*
 * Writes a copy of a compound file in which one stream's contents are replaced, copying every
 * unchanged byte straight from the input. Replacement's constructor works out where the new stream
 * goes and which FAT, mini FAT, DIFAT, header and directory sectors change, and builds their new
 * bytes. write then takes the changed sectors in file order and copies the input runs between them
 * through OrderedOutput, which gathers bytes into large positional writes. StreamBytes presents
 * the new stream's pieces as one zero-padded run, so each stream sector can be cut out of it.
 */
#include "biff/CompoundFileWriter.h"

#include "workbook/Workbook.h"
#include "workbook/Yield.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace biff {
namespace {

using workbook::CompoundFile;

// Stores value in little-endian order, lowest byte first.
void put32(char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>(value >> (8 * i));
}

// Hands the output to the file in order, in large writes.
class OrderedOutput {
  public:
    explicit OrderedOutput(workbook::AtomicFile& file) : m_file(file) {}

    void copy(std::string_view bytes) {
        // Small pieces are buffered; a piece at least as large as the buffer is written straight
        // away, after flushing, so the byte order is kept.
        if (bytes.size() < kBufferSize) {
            m_buffer.append(bytes);
            flushWhenFull();
            return;
        }
        flush();
        write(bytes.data(), bytes.size());
    }
    // Room for the next length bytes; valid until the next call.
    char* next(std::size_t length) {
        // resize may move the buffer, so a pointer from an earlier next() call is no longer valid.
        m_buffer.resize(m_buffer.size() + length);
        return m_buffer.data() + m_buffer.size() - length;
    }
    void zeros(std::size_t length) { std::memset(next(length), 0, length); }
    void flushWhenFull() {
        if (m_buffer.size() >= kBufferSize)
            flush();
    }
    void flush() {
        write(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
        workbook::yieldToCaller(); // a large stream takes tens of milliseconds to write
    }
    // Counts every byte handed over, whether already written or still buffered; write uses it as
    // the current file offset.
    std::uint64_t position() const { return m_written + m_buffer.size(); }

  private:
    static constexpr std::size_t kBufferSize = 1 << 20;

    void write(const char* data, std::size_t length) {
        // Each write goes to the offset that follows the bytes already written; a failure throws
        // with errno.
        if (!m_file.writeAt(m_written, data, length))
            workbook::throwSystemError(errno);
        m_written += length;
    }

    workbook::AtomicFile& m_file;
    std::string m_buffer;
    std::uint64_t m_written = 0;
};

// The new stream as one run of bytes, zeros past its pieces.
class StreamBytes {
  public:
    explicit StreamBytes(const std::vector<std::string_view>& pieces) : m_pieces(pieces) {
        m_starts.reserve(pieces.size() + 1);
        m_starts.push_back(0);
        for (const std::string_view piece : pieces)
            m_starts.push_back(m_starts.back() + piece.size());
    }
    std::uint64_t size() const { return m_starts.back(); }

    void copy(std::uint64_t offset, char* to, std::size_t length) const {
        // upper_bound finds the first start beyond offset, and the piece before it holds offset.
        // For example, with pieces of 10 and 5 bytes, starts are {0, 10, 15}: offset 12 gives
        // index 2, minus 1 is piece 1, at byte 2 within it.
        auto piece = std::upper_bound(m_starts.begin(), m_starts.end(), offset) - m_starts.begin() - 1;
        // Once offset reaches the stream's end, the rest of length is zero-filled; this pads the
        // last stream sector.
        while (length > 0 && offset < size()) {
            const std::uint64_t within = offset - m_starts[piece];
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(length, m_pieces[piece].size() - within));
            std::memcpy(to, m_pieces[piece].data() + within, take);
            to += take;
            offset += take;
            length -= take;
            ++piece;
        }
        std::memset(to, 0, length);
    }

  private:
    const std::vector<std::string_view>& m_pieces;
    std::vector<std::uint64_t> m_starts;
};

// A sector of the output whose bytes differ from the input's, and where they come from.
struct ChangedSector {
    enum Kind { Stream, Fat, MiniFat, DifatBlock, DirectoryBlock };
    std::uint32_t sector;
    Kind kind;
    // Stream sectors count from 0 within the stream; table sectors count within the FAT, mini FAT
    // or DIFAT.
    std::uint32_t index; // sector of the stream, of the FAT, mini FAT or DIFAT
    // Ordering by sector number is file order, since sector n starts at (n + 1) times the sector
    // size.
    bool operator<(const ChangedSector& other) const { return sector < other.sector; }
};

std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) {
    // Rounds the quotient up; for example, ceilDiv(10000, 512) is 20.
    return (a + b - 1) / b;
}

[[noreturn]] void tooLarge() {
    throw workbook::Error("The workbook is too large for an Excel 97-2003 file");
}

// The replaced stream's place in the output and the bookkeeping that changes with it.
class Replacement {
  public:
    Replacement(const CompoundFile& file, std::uint32_t entry, const std::vector<std::string_view>& pieces)
        : m_file(file), m_entry(entry), m_stream(pieces), m_sectorSize(file.sectorSize()),
          m_perFatSector(m_sectorSize / 4), m_slotsPerDifatSector(m_perFatSector - 1),
          m_size(std::max<std::uint64_t>(m_stream.size(), CompoundFile::kMiniStreamCutoff)),
          m_fat(file.fat()), m_fatSectors(file.fatSectors()), m_difatSectors(file.difatSectors()),
          m_miniFat(file.miniFat()), m_miniFatChanged(file.miniFatSectors().size(), false),
          m_header(file.bytes().substr(0, m_sectorSize)) {
        // A version 3 entry records only 32 bits of size, so a larger stream cannot be described.
        if (file.majorVersion() == 3 && m_size > 0xFFFFFFFFu)
            tooLarge();
        // The order matters. allocateSectors grows m_fatSectors and m_difatSectors, which
        // listNewFatSectors reads. updateEntry needs m_sectors[0], which exists because m_size is
        // never zero.
        allocateSectors();
        freeMiniSectors();
        listNewFatSectors();
        updateEntry();
    }

    // Everything in file order, each byte written once: unchanged runs straight from the input.
    void write(workbook::AtomicFile& file) const {
        const std::string_view original = m_file.bytes();
        OrderedOutput out(file);
        out.copy(m_header);
        for (const ChangedSector& change : changedSectors()) {
            // For example, with 512-byte sectors, sector 3 starts at byte 2048, right after the
            // header.
            const std::uint64_t start = (std::uint64_t(change.sector) + 1) * m_sectorSize;
            // Copies the unchanged input bytes up to the changed sector; nothing is copied once
            // the input is used up.
            if (out.position() < original.size())
                out.copy(original.substr(out.position(), start - out.position()));
            // Zeros fill any gap between the input's end and a sector appended beyond it.
            if (out.position() < start)
                out.zeros(start - out.position());
            compose(change, out.next(m_sectorSize));
            // The composed sector stays in the buffer until about a megabyte has built up.
            out.flushWhenFull();
        }
        if (out.position() < original.size())
            out.copy(original.substr(out.position()));
        // An input cut short inside its last sector is written whole.
        out.zeros((m_sectorSize - out.position() % m_sectorSize) % m_sectorSize);
        // The last flush sends whatever remains in the buffer to the file.
        out.flush();
    }

  private:
    // The stream's old chain, then free sectors inside the file, then new ones at the end, followed by the
    // new FAT sectors and the DIFAT sectors that list them past the header's 109 slots.
    void allocateSectors() {
        // FAT and DIFAT sectors are marked, so one whose own FAT entry reads free is not taken for
        // the stream.
        std::vector<bool> isTable(m_fat.size(), false);
        for (const auto* tables : {&m_fatSectors, &m_difatSectors})
            for (const std::uint32_t sector : *tables)
                if (sector < isTable.size())
                    isTable[sector] = true;
        // For example, a 10000-byte stream in 512-byte sectors needs 20 sectors.
        const std::uint64_t needed = ceilDiv(m_size, m_sectorSize);
        // Throws std::invalid_argument for an entry that is no stream.
        m_sectors = m_file.streamSectors(m_entry);
        // A stream held in the mini stream has no regular sectors to reuse; freeMiniSectors
        // releases its mini sectors instead.
        if (m_file.inMiniStream(m_entry))
            m_sectors.clear();
        // A stream that got shorter frees the tail of its old chain and keeps the head.
        for (std::size_t i = needed; i < m_sectors.size(); ++i)
            m_fat[m_sectors[i]] = CompoundFile::kFreeSector;
        if (m_sectors.size() > needed)
            m_sectors.resize(needed);
        // Only sectors lying wholly inside the input and covered by the FAT are reused.
        const std::uint32_t inside = std::min<std::uint32_t>(m_file.wholeSectorCount(), m_fat.size());
        for (std::uint32_t sector = 0; sector < inside && m_sectors.size() < needed; ++sector)
            if (m_fat[sector] == CompoundFile::kFreeSector && !isTable[sector])
                m_sectors.push_back(sector);

        const std::uint64_t appendStart = m_file.sectorCount();
        const std::uint64_t appended = needed - m_sectors.size();
        const std::uint64_t oldFatCount = m_fatSectors.size();
        const std::uint64_t oldDifatCount = m_difatSectors.size();
        std::uint64_t newFatCount = 0;
        std::uint64_t newDifatCount = 0;
        // Appended sectors need FAT entries, more FAT sectors may need DIFAT sectors, and those
        // take sectors and entries of their own, so the counts are repeated until they stop
        // changing. With 128 entries per FAT sector, appendStart 127, 2 appended sectors and 1 old
        // FAT sector, end is 129 and needs 2 FAT sectors, so 1 is new. end becomes 130, still 2,
        // and the loop stops.
        for (;;) {
            // With nothing appended, end is 0, so the FAT and DIFAT keep their old size.
            const std::uint64_t end = appended > 0 ? appendStart + appended + newFatCount + newDifatCount : 0;
            // max keeps the FAT from ever shrinking; freed sectors stay listed as free.
            const std::uint64_t fatCount = std::max(oldFatCount, ceilDiv(end, m_perFatSector));
            const std::uint64_t difatCount =
                std::max(oldDifatCount,
                         fatCount > CompoundFile::kHeaderDifatSlots
                             ? ceilDiv(fatCount - CompoundFile::kHeaderDifatSlots, m_slotsPerDifatSector)
                             : 0);
            if (fatCount - oldFatCount == newFatCount && difatCount - oldDifatCount == newDifatCount)
                break;
            newFatCount = fatCount - oldFatCount;
            newDifatCount = difatCount - oldDifatCount;
        }
        // Every sector number must stay within the regular range, or the file cannot address it.
        if (appendStart + appended + newFatCount + newDifatCount >
            std::uint64_t(CompoundFile::kMaxRegularSector) + 1)
            tooLarge();
        auto sector = static_cast<std::uint32_t>(appendStart);
        for (std::uint64_t i = 0; i < appended; ++i)
            m_sectors.push_back(sector++);
        for (std::uint64_t i = 0; i < newFatCount; ++i)
            m_fatSectors.push_back(sector++);
        for (std::uint64_t i = 0; i < newDifatCount; ++i)
            m_difatSectors.push_back(sector++);

        // The FAT grows to hold as many entries as its sectors have room for, and the extra
        // entries read free.
        m_fat.resize(std::max<std::size_t>(m_fat.size(), m_fatSectors.size() * m_perFatSector),
                     CompoundFile::kFreeSector);
        // The chain links each sector to the next and ends at the last. Reused sectors may come in
        // any order, mixed with appended ones.
        for (std::size_t i = 0; i < m_sectors.size(); ++i)
            m_fat[m_sectors[i]] = i + 1 < m_sectors.size() ? m_sectors[i + 1] : CompoundFile::kEndOfChain;
        // Only the new table sectors are marked; old FAT and DIFAT sectors keep their entries.
        for (std::size_t i = oldFatCount; i < m_fatSectors.size(); ++i)
            m_fat[m_fatSectors[i]] = CompoundFile::kFatSector;
        for (std::size_t i = oldDifatCount; i < m_difatSectors.size(); ++i)
            m_fat[m_difatSectors[i]] = CompoundFile::kDifatSector;
    }

    // A stream leaving the mini stream frees its mini sectors.
    void freeMiniSectors() {
        if (!m_file.inMiniStream(m_entry))
            return;
        for (const std::uint32_t miniSector : m_file.streamSectors(m_entry)) {
            m_miniFat[miniSector] = CompoundFile::kFreeSector;
            // A mini FAT sector holds as many entries as a FAT sector, so this marks the mini FAT
            // sector holding miniSector for rewriting.
            m_miniFatChanged[miniSector / m_perFatSector] = true;
        }
    }

    // New FAT sectors go into the header's free slots, then into DIFAT sectors, old ones or new.
    void listNewFatSectors() {
        const std::size_t oldFatCount = m_file.fatSectors().size();
        const std::size_t oldDifatCount = m_file.difatSectors().size();
        // Old DIFAT blocks start from their bytes in the input; new ones start as all 0xFF bytes,
        // so every slot in them reads 0xFFFFFFFF.
        for (std::size_t i = 0; i < m_difatSectors.size(); ++i)
            m_difatBlocks.push_back(i < oldDifatCount ? sectorBytes(m_difatSectors[i])
                                                      : std::string(m_sectorSize, '\xFF'));
        for (std::size_t i = oldFatCount; i < m_fatSectors.size(); ++i) {
            if (i < CompoundFile::kHeaderDifatSlots) {
                // The header lists the first FAT sectors in 4-byte slots from offset 0x4C, so slot
                // i is at 0x4C + 4i.
                put32(m_header.data() + 0x4C + 4 * i, m_fatSectors[i]);
            } else {
                // For example, with 127 slots per DIFAT sector, FAT sector number 300 goes to slot
                // 191, which is block 1, slot 64.
                const std::size_t slot = i - CompoundFile::kHeaderDifatSlots;
                put32(m_difatBlocks[slot / m_slotsPerDifatSector].data() + 4 * (slot % m_slotsPerDifatSector),
                      m_fatSectors[i]);
            }
        }
        if (m_fatSectors.size() > oldFatCount)
            put32(m_header.data() + 0x2C, static_cast<std::uint32_t>(m_fatSectors.size()));
        if (m_difatSectors.size() == oldDifatCount)
            return;
        // 0x48 receives the DIFAT sector count, and 0x44 the first DIFAT sector, but only when
        // there was none before. Each block's last slot points to the next. With 1 old block and 3
        // in all, block 0 leads to DIFAT sector 1, block 1 to sector 2, and block 2 ends the
        // chain.
        put32(m_header.data() + 0x48, static_cast<std::uint32_t>(m_difatSectors.size()));
        if (oldDifatCount == 0)
            put32(m_header.data() + 0x44, m_difatSectors[0]);
        // The last old DIFAT sector leads on to the new ones, the last of which ends the chain.
        for (std::size_t i = std::max<std::size_t>(oldDifatCount, 1); i <= m_difatSectors.size(); ++i)
            put32(m_difatBlocks[i - 1].data() + 4 * m_slotsPerDifatSector,
                  i < m_difatSectors.size() ? m_difatSectors[i] : CompoundFile::kEndOfChain);
    }

    // The entry's start sector and size; in version 3 the size's upper half stays as it was.
    void updateEntry() {
        const std::uint64_t entryOffset = m_file.entryOffset(m_entry);
        // The header takes the place before sector 0, hence the minus one. For example, with
        // 512-byte sectors, offset 2176 lies in directory sector 3, at byte 128 of it.
        m_directorySector = static_cast<std::uint32_t>(entryOffset / m_sectorSize - 1);
        m_directoryBlock = sectorBytes(m_directorySector);
        char* entry = m_directoryBlock.data() + entryOffset % m_sectorSize;
        // The start sector goes at 0x74 and the low 32 bits of the size at 0x78; version 4 also
        // writes the high 32 bits at 0x7C.
        put32(entry + 0x74, m_sectors[0]);
        put32(entry + 0x78, static_cast<std::uint32_t>(m_size));
        if (m_file.majorVersion() == 4)
            put32(entry + 0x7C, static_cast<std::uint32_t>(m_size >> 32));
    }

    std::vector<ChangedSector> changedSectors() const {
        std::vector<ChangedSector> changed;
        changed.reserve(m_sectors.size() + m_fatSectors.size() + m_miniFatChanged.size() +
                        m_difatSectors.size() + 1);
        for (std::size_t i = 0; i < m_sectors.size(); ++i)
            changed.push_back({m_sectors[i], ChangedSector::Stream, static_cast<std::uint32_t>(i)});
        for (std::size_t i = 0; i < m_fatSectors.size(); ++i)
            changed.push_back({m_fatSectors[i], ChangedSector::Fat, static_cast<std::uint32_t>(i)});
        // Only the mini FAT sectors that freeMiniSectors touched are rewritten.
        for (std::size_t i = 0; i < m_miniFatChanged.size(); ++i)
            if (m_miniFatChanged[i])
                changed.push_back(
                    {m_file.miniFatSectors()[i], ChangedSector::MiniFat, static_cast<std::uint32_t>(i)});
        for (std::size_t i = 0; i < m_difatSectors.size(); ++i)
            changed.push_back({m_difatSectors[i], ChangedSector::DifatBlock, static_cast<std::uint32_t>(i)});
        // The directory sector is always rewritten, because the entry's start sector and size
        // change.
        changed.push_back({m_directorySector, ChangedSector::DirectoryBlock, 0});
        std::sort(changed.begin(), changed.end());
        return changed;
    }

    void compose(const ChangedSector& change, char* to) const {
        switch (change.kind) {
        case ChangedSector::Stream:
            // Stream sector i takes bytes i times the sector size onward; StreamBytes zero-fills
            // past the stream's end.
            m_stream.copy(std::uint64_t(change.index) * m_sectorSize, to, m_sectorSize);
            break;
        case ChangedSector::Fat:
        case ChangedSector::MiniFat: {
            const auto& table = change.kind == ChangedSector::Fat ? m_fat : m_miniFat;
            // Each FAT or mini FAT sector holds m_perFatSector entries, so index selects that run
            // of the table.
            for (std::uint32_t i = 0; i < m_perFatSector; ++i)
                put32(to + 4 * i, table[std::size_t(change.index) * m_perFatSector + i]);
            break;
        }
        case ChangedSector::DifatBlock:
            std::memcpy(to, m_difatBlocks[change.index].data(), m_sectorSize);
            break;
        case ChangedSector::DirectoryBlock:
            std::memcpy(to, m_directoryBlock.data(), m_sectorSize);
            break;
        }
    }

    std::string sectorBytes(std::uint32_t sector) const {
        // Sector n of the input starts after the header, at (n + 1) times the sector size.
        return std::string(m_file.bytes().substr((std::uint64_t(sector) + 1) * m_sectorSize, m_sectorSize));
    }

    const CompoundFile& m_file;
    const std::uint32_t m_entry;
    const StreamBytes m_stream;
    const std::uint32_t m_sectorSize;
    const std::uint32_t m_perFatSector;
    const std::uint32_t m_slotsPerDifatSector;
    // The stored size is at least the mini stream cutoff, so any padding is counted in it.
    const std::uint64_t m_size; // padding included
    std::vector<std::uint32_t> m_sectors;
    // A working copy of the input's FAT, changed by allocateSectors and written out sector by
    // sector.
    std::vector<std::uint32_t> m_fat;
    std::vector<std::uint32_t> m_fatSectors;
    std::vector<std::uint32_t> m_difatSectors;
    std::vector<std::uint32_t> m_miniFat;
    // One flag per mini FAT sector, set by freeMiniSectors when one of its entries changes.
    std::vector<bool> m_miniFatChanged; // per mini FAT sector
    std::string m_header;
    std::vector<std::string> m_difatBlocks;
    std::string m_directoryBlock;
    std::uint32_t m_directorySector = 0;
};

} // namespace

void writeWithStreamReplaced(const CompoundFile& file, std::uint32_t entry,
                             const std::vector<std::string_view>& newStream, workbook::AtomicFile& output) {
    // All planning happens in the constructor, so a stream that is too large throws before any
    // byte is written.
    Replacement(file, entry, newStream).write(output);
}

} // namespace biff
