// Resolution of a Demes model into its fully resolved form (every default applied, symmetric
// migrations split into directed pairs, pulses sorted from the oldest) and its validation, as
// the Demes format's rules say. A refused model throws DemesError naming the field and the
// deme, epoch, migration or pulse at fault.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "demes/graph.hpp"

namespace coalweave {
namespace demes {

// Sums of proportions and of migration rates may miss 1 by this much (relative to 1).
constexpr double kSumTolerance = 1e-9;

// The resolved form of `model`, a model as ReadModelText gives it.
Graph ResolveModel(const nlohmann::json &model);
// Reads the file at `path` and resolves its model.
Graph LoadModelFile(const std::string &path);

// True when `deme` exists at time t: end_time of its last epoch <= t < start_time.
bool ExistsAt(const Deme &deme, double t);
// The deme of `graph` named `name`, or null.
const Deme *FindDeme(const Graph &graph, const std::string &name);

}  // namespace demes
}  // namespace coalweave
