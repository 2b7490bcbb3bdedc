// Choice of the sampled sequences of a serial replicate that starts at the present.
#pragma once

namespace coalweave {

void PickPeriods2();

}  // namespace coalweave
