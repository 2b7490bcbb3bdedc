// A Demes model in its fully resolved form: every default applied, every symmetric migration
// split into its directed pairs, times in the model's own time units (infinity where the model
// says so). The reader fills it; the demography of the general regime is built from it.
#pragma once

#include <limits>
#include <string>
#include <vector>

namespace coalweave {
namespace demes {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

enum class SizeFunction { Constant, Exponential, Linear };

struct Epoch {
  double endTime = 0.0;
  double startSize = 0.0;
  double endSize = 0.0;
  SizeFunction sizeFunction = SizeFunction::Constant;
  double selfingRate = 0.0;
  double cloningRate = 0.0;
};

struct Deme {
  std::string name;
  std::string description;
  double startTime = kInfinity;
  std::vector<std::string> ancestors;
  std::vector<double> proportions;
  std::vector<Epoch> epochs;  // from the oldest to the most recent
};

// A directed migration: forwards in time, migrants move from `source` to `dest` at `rate` per
// generation between startTime (older) and endTime.
struct Migration {
  std::string source;
  std::string dest;
  double startTime = kInfinity;
  double endTime = 0.0;
  double rate = 0.0;
};

struct Pulse {
  std::vector<std::string> sources;
  std::string dest;
  double time = 0.0;
  std::vector<double> proportions;
};

struct Graph {
  std::string description;
  std::string timeUnits;
  double generationTime = 1.0;
  std::vector<std::string> doi;
  // The model's metadata mapping as JSON text, carried to --print-demes unread.
  std::string metadata = "{}";
  std::vector<Deme> demes;
  std::vector<Migration> migrations;
  std::vector<Pulse> pulses;  // in the order of the model (sorted by time, oldest first)
};

}  // namespace demes
}  // namespace coalweave
