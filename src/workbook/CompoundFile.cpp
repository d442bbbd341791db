/*
 * Validates a compound file held in memory and reads its streams. The constructor runs its checks
 * in a fixed order, each using what the one before built: the header sizes, the FAT from the
 * header slots and the DIFAT chain, the directory entries, the mini stream and mini FAT, and then
 * a walk of the directory tree that checks the chain of every reachable stream. While the checks
 * run, every chain claims its sectors in shared bitmaps, so loops and shared sectors fail as
 * damage. Afterwards the bitmaps are dropped, and the readers follow the chains that were already
 * checked.
 */
#include "workbook/CompoundFile.h"

#include "workbook/AsciiText.h"
#include "workbook/LittleEndian.h"
#include "workbook/Unicode.h"

#include "workbook/Workbook.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace workbook {
namespace {

constexpr std::string_view kSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
// Every header field read lies within these bytes, so shorter files are rejected before any field
// is read.
constexpr std::uint64_t kHeaderSize = 512;

// Callers check the bounds first.
// The UTF-16LE name of a directory entry; its length counts the terminating null. Mac Excel gives the root
// the length of an empty name over other characters. A stray surrogate becomes U+FFFD.
std::string entryName(std::string_view bytes, std::uint64_t at, std::uint16_t byteLength) {
    std::u16string units;
    // Reads at most 31 units of the 64-byte name field and stops at a null. A byteLength of 10
    // reads 4 units; a length of 0 or 2 reads none, because 0/2-1 is negative and 2/2-1 is zero.
    for (int i = 0; i < std::min<int>(byteLength, 64) / 2 - 1 && le::u16(bytes, at + 2 * i) != 0; ++i)
        units += static_cast<char16_t>(le::u16(bytes, at + 2 * i));
    std::string name;
    appendUtf8(units, name);
    return name;
}

// Names in messages without the control characters some streams start with ("\x05SummaryInformation").
std::string shownName(const std::string& name) {
    std::string shown;
    // The UTF-8 bytes of non-ASCII letters are 0x80 or above and stay, because the test is on
    // unsigned bytes.
    std::copy_if(name.begin(), name.end(), std::back_inserter(shown),
                 [](char c) { return static_cast<unsigned char>(c) >= 0x20; });
    return "the stream '" + shown + "'";
}

// Throws unless size bytes fit into the sectors of unit bytes each, sector s starting at offsetOf(s), and
// none of the bytes lies at or past end (the sector holding the last bytes may be cut short).
template <typename OffsetOf>
void checkHolds(const std::vector<std::uint32_t>& sectors, std::uint64_t unit, const OffsetOf& offsetOf,
                std::uint64_t end, std::uint64_t size, const std::string& what, const char* container) {
    // Catches a chain that is too short for the stream before any sector is indexed; for example,
    // 1300 bytes in 512-byte units need 3 sectors.
    if (size > sectors.size() * unit)
        damaged(what + " is longer than its sector chain");
    if (size == 0)
        return;
    const std::uint64_t last = (size - 1) / unit;
    for (std::uint64_t i = 0; i <= last; ++i) {
        // Only the used bytes of the last sector must exist: for 1300 bytes in 512-byte units,
        // sectors 0 and 1 need 512 each and sector 2 needs only 276.
        const std::uint64_t needed = i == last ? size - last * unit : unit;
        if (offsetOf(sectors[i]) + needed > end)
            damaged(what + " runs past the end of the " + container);
    }
}

} // namespace

bool hasCompoundFileSignature(std::string_view bytes) {
    return bytes.starts_with(kSignature);
}

CompoundFile::CompoundFile(std::string_view bytes) : m_bytes(bytes) {
    // Each step needs what the earlier ones set: the sizes and the claim bitmap, then the FAT,
    // then the directory's root entry, then the mini FAT.
    readHeader();
    readFat();
    readDirectory();
    readMiniStream();
    walkTree();
    // Claims are needed only while checking; later reads walk chains through streamSectors without
    // them.
    m_claimed = {};
    m_miniClaimed = {};
}

