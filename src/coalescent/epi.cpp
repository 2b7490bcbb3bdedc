#include "epi.hpp"

namespace coalweave {

int EpiRoutine(const Period & /*period*/) { return 0; }
double GenerateTimeEpi() { return 0; }
double approxFunc() { return 0; }
double epifunc(double /*s*/) { return 0; }

}  // namespace coalweave
