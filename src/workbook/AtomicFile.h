#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// A temporary file beside a target that replaces the target in one rename once it is complete.
// Until then the target stays as it was; a temporary file that is not committed is removed.
namespace workbook {

struct Commit;

// A file written in full whose flush to disk and rename over its target run on a long-lived helper, so
// that the writer can go on with other work meanwhile. The target is replaced only once the file is on
// disk; commits onto one target are renamed in the order they were made, so the later one stays.
class PendingCommit {
  public:
    PendingCommit() = default; // nothing pending
    explicit PendingCommit(std::shared_ptr<Commit> commit) : m_commit(std::move(commit)) {}
    // Waits until the target is replaced, letting the caller's events run; throws Error when the flush
    // or the rename failed (the target then stays as it was). Later calls return at once.
    void wait();

  private:
    std::shared_ptr<Commit> m_commit;
};

class AtomicFile {
  public:
    // Throws Error with the system's description when the temporary file cannot be created.
    explicit AtomicFile(std::string target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Return false and keep errno on failure.
    bool writeAt(std::uint64_t offset, const void* data, std::size_t length);
    // Flushes the file to disk and renames it over the target; throws Error on failure.
    void commit();
    // The same on the flush helper; the file may not be written to any more.
    [[nodiscard]] PendingCommit commitLater();

    const std::string& temporaryPath() const { return m_temporary; }

  private:
    std::string m_target;
    int m_folder = -1;
    std::string m_temporaryName;
    std::string m_temporary;
    int m_fd = -1;
    bool m_committed = false;
};

// True for a temporary file, named as an AtomicFile names them, that one left when its process ended
// before the rename: no writer holds its lock and it has not changed for a few seconds. Where the file system
// has no locks, only a file untouched for an hour counts as left.
bool isAbandonedTemporary(const std::string& path);

// Replaces target with bytes through an AtomicFile.
void writeFileAtomically(const std::string& target, std::string_view bytes);
[[nodiscard]] PendingCommit writeFileAtomicallyLater(const std::string& target, std::string_view bytes);

[[noreturn]] void throwSystemError(int error);

} // namespace workbook
