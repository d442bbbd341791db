#include "workbook/CompoundFile.h"

#include <cstdint>
#include <unordered_set>

namespace workbook {
namespace {

constexpr std::string_view kSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::size_t kHeaderDifatEntries = 109;
constexpr std::size_t kDirectoryEntrySize = 128;

class Reader {
  public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    std::optional<std::uint32_t> u32(std::uint64_t offset) const {
        if (offset + 4 > m_bytes.size())
            return std::nullopt;
        const auto* p = reinterpret_cast<const unsigned char*>(m_bytes.data() + offset);
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
               std::uint32_t(p[3]) << 24;
    }
    std::optional<std::uint16_t> u16(std::uint64_t offset) const {
        if (offset + 2 > m_bytes.size())
            return std::nullopt;
        const auto* p = reinterpret_cast<const unsigned char*>(m_bytes.data() + offset);
        return std::uint16_t(p[0] | p[1] << 8);
    }
    std::optional<std::uint8_t> u8(std::uint64_t offset) const {
        if (offset >= m_bytes.size())
            return std::nullopt;
        return static_cast<std::uint8_t>(m_bytes[offset]);
    }

  private:
    std::string_view m_bytes;
};

// UTF-16LE directory names are ASCII for every stream that matters here; others are kept as '?'.
std::string entryName(const Reader& reader, std::uint64_t entry, std::uint16_t byteLength) {
    std::string name;
    for (std::uint16_t i = 0; i + 2 < byteLength && i < 64; i += 2) {
        const auto unit = reader.u16(entry + i);
        if (!unit)
            break;
        name += *unit < 0x80 ? static_cast<char>(*unit) : '?';
    }
    return name;
}

} // namespace

bool hasCompoundFileSignature(std::string_view bytes) {
    return bytes.starts_with(kSignature);
}

std::optional<std::vector<std::string>> compoundFileEntryNames(std::string_view bytes) {
    if (!hasCompoundFileSignature(bytes) || bytes.size() < 512)
        return std::nullopt;
    const Reader reader(bytes);
    const auto shift = reader.u16(0x1E);
    if (!shift || (*shift != 9 && *shift != 12))
        return std::nullopt;
    const std::uint64_t sectorSize = std::uint64_t(1) << *shift;
    const std::uint64_t sectorCount = (bytes.size() + sectorSize - 1) / sectorSize; // bounds every chain walk
    auto sectorOffset = [&](std::uint32_t sector) { return (std::uint64_t(sector) + 1) * sectorSize; };

    // The FAT sectors are listed in the header and then in the chain of DIFAT sectors.
    std::vector<std::uint32_t> fatSectors;
    for (std::size_t i = 0; i < kHeaderDifatEntries; ++i) {
        const auto sector = reader.u32(0x4C + 4 * i);
        if (sector && *sector <= kMaxRegularSector)
            fatSectors.push_back(*sector);
    }
    auto difat = reader.u32(0x44);
    for (std::uint64_t hops = 0; difat && *difat <= kMaxRegularSector; ++hops) {
        if (hops > sectorCount)
            return std::nullopt;
        const std::uint64_t base = sectorOffset(*difat);
        const std::uint64_t perSector = sectorSize / 4 - 1;
        for (std::uint64_t i = 0; i < perSector; ++i) {
            const auto sector = reader.u32(base + 4 * i);
            if (sector && *sector <= kMaxRegularSector)
                fatSectors.push_back(*sector);
        }
        difat = reader.u32(base + 4 * perSector);
    }
    auto nextSector = [&](std::uint32_t sector) -> std::optional<std::uint32_t> {
        const std::uint64_t perSector = sectorSize / 4;
        const std::uint64_t fatIndex = sector / perSector;
        if (fatIndex >= fatSectors.size())
            return std::nullopt;
        return reader.u32(sectorOffset(fatSectors[fatIndex]) + 4 * (sector % perSector));
    };

    // The directory stream, sector by sector.
    std::vector<std::uint64_t> directorySectors;
    auto sector = reader.u32(0x30);
    while (sector && *sector <= kMaxRegularSector) {
        if (directorySectors.size() > sectorCount)
            return std::nullopt;
        directorySectors.push_back(sectorOffset(*sector));
        sector = nextSector(*sector);
    }
    const std::uint64_t entriesPerSector = sectorSize / kDirectoryEntrySize;
    const std::uint64_t entryCount = directorySectors.size() * entriesPerSector;
    auto entryOffset = [&](std::uint32_t id) {
        return directorySectors[id / entriesPerSector] + (id % entriesPerSector) * kDirectoryEntrySize;
    };
    if (entryCount == 0)
        return std::nullopt;

    // Walk the red-black trees from the root entry's child; a visited set guards against cycles.
    std::vector<std::string> names;
    std::unordered_set<std::uint32_t> visited;
    std::vector<std::uint32_t> pending;
    const auto rootType = reader.u8(entryOffset(0) + 0x42);
    if (!rootType || *rootType != 5)
        return std::nullopt;
    if (const auto child = reader.u32(entryOffset(0) + 0x4C); child && *child != kNoStream)
        pending.push_back(*child);
    while (!pending.empty()) {
        const std::uint32_t id = pending.back();
        pending.pop_back();
        if (id >= entryCount || !visited.insert(id).second)
            return std::nullopt;
        const std::uint64_t entry = entryOffset(id);
        const auto nameLength = reader.u16(entry + 0x40);
        const auto type = reader.u8(entry + 0x42);
        if (!nameLength || !type)
            return std::nullopt;
        if (*type == 1 || *type == 2)
            names.push_back(entryName(reader, entry, *nameLength));
        for (std::uint64_t link : {0x44, 0x48, 0x4C}) { // left sibling, right sibling, child
            const auto next = reader.u32(entry + link);
            if (next && *next != kNoStream)
                pending.push_back(*next);
        }
    }
    return names;
}

} // namespace workbook
