#pragma once

#include <filesystem>
#include <string>
#include <utility>

// Files and folders for tests that write to disk, and running the checker scripts.
namespace testing_support {

// A fresh folder under the system's temporary folder, removed with everything in it (locked folders too).
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

  private:
    std::filesystem::path m_path;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
// Runs a shell command: its exit status (as pclose gives it) and its standard output.
std::pair<int, std::string> runCommand(const std::string& command);

} // namespace testing_support
