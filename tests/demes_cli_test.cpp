// The Demes flags of the binary: --print-demes writes the resolved model and exits, a refused
// model or sample list ends the run with its message and status 1, the flags go together.
#include <gtest/gtest.h>

#include <fstream>

#include "demes_testutil.hpp"
#include "testutil.hpp"

namespace {

using demestest::DataDir;
using demestest::Files;
using demestest::JsonDifference;
using testutil::ReadFile;
using testutil::RunCoalweave;

// The block of a Demes run: the model and the samples give the demography and the sample.
const char *kBlock = "BCBLOCK\nL20 N1\n";
// The usage text tells two kinds of error apart: a wrong use of the flags prints it after the
// message, while a refused model prints its message alone. The tests below look for it in the
// first case and for its absence in the second.
const char *kUsage = "Usage: Coalweave -options";

// The stream is closed when the function returns, so a binary started afterwards reads the whole
// text. The file name is fixed: a second call with the same folder replaces the first model.
std::string WriteModel(const std::string &dir, const std::string &text) {
  std::ofstream out(dir + "/model.yaml");
  out << text;
  return dir + "/model.yaml";
}

TEST(DemesCli, PrintDemesWritesTheResolvedModelAndExits) {
  const std::string model = DataDir() + "/examples/gutenkunst_ooa.yaml";
  // No block on standard input: --print-demes reads none.
  const testutil::RunResult r = RunCoalweave("", "--demes '" + model + "' --print-demes");
  // The output is parsed as JSON below, and parsing throws on anything else, so a failed run has
  // to stop the test here, with its error text.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const nlohmann::json want =
      nlohmann::json::parse(ReadFile(DataDir() + "/examples/gutenkunst_ooa.resolved.json"));
  EXPECT_EQ(JsonDifference(nlohmann::json::parse(r.out), want), "");
  EXPECT_EQ(r.out.back(), '\n');
  // Samples are checked when given, and --demes=FILE is the same flag.
  const testutil::RunResult withSamples =
      RunCoalweave("", "--print-demes --demes=" + model + " --samples YRI:2,CEU:2");
  EXPECT_EQ(withSamples.status, 0) << withSamples.err;
  EXPECT_EQ(withSamples.out, r.out);
}

// All commands are collected first and run as one batch. Each leaves its output, its errors and
// its exit status in three files, which the second loop reads back once the batch is done.
TEST(DemesCli, EveryConformanceCaseThroughTheBinary) {
  const std::string dir = testutil::MakeTempDir();
  std::vector<std::string> commands;
  std::vector<std::string> cases;
  for (const char *folder : {"valid", "examples", "invalid"}) {
    for (const std::string &model : Files(folder, ".yaml")) {
      // The file name is the number of cases so far, taken before this one is added, so the files
      // of cases[i] are i.out, i.err and i.rc. Moving the push_back of the model above this line
      // would shift every name by one.
      const std::string out = dir + "/" + std::to_string(cases.size());
      // Standard input is /dev/null, so a run cannot wait for a block. The echo ends the status
      // with a newline, which is why it is compared with "1\n" and "0\n" below.
      commands.push_back("'" COALWEAVE_BINARY "' --demes '" + model + "' --print-demes > '" + out +
                         ".out' 2> '" + out + ".err' < /dev/null; echo $? > '" + out + ".rc'");
      cases.push_back(model);
    }
  }
  ASSERT_TRUE(demestest::RunCommands(dir, commands));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string &model = cases[i];
    SCOPED_TRACE(model);
    const std::string out = dir + "/" + std::to_string(i);
    const std::string status = ReadFile(out + ".rc");
    const std::string err = ReadFile(out + ".err");
    // The slashes matter: "valid" is also a part of "invalid", so the folder is matched as a whole
    // path component.
    if (model.find("/invalid/") != std::string::npos) {
      EXPECT_EQ(status, "1\n");
      // rfind with position 0 can match at the start only: it gives 0 when the text begins with
      // the prefix, and npos otherwise.
      EXPECT_EQ(err.rfind("Demes model: ", 0), 0u) << err;
      EXPECT_EQ(err.find(kUsage), std::string::npos) << err;
      EXPECT_EQ(ReadFile(out + ".out"), "");
    } else {
      ASSERT_EQ(status, "0\n") << err;
      const nlohmann::json want =
          nlohmann::json::parse(ReadFile(model.substr(0, model.size() - 5) + ".resolved.json"));
      EXPECT_EQ(JsonDifference(nlohmann::json::parse(ReadFile(out + ".out")), want), "");
    }
  }
}

