// The Demes model and the samples of a --demes run, where the engine finds them: the driver
// loads them before the block is read.
#pragma once

#include <string>
#include <vector>

#include "demes/graph.hpp"
#include "demes/samples.hpp"

namespace coalweave {
namespace demes {

extern Graph demesModel;
extern std::vector<SampleEntry> demesSamples;

// Loads the model of `modelFile` into demesModel and the samples of `samplesList` (a --samples
// value) or of the file `samplesFile` (whichever is not empty) into demesSamples, checked
// against the model; throws DemesError.
void LoadDemesRun(const std::string &modelFile, const std::string &samplesList,
                  const std::string &samplesFile);

}  // namespace demes
}  // namespace coalweave
