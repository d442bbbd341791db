/*
 * Builds a handler's location text, and reports a caught failure through the reporter unless it
 * carries the handler's own number.
 */
#include "core/Steps.h"

#include "core/Failure.h"

namespace core {

std::string errorLocation(const std::string& project, const std::string& module,
                          const std::string& procedure) {
    return "in " + project + "2021/08/31." + module + "." + procedure + " ";
}

void Steps::reportCurrent() {
    // This is recorded before the filter, so lastFailureNumber() also sees the failures that are
    // filtered out.
    m_lastFailureNumber = currentFailureNumber();
    if (m_ownNumber != 0 && m_lastFailureNumber == m_ownNumber)
        return;
    const std::string description = currentFailureDescription();
    if (m_reporter)
        m_reporter(description, std::string(m_location), m_line);
}

} // namespace core
