#include "episub.hpp"

namespace coalweave {

int EpiSubRoutine(const Period & /*period*/) { return 0; }
double GenTimeEpiSub(const Period & /*period*/) { return 0; }
double approxFuncSub() { return 0; }
double epiSubfunc(double /*s*/) { return 0; }
void InstantCoalesce(double /*t*/, const Period & /*period*/) {}

}  // namespace coalweave
