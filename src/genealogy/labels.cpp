#include "labels.hpp"

namespace coalweave {

void ReID(Node * /*node*/, int /*number*/) {}

}  // namespace coalweave