void CompoundFile::readHeader() {
    if (m_bytes.size() < kHeaderSize)
        damaged("the file is too short to be a compound file");
    if (!hasCompoundFileSignature(m_bytes))
        damaged("the file has no compound file signature");
    m_majorVersion = le::u16(m_bytes, 0x1A);
    if (m_majorVersion != 3 && m_majorVersion != 4)
        damaged("the compound file has the unknown version " + std::to_string(m_majorVersion));
    const std::uint16_t shift = le::u16(m_bytes, 0x1E);
    // Version 3 needs 512-byte sectors (shift 9) and version 4 needs 4096-byte sectors (shift 12).
    if (shift != (m_majorVersion == 3 ? 9 : 12))
        damaged("the compound file's sector shift " + std::to_string(shift) + " does not fit its version " +
                std::to_string(m_majorVersion));
    if (le::u16(m_bytes, 0x20) != 6 || le::u32(m_bytes, 0x38) != kMiniStreamCutoff)
        damaged("the compound file's mini sector size or mini stream cutoff is not the standard one");
    m_sectorSize = 1u << shift;
    // The header takes the room of one sector, and sector ids count from after it. A 1300-byte
    // version 3 file leaves 788 bytes: one whole sector and two sectors in all, the second cut
    // short.
    const std::uint64_t afterHeader = m_bytes.size() > m_sectorSize ? m_bytes.size() - m_sectorSize : 0;
    // Caps both counts so that every sector id fits in the regular range.
    const std::uint64_t limit = std::uint64_t(kMaxRegularSector) + 1;
    m_wholeSectors = static_cast<std::uint32_t>(std::min(afterHeader / m_sectorSize, limit));
    m_sectors = static_cast<std::uint32_t>(std::min((afterHeader + m_sectorSize - 1) / m_sectorSize, limit));
    // Sized by all sectors, including a cut-short last one, because stream chains may end there.
    m_claimed.assign(m_sectors, false);
}

void CompoundFile::readFat() {
    // The FAT sectors are listed in the header's 109 slots and then in the chain of DIFAT sectors.
    const std::uint32_t fatCount = le::u32(m_bytes, 0x2C);
    for (std::uint32_t i = 0; i < std::min(fatCount, kHeaderDifatSlots); ++i)
        m_fatSectors.push_back(le::u32(m_bytes, 0x4C + 4 * i));
    // The last slot of each DIFAT sector holds the next DIFAT sector, so each 512-byte sector
    // lists 127 FAT sectors.
    const std::uint32_t slotsPerDifatSector = m_sectorSize / 4 - 1;
    // The DIFAT chain is followed only while the header's count is not yet reached, so its start
    // is ignored when the header slots suffice.
    for (std::uint32_t difat = le::u32(m_bytes, 0x44); m_fatSectors.size() < fatCount;) {
        if (difat > kMaxRegularSector)
            damaged("the DIFAT lists fewer FAT sectors than the header's " + std::to_string(fatCount));
        // Only whole sectors are accepted, because every slot of a DIFAT sector is read.
        if (difat >= m_wholeSectors)
            damaged("DIFAT sector " + std::to_string(difat) + " lies outside the file");
        if (m_claimed[difat])
            damaged("the DIFAT chain loops");
        m_claimed[difat] = true;
        m_difatSectors.push_back(difat);
        const std::uint64_t at = sectorOffset(difat);
        for (std::uint32_t i = 0; i < slotsPerDifatSector && m_fatSectors.size() < fatCount; ++i)
            m_fatSectors.push_back(le::u32(m_bytes, at + 4 * i));
        difat = le::u32(m_bytes, at + 4 * slotsPerDifatSector);
    }
    const std::uint32_t entriesPerSector = m_sectorSize / 4;
    // FAT sectors must lie wholly inside the file and may not also be DIFAT sectors, because both
    // are claimed in one bitmap.
    for (const std::uint32_t sector : m_fatSectors) {
        if (sector >= m_wholeSectors)
            damaged("FAT sector " + std::to_string(sector) + " lies outside the file");
        if (m_claimed[sector])
            damaged("sector " + std::to_string(sector) + " is listed twice among the FAT and DIFAT sectors");
        m_claimed[sector] = true;
    }
    // Each FAT sector is a distinct sector of the file, so the table is at most the file's size.
    m_fat.reserve(std::size_t(m_fatSectors.size()) * entriesPerSector);
    for (const std::uint32_t sector : m_fatSectors)
        for (std::uint32_t i = 0; i < entriesPerSector; ++i)
            m_fat.push_back(le::u32(m_bytes, sectorOffset(sector) + 4 * i));
}