TEST(DemesCli, ARefusedModelEndsTheRunWithItsMessage) {
  const std::string dir = testutil::MakeTempDir();
  // Times count backwards from the present, so B, which starts at 100, cannot have an epoch that
  // ends at 150: that is before B exists.
  const std::string model = WriteModel(
      dir,
      "time_units: generations\ndemes:\n- {name: A, epochs: [{start_size: 1}]}\n"
      "- {name: B, ancestors: [A], start_time: 100, epochs: [{start_size: 1, end_time: 150}]}\n");
  for (const std::string &flags : {std::string("--print-demes"), std::string("--samples A:2")}) {
    SCOPED_TRACE(flags);
    const testutil::RunResult r = RunCoalweave(kBlock, "--demes '" + model + "' " + flags, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Demes model: deme 'B' epoch 1: end_time (150) must be below the deme's start_time "
              "(100)\n");
    EXPECT_EQ(r.out, "");
  }
  // No folder is involved here: the message repeats the path just as the flag gave it.
  const testutil::RunResult missing = RunCoalweave(kBlock, "--demes nothing.yaml --print-demes");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Demes model: cannot read the file 'nothing.yaml'\n");
}

TEST(DemesCli, RefusedSamplesEndTheRunWithTheirMessage) {
  const std::string dir = testutil::MakeTempDir();
  const std::string model =
      WriteModel(dir,
                 "time_units: generations\ndemes:\n- {name: A, epochs: [{start_size: 1000}]}\n"
                 "- {name: B, ancestors: [A], start_time: 100, epochs: [{start_size: 1000}]}\n");
  {
    std::ofstream out(dir + "/samples.txt");
    out << "# deme count time\nA 2\nB 3 100\n";
  }
  // The same refused entry, from the list and from the file.
  struct Refused {
    const char *samples;
    const char *where;
  };
  const Refused refused[] = {
      {"--samples A:2,B:3@100", "--samples entry 'B:3@100'"},
      {"--samples-file samples.txt", "samples file 'samples.txt' line 3"},
  };
  for (const Refused &c : refused) {
    SCOPED_TRACE(c.samples);
    const testutil::RunResult r =
        RunCoalweave(kBlock, std::string("--demes model.yaml ") + c.samples, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("Samples: ") + c.where +
                         ": deme 'B' does not exist at time 100 (it can be sampled at times t "
                         "with 0 <= t < 100)\n");
  }
  // Good samples: the run simulates them.
  const testutil::RunResult good =
      RunCoalweave(kBlock, "--seed 3 --demes model.yaml --samples A:2,B:3@99", dir);
  // Time 99 is accepted where 100 was refused: B exists from just below its start time of 100 down
  // to 0, so the start itself is excluded.
  EXPECT_EQ(good.status, 0) << good.err;
}

TEST(DemesCli, TheFlagsGoTogether) {
  struct Case {
    std::string args;
    std::string message;
  };
  const std::string model = DataDir() + "/examples/minimal.yaml";
  const Case cases[] = {
      {"--demes", "Missing value for --demes\n"},
      {"--demes=", "Missing value for --demes\n"},
      {"--demes '' --print-demes", "Missing value for --demes\n"},
      {"--demes " + model + " --samples", "Missing value for --samples\n"},
      {"--demes " + model + " --samples-file=", "Missing value for --samples-file\n"},
      {"--demes " + model, "--demes needs --samples LIST or --samples-file FILE\n"},
      {"--print-demes", "--print-demes needs --demes FILE\n"},
      {"--samples A:2", "--samples needs --demes FILE\n"},
      {"--samples-file s.txt", "--samples-file needs --demes FILE\n"},
      {"--demes " + model + " --samples A:1 --samples-file s.txt",
       "Give --samples or --samples-file, not both\n"},
  };
  // Each run gets a block on standard input, so what is refused is the use of the flags. The
  // message must come first in the error text, with the usage somewhere after it.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    const testutil::RunResult r = RunCoalweave(kBlock, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(kUsage), std::string::npos) << r.err;
  }
}

TEST(DemesCli, HelpListsTheFlags) {
  const testutil::RunResult r = RunCoalweave("", "--help");
  EXPECT_EQ(r.status, 0);
  for (const char *flag :
       {"--demes FILE", "--samples LIST", "--samples-file FILE", "--print-demes"}) {
    EXPECT_NE(r.out.find(flag), std::string::npos) << flag;
  }
}

}  // namespace
