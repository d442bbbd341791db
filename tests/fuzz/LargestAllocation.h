#pragma once

#include <cstddef>

// The largest single block asked of operator new since the last reset, in the program that links
// LargestAllocation.cpp (which replaces the global operator new).
namespace fuzzing {

void resetLargestAllocation();
std::size_t largestAllocation();

} // namespace fuzzing