void CompoundFile::readDirectory() {
    m_directorySectors = chain(le::u32(m_bytes, 0x30), false, "sector chain of the directory");
    // Entries are read from every slot of each directory sector, so a cut-short sector is refused.
    for (const std::uint32_t sector : m_directorySectors)
        if (sector >= m_wholeSectors)
            damaged("the sector chain of the directory runs past the end of the file");
    if (m_directorySectors.empty())
        damaged("the directory has no root entry");
    const std::uint32_t perSector = m_sectorSize / kEntrySize;
    m_entries.resize(m_directorySectors.size() * perSector);
    for (std::uint32_t id = 0; id < m_entries.size(); ++id) {
        const std::uint64_t at = entryOffset(id);
        CompoundEntry& entry = m_entries[id];
        entry.name = entryName(m_bytes, at, le::u16(m_bytes, at + 0x40));
        entry.type = static_cast<std::uint8_t>(m_bytes[at + 0x42]);
        entry.left = le::u32(m_bytes, at + 0x44);
        entry.right = le::u32(m_bytes, at + 0x48);
        entry.child = le::u32(m_bytes, at + 0x4C);
        entry.startSector = le::u32(m_bytes, at + 0x74);
        entry.size = le::u32(m_bytes, at + 0x78);
        // Only version 4 keeps the high half of the size; version 3 ignores those bytes.
        if (m_majorVersion == 4)
            entry.size |= std::uint64_t(le::u32(m_bytes, at + 0x7C)) << 32;
    }
    // Entry 0 must be the root (type 5), whose size and start sector describe the mini stream.
    if (m_entries[0].type != 5)
        damaged("the directory has no root entry");
}

void CompoundFile::readMiniStream() {
    const CompoundEntry& root = m_entries[0];
    // The root's size is the mini stream's length, and its start sector begins the mini stream's
    // chain in the regular FAT.
    if (root.size > 0) {
        m_miniStreamSectors = chain(root.startSector, false, "sector chain of the mini stream");
        // Its sectors start inside the file, but the last one may be cut short: the streams in it are
        // checked against the end of the file one by one.
        if (root.size > m_miniStreamSectors.size() * m_sectorSize)
            damaged("the mini stream is longer than its sector chain");
        // Rounded up, so a last partial mini sector still counts.
        m_miniSectors = static_cast<std::uint32_t>((root.size + kMiniSectorSize - 1) / kMiniSectorSize);
    }
    // Its size bounds the mini chains, so no mini sector past the mini stream can be claimed.
    m_miniClaimed.assign(m_miniSectors, false);
    // Writers without a mini FAT leave its start at ENDOFCHAIN or FREESECT.
    const std::uint32_t miniFatStart = le::u32(m_bytes, 0x3C);
    // ENDOFCHAIN needs no test here, because chain returns no sectors for it.
    if (miniFatStart != kFreeSector)
        m_miniFatSectors = chain(miniFatStart, false, "sector chain of the mini FAT");
    const std::uint32_t entriesPerSector = m_sectorSize / 4;
    m_miniFat.reserve(std::size_t(m_miniFatSectors.size()) * entriesPerSector);
    for (const std::uint32_t sector : m_miniFatSectors) {
        // Only whole sectors are accepted, because each mini FAT sector is read in full.
        if (sector >= m_wholeSectors)
            damaged("the sector chain of the mini FAT runs past the end of the file");
        for (std::uint32_t i = 0; i < entriesPerSector; ++i)
            m_miniFat.push_back(le::u32(m_bytes, sectorOffset(sector) + 4 * i));
    }
}

void CompoundFile::walkTree() {
    m_reachable.assign(m_entries.size(), false);
    // The root is marked first, so an entry that points back to it counts as a loop.
    m_reachable[0] = true;
    std::vector<std::uint32_t> pending;
    if (m_entries[0].child != kNoEntry)
        pending.push_back(m_entries[0].child);
    while (!pending.empty()) {
        const std::uint32_t id = pending.back();
        pending.pop_back();
        if (id >= m_entries.size())
            damaged("the directory refers to the missing entry " + std::to_string(id));
        // A second visit means either a loop or an entry reached from two parents; both are
        // damage.
        if (m_reachable[id])
            damaged("the directory tree loops at entry " + std::to_string(id));
        m_reachable[id] = true;
        const CompoundEntry& entry = m_entries[id];
        if (entry.type != 1 && entry.type != 2)
            damaged("directory entry " + std::to_string(id) + " is neither a storage nor a stream");
        // Children are followed only for storages (type 1); a stream's child field is ignored.
        for (const std::uint32_t next : {entry.left, entry.right, entry.type == 1 ? entry.child : kNoEntry})
            if (next != kNoEntry)
                pending.push_back(next);
        // Each reachable stream is checked once, because the reachable marks stop a repeat visit.
        if (entry.type == 2)
            checkStream(id);
    }
}

