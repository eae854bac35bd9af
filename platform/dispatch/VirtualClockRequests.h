#pragma once
// How many times this process has asked for the virtual clock (Clock::useVirtual). The tests'
// set-up reads it around each test: a test that finds the clock virtual, left so by an earlier
// test of its process, and never asks for it itself runs on a clock it did not choose.

#include <cstdint>

namespace platform::detail {

uint64_t virtualClockRequests();

}  // namespace platform::detail
