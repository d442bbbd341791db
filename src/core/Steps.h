#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace core {

// Shows one failure to the user: its description, the handler's location text and the step number.
using Reporter = std::function<void(const std::string& description, const std::string& location, int line)>;

// "in " + project + "2021/08/31." + module + "." + procedure + " "
std::string errorLocation(const std::string& project, const std::string& module,
                          const std::string& procedure);
inline std::string errorLocation(const std::string& module, const std::string& procedure) {
    return errorLocation("Quorvane", module, procedure);
}

// The numbered statements of one handler. A statement that fails is reported with its number,
// and the handler carries on with the next statement. The reporter and the location text must
// outlive the object; handlers keep both as constants.
class Steps {
  public:
    Steps(const Reporter& reporter, std::string_view location) : m_reporter(reporter), m_location(location) {}

    // Runs one statement; false when it failed (and was reported).
    template <class Statement> bool run(int line, Statement&& statement) {
        m_line = line;
        try {
            statement();
            return true;
        } catch (...) {
            reportCurrent();
            return false;
        }
    }

    // Tests the condition of a conditional step. A failing test is reported and counts as held,
    // so the step's guarded action runs next.
    template <class Condition> bool test(int line, Condition&& condition) {
        m_line = line;
        try {
            return condition();
        } catch (...) {
            reportCurrent();
            return true;
        }
    }

    int line() const { return m_line; }

    // Failures with this error number are the handler's own business: they are not reported, and
    // lastFailureNumber() tells the handler that one happened.
    void handleFailuresNumbered(int number) { m_ownNumber = number; }
    int lastFailureNumber() const { return m_lastFailureNumber; }

  private:
    void reportCurrent();

    const Reporter& m_reporter;
    std::string_view m_location;
    int m_line = 0;
    int m_ownNumber = 0;
    int m_lastFailureNumber = 0;
};

} // namespace core