void CompoundFile::checkStream(std::uint32_t id) {
    const CompoundEntry& entry = m_entries[id];
    // An empty stream has no chain to check, so its start sector is never claimed.
    if (entry.size == 0)
        return;
    // The size alone decides whether a stream lives in the mini stream.
    const bool mini = entry.size < kMiniStreamCutoff;
    const std::string name = shownName(entry.name);
    const std::vector<std::uint32_t> sectors =
        chain(entry.startSector, mini, (mini ? "mini sector chain of " : "sector chain of ") + name);
    if (!mini) {
        const auto inFile = [this](std::uint32_t sector) { return sectorOffset(sector); };
        checkHolds(sectors, m_sectorSize, inFile, m_bytes.size(), entry.size, name, "file");
        return;
    }
    const auto inMiniStream = [](std::uint32_t sector) { return sector * std::uint64_t(kMiniSectorSize); };
    const auto inFile = [this](std::uint32_t sector) { return miniSectorOffset(sector); };
    // The first check is against the mini stream's length as the root entry records it.
    checkHolds(sectors, kMiniSectorSize, inMiniStream, m_entries[0].size, entry.size, name, "mini stream");
    // Inside the mini stream is not enough when the file ends inside the mini stream's last sector.
    checkHolds(sectors, kMiniSectorSize, inFile, m_bytes.size(), entry.size, name, "file");
}

// Follows a chain through the FAT (or the mini FAT), claiming each sector so that a loop or two chains
// sharing a sector show.
std::vector<std::uint32_t> CompoundFile::chain(std::uint32_t start, bool mini, const std::string& what) {
    const std::vector<std::uint32_t>& next = mini ? m_miniFat : m_fat;
    std::vector<bool>& claimed = mini ? m_miniClaimed : m_claimed;
    // The FAT may list sectors past the end of the file, so the shorter of the table and the
    // bitmap bounds every id used.
    const std::uint64_t limit = std::min<std::uint64_t>(next.size(), claimed.size());
    std::vector<std::uint32_t> sectors;
    // A claimed id stops the walk and each id is claimed before moving on, so the loop ends within
    // limit steps.
    for (std::uint32_t sector = start; sector != kEndOfChain; sector = next[sector]) {
        // Any special value other than end of chain, such as a free mark, ends a chain too early.
        if (sector > kMaxRegularSector)
            damaged("the " + what + " breaks off");
        if (sector >= limit)
            damaged("the " + what + (mini ? " leaves the mini stream" : " runs past the end of the file"));
        if (claimed[sector]) {
            // Searching the chain's own sectors tells a loop apart from a sector that another
            // chain claimed; this search runs only on the failure path.
            if (std::find(sectors.begin(), sectors.end(), sector) != sectors.end())
                damaged("the " + what + " loops");
            damaged("the " + what + " shares sector " + std::to_string(sector) + " with another chain");
        }
        claimed[sector] = true;
        sectors.push_back(sector);
    }
    return sectors;
}

std::uint64_t CompoundFile::sectorOffset(std::uint32_t sector) const {
    // Sector 0 starts after the header's sector-sized slot: with 512-byte sectors, sector 3 starts
    // at 2048.
    return (std::uint64_t(sector) + 1) * m_sectorSize;
}

std::uint64_t CompoundFile::miniSectorOffset(std::uint32_t miniSector) const {
    const std::uint64_t inMiniStream = std::uint64_t(miniSector) * kMiniSectorSize;
    // Maps a mini sector to its byte in the mini stream, then to the regular sector that holds
    // that byte. No bound is checked here, so the index must already have passed checkStream.
    return sectorOffset(m_miniStreamSectors[inMiniStream / m_sectorSize]) + inMiniStream % m_sectorSize;
}

