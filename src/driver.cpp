#include "driver.hpp"

namespace coalweave {

int RunCoalweave(int /*argc*/, char ** /*argv*/) { return 0; }
int ImplementRegime(const Period & /*period*/) { return 0; }
void OutputNames(const std::string & /*name*/, std::string * /*prefix*/, std::string * /*stem*/) {}

}  // namespace coalweave
