#include "eigenrev.hpp"

namespace coalweave {

int EigenREV(double /*RootOut*/[4], double /*CijkOut*/[64]) { return 0; }
int abyx(double /*a*/, double /*x*/[], int /*n*/) { return 0; }
int xtoy(const double /*x*/[], double /*y*/[], int /*n*/) { return 0; }
int matinv(double /*x*/[], int /*n*/, int /*m*/, int /*rows*/[]) { return 0; }

}  // namespace coalweave
