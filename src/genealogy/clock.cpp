#include "clock.hpp"

namespace coalweave {

void FixInternalNodeClockTime(Node * /*node*/, double /*t*/) {}
void FixClockPeriods() {}

}  // namespace coalweave
