#pragma once
// Test data shared by the test programs and the benchmarks (no test framework needed).
#include <QByteArray>

namespace qmtest {

// An 8-bit RGB PNG of `width` x `height` pixels in a colour gradient, written row by row so
// that even a picture too large to decode whole costs the caller little memory.
QByteArray hugePNG(int width, int height);

} // namespace qmtest
