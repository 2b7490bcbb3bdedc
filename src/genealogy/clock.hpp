// Clock adjustment of picked ancestral nodes and the clock periods of all nodes.
#pragma once

#include "../state.hpp"

namespace coalweave {

void FixInternalNodeClockTime(Node *node, double t);
void FixClockPeriods();

}  // namespace coalweave
