#include "reader.hpp"

namespace coalweave {

void ReadParams(std::FILE * /*in*/) {}
void ReadUntil(std::FILE * /*in*/, char /*delimiter*/, const char * /*description*/) {}

}  // namespace coalweave
