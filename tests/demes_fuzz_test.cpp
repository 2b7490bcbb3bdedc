// Bad input: mutated model files (truncations, wrong types, negative and huge values, unknown
// fields, stray YAML characters, cycles in ancestors) either resolve or raise DemesError, never
// another exception, a crash (the sanitizer build checks) or a hang.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#include "demes/error.hpp"
#include "demes/reader.hpp"
#include "demes/resolve.hpp"
#include "demes/samples.hpp"
#include "demes/writer.hpp"
#include "demes_testutil.hpp"
#include "testutil.hpp"

namespace demes = coalweave::demes;

namespace {

// The processor time this thread has used, in seconds. A hang spins; a loaded machine only
// stretches the wall clock, so the guard below counts what the thread itself spent.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// What happened to one input: "resolved", "refused", or the account of a failure.
std::string Outcome(const std::string &text) {
  const double start = ThreadSeconds();
  std::string outcome;
  try {
    const demes::Graph graph = demes::ResolveModel(demes::ReadModelText(text));
    // An accepted model is written, and what is written resolves again.
    demes::ResolveModel(demes::ReadModelText(demes::ResolvedJsonText(graph)));
    outcome = "resolved";
  } catch (const demes::DemesError &error) {
    outcome = std::string(error.what()).empty() ? "an empty message" : "refused";
  } catch (const std::exception &error) {
    outcome = std::string("another exception: ") + error.what();
  }
  const double seconds = ThreadSeconds() - start;
  if (seconds > 5.0) outcome = "took " + std::to_string(seconds) + " s";
  return outcome;
}

std::vector<std::string> SeedModels() {
  std::vector<std::string> models;
  for (const std::string &path : demestest::Files("examples", ".yaml")) {
    models.push_back(testutil::ReadFile(path));
  }
  for (const std::string &path : demestest::Files("valid", ".yaml")) {
    if (models.size() % 7 == 0 || path.find("migration") != std::string::npos) {
      models.push_back(testutil::ReadFile(path));
    }
  }
  return models;
}

const char *const kValues[] = {
    "-1",         "0",      "-0",       "1e308",        "1e999",
    "-1e999",     "1e-320", "-.inf",    ".inf",         ".nan",
    "\"x\"",      "'100'",  "[]",       "{}",           "null",
    "~",          "true",   "Infinity", "\"Infinity\"", "99999999999999999999",
    "0x7fffffff", "[1, 2]", "{a: 1}",   "&x 1",         "*x",
    "!!str 5",    "!odd 5", "\"\xff\"", "[A, A]",       "[B]",
    "a-b",        "π",      "2.5"};

const char *const kChars[] = {":",  "-", "[", "]", "{", "}", "&", "*", "!",    "\"",   "'", "\n",
                              "\t", "#", ",", "?", "|", ">", "%", "@", "\xff", "\xc3", " "};

// Mutation of `text`, drawn from `rng`.
std::string Mutate(const std::string &text, std::mt19937 &rng) {
  auto pick = [&rng](std::size_t n) {
    return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(rng));
  };
  std::vector<std::string> lines = testutil::Lines(text);
  if (lines.empty()) lines.push_back("");
  const std::size_t line = pick(lines.size());
  std::string &l = lines[line];
  switch (pick(7)) {
    case 0:  // a truncation
      return text.substr(0, pick(text.size() + 1));
    case 1: {  // a value replaced: the text after a ':' on a line
      const std::size_t colon = l.find(": ");
      if (colon != std::string::npos) {
        l = l.substr(0, colon + 2) + kValues[pick(std::size(kValues))];
      } else {
        l += kValues[pick(std::size(kValues))];
      }
      break;
    }
    case 2: {  // an unknown field at the line's indentation
      const std::size_t indent = l.find_first_not_of(" -");
      lines.insert(lines.begin() + line,
                   std::string(indent == std::string::npos ? 0 : indent, ' ') + "bogus: 1");
      break;
    }
    case 3:  // a stray character
      l.insert(pick(l.size() + 1), kChars[pick(std::size(kChars))]);
      break;
    case 4:  // a line twice
      lines.insert(lines.begin() + line, l);
      break;
    case 5:  // a line less
      lines.erase(lines.begin() + line);
      break;
    default: {  // a number changed in size or sign
      const std::size_t digit = l.find_first_of("0123456789");
      if (digit != std::string::npos) {
        const char *const changes[] = {"-", "9999999", "0.", "1e30", "-0"};
        l.insert(digit, changes[pick(std::size(changes))]);
      }
      break;
    }
  }
  std::string out;
  for (const std::string &each : lines) out += each + "\n";
  return out;
}

