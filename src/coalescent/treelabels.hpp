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

// Whether the events keep the labels: runs that write the trees file in the smaller genealogy
// (the full network has no such meetings to show; its trees come from the record).
void KeepTreeLabels(bool keep);
bool TreeLabelsKept();
// What KeepTreeLabels set, read by the events before they call below: runs without the labels
// pay one test per event.
inline bool treeLabelsAsked = false;
// A genealogy starts: the labels and edges of the one before are forgotten.
void StartTreeLabels();
// The live lineage `lineage` splits at `bp` into `left` (its sites below bp) and `right`.
void SplitTreeLabels(const Node *lineage, int bp, const Node *left, const Node *right);
// The live lineages `a` (desc1) and `b` (desc2) meet in `node`; `cleared` are the sites that
// found their common ancestor there and left node's material.
void MeetTreeLabels(const Node *a, const Node *b, const Node *node, const Material &cleared);
// Whether the labels of the live lineage `lineage` cover exactly its material, in site order,
// with touching runs of different labels, each a sample or a node of the genealogy built so
// far (a check for the tests, stepped after every event).
bool TreeLabelsFit(const Node *lineage);
// The labels of the genealogy built last.
const TreeLabels &BuiltTreeLabels();

}  // namespace coalweave
