#include "mutation.hpp"

namespace coalweave {

int SetBase(const double /*row*/[4]) { return 0; }
void RandomSequence(char * /*seq*/) {}
void MutateSequence(char * /*seq*/, double /*length*/) {}
void Mutate(Node * /*node*/, int * /*counter*/) {}

}  // namespace coalweave
