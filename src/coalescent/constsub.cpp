#include "constsub.hpp"

namespace coalweave {

int ConstSubRoutine(const Period & /*period*/) { return 0; }
void DistributeGenes(const Period & /*period*/) {}
double GenTimeEndSub(const Period & /*period*/) { return 0; }

}  // namespace coalweave
