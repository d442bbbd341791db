#pragma once

#include "package/Deflate.h"
#include "package/ZipHandles.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The zip container of a package, read from the file's bytes held in memory.
namespace package {

class ZipPackage {
  public:
    // Throws Error when the bytes are not a sound zip archive (damaged, duplicate names).
    explicit ZipPackage(std::shared_ptr<const std::string> fileBytes);

    const std::string& fileBytes() const { return *m_fileBytes; }
    std::size_t entryCount() const { return m_names.size(); }
    // The part an entry holds: its zip name, with backslashes read as slashes as Excel reads them.
    const std::string& partName(std::size_t index) const { return m_names[index]; }
    // The zip name for a new part, written with backslashes when the package's own names use them.
    std::string newEntryName(std::string_view partName) const;
    // The entry's name as the zip directory holds it.
    std::string zipName(std::size_t index) const;
    // False when a local header disagrees with the zip directory (name, sizes, CRC, method, a damaged
    // extra field): such a package is written anew from what the directory says, never copied as it is.
    bool localHeadersAgree() const { return m_localHeadersAgree; }
    std::time_t entryTime(std::size_t index) const;
    // Part names compare without regard to ASCII case, as OPC asks.
    std::optional<std::size_t> find(std::string_view name) const;

    // The inflated part; refuses implausible sizes and checks the CRC. Safe to call from several threads.
    // spare: room to reserve beyond the part, for edits that make it grow.
    std::string read(std::size_t index, std::size_t spare = 0) const;
    std::string read(std::string_view name) const;
    // The inflated part in pieces of about a mebibyte, for a reader that never needs it whole. When
    // consume throws, the rest is still inflated: a damaged entry is reported as such, not as bad XML.
    // When it returns false it wants no more: the rest is neither inflated nor checked.
    // The entry's compressed bytes as they are, once they inflate to what the directory says: the data
    // that a package written anew copies.
    DeflatedPart readRaw(std::size_t index) const;
    void readPieces(std::size_t index, const std::function<bool(std::string_view)>& consume) const;
    // Whether the entry's bytes are stored without compression.
    bool isStored(std::size_t index) const;
    // The inflated size the entry declares (0 when unknown).
    std::uint64_t entrySize(std::size_t index) const;
    // The same, but no more than the whole file could inflate to: the size to reserve memory for before
    // the part is read, while the declared one is only a claim.
    std::uint64_t plausibleSize(std::size_t index) const;

  private:
    std::string readThroughLibzip(std::size_t index, const zip_stat_t& stat, std::size_t spare) const;
    // Checks the entry's sizes and copies its stored bytes; false when libzip must read it instead.
    bool readStored(std::size_t index, zip_stat_t& stat, std::string& compressed) const;
    // The part the stored bytes hold, checked against the entry's size and CRC.
    std::string inflateChecked(std::size_t index, const zip_stat_t& stat, std::string compressed,
                               std::size_t spare) const;

    std::shared_ptr<const std::string> m_fileBytes;
    mutable std::mutex m_archiveMutex; // libzip's archive handle is not thread-safe
    ZipArchivePtr m_archive;
    std::vector<std::string> m_names;
    std::unordered_map<std::string, std::size_t> m_byFoldedName;
    bool m_backslashNames = false;
    bool m_localHeadersAgree = true;
};

// Bounds that every real workbook passes and a zip bomb does not.
inline constexpr std::uint64_t kMaxPartSize = std::uint64_t(1) << 30;       // 1 GiB inflated per part
inline constexpr std::uint64_t kRatioCheckedAbove = std::uint64_t(8) << 20; // ratio is checked above 8 MiB
inline constexpr std::uint64_t kMaxCompressionRatio = 1000;                 // deflate tops out near 1032:1

std::string foldCase(std::string_view text);

} // namespace package
