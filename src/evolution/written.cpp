#include "written.hpp"

#include "extras.hpp"
#include "output.hpp"

namespace coalweave {

WrittenSequences written;
std::vector<Node *> createdSamples;

namespace {

std::string Letters(const char *seq) {
  std::string letters(static_cast<std::size_t>(numBases), 'A');
  BasesToLetters(seq, numBases, &letters[0]);
  return letters;
}

}  // namespace

bool KeepWrittenSequences() {
  return ExtraOutputsReadRows() || !treesFile.empty() || !datesPrefix.empty();
}

void KeepRootSequence(const char *seq) {
  ResetWrittenSequences();
  // The root and the rows serve the variable sites and alignments; the trees read the nodes.
  if (ExtraOutputsReadRows()) written.root = Letters(seq);
}

void KeepWrittenSequence(Node *node, const char *seq) {
  if (!KeepWrittenSequences()) return;
  written.nodes.push_back(node);
  if (!ExtraOutputsReadRows()) return;
  written.labels.push_back(node->name);
  written.bases.push_back(Letters(seq));
}

void ResetWrittenSequences() { written = WrittenSequences(); }

}  // namespace coalweave
