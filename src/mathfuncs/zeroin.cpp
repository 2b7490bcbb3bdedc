#include "zeroin.hpp"

namespace coalweave {

double zeroin(double /*ax*/, double /*bx*/, double (*f)(double)) { return 0; }

}  // namespace coalweave
