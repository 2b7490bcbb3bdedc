#include "output.hpp"

namespace coalweave {

std::FILE *OpenOutput(const std::string & /*name*/) { return nullptr; }
void CloseOutput(std::FILE * /*file*/, const std::string & /*name*/) {}
bool RedirectSequenceOutput(const std::string & /*name*/) { return 0; }
void CloseSequenceOutput() {}
void WriteBases(std::FILE * /*out*/, const char * /*seq*/, int /*count*/) {}

}  // namespace coalweave
