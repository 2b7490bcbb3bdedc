/*
 * Builds the JSON of a resolved graph from the inside out, epochs into demes and demes into the
 * model, then dumps it as text for a stream. The ordered JSON type keeps fields as they were first
 * assigned, so the order of the statements is the order of the output.
 */
#include "demes/writer.hpp"

#include <cmath>

namespace coalweave {
namespace demes {

namespace {

using Ordered = nlohmann::ordered_json;

// JSON has no infinite number, and the library would dump one as null.
Ordered Time(double t) { return std::isinf(t) ? Ordered("Infinity") : Ordered(t); }

const char *SizeFunctionName(SizeFunction f) {
  switch (f) {
    case SizeFunction::Constant:
      return "constant";
    case SizeFunction::Exponential:
      return "exponential";
    case SizeFunction::Linear:
      return "linear";
  }
  return "constant";
}

Ordered EpochJson(const Epoch &epoch) {
  Ordered out;
  out["end_time"] = epoch.endTime;
  out["start_size"] = epoch.startSize;
  out["end_size"] = epoch.endSize;
  out["size_function"] = SizeFunctionName(epoch.sizeFunction);
  out["selfing_rate"] = epoch.selfingRate;
  out["cloning_rate"] = epoch.cloningRate;
  return out;
}

Ordered DemeJson(const Deme &deme) {
  Ordered out;
  out["name"] = deme.name;
  out["description"] = deme.description;
  out["start_time"] = Time(deme.startTime);
  out["ancestors"] = deme.ancestors;
  out["proportions"] = deme.proportions;
  // Set before the loop, so that a deme without epochs gives [] and not a missing field.
  out["epochs"] = Ordered::array();
  for (const Epoch &epoch : deme.epochs) out["epochs"].push_back(EpochJson(epoch));
  return out;
}

}  // namespace

nlohmann::ordered_json ResolvedJson(const Graph &graph) {
  Ordered out;
  out["description"] = graph.description;
  out["time_units"] = graph.timeUnits;
  out["generation_time"] = graph.generationTime;
  out["doi"] = graph.doi;
  // The metadata is held as text. With exceptions turned off, text that does not parse gives a
  // discarded value, which is no object and is written as {}, as an array or a number would be.
  Ordered metadata = Ordered::parse(graph.metadata, nullptr, false);
  out["metadata"] = metadata.is_object() ? metadata : Ordered::object();
  out["demes"] = Ordered::array();
  for (const Deme &deme : graph.demes) out["demes"].push_back(DemeJson(deme));
  out["migrations"] = Ordered::array();
  for (const Migration &m : graph.migrations) {
    Ordered migration;
    migration["source"] = m.source;
    migration["dest"] = m.dest;
    migration["start_time"] = Time(m.startTime);
    migration["end_time"] = m.endTime;
    migration["rate"] = m.rate;
    out["migrations"].push_back(migration);
  }
  out["pulses"] = Ordered::array();
  for (const Pulse &p : graph.pulses) {
    Ordered pulse;
    pulse["sources"] = p.sources;
    pulse["dest"] = p.dest;
    pulse["time"] = p.time;
    pulse["proportions"] = p.proportions;
    out["pulses"].push_back(pulse);
  }
  return out;
}

std::string ResolvedJsonText(const Graph &graph) {
  // The reader lets only UTF-8 through; a hand-made graph's stray bytes become U+FFFD.
  return ResolvedJson(graph).dump(2, ' ', false, Ordered::error_handler_t::replace) + "\n";
}

bool WriteResolvedJson(std::FILE *out, const Graph &graph) {
  const std::string text = ResolvedJsonText(graph);
  // fwrite may only fill the stream's buffer, so an error such as a full disk can first show at
  // the flush.
  return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

}  // namespace demes
}  // namespace coalweave
