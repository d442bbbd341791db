#include "biff/CompoundFileWriter.h"

#include "workbook/Workbook.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace biff {
namespace {

using workbook::CompoundFile;

void put32(char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>(value >> (8 * i));
}

// Hands the output to the file in order, in large writes.
class OrderedOutput {
  public:
    explicit OrderedOutput(workbook::AtomicFile& file) : m_file(file) {}

    void copy(std::string_view bytes) {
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
    }
    std::uint64_t position() const { return m_written + m_buffer.size(); }

  private:
    static constexpr std::size_t kBufferSize = 1 << 20;

    void write(const char* data, std::size_t length) {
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
        m_starts.push_back(0);
        for (const std::string_view piece : pieces)
            m_starts.push_back(m_starts.back() + piece.size());
    }
    std::uint64_t size() const { return m_starts.back(); }

    void copy(std::uint64_t offset, char* to, std::size_t length) const {
        auto piece = std::upper_bound(m_starts.begin(), m_starts.end(), offset) - m_starts.begin() - 1;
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
    enum Kind { Stream, Fat, MiniFat, Block };
    std::uint32_t sector;
    Kind kind;
    std::uint32_t index; // sector of the stream, of the FAT or mini FAT, or a block
    bool operator<(const ChangedSector& other) const { return sector < other.sector; }
};

std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) / b;
}

[[noreturn]] void tooLarge() {
    throw workbook::Error("The workbook is too large for an Excel 97-2003 file");
}

} // namespace

