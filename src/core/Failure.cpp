/*
 * Recovers the description and error number of the exception being handled by rethrowing it inside
 * a catch block.
 */
#include "core/Failure.h"

#include <exception>

namespace core {

Failure::Failure(const std::string& description, int number)
    : std::runtime_error(description), m_number(number) {}

std::string currentFailureDescription() {
    try {
        // This must run inside a handler: with no active exception, the bare throw ends the
        // program.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown failure";
    }
}

int currentFailureNumber() {
    try {
        throw;
    } catch (const Failure& e) {
        return e.number();
    } catch (...) {
        // Any exception that is not a Failure, standard ones included, counts as having no number.
        return 0;
    }
}

} // namespace core
