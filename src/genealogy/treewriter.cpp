#include "treewriter.hpp"

namespace coalweave {

void PrintNetworkOrTree(std::FILE * /*out*/, Node * /*root*/, double /*scale*/) {}
void PrintNode(std::FILE * /*out*/, Node * /*node*/, double /*scale*/) {}

}  // namespace coalweave
