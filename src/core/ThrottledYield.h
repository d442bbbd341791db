#pragma once

#include <chrono>
#include <functional>

namespace core {

// Lets pending window events run, but only when some time has passed since the last time:
// each call is cheap, so loops may call it for every item.
class ThrottledYield {
  public:
    using Clock = std::chrono::steady_clock;

    explicit ThrottledYield(std::function<void()> yield,
                            std::chrono::milliseconds interval = std::chrono::milliseconds(15));

    void operator()();
    // Yields now, whatever the clock says.
    void now();

  private:
    std::function<void()> m_yield;
    Clock::duration m_interval;
    Clock::time_point m_last;
};

} // namespace core
