#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads an OLE2 compound file (the container of legacy .xls and of encrypted packages): its header, FAT,
// DIFAT, mini FAT, directory and streams, each checked before it is trusted.
namespace workbook {

bool hasCompoundFileSignature(std::string_view bytes);

struct CompoundEntry {
    std::string name;       // UTF-8
    std::uint8_t type = 0;  // 0 unused, 1 storage, 2 stream, 5 root
    std::uint32_t left = 0; // sibling ids, or kNoEntry
    std::uint32_t right = 0;
    std::uint32_t child = 0;
    std::uint32_t startSector = 0;
    std::uint64_t size = 0; // the low 32 bits in version 3 files
};

class CompoundFile {
  public:
    static constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
    static constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
    static constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
    static constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
    static constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
    static constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
    static constexpr std::uint32_t kMiniSectorSize = 64;
    static constexpr std::uint32_t kMiniStreamCutoff = 4096;
    static constexpr std::uint32_t kHeaderDifatSlots = 109;
    static constexpr std::uint32_t kEntrySize = 128;

    // Keeps a view of bytes, which must outlive this object. Throws Error("The workbook is damaged: ...")
    // for bad header fields, sector numbers out of range, chains that loop, cross or run past the end,
    // a FAT, DIFAT or mini FAT that cannot be read, a directory that cannot be walked, and streams
    // (reachable from the root) longer than their chains. The file may end inside its last sector, as
    // long as no stream's bytes lie past its end; the FAT, DIFAT, mini FAT and directory sectors must be
    // whole.
    explicit CompoundFile(std::string_view bytes);

    const std::vector<CompoundEntry>& entries() const { return m_entries; }
    // A storage or stream directly below the root, by ASCII case-insensitive name.
    std::optional<std::uint32_t> rootChild(std::string_view name) const;
    // The storages and streams reachable from the root, at any depth.
    std::vector<std::string> reachableNames() const;
    bool isReachable(std::uint32_t entry) const;
    // The bytes of a reachable stream, from regular sectors or from the mini stream.
    std::string readStream(std::uint32_t entry) const;
    // The same bytes without a copy, when the stream's sectors follow one another in the file.
    std::optional<std::string_view> streamInPlace(std::uint32_t entry) const;

    // The bookkeeping a writer needs to change one stream in place.
    std::string_view bytes() const { return m_bytes; }
    std::uint16_t majorVersion() const { return m_majorVersion; }
    std::uint32_t sectorSize() const { return m_sectorSize; }
    // Sectors that start inside the file, and those of them that lie wholly inside it (all but a last,
    // cut-short one).
    std::uint32_t sectorCount() const { return m_sectors; }
    std::uint32_t wholeSectorCount() const { return m_wholeSectors; }
    const std::vector<std::uint32_t>& fat() const { return m_fat; }
    const std::vector<std::uint32_t>& fatSectors() const { return m_fatSectors; }     // in DIFAT order
    const std::vector<std::uint32_t>& difatSectors() const { return m_difatSectors; } // those in use
    const std::vector<std::uint32_t>& miniFat() const { return m_miniFat; }
    const std::vector<std::uint32_t>& miniFatSectors() const { return m_miniFatSectors; }
    bool inMiniStream(std::uint32_t entry) const;
    // A reachable stream's sectors in chain order: mini sectors when it lives in the mini stream.
    std::vector<std::uint32_t> streamSectors(std::uint32_t entry) const;
    // Where the entry's 128 bytes start in the file.
    std::uint64_t entryOffset(std::uint32_t entry) const;

  private:
    void readHeader();
    void readFat();
    void readDirectory();
    void readMiniStream();
    void walkTree();
    void checkStream(std::uint32_t entry);
    std::vector<std::uint32_t> chain(std::uint32_t start, bool mini, const std::string& what);
    std::uint64_t sectorOffset(std::uint32_t sector) const;
    std::uint64_t miniSectorOffset(std::uint32_t miniSector) const;

    std::string_view m_bytes;
    std::uint16_t m_majorVersion = 0;
    std::uint32_t m_sectorSize = 0;
    std::uint32_t m_wholeSectors = 0;
    std::uint32_t m_sectors = 0; // including a trailing partial one
    std::vector<std::uint32_t> m_fat;
    std::vector<std::uint32_t> m_fatSectors;
    std::vector<std::uint32_t> m_difatSectors;
    std::vector<std::uint32_t> m_directorySectors;
    std::vector<std::uint32_t> m_miniFat;
    std::vector<std::uint32_t> m_miniFatSectors;
    std::vector<std::uint32_t> m_miniStreamSectors;
    std::uint32_t m_miniSectors = 0;
    std::vector<CompoundEntry> m_entries;
    std::vector<bool> m_reachable;
    // Sectors and mini sectors already claimed by a chain while the file is checked.
    std::vector<bool> m_claimed;
    std::vector<bool> m_miniClaimed;
};

} // namespace workbook
