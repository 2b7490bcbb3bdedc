/*
 * Goes from the record's ids back to the genealogy's nodes, whose name and time make up each line,
 * so those nodes must still exist when the dates are written.
 */
#include "dates.hpp"

#include "../base/fatal.hpp"
#include "output.hpp"

namespace coalweave {

std::string DatesName(int r) { return datesPrefix + std::to_string(r) + ".tsv"; }

void WriteDates(std::FILE *out, const std::vector<Node *> &nodes) {
  std::fprintf(out, "name\tdate\n");
  // 0 - age, not -age: a sample of today is dated 0, never -0.
  for (const Node *node : nodes)
    std::fprintf(out, "%s\t%f\n", node->name.c_str(), 0.0 - node->time);
}

void WriteReplicateDates(const Record &record) {
  const std::string name = DatesName(record.replicate);
  std::FILE *out = OpenOutput(name);
  if (out == nullptr) Fatal("Error opening file: '%s'\n", name.c_str());
  std::vector<Node *> nodes;
  // Taken in `written` order, so line k dates the k-th written sequence.
  for (int id : record.written) nodes.push_back(record.source[static_cast<std::size_t>(id)]);
  WriteDates(out, nodes);
  CloseOutput(out, name);
}

}  // namespace coalweave
