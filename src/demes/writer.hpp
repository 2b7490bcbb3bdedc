// Writer of a resolved model as JSON, in the form of the Demes format's resolved files: every
// field of every deme, epoch, migration and pulse, an infinite time as the string "Infinity".
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "demes/graph.hpp"

namespace coalweave {
namespace demes {

// The resolved model as a JSON value, its fields in the order of the resolved files.
nlohmann::ordered_json ResolvedJson(const Graph &graph);
// The same as text, indented by two, with a final line end.
std::string ResolvedJsonText(const Graph &graph);
// Writes that text to `out`; false when the writing fails.
bool WriteResolvedJson(std::FILE *out, const Graph &graph);

}  // namespace demes
}  // namespace coalweave
