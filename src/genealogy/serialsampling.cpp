#include "serialsampling.hpp"

namespace coalweave {

void PickPeriods2() {}

}  // namespace coalweave
