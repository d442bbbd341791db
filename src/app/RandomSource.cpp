/*
 * Draws uniform doubles in [0, 1) from a Mersenne Twister seeded with milliseconds since midnight.
 */
#include "app/RandomSource.h"

#include <QTime>

namespace app {

ClockSeededRandom::ClockSeededRandom()
    : m_engine(static_cast<std::mt19937::result_type>(QTime::currentTime().msecsSinceStartOfDay())) {}

double ClockSeededRandom::next() {
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_engine);
}

} // namespace app
