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

// Sites [start, end) whose shown node below is `label`.
struct LabelRun {
  int start;
  int end;
  const Node *label;
};
using LabelRuns = std::vector<LabelRun>;

// Runs in site order, read by the lineages whose pieces name them (TreeLabelState::listUsers
// counts those pieces). Once made a list does not change.
struct LabelList {
  LabelRuns runs;
};

// The sites [start, end) of a lineage read list `list`: its runs there, cut at both ends, are
// exactly the lineage's runs there.
struct LabelPiece {
  std::uint32_t list;
  int start;
  int end;
};

// The labels of a live lineage that an event made: a few pieces in site order. A recombination
// hands each side the pieces on its side of the breakpoint (one that holds it is cut in two) and
// a meeting of lineages whose sites lie one all below the other puts their pieces end to end:
// neither copies a run, so what they cost does not grow with the stretches of material. The
// two pieces of one list that a recombination made are one again when its two sides meet so.
// Lineages whose sites interleave get one new list, and so do pieces grown too many. A sample
// lineage has none: its runs are its material, labelled with itself.
// The pieces are copied four or kLabelPieces at a time, from any piece on and to any place after
// the pieces in use: room for twice as many keeps those copies in the slot.
constexpr int kLabelPieces = 8;
struct LineageLabels {
  // For a spare slot, the next spare one (the lineage's node names its slot: Node::labelSlot).
  std::uint32_t nextSpare;
  int count;
  LabelPiece pieces[2 * kLabelPieces];
};

// The labels of a replicate's genealogy while it is built, held by the events' bookkeeping
// (EventState::labels).
struct TreeLabelState {
  // Whether the run asked for them (KeepTreeLabels).
  bool asked = false;
  TreeLabels built;
  std::vector<LineageLabels> lineages;
  // The first spare slot of `lineages` (UINT32_MAX for none); each names the next.
  std::uint32_t spareLineage = UINT32_MAX;
  // The lists; those no piece reads any more are used again, with their room. Their users lie
  // apart, where every event counts.
  std::vector<LabelList> lists;
  std::vector<std::uint32_t> listUsers;
  std::vector<std::uint32_t> spareLists;
  // Room for the runs of lineages whose pieces are too many to meet as pieces, and for those of
  // a node left without material, which no lineage reads.
  LabelRuns read;
  LabelRuns gone;
};

// Whether the events keep the labels: runs that write the trees file in the smaller genealogy
// (the full network has no such meetings to show; its trees come from the record).
void KeepTreeLabels(GenealogyState &g, bool keep);
bool TreeLabelsKept(const GenealogyState &g);
// A genealogy starts: the labels and edges of the one before are forgotten.
void StartTreeLabels(GenealogyState &g);
// The events below are called only while the labels are kept (TreeLabelsKept).
// The live lineage `lineage` splits at `bp` into `left` (its sites below bp) and `right`.
void SplitTreeLabels(GenealogyState &g, Node *lineage, int bp, Node *left, Node *right);
// The live lineages `a` (desc1) and `b` (desc2) meet in `node`; `shared` are the sites they
// both carry, `cleared` those that found their common ancestor there and left node's material.
void MeetTreeLabels(GenealogyState &g, Node *a, Node *b, Node *node, const Material &shared,
                    const Material &cleared);
// Whether the labels of the live lineage `lineage` cover exactly its material, in site order,
// with touching runs of different labels, each a sample or a node of the genealogy built so
// far (a check for the tests, stepped after every event).
bool TreeLabelsFit(const GenealogyState &g, const Node *lineage);
// Whether each slot is spare or the slot of one live lineage, every list's count of users is the
// number of pieces of live lineages that read it, and the spare lists are those none reads (a
// check for the tests, like TreeLabelsFit).
bool TreeLabelListsCounted(const GenealogyState &g);
// The labels of the genealogy built last.
const TreeLabels &BuiltTreeLabels(const GenealogyState &g);

}  // namespace coalweave
