#pragma once

#include <functional>
#include <string>

namespace core {

// Shows one failure to the user: its description, the handler's location text and the step number.
using Reporter = std::function<void(const std::string& description, const std::string& location, int line)>;

// "in " + project + "2021/08/31." + module + "." + procedure + " "
std::string errorLocation(const std::string& project, const std::string& module, const std::string& procedure);
inline std::string errorLocation(const std::string& module, const std::string& procedure) {
    return errorLocation("Quorvane", module, procedure);
}

// The numbered statements of one handler. A statement that fails is reported with its number,
// and the handler carries on with the next statement.
class Steps {
public:
    Steps(Reporter reporter, std::string location);

    // Runs one statement; false when it failed (and was reported).
    bool run(int line, const std::function<void()>& statement);

    // Tests the condition of a conditional step. A failing test is reported and counts as held,
    // so the step's guarded action runs next.
    bool test(int line, const std::function<bool()>& condition);

    int line() const { return m_line; }
    const std::string& location() const { return m_location; }

private:
    void reportCurrent();

    Reporter m_reporter;
    std::string m_location;
    int m_line = 0;
};

} // namespace core
