// STUB: to be implemented.
#include "runtime/random.h"
namespace rt {
void RandomSource::reseed(double) {}
double floorOf(double v) { return v; }
int16_t toInteger(double v) { return static_cast<int16_t>(v); }
}  // namespace rt
