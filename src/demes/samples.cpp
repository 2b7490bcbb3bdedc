/*
 * Turns samples given as a command-line list or as a text file into the same SampleEntry records,
 * then checks them against a model. The two parsers only cut the text into fields; MakeEntry
 * applies one set of rules to them, so a count or time is judged alike in both forms. Each entry
 * keeps its origin, which lets CheckSamples name it after the text is gone. CheckSamples needs a
 * resolved graph, as it reads a deme's start time and last epoch.
 */
#include "demes/samples.hpp"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "demes/error.hpp"
#include "demes/fields.hpp"
#include "demes/resolve.hpp"

namespace coalweave {
namespace demes {

namespace {

[[noreturn]] void RefuseEntry(const std::string &origin, const std::string &what) {
  throw DemesError("Samples: " + origin + ": " + what);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(const std::string &text) {
  std::size_t from = 0, to = text.size();
  while (from < to && IsBlank(text[from])) ++from;
  while (to > from && IsBlank(text[to - 1])) --to;
  return text.substr(from, to - from);
}

// COUNT: an optional sign and decimal digits, at least 1, within an int.
int ParseCount(const std::string &text, const std::string &origin) {
  // Skips one sign, so "+" alone counts as missing, while "-5" passes the digit test and is
  // refused further down as below 1.
  std::size_t at = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
  if (at == text.size()) RefuseEntry(origin, "the count is missing");
  for (std::size_t i = at; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      RefuseEntry(origin, "the count must be a whole number, not '" + text + "'");
    }
  }
  // strtoll reports overflow through errno but does not clear it on success. The INT_MAX test is
  // still needed: 3000000000 fits a long long but not an int.
  errno = 0;
  const long long count = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || count > INT_MAX) {
    RefuseEntry(origin,
                "the count " + text + " is too large (at most " + std::to_string(INT_MAX) + ")");
  }
  if (count < 1) RefuseEntry(origin, "the count " + text + " is below 1");
  return static_cast<int>(count);
}

// TIME: a decimal number (digits, a point, an exponent), finite, 0 or more.
double ParseTime(const std::string &text, const std::string &origin) {
  const std::string what = "the time must be a finite number of 0 or more, not '" + text + "'";
  if (text.empty()) RefuseEntry(origin, "the time after '@' is missing");
  bool digit = false;
  // Keeps out forms that strtod would take: "inf", "nan", hexadecimal such as "0x10" and leading
  // blanks.
  for (char c : text) {
    digit = digit || (c >= '0' && c <= '9');
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) {
      RefuseEntry(origin, what);
    }
  }
  char *end = nullptr;
  const double time = std::strtod(text.c_str(), &end);
  // The end test refuses "1e5e2", where strtod stops at the second e; "1e999" becomes infinite and
  // fails isfinite.
  if (!digit || *end != '\0' || !std::isfinite(time) || !(time >= 0)) RefuseEntry(origin, what);
  return time;
}

SampleEntry MakeEntry(const std::string &deme, const std::string &count, const std::string *time,
                      const std::string &origin) {
  SampleEntry entry;
  entry.origin = origin;
  if (deme.empty()) RefuseEntry(origin, "the deme name is missing");
  entry.deme = deme;
  entry.count = ParseCount(count, origin);
  if (time != nullptr) entry.time = ParseTime(*time, origin);
  return entry;
}

}  // namespace

std::vector<SampleEntry> ParseSampleList(const std::string &list) {
  std::vector<SampleEntry> samples;
  std::size_t start = 0;
  int number = 0;
  while (true) {
    const std::size_t comma = list.find(',', start);
    const std::string item =
        Trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    ++number;
    // A trailing comma ends here too: for "A:2," start equals the list's size, which substr
    // accepts, giving an empty entry 2.
    if (item.empty()) {
      RefuseEntry("--samples entry " + std::to_string(number), "the entry is empty");
    }
    const std::string origin = "--samples entry '" + item + "'";
    const std::size_t colon = item.find(':');
    if (colon == std::string::npos) {
      RefuseEntry(origin, "an entry is DEME:COUNT or DEME:COUNT@TIME");
    }
    const std::string deme = Trim(item.substr(0, colon));
    const std::string rest = item.substr(colon + 1);
    // The cuts are at the first ':' and then the first '@': "B:5@400" gives B, 5 and 400. A second
    // '@' stays in the time, which ParseTime refuses.
    const std::size_t at = rest.find('@');
    if (at == std::string::npos) {
      samples.push_back(MakeEntry(deme, Trim(rest), nullptr, origin));
    } else {
      // "B:5@" passes an empty time, not a null one, so it is refused instead of read as 0.
      const std::string time = Trim(rest.substr(at + 1));
      samples.push_back(MakeEntry(deme, Trim(rest.substr(0, at)), &time, origin));
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return samples;
}

std::vector<SampleEntry> ParseSampleFile(const std::string &text, const std::string &fileName) {
  std::vector<SampleEntry> samples;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    // Counted before blank lines are skipped, so messages give the line's true place in the file.
    ++number;
    const std::string origin = "samples file '" + fileName + "' line " + std::to_string(number);
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::vector<std::string> fields;
    // Splitting on whitespace also drops the '\r' of CRLF line ends.
    std::istringstream words(line);
    for (std::string word; words >> word;) fields.push_back(word);
    if (fields.empty()) continue;
    if (fields.size() > 3 || fields.size() < 2) {
      RefuseEntry(origin, "an entry is DEME COUNT or DEME COUNT TIME, not '" + Trim(line) + "'");
    }
    samples.push_back(
        MakeEntry(fields[0], fields[1], fields.size() == 3 ? &fields[2] : nullptr, origin));
  }
  if (samples.empty()) {
    throw DemesError("Samples: the samples file '" + fileName + "' holds no entry");
  }
  return samples;
}

std::vector<SampleEntry> ReadSampleFile(const std::string &path) {
  std::error_code error;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // An empty file sets the fail bit of `text`, not of `in`, so it goes on to be refused as holding
  // no entry.
  if (in) text << in.rdbuf();
  if (!in || in.bad() || std::filesystem::is_directory(path, error))
    throw DemesError("Samples: cannot read the samples file '" + path + "'");
  return ParseSampleFile(text.str(), path);
}

void CheckSamples(const std::vector<SampleEntry> &samples, const Graph &graph) {
  long long total = 0;
  for (const SampleEntry &entry : samples) {
    const Deme *deme = FindDeme(graph, entry.deme);
    if (deme == nullptr) {
      std::string names;
      for (const Deme &d : graph.demes) names += (names.empty() ? "" : ", ") + d.name;
      RefuseEntry(entry.origin,
                  "deme '" + entry.deme + "' is not in the model (its demes: " + names + ")");
    }
    // With a last end_time of 0 and a start_time of 400, time 0 is accepted and 400 is refused.
    if (!ExistsAt(*deme, entry.time)) {
      RefuseEntry(entry.origin, "deme '" + entry.deme + "' does not exist at time " +
                                    FormatNumber(entry.time) +
                                    " (it can be sampled at times t with " +
                                    FormatNumber(deme->epochs.back().endTime) + " <= t < " +
                                    FormatNumber(deme->startTime) + ")");
    }
    // The sum is a long long tested after each addition, so it can pass INT_MAX without
    // overflowing.
    total += entry.count;
    if (total > INT_MAX) {
      throw DemesError("Samples: the counts add up to more than " + std::to_string(INT_MAX));
    }
  }
}

}  // namespace demes
}  // namespace coalweave
