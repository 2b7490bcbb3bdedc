// The trees of the samples, drawn up while the smaller genealogy is built, for the trees file.
// Each stretch of a live lineage's material carries a label: the last node below it that the
// trees show (a sample for its own sites, else the node where two lineages of samples last met
// at those sites). Where two lineages meet, the sites they share are exactly those at which the
// new node is shown: it gets an edge to the label of each child there and becomes their label.
// Elsewhere the labels pass up unchanged, a recombination splits them at its breakpoint and
// sites that find their common ancestor drop out. The edges come out a few per tree, where the
// record holds an edge per stretch of every node's material (genealogy/marginaltrees.hpp reads
// either).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "../state.hpp"
#include "material.hpp"

namespace coalweave {

struct ShownEdge {
  int left = 0;  // sites [left, right)
  int right = 0;
  const Node *parent = nullptr;
  const Node *child = nullptr;
  // Which of the parent's lineages leads to the child: 0 through desc1, 1 through desc2.
  int slot = 0;
};

struct TreeLabels {
  std::vector<ShownEdge> edges;
  // The sample lineages that an event ended, each once: the tips of the trees.
  std::vector<const Node *> samples;
  // Whether the labels were kept through every event of the genealogy.
  bool complete = false;
};

// Sites [start, end) of a lineage's material whose shown node below is `label`. A lineage's
// runs lie in site order, cover its material exactly, and touching runs have different labels.
struct LabelRun {
  int start;
  int end;
  const Node *label;
};
using LabelRuns = std::vector<LabelRun>;

// The live lineages that an event made, each with the slot of its runs: open addressing over a
// power of two of entries, at most half of them used. An entry taken out is filled from those
// after it, so that a lookup stops at the first empty entry. Every event looks up its lineages
// here, and a node-based map would allocate for each.
struct LabelSlotTable {
  struct Entry {
    const Node *node = nullptr;
    std::uint32_t slot = UINT32_MAX;
  };
  std::vector<Entry> entries;
  std::size_t used = 0;
};

// The labels of a replicate's genealogy while it is built, held by the events' bookkeeping
// (EventState::labels).
struct TreeLabelState {
  // Whether the run asked for them (KeepTreeLabels).
  bool asked = false;
  TreeLabels built;
  // The runs of the live lineages that an event made (a sample lineage has none: its runs are
  // its material, labelled with itself). A deque: the runs of a lineage stay put while others
  // are added; the runs of lineages gone are used again, with their room.
  LabelSlotTable slotOf;
  std::deque<LabelRuns> runs;
  std::vector<std::uint32_t> spare;
  LabelRuns sampleRuns[2];
  LabelRuns kept;
  LabelRuns gone;
};

// Whether the events keep the labels: runs that write the trees file in the smaller genealogy
// (the full network has no such meetings to show; its trees come from the record).
void KeepTreeLabels(GenealogyState &g, bool keep);
bool TreeLabelsKept(const GenealogyState &g);
// A genealogy starts: the labels and edges of the one before are forgotten.
void StartTreeLabels(GenealogyState &g);
// The live lineage `lineage` splits at `bp` into `left` (its sites below bp) and `right`.
void SplitTreeLabels(GenealogyState &g, const Node *lineage, int bp, const Node *left,
                     const Node *right);
// The live lineages `a` (desc1) and `b` (desc2) meet in `node`; `cleared` are the sites that
// found their common ancestor there and left node's material.
void MeetTreeLabels(GenealogyState &g, const Node *a, const Node *b, const Node *node,
                    const Material &cleared);
// Whether the labels of the live lineage `lineage` cover exactly its material, in site order,
// with touching runs of different labels, each a sample or a node of the genealogy built so
// far (a check for the tests, stepped after every event).
bool TreeLabelsFit(const GenealogyState &g, const Node *lineage);
// The labels of the genealogy built last.
const TreeLabels &BuiltTreeLabels(const GenealogyState &g);

}  // namespace coalweave
