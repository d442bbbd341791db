#include "core/Steps.h"

#include "core/Failure.h"

namespace core {

std::string errorLocation(const std::string& project, const std::string& module, const std::string& procedure) {
    return "in " + project + "2021/08/31." + module + "." + procedure + " ";
}

Steps::Steps(Reporter reporter, std::string location)
    : m_reporter(std::move(reporter)), m_location(std::move(location)) {}

bool Steps::run(int line, const std::function<void()>& statement) {
    m_line = line;
    try {
        statement();
        return true;
    } catch (...) {
        reportCurrent();
        return false;
    }
}

bool Steps::test(int line, const std::function<bool()>& condition) {
    m_line = line;
    try {
        return condition();
    } catch (...) {
        reportCurrent();
        return true;
    }
}

void Steps::reportCurrent() {
    const std::string description = currentFailureDescription();
    if (m_reporter)
        m_reporter(description, m_location, m_line);
}

} // namespace core
