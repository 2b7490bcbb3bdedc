#include "periods.hpp"

namespace coalweave {

void ReadPeriod(std::FILE * /*in*/) {}
int CheckPeriods(const Period & /*record*/) { return 0; }
void CheckHistory() {}

}  // namespace coalweave
