#pragma once

#include <string>
#include <vector>

// File permissions mean nothing to root, so permission tests run again as the unprivileged user "nobody".
// That user may not enter the folders the checkout lies in (a clone in /root), so each such run gets a
// folder of its own: made in a place the user can reach, owned by it and closed to others, holding copies
// of this program and the files it needs; it is also the run's working and temporary folder. The folder
// goes with this object.
class UnprivilegedCopy {
  public:
    // Copies this program and the files. When the user can reach no temporary folder, ready() is false and
    // reason() says so.
    explicit UnprivilegedCopy(const std::vector<std::string>& files = {});
    ~UnprivilegedCopy();
    UnprivilegedCopy(const UnprivilegedCopy&) = delete;
    UnprivilegedCopy& operator=(const UnprivilegedCopy&) = delete;

    bool ready() const { return !m_folder.empty(); }
    const std::string& reason() const { return m_reason; }

    // Runs the copy of this program as the user with the arguments and returns its wait status. Its
    // standard output and error go to output when given, else where this process's go.
    int run(const std::vector<std::string>& arguments, std::string* output = nullptr) const;

  private:
    std::string m_folder;
    std::string m_program;
    std::string m_reason;
};

// In a run started by UnprivilegedCopy::run, the copy of file; elsewhere file itself.
std::string reachablePath(const std::string& file);
