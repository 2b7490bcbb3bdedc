/*
 * Loads the model and samples of a run into locals, checks them together and only then moves them
 * into the two globals, so a DemesError leaves both unchanged.
 */
#include "demes/run.hpp"

#include "demes/resolve.hpp"

namespace coalweave {
namespace demes {

Graph demesModel;
std::vector<SampleEntry> demesSamples;

void LoadDemesRun(const std::string &modelFile, const std::string &samplesList,
                  const std::string &samplesFile) {
  Graph model = LoadModelFile(modelFile);
  std::vector<SampleEntry> samples =
      samplesFile.empty() ? ParseSampleList(samplesList) : ReadSampleFile(samplesFile);
  CheckSamples(samples, model);
  demesModel = std::move(model);
  demesSamples = std::move(samples);
}

}  // namespace demes
}  // namespace coalweave
