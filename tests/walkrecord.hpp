// The mutation walks as a replicate runs them, for tests that start from a hand-built genealogy:
// the record is started at the root, walked, finished, and the written samples' lines go to
// the sequence stream as the sequence block writes them (without its header line).
#pragma once

#include <vector>

#include "coalescent/nodepool.hpp"
#include "evolution/classic.hpp"
#include "evolution/marginal.hpp"
#include "evolution/mutation.hpp"
#include "evolution/siterates.hpp"
#include "record/rows.hpp"

namespace coalweave {

inline Record &TestRecord() {
  static Record record;
  return record;
}

// Writes the line of every written sequence of `record` to the sequence stream.
inline void WriteRecordLines(const Record &record) {
  const Rows rows = BuildRows(record);
  std::vector<char> codes(static_cast<std::size_t>(params.numBases) + 1);
  std::string lines;
  for (std::size_t i = 0; i < record.written.size(); ++i) {
    BuildRow(record, rows, i, codes.data());
    AppendSequenceLine(lines, record.nodes[static_cast<std::size_t>(record.written[i])].label,
                       codes.data());
  }
  std::fwrite(lines.data(), 1, lines.size(), seqOut);
}

// Gives the root of the genealogy just drawn its sequence and walks it into `record` as a
// classic replicate does (the root sequence before the site rates, then the walk the run
// chooses); returns the root.
inline Node *WalkDrawnGenealogy(Record &record) {
  Node *root = genealogy.first;
  tipNo = 0;
  SequencePop(root);
  RandomSequence(root->sequence.data());
  SetCategories();
  StartWalkRecord(record, root, false);
  int counter = 0;
  EvolveIntoRecord(root, &counter, record);
  FinishRecord(record);
  return root;
}

// Walks below `root` (the marginal walk when `marginal`).
inline Record &WalkAndWrite(Node *root, int *counter, bool marginal = false) {
  Record &record = TestRecord();
  StartWalkRecord(record, root, false);
  if (marginal) {
    MutateMarginal(root, counter, record);
  } else {
    Mutate(root, 0, counter, record);
  }
  FinishRecord(record);
  WriteRecordLines(record);
  return record;
}

}  // namespace coalweave
