/*
 * Calls the yield at most once per interval. now() restarts the interval even when no yield
 * function is set.
 */
#include "core/ThrottledYield.h"

namespace core {

ThrottledYield::ThrottledYield(std::function<void()> yield, std::chrono::milliseconds interval)
    : m_yield(std::move(yield)), m_interval(interval), m_last(Clock::now()) {}

void ThrottledYield::operator()() {
    if (Clock::now() - m_last >= m_interval)
        now();
}

void ThrottledYield::now() {
    if (m_yield)
        m_yield();
    // Taken after the yield, so the interval counts from when event handling ended.
    m_last = Clock::now();
}

} // namespace core
