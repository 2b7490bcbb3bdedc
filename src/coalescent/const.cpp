#include "const.hpp"

namespace coalweave {

int ConstRoutine(const Period & /*period*/) { return 0; }
double GenerateTimeEnd(const Period & /*period*/) { return 0; }

}  // namespace coalweave
