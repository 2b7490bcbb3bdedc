// The mutation walks as a replicate runs them, for tests that start from a hand-built genealogy:
// the record is started at the root, walked, finished, and the written samples' lines go to
// the sequence stream as the sequence block writes them (without its header line).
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

// Writes the line of every written sequence of `record` to the sequence stream.
inline void WriteRecordLines(const Record &record) {
  const Rows rows = BuildRows(record);
  std::vector<char> codes(static_cast<std::size_t>(params.numBases) + 1);
  std::string lines;
  for (std::size_t i = 0; i < record.written.size(); ++i) {
    BuildRow(record, rows, i, codes.data());
    AppendSequenceLine(lines, LabelOf(record, record.written[i]), codes.data());
  }
  std::fwrite(lines.data(), 1, lines.size(), seqOut);
}

// Gives the root of the genealogy just drawn its sequence and walks it into `record` as a
// classic replicate does (the root sequence before the site rates, then the walk the run
// chooses); returns the root.
inline Node *WalkDrawnGenealogy(Record &record) {
  Node *root = StartClassicWalk(record);
  int counter = 0;
  EvolveIntoRecord(root, &counter, record);
  FinishRecord(record);
  return root;
}

// A genealogy for the engine to draw in a test: its name, the genealogy, the sample, the sites,
// 4 N r over the whole sequence and the demes of an island model.
struct DrawnGenealogy {
  const char *what;
  bool full;
  int samples;
  int sites;
  double rho;
  int demes = 1;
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
