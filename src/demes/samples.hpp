// The samples of a Demes run as the user lists them: so many genes of a deme at a time before
// the present, in the model's time units.
#pragma once

#include <string>

namespace coalweave {

struct SampleEntry {
  std::string deme;
  int count = 0;
  double time = 0.0;
};

}  // namespace coalweave
