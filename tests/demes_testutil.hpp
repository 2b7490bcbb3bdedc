// Helpers of the Demes tests: the conformance data's folder, the comparison of JSON values, and
// the message of a refused model.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "demes/error.hpp"
#include "demes/reader.hpp"
#include "demes/resolve.hpp"

namespace demestest {

inline std::string DataDir() { return COALWEAVE_SOURCE_DIR "/tests/data/demes"; }

// The files of `folder` (under the data folder) whose names end with `suffix`, sorted.
inline std::vector<std::string> Files(const std::string &folder, const std::string &suffix) {
  std::vector<std::string> files;
  for (const auto &entry : std::filesystem::directory_iterator(DataDir() + "/" + folder)) {
    const std::string path = entry.path().string();
    if (path.size() >= suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
      files.push_back(path);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Where `got` and `want` differ ("" when they are equal): the same keys, the same strings and
// lists, numbers equal to 1e-12 relative (10000 and 10000.0 are equal).
template <class A, class B>
std::string JsonDifference(const A &got, const B &want, const std::string &path = "") {
  if (got.is_number() && want.is_number()) {
    const double a = got.template get<double>(), b = want.template get<double>();
    if (a == b || std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b))) return "";
    return path + ": " + got.dump() + " != " + want.dump();
  }
  if (got.is_object() && want.is_object()) {
    if (got.size() != want.size()) return path + ": keys " + got.dump() + " != " + want.dump();
    for (auto it = want.begin(); it != want.end(); ++it) {
      if (!got.contains(it.key())) return path + ": no key " + it.key();
      const std::string d = JsonDifference(got[it.key()], *it, path + "." + it.key());
      if (!d.empty()) return d;
    }
    return "";
  }
  if (got.is_array() && want.is_array()) {
    if (got.size() != want.size()) return path + ": lengths differ";
    for (std::size_t i = 0; i < got.size(); ++i) {
      const std::string d = JsonDifference(got[i], want[i], path + "[" + std::to_string(i) + "]");
      if (!d.empty()) return d;
    }
    return "";
  }
  if (got.type() == want.type() && got.dump() == want.dump()) return "";
  return path + ": " + got.dump() + " != " + want.dump();
}

// Runs the shell `commands` in `dir`, in four scripts side by side; true when all ran.
inline bool RunCommands(const std::string &dir, const std::vector<std::string> &commands) {
  const int parts = 4;
  std::string all;
  for (int p = 0; p < parts; ++p) {
    std::ofstream out(dir + "/part" + std::to_string(p) + ".sh");
    for (std::size_t i = p; i < commands.size(); i += parts) out << commands[i] << "\n";
    all += "sh '" + dir + "/part" + std::to_string(p) + ".sh' & ";
  }
  return std::system(("(" + all + "wait)").c_str()) == 0;
}

// The message of the refusal of the model `text`, or "accepted" when it resolves.
inline std::string Refusal(const std::string &text) {
  try {
    coalweave::demes::ResolveModel(coalweave::demes::ReadModelText(text));
  } catch (const coalweave::demes::DemesError &error) {
    return error.what();
  }
  return "accepted";
}

}  // namespace demestest
