#pragma once

#include <stdexcept>
#include <string>

namespace core {

// A failure as the user sees it: the description goes into the error report unchanged.
// The number is the error code that some handlers test (0 when there is none).
class Failure : public std::runtime_error {
  public:
    explicit Failure(const std::string& description, int number = 0);
    int number() const noexcept { return m_number; }

  private:
    int m_number;
};

// The description of the exception being handled, for use inside a catch block.
std::string currentFailureDescription();
// The error number of the exception being handled (0 when it has none).
int currentFailureNumber();

} // namespace core