// A model of up to 6 demes whose ancestors are drawn among all of them, the deme itself and
// later ones too (cycles), with drawn times and proportions.
std::string DrawnAncestry(std::mt19937 &rng) {
  std::uniform_int_distribution<int> count(1, 6), anyDeme(0, 5), times(0, 4);
  const int n = count(rng);
  const double timeValues[] = {0, 10, 100, 1000, -5};
  std::ostringstream out;
  out << "time_units: generations\ndemes:\n";
  for (int i = 0; i < n; ++i) {
    out << "- name: d" << i << "\n";
    const int ancestors = std::uniform_int_distribution<int>(0, 2)(rng);
    if (ancestors > 0) {
      out << "  ancestors: [";
      for (int a = 0; a < ancestors; ++a) out << (a ? ", " : "") << "d" << anyDeme(rng);
      out << "]\n  proportions: [";
      for (int a = 0; a < ancestors; ++a) out << (a ? ", " : "") << 1.0 / ancestors;
      out << "]\n  start_time: " << timeValues[times(rng)] + 200 << "\n";
    }
    out << "  epochs: [{start_size: 10, end_time: " << timeValues[times(rng)] << "}]\n";
  }
  out << "migrations:\n- {demes: [d0, d" << anyDeme(rng) << "], rate: 0.1}\n";
  out << "pulses:\n- {sources: [d" << anyDeme(rng) << "], dest: d" << anyDeme(rng)
      << ", time: " << timeValues[times(rng)] + 1 << ", proportions: [0.5]}\n";
  return out.str();
}

TEST(DemesFuzz, MutatedModelsResolveOrAreRefused) {
  const std::vector<std::string> seeds = SeedModels();
  ASSERT_FALSE(seeds.empty());
  std::mt19937 rng(20240614);
  int resolved = 0, refused = 0, failures = 0;
  auto check = [&](const std::string &text) {
    const std::string outcome = Outcome(text);
    if (outcome == "resolved") {
      ++resolved;
    } else if (outcome == "refused") {
      ++refused;
    } else if (++failures <= 5) {
      ADD_FAILURE() << outcome << "\non the model:\n" << text;
    }
  };
  // Truncations at many points of every seed.
  for (const std::string &seed : seeds) {
    for (int k = 0; k <= 40; ++k) check(seed.substr(0, seed.size() * k / 40));
  }
  // Mutations, one to four at once.
  for (int i = 0; i < 6000; ++i) {
    std::string text = seeds[i % seeds.size()];
    const int times = 1 + i % 4;
    for (int t = 0; t < times; ++t) text = Mutate(text, rng);
    check(text);
  }
  for (int i = 0; i < 1500; ++i) check(DrawnAncestry(rng));
  EXPECT_EQ(failures, 0);
  // Both ends are reached: the mutations are neither all harmless nor all fatal.
  EXPECT_GT(resolved, 200);
  EXPECT_GT(refused, 3000);
}

TEST(DemesFuzz, MutatedSampleListsParseOrAreRefused) {
  std::mt19937 rng(7);
  const std::string alphabet = "AB:@,0123456789.-e# \t";
  const demes::Graph graph = demes::ResolveModel(demes::ReadModelText(
      "time_units: generations\ndemes:\n- {name: A, epochs: [{start_size: 1}]}\n"
      "- {name: B, ancestors: [A], start_time: 100, epochs: [{start_size: 1}]}\n"));
  std::uniform_int_distribution<std::size_t> length(0, 20), letter(0, alphabet.size() - 1);
  for (int i = 0; i < 5000; ++i) {
    std::string list;
    for (std::size_t n = length(rng); n > 0; --n) list += alphabet[letter(rng)];
    try {
      demes::CheckSamples(demes::ParseSampleList(list), graph);
      demes::CheckSamples(demes::ParseSampleFile(list, "f"), graph);
    } catch (const demes::DemesError &) {
    } catch (const std::exception &error) {
      ADD_FAILURE() << "'" << list << "': " << error.what();
      break;
    }
  }
}

// Through the binary: status 0 with JSON, or status 1 with a message; never a signal.
TEST(DemesFuzz, MutatedFilesThroughTheBinary) {
  const std::vector<std::string> seeds = SeedModels();
  const std::string dir = testutil::MakeTempDir();
  std::mt19937 rng(99);
  std::vector<std::string> commands;
  const int n = 150;
  for (int i = 0; i < n; ++i) {
    std::string text = Mutate(Mutate(seeds[i % seeds.size()], rng), rng);
    const std::string name = dir + "/m" + std::to_string(i);
    std::ofstream(name + ".yaml", std::ios::binary) << text;
    commands.push_back("'" COALWEAVE_BINARY "' --demes '" + name + ".yaml' --print-demes > '" +
                       name + ".out' 2> '" + name + ".err' < /dev/null; echo $? > '" + name +
                       ".rc'");
  }
  ASSERT_TRUE(demestest::RunCommands(dir, commands));
  for (int i = 0; i < n; ++i) {
    const std::string name = dir + "/m" + std::to_string(i);
    SCOPED_TRACE(name);
    const std::string status = testutil::ReadFile(name + ".rc");
    if (status == "0\n") {
      EXPECT_NO_THROW(nlohmann::json::parse(testutil::ReadFile(name + ".out")));
    } else {
      EXPECT_EQ(status, "1\n");
      EXPECT_EQ(testutil::ReadFile(name + ".err").rfind("Demes model: ", 0), 0u);
    }
  }
}

}  // namespace
