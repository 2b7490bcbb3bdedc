#include "labels.hpp"

#include <cstdio>

namespace coalweave {

void ReID(Node *node, int number) {
  char prefix[16];
  if (node->period <= 9) {
    std::snprintf(prefix, sizeof prefix, "00%d", node->period);
  } else if (node->period <= 99) {
    std::snprintf(prefix, sizeof prefix, "0%d", node->period);
  } else {
    std::snprintf(prefix, sizeof prefix, "%d", node->period);
  }
  char label[40];
  std::snprintf(label, sizeof label, "%s.%d", prefix, number);
  node->name = label;
}

}  // namespace coalweave
