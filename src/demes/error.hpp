// The one error of the Demes modules: a refused model file, model or sample list. Its message
// names the field and the deme, epoch, migration, pulse or sample at fault; the driver prints it
// on standard error and ends the run with status 1.
#pragma once

#include <stdexcept>
#include <string>

namespace coalweave {
namespace demes {

struct DemesError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace demes
}  // namespace coalweave
