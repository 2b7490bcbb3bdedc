// The samples of a Demes run as the user lists them: so many genes (sampled sequences) of a deme
// at a time before the present, in the model's time units.
#pragma once

#include <string>

namespace coalweave {
namespace demes {

struct SampleEntry {
  std::string deme;
  int count = 0;
  double time = 0.0;
};

}  // namespace demes
}  // namespace coalweave
