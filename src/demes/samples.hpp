// The samples of a --demes run: `--samples A:20,B:5@400` or a samples file with an entry a line
// ("B 5 400"), each entry a deme, a count of sampled sequences (genes) and a time in the
// model's time units before the present (0 unless given). A refused entry throws DemesError
// naming it.
#pragma once

#include <string>
#include <vector>

#include "demes/graph.hpp"

namespace coalweave {
namespace demes {

struct SampleEntry {
  std::string deme;
  int count = 0;
  double time = 0.0;
  std::string origin;  // where the entry was given, for messages: "--samples entry 'B:5@400'"
};

// The entries of a --samples list, comma-separated DEME:COUNT or DEME:COUNT@TIME, in order.
std::vector<SampleEntry> ParseSampleList(const std::string &list);
// The entries of the text of a samples file: a line each, DEME COUNT [TIME], separated by
// blanks or tabs; '#' starts a comment, blank lines are skipped. `fileName` names the file in
// messages.
std::vector<SampleEntry> ParseSampleFile(const std::string &text, const std::string &fileName);
// ParseSampleFile of the file at `path`; a file that cannot be read is refused.
std::vector<SampleEntry> ReadSampleFile(const std::string &path);
// Refuses an entry whose deme is not in `graph` or does not exist at its time (a deme can be
// sampled at t when the end_time of its last epoch <= t < its start_time), and counts whose
// sum leaves the range of an int.
void CheckSamples(const std::vector<SampleEntry> &samples, const Graph &graph);

}  // namespace demes
}  // namespace coalweave