std::uint64_t CompoundFile::entryOffset(std::uint32_t entry) const {
    const std::uint32_t perSector = m_sectorSize / kEntrySize;
    // at throws out_of_range for an id past the directory's sectors.
    return sectorOffset(m_directorySectors.at(entry / perSector)) +
           std::uint64_t(entry % perSector) * kEntrySize;
}

std::optional<std::uint32_t> CompoundFile::rootChild(std::string_view name) const {
    // Searches only the root's own children, following left and right links but never descending
    // into storages. It returns the first name that matches without regard to ASCII case.
    std::vector<std::uint32_t> pending;
    if (m_entries[0].child != kNoEntry)
        pending.push_back(m_entries[0].child);
    // The tree was walked when the file was opened: ids are in range and there are no loops.
    while (!pending.empty()) {
        const std::uint32_t id = pending.back();
        pending.pop_back();
        const CompoundEntry& entry = m_entries[id];
        if (sameIgnoringAsciiCase(entry.name, name))
            return id;
        for (const std::uint32_t next : {entry.left, entry.right})
            if (next != kNoEntry)
                pending.push_back(next);
    }
    return std::nullopt;
}

std::vector<std::string> CompoundFile::reachableNames() const {
    std::vector<std::string> names;
    // Skips the root at id 0 and lists names in id order, not in tree order.
    for (std::uint32_t id = 1; id < m_entries.size(); ++id)
        if (m_reachable[id])
            names.push_back(m_entries[id].name);
    return names;
}

bool CompoundFile::isReachable(std::uint32_t entry) const {
    return entry < m_entries.size() && m_reachable[entry];
}

bool CompoundFile::inMiniStream(std::uint32_t entry) const {
    // at throws out_of_range for an unknown id; the size decides here just as it does in
    // checkStream.
    return m_entries.at(entry).size < kMiniStreamCutoff;
}

std::vector<std::uint32_t> CompoundFile::streamSectors(std::uint32_t entry) const {
    // Only streams reached by the walk were checked, so any other entry is refused.
    if (!isReachable(entry) || m_entries[entry].type != 2)
        throw std::invalid_argument("not a stream of the compound file");
    const CompoundEntry& stream = m_entries[entry];
    std::vector<std::uint32_t> sectors;
    if (stream.size == 0)
        return sectors;
    // Checked when the file was opened; the bound only keeps this loop finite.
    const std::vector<std::uint32_t>& next = inMiniStream(entry) ? m_miniFat : m_fat;
    // Stops at the first id that is not an index into the table, and never collects more ids than
    // the table has entries.
    for (std::uint32_t sector = stream.startSector; sector < next.size() && sectors.size() < next.size();
         sector = next[sector])
        sectors.push_back(sector);
    return sectors;
}

std::optional<std::string_view> CompoundFile::streamInPlace(std::uint32_t entry) const {
    // A mini stream is never returned in place, even when its sectors happen to be adjacent.
    if (inMiniStream(entry))
        return std::nullopt;
    const std::vector<std::uint32_t> sectors = streamSectors(entry);
    // Only consecutive sectors form one run of bytes that a single view can cover.
    for (std::size_t i = 1; i < sectors.size(); ++i)
        if (sectors[i] != sectors[i - 1] + 1)
            return std::nullopt;
    const std::uint64_t size = m_entries[entry].size;
    // An empty stream has no sectors and yields no view here.
    if (sectors.empty() || sectorOffset(sectors.front()) + size > m_bytes.size())
        return std::nullopt;
    return m_bytes.substr(sectorOffset(sectors.front()), size);
}

std::string CompoundFile::readStream(std::uint32_t entry) const {
    const std::vector<std::uint32_t> sectors = streamSectors(entry);
    const std::uint64_t size = m_entries[entry].size;
    std::string bytes;
    bytes.reserve(size);
    const bool mini = inMiniStream(entry);
    const std::uint64_t unit = mini ? kMiniSectorSize : m_sectorSize;
    // Appends one sector at a time, cutting the last to what remains: 1300 bytes in 512-byte
    // sectors take 512, 512 and 276. An empty stream appends nothing.
    for (std::size_t i = 0; bytes.size() < size; ++i) {
        const std::uint64_t at = mini ? miniSectorOffset(sectors[i]) : sectorOffset(sectors[i]);
        bytes.append(m_bytes.substr(at, std::min<std::uint64_t>(unit, size - bytes.size())));
    }
    return bytes;
}

} // namespace workbook
