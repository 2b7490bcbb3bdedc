// Reader of a Demes model file: YAML text (JSON text is YAML too) into a JSON value that the
// resolution reads. Each plain scalar is typed by the YAML 1.2 core schema (null, true/false,
// integer, float, .inf, .nan, else a string); a quoted or !!str scalar stays a string, so that
// "100" is refused where the schema wants a number. Refused here: YAML syntax errors, duplicate
// keys, keys that are lists or mappings, unknown tags, text that is not UTF-8, nesting deeper
// than kMaxDepth (a cycle of aliases ends there too), more than kMaxValues values, and more
// than one YAML document.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace coalweave {
namespace demes {

constexpr int kMaxDepth = 200;
constexpr long kMaxValues = 1000000;

// The model held in `text`; throws DemesError.
nlohmann::json ReadModelText(const std::string &text);
// The model held in the file at `path`; a file that cannot be read is refused with its name.
nlohmann::json ReadModelFile(const std::string &path);

}  // namespace demes
}  // namespace coalweave
