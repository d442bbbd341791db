#pragma once

#include <random>

namespace app {

// Numbers r with 0 <= r < 1, for the home-page draw.
class RandomSource {
  public:
    virtual ~RandomSource() = default;
    virtual double next() = 0;
};

// Seeded from the seconds since midnight, as the draw at start-up expects.
class ClockSeededRandom : public RandomSource {
  public:
    ClockSeededRandom();
    double next() override;

  private:
    std::mt19937 m_engine;
};

} // namespace app
