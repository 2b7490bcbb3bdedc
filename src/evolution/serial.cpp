#include "serial.hpp"

namespace coalweave {

void SeqEvolveSSBC(const std::string & /*stem*/, const std::string & /*folder*/) {}

}  // namespace coalweave
