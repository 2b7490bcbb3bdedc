// The mutation walks as a replicate runs them, for tests that start from a hand-built genealogy:
// the record is started at the root, walked, finished, and the written samples' lines go to
// a stream as the sequence block writes them (without its header line).
#pragma once

#include <cstdint>
#include <vector>

#include "coalescent/nodepool.hpp"
#include "driver.hpp"
#include "evolution/classic.hpp"
#include "evolution/marginal.hpp"
#include "evolution/mutation.hpp"
#include "evolution/siterates.hpp"
#include "mathfuncs/random.hpp"
#include "models/models.hpp"
#include "params/reader.hpp"
#include "record/rows.hpp"

namespace coalweave {

inline Record &TestRecord() {
  static Record record;
  return record;
}

// Writes the line of every written sequence of `record` to `out`.
inline void WriteRecordLines(const Record &record, std::FILE *out) {
  const Rows rows = BuildRows(record);
  std::vector<char> codes(static_cast<std::size_t>(params.numBases) + 1);
  std::string lines;
  for (std::size_t i = 0; i < record.written.size(); ++i) {
    BuildRow(record, rows, i, codes.data());
    AppendSequenceLine(lines, LabelOf(record, record.written[i]), codes.data());
  }
  std::fwrite(lines.data(), 1, lines.size(), out);
}

// Gives the root of the genealogy just drawn its sequence and walks it into `record` as a
// classic replicate does (the root sequence before the site rates, then the walk the run
// chooses); returns the root.
inline Node *WalkDrawnGenealogy(Record &record) {
  Node *root = StartClassicWalk(genealogy, record);
  int counter = 0;
  EvolveIntoRecord(*genealogy.walk, root, &counter, record);
  FinishRecord(record);
  return root;
}

// A genealogy for the engine to draw in a test: its name, the genealogy, the sample, the sites,
// 4 N r over the whole sequence, the demes of an island model and the rate mode of the sites
// (option A, G or C: 1 codon positions of rates 0.3, 0.7 and 2, 2 gamma rates of shape 0.5, 3
// the same in 4 categories).
struct DrawnGenealogy {
  const char *what;
  bool full;
  int samples;
  int sites;
  double rho;
  int demes = 1;
  int rateHetero = 0;
};

// Draws `d` from `seed` with the constant-size regime (N 1000), for a walk at mutation rate
// `mutRate`; returns the root.
inline Node *DrawGenealogy(const DrawnGenealogy &d, std::uint32_t seed, double mutRate = 1e-5) {
  ResetParams();
  ReleaseNodePool();
  blockParams.numBases = d.sites;
  blockParams.sampleSize = d.samples;
  blockParams.mutRate = mutRate;
  ClassicBC = 1;
  factr = 4.0;
  fullNetwork = d.full;
  blockParams.rateHetero = d.rateHetero;
  if (d.rateHetero == 1) {
    blockParams.numCats = 3;
    blockParams.catRate[0] = 0.3;
    blockParams.catRate[1] = 0.7;
    blockParams.catRate[2] = 2.0;
  } else if (d.rateHetero >= 2) {
    blockParams.gammaShape = 0.5;
    blockParams.numCats = d.rateHetero == 3 ? 4 : 1;
  }
  Period period;
  period.N = 1000.0;
  period.recRate = d.rho / (4.0 * period.N * (blockParams.numBases - 1));
  period.numDemes = d.demes;
  period.migrationRate = d.demes > 1 ? 0.002 : 0.0;
  SetModel(0);
  RateHetMem();
  SetSeed(seed);
  CreateSample();
  ImplementRegime(period);
  return genealogy.first;
}

// Draws `d` as DrawGenealogy does and walks it into `record` as a classic replicate does;
// returns the root.
inline Node *DrawAndWalk(const DrawnGenealogy &d, std::uint32_t seed, Record &record,
                         double mutRate = 1e-5) {
  DrawGenealogy(d, seed, mutRate);
  return WalkDrawnGenealogy(record);
}

// The base of node `u` of `record` at `site`, climbing the site's tree: the youngest mutation on
// the path (the last of a node's own in record order), or the root's base.
inline char ClimbedBase(const Record &record, int u, int site) {
  while (true) {
    char base = -1;
    for (const RecordMutation &m : record.mutations) {
      if (m.node == u && m.site == site) base = m.base;
    }
    int parent = -1;
    for (const RecordEdge &e : record.edges) {
      if (e.child == u && e.left <= site && site < e.right) parent = e.parent;
    }
    // A mutation acts on the edge above its node.
    if (parent < 0) return record.root[static_cast<std::size_t>(site)];
    if (base >= 0) return base;
    u = parent;
  }
}

// Walks below `root` (the marginal walk when `marginal`) and writes the lines to `out`.
inline Record &WalkAndWrite(Node *root, int *counter, std::FILE *out, bool marginal = false) {
  Record &record = TestRecord();
  StartWalkRecord(record, root, false);
  if (marginal) {
    MutateMarginal(*genealogy.walk, root, counter, record);
  } else {
    Mutate(root, 0, counter, record);
  }
  FinishRecord(record);
  WriteRecordLines(record, out);
  return record;
}

}  // namespace coalweave
