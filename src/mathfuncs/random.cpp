#include "random.hpp"

namespace coalweave {

void SetSeed(std::uint32_t /*seed*/) {}
double rndu() { return 0; }
int DrawIndex(int /*n*/) { return 0; }
double DrawPositive() { return 0; }

}  // namespace coalweave