void writeWithStreamReplaced(const CompoundFile& file, std::uint32_t entry,
                             const std::vector<std::string_view>& newStream, workbook::AtomicFile& output) {
    const std::string_view original = file.bytes();
    const std::uint32_t sectorSize = file.sectorSize();
    const std::uint32_t perFatSector = sectorSize / 4;
    const std::uint32_t slotsPerDifatSector = perFatSector - 1;
    const StreamBytes stream(newStream);
    const std::uint64_t size = std::max<std::uint64_t>(stream.size(), CompoundFile::kMiniStreamCutoff);
    if (file.majorVersion() == 3 && size > 0xFFFFFFFFu)
        tooLarge();
    const std::uint64_t needed = ceilDiv(size, sectorSize);

    // The stream's sectors: its old chain, then free sectors inside the file, then new ones at the end.
    std::vector<std::uint32_t> fat = file.fat();
    std::vector<bool> isTable(fat.size(), false);
    for (const auto* tables : {&file.fatSectors(), &file.difatSectors()})
        for (const std::uint32_t sector : *tables)
            if (sector < isTable.size())
                isTable[sector] = true;
    // Throws std::invalid_argument for an entry that is no stream.
    std::vector<std::uint32_t> sectors = file.streamSectors(entry);
    if (file.inMiniStream(entry))
        sectors.clear();
    for (std::size_t i = needed; i < sectors.size(); ++i)
        fat[sectors[i]] = CompoundFile::kFreeSector;
    if (sectors.size() > needed)
        sectors.resize(needed);
    const std::uint32_t inside = std::min<std::uint32_t>(file.wholeSectorCount(), fat.size());
    for (std::uint32_t sector = 0; sector < inside && sectors.size() < needed; ++sector)
        if (fat[sector] == CompoundFile::kFreeSector && !isTable[sector])
            sectors.push_back(sector);
    const std::uint64_t appendStart = file.sectorCount();
    const std::uint64_t appended = needed - sectors.size();

    // New FAT sectors, and DIFAT sectors to list them past the header's 109 slots, follow the stream's.
    const std::uint64_t oldFatCount = file.fatSectors().size();
    const std::uint64_t oldDifatCount = file.difatSectors().size();
    std::uint64_t newFatCount = 0;
    std::uint64_t newDifatCount = 0;
    for (;;) {
        const std::uint64_t end = appended > 0 ? appendStart + appended + newFatCount + newDifatCount : 0;
        const std::uint64_t fatCount = std::max(oldFatCount, ceilDiv(end, perFatSector));
        const std::uint64_t difatCount = std::max(
            oldDifatCount, fatCount > CompoundFile::kHeaderDifatSlots
                               ? ceilDiv(fatCount - CompoundFile::kHeaderDifatSlots, slotsPerDifatSector)
                               : 0);
        if (fatCount - oldFatCount == newFatCount && difatCount - oldDifatCount == newDifatCount)
            break;
        newFatCount = fatCount - oldFatCount;
        newDifatCount = difatCount - oldDifatCount;
    }
    const std::uint64_t end = appendStart + appended + newFatCount + newDifatCount;
    if (end > std::uint64_t(CompoundFile::kMaxRegularSector) + 1)
        tooLarge();
    for (std::uint64_t i = 0; i < appended; ++i)
        sectors.push_back(static_cast<std::uint32_t>(appendStart + i));
    std::vector<std::uint32_t> fatSectors = file.fatSectors();
    std::vector<std::uint32_t> difatSectors = file.difatSectors();
    for (std::uint64_t i = 0; i < newFatCount; ++i)
        fatSectors.push_back(static_cast<std::uint32_t>(appendStart + appended + i));
    for (std::uint64_t i = 0; i < newDifatCount; ++i)
        difatSectors.push_back(static_cast<std::uint32_t>(appendStart + appended + newFatCount + i));

    fat.resize(std::max<std::size_t>(fat.size(), fatSectors.size() * perFatSector),
               CompoundFile::kFreeSector);
    for (std::size_t i = 0; i < sectors.size(); ++i)
        fat[sectors[i]] = i + 1 < sectors.size() ? sectors[i + 1] : CompoundFile::kEndOfChain;
    for (std::size_t i = oldFatCount; i < fatSectors.size(); ++i)
        fat[fatSectors[i]] = CompoundFile::kFatSector;
    for (std::size_t i = oldDifatCount; i < difatSectors.size(); ++i)
        fat[difatSectors[i]] = CompoundFile::kDifatSector;

    // A stream leaving the mini stream frees its mini sectors.
    std::vector<std::uint32_t> miniFat = file.miniFat();
    std::vector<bool> miniFatChanged(file.miniFatSectors().size(), false);
    if (file.inMiniStream(entry))
        for (const std::uint32_t miniSector : file.streamSectors(entry)) {
            miniFat[miniSector] = CompoundFile::kFreeSector;
            miniFatChanged[miniSector / perFatSector] = true;
        }

    // The header, the DIFAT sectors and the directory sector holding the entry, changed in place.
    auto sectorBytes = [&](std::uint32_t sector) {
        return std::string(original.substr((std::uint64_t(sector) + 1) * sectorSize, sectorSize));
    };
    std::string header(original.substr(0, sectorSize));
    std::vector<std::string> difatBlocks;
    for (std::size_t i = 0; i < difatSectors.size(); ++i)
        difatBlocks.push_back(i < oldDifatCount ? sectorBytes(difatSectors[i])
                                                : std::string(sectorSize, '\xFF'));
    for (std::size_t i = oldFatCount; i < fatSectors.size(); ++i) {
        if (i < CompoundFile::kHeaderDifatSlots) {
            put32(header.data() + 0x4C + 4 * i, fatSectors[i]);
        } else {
            const std::size_t slot = i - CompoundFile::kHeaderDifatSlots;
            put32(difatBlocks[slot / slotsPerDifatSector].data() + 4 * (slot % slotsPerDifatSector),
                  fatSectors[i]);
        }
    }
    if (newFatCount > 0)
        put32(header.data() + 0x2C, static_cast<std::uint32_t>(fatSectors.size()));
    if (newDifatCount > 0) {
        put32(header.data() + 0x48, static_cast<std::uint32_t>(difatSectors.size()));
        if (oldDifatCount == 0)
            put32(header.data() + 0x44, difatSectors[0]);
        for (std::size_t i = std::max<std::size_t>(oldDifatCount, 1); i <= difatSectors.size(); ++i)
            put32(difatBlocks[i - 1].data() + 4 * slotsPerDifatSector,
                  i < difatSectors.size() ? difatSectors[i] : CompoundFile::kEndOfChain);
    }
    const std::uint64_t entryOffset = file.entryOffset(entry);
    const std::uint32_t directorySector = static_cast<std::uint32_t>(entryOffset / sectorSize - 1);
    std::string directoryBlock = sectorBytes(directorySector);
    char* entryBytes = directoryBlock.data() + entryOffset % sectorSize;
    put32(entryBytes + 0x74, sectors[0]);
    put32(entryBytes + 0x78, static_cast<std::uint32_t>(size));
    if (file.majorVersion() == 4)
        put32(entryBytes + 0x7C, static_cast<std::uint32_t>(size >> 32));

    std::vector<ChangedSector> changed;
    for (std::size_t i = 0; i < sectors.size(); ++i)
        changed.push_back({sectors[i], ChangedSector::Stream, static_cast<std::uint32_t>(i)});
    for (std::size_t i = 0; i < fatSectors.size(); ++i)
        changed.push_back({fatSectors[i], ChangedSector::Fat, static_cast<std::uint32_t>(i)});
    for (std::size_t i = 0; i < miniFatChanged.size(); ++i)
        if (miniFatChanged[i])
            changed.push_back(
                {file.miniFatSectors()[i], ChangedSector::MiniFat, static_cast<std::uint32_t>(i)});
    std::vector<const std::string*> blocks = {&directoryBlock};
    changed.push_back({directorySector, ChangedSector::Block, 0});
    for (std::size_t i = 0; i < difatSectors.size(); ++i) {
        changed.push_back({difatSectors[i], ChangedSector::Block, static_cast<std::uint32_t>(blocks.size())});
        blocks.push_back(&difatBlocks[i]);
    }
    std::sort(changed.begin(), changed.end());

    // Everything in file order, each byte written once: unchanged runs straight from the input.
    OrderedOutput out(output);
    out.copy(header);
    for (const ChangedSector& change : changed) {
        const std::uint64_t start = (std::uint64_t(change.sector) + 1) * sectorSize;
        if (out.position() < original.size())
            out.copy(original.substr(out.position(), start - out.position()));
        if (out.position() < start)
            out.zeros(start - out.position());
        char* to = out.next(sectorSize);
        switch (change.kind) {
        case ChangedSector::Stream:
            stream.copy(std::uint64_t(change.index) * sectorSize, to, sectorSize);
            break;
        case ChangedSector::Fat:
        case ChangedSector::MiniFat: {
            const auto& table = change.kind == ChangedSector::Fat ? fat : miniFat;
            for (std::uint32_t i = 0; i < perFatSector; ++i)
                put32(to + 4 * i, table[std::size_t(change.index) * perFatSector + i]);
            break;
        }
        case ChangedSector::Block:
            std::memcpy(to, blocks[change.index]->data(), sectorSize);
            break;
        }
        out.flushWhenFull();
    }
    if (out.position() < original.size())
        out.copy(original.substr(out.position()));
    out.flush();
}

} // namespace biff
