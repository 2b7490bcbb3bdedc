// Constant-size panmictic regime.
#pragma once

#include "../state.hpp"
#include "nextevent.hpp"

namespace coalweave {

// Runs one period and says how it ended.
RegimeEnd ConstRoutine(GenealogyState &g, const Period &period);
// The next event: its waiting time in the units of `length` and `globTime` (+infinity when no
// event can happen) and its recombination share.
PanmicticEvent GenerateTimeEnd(const GenealogyState &g, const Period &period);

}  // namespace coalweave
