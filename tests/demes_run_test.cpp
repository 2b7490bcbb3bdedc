// Demes runs end to end: the run driver on a block and a model, in a child process in a temporary
// folder, as --demes and --samples start one; and the flags of these runs on the built binary.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "demes_fixture.hpp"
#include "driver.hpp"
#include "testutil.hpp"

namespace coalweave {
namespace {

using namespace testing_demes;

// Runs the driver with `args` on `block` and `demes` in a forked child in a new folder, with the
// block as standard input; standard output and error go to stdout.txt and stderr.txt there.
testutil::RunResult RunDemes(const std::string &block, const std::vector<std::string> &args,
                             const DemesInput &demes) {
  testutil::RunResult r;
  r.dir = testutil::MakeTempDir();
  {
    std::ofstream in(r.dir + "/input.block", std::ios::binary);
    in << block;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(r.dir.c_str()) != 0 || std::freopen("input.block", "r", stdin) == nullptr ||
        std::freopen("stdout.txt", "w", stdout) == nullptr ||
        std::freopen("stderr.txt", "w", stderr) == nullptr) {
      _exit(99);
    }
    std::vector<std::string> words = {"coalweave"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    const int status = RunCoalweave(static_cast<int>(words.size()), argv.data(), demes);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = testutil::ReadFile(r.dir + "/stdout.txt");
  r.err = testutil::ReadFile(r.dir + "/stderr.txt");
  return r;
}

// X splits at 1000 into A and B; B takes migrants from A; a pulse from A into B at 200; B is
// also sampled 400 generations ago.
DemesInput SplitRun() {
  DemesInput input;
  input.graph =
      Graph({Deme("X", {Constant(1000, 2000)}), Deme("A", {Constant(0, 1000)}, 1000, {"X"}),
             Deme("B", {Constant(0, 500)}, 1000, {"X"})},
            {Migration("A", "B", 1e-4)}, {Pulse({"A"}, "B", 200, {0.25})});
  input.samples = {Entry("A", 3, 0), Entry("B", 2, 0), Entry("B", 1, 400)};
  return input;
}

const char kBlock[] = "BCBLOCK\nL60 U1e-5 N2\n";

// The sequence block lists every sample once under its label, padded to 8 and a blank; the
// dates file gives each written sequence minus its age; the report lists the model.
TEST(DemesRun, WritesLabelledSamplesAndTheirDates) {
  const testutil::RunResult r = RunDemes(
      kBlock, {"--seed", "3", "--dates", "d", "--vcf", "v", "--recombination-rate", "1e-6"},
      SplitRun());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = testutil::Lines(r.out);
  ASSERT_EQ(lines.size(), 14u) << r.out;
  EXPECT_EQ(lines[0], " 6 60");
  std::set<std::string> labels;
  for (int i = 1; i <= 6; ++i) {
    const std::string &line = lines[static_cast<std::size_t>(i)];
    labels.insert(line.substr(0, 3));
    EXPECT_EQ(line.substr(3, 6), "      ") << line;
    EXPECT_EQ(line.size(), 9u + 60u);
  }
  EXPECT_EQ(labels, (std::set<std::string>{"A_1", "A_2", "A_3", "B_1", "B_2", "B_3"}));

  const std::vector<std::string> dates = testutil::Lines(testutil::ReadFile(r.dir + "/d1.tsv"));
  ASSERT_EQ(dates.size(), 7u);
  EXPECT_EQ(dates[0], "name\tdate");
  for (std::size_t i = 1; i < dates.size(); ++i) {
    const std::string label = dates[i].substr(0, 3);
    EXPECT_EQ(dates[i], label + (label == "B_3" ? "\t-400.000000" : "\t0.000000"));
    // The dates come in the order of the sequence block.
    EXPECT_EQ(lines[i].substr(0, 3), label);
  }
  EXPECT_TRUE(testutil::FileExists(r.dir + "/d2.tsv"));
  const std::string vcf = testutil::ReadFile(r.dir + "/v1.vcf");
  EXPECT_NE(vcf.find("\tFORMAT\t" + lines[1].substr(0, 3) + "\t"), std::string::npos);
  const std::string tree = testutil::ReadFile(r.dir + "/bc1.tre");
  for (const std::string &label : labels) EXPECT_NE(tree.find(label + ":"), std::string::npos);

  for (const char *line :
       {"Deme X, start time Infinity, no ancestors\n",
        "Deme A, start time 1000.000000, ancestors X",
        "  Epoch 1: end time 0.000000, size 500.000000 to 500.000000, constant\n",
        "Migration from A to B at rate 1.000000e-04, from Infinity to 0.000000\n",
        "Pulse into B at time 200.000000, from A (0.250000)\n",
        "  1 of deme B at time 400.000000\n", "Recombination rate: 1.000000e-06\n",
        "No. of recombination events = ", "All coalescences have now occurred at time "}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  }
  EXPECT_EQ(r.err.find("Population Dynamic Periods"), std::string::npos);
}

// Labels are padded to 8 characters as shown, counted in code points; a longer one is written
// whole, then a blank.
TEST(DemesRun, PadsLabelsByCodePoints) {
  DemesInput input;
  input.graph = Graph({Deme("π", {Constant(0, 1000)}), Deme("Highlands", {Constant(0, 1000)})},
                      {Migration("π", "Highlands", 1e-3), Migration("Highlands", "π", 1e-3)});
  input.samples = {Entry("π", 1, 0), Entry("Highlands", 1, 0)};
  const testutil::RunResult r = RunDemes("BCBLOCK\nL5 N1\n", {"--seed", "1"}, input);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = testutil::Lines(r.out);
  ASSERT_EQ(lines.size(), 3u);
  std::set<std::string> heads;
  for (std::size_t i = 1; i < 3; ++i) heads.insert(lines[i].substr(0, lines[i].size() - 5));
  EXPECT_EQ(heads, (std::set<std::string>{"π_1      ", "Highlands_1 "}));
}

// The block of a Demes run gives no demography and no samples.
TEST(DemesRun, RefusesTheBlocksDemographyAndSamples) {
  const std::string tail =
      " is not used with --demes: --demes and --samples give the demography and the samples\n";
  struct Case {
    const char *block;
    std::string message;
  };
  const Case cases[] = {
      {"BCBLOCK\nS10 L60\n", "Option S" + tail},
      {"BCBLOCK\nL60 P3 Z4\n", "Option P" + tail},
      {"BCBLOCK\nL60 H\n", "Option H" + tail},
      {"BCBLOCK\nL60 B2\n", "Option B" + tail},
      {"BCBLOCK\nL60 K\n", "Option K" + tail},
      {"BCBLOCK\nL60\n*P 1 N1000 *\n",
       "The block of a --demes run holds no demographic period: --demes and --samples give the "
       "demography and the samples\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.block);
    const testutil::RunResult r = RunDemes(c.block, {"--seed", "1"}, SplitRun());
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.err.size(), c.message.size());
    EXPECT_EQ(r.err.substr(r.err.size() - c.message.size()), c.message);
    EXPECT_FALSE(testutil::FileExists(r.dir + "/bc1.tre"));
  }
}

// The shipped example through the binary: the model file read, resolved and simulated, with
// ancient samples of south 10000 years (400 generations) ago. Every sample of the FASTA file is
// dated, the ancient ones at -400; without recombination the tree file is a tree of the same
// labels, and TreeTime, where installed, dates the tree from the FASTA file and the dates.
TEST(DemesRun, ExampleModelWithAncientSamplesIsDated) {
  const testutil::RunResult r = testutil::RunCoalweave(
      "BCBLOCK\nL2000 U2e-7 N1\n",
      "--seed 2 --demes '" COALWEAVE_SOURCE_DIR
      "/examples/demes_split.yaml' --samples north:6,south:6,south:4@10000 --dates d --fasta f");
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> fasta;
  for (const std::string &line : testutil::Lines(testutil::ReadFile(r.dir + "/f1.fasta"))) {
    if (!line.empty() && line[0] == '>') fasta.insert(line.substr(1));
  }
  const std::vector<std::string> dates = testutil::Lines(testutil::ReadFile(r.dir + "/d1.tsv"));
  ASSERT_EQ(dates.size(), 17u);
  std::set<std::string> dated;
  for (std::size_t i = 1; i < dates.size(); ++i) {
    const std::vector<std::string> fields = testutil::Split(dates[i], '\t');
    ASSERT_EQ(fields.size(), 2u);
    dated.insert(fields[0]);
    // The entry south:4@10000 comes after south:6: its samples are south_7 to south_10.
    const bool ancient =
        std::set<std::string>{"south_7", "south_8", "south_9", "south_10"}.count(fields[0]) > 0;
    EXPECT_EQ(fields[1], ancient ? "-400.000000" : "0.000000") << dates[i];
  }
  EXPECT_EQ(dated, fasta);
  EXPECT_EQ(dated.size(), 16u);
  const std::string tree = testutil::ReadFile(r.dir + "/bc1.tre");
  for (const std::string &label : dated) EXPECT_NE(tree.find(label + ":"), std::string::npos);
  EXPECT_EQ(tree.find('#'), std::string::npos) << "no recombination: a tree";
  EXPECT_NE(r.err.find("Pulse into south at time 200.000000, from north (0.200000)"),
            std::string::npos);

  if (std::system("command -v treetime > /dev/null 2>&1") != 0) GTEST_SKIP() << "no treetime";
  const std::string command = "cd '" + r.dir +
                              "' && treetime --aln f1.fasta --tree bc1.tre --dates d1.tsv "
                              "--outdir tt > treetime.log 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << testutil::ReadFile(r.dir + "/treetime.log");
  EXPECT_TRUE(testutil::FileExists(r.dir + "/tt/dates.tsv"))
      << testutil::ReadFile(r.dir + "/treetime.log");
}

// The writers see the samples by entry and by deme: the diploid VCF pairs sample j of an entry
// with sample j + c/2 of the same entry, and the statistics add each sampled deme's pi and the
// pair's Fst.
TEST(DemesRun, WritersGroupTheSamplesByEntryAndDeme) {
  const testutil::RunResult r = testutil::RunCoalweave(
      "BCBLOCK\nL2000 U2e-7 N1\n",
      "--seed 2 --demes '" COALWEAVE_SOURCE_DIR
      "/examples/demes_split.yaml' --samples north:6,south:6,south:4@10000 --stats st.txt --vcf v "
      "--vcf-ploidy 2");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string vcf = testutil::ReadFile(r.dir + "/v1.vcf");
  EXPECT_NE(vcf.find("\tFORMAT\tnorth_1+north_4\tnorth_2+north_5\tnorth_3+north_6\tsouth_1+south_4"
                     "\tsouth_2+south_5\tsouth_3+south_6\tsouth_7+south_9\tsouth_8+south_10\n"),
            std::string::npos)
      << vcf.substr(0, 600);
  const std::vector<std::string> stats = testutil::Lines(testutil::ReadFile(r.dir + "/st.txt"));
  ASSERT_EQ(stats.size(), 2u);
  const std::string tail = "\tpi_north\tpi_south\tfst_north_south";
  EXPECT_EQ(stats[0].substr(stats[0].size() - tail.size()), tail);
  EXPECT_EQ(testutil::Split(stats[1], '\t').size(), testutil::Split(stats[0], '\t').size());
  const testutil::RunResult odd = testutil::RunCoalweave(
      "BCBLOCK\nL20 N1\n", "--seed 2 --demes '" COALWEAVE_SOURCE_DIR
                           "/examples/demes_split.yaml' --samples north:6,south:3 --vcf v "
                           "--vcf-ploidy 2");
  EXPECT_EQ(odd.status, 1);
  EXPECT_NE(odd.err.find("--vcf-ploidy 2 needs an even count in every sample entry: --samples "
                         "entry 'south:3' has 3\n"),
            std::string::npos)
      << odd.err;
}

// The flags of Demes runs and dated samples on the binary itself.
TEST(DemesFlags, RecombinationRateAndDatesAreChecked) {
  const std::string classic = "BCBLOCK\nS4 L20\n*P 1 N100 *\n";
  const std::string usage = "Usage: Coalweave -options <PARAMETER.FILE >OUPUT_FILE\n";
  struct Case {
    const char *args;
    std::string start;  // what standard error starts with after the title
    bool withUsage;
  };
  const Case cases[] = {
      {"--recombination-rate", "Missing value for --recombination-rate\n", true},
      {"--recombination-rate=", "Missing value for --recombination-rate\n", true},
      {"--recombination-rate abc", "Bad recombination rate: abc\n", true},
      {"--recombination-rate -1e-8", "Bad recombination rate: -1e-8\n", true},
      {"--recombination-rate inf", "Bad recombination rate: inf\n", true},
      {"--recombination-rate 1e-8x", "Bad recombination rate: 1e-8x\n", true},
      {"--recombination-rate 1e-8",
       "--recombination-rate is for --demes runs: the periods of a block give their own "
       "recombination rate R\n",
       false},
      {"--dates", "Missing value for --dates\n", true},
      {"--dates d", "--dates needs dated samples: a serial run or a --demes run\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    const testutil::RunResult r =
        testutil::RunCoalweave(classic, std::string("--seed 1 ") + c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.start), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(usage) != std::string::npos, c.withUsage) << r.err;
    EXPECT_FALSE(testutil::FileExists(r.dir + "/bc1.tre"));
  }
  const testutil::RunResult help = testutil::RunCoalweave("", "--help");
  EXPECT_NE(help.out.find("\t--recombination-rate R\n"), std::string::npos);
  EXPECT_NE(help.out.find("\t--dates PREFIX"), std::string::npos);
}

// A serial run dates its FASTA records: the names of the FASTA file in its order, each with minus
// its sampling time, the times of the ancestry list. Where TreeTime is installed it reads the
// FASTA file and the dates with the run's tree (no recombination and only sample nodes shown:
// the tree file is then a plain Newick tree of the FASTA records).
TEST(DemesFlags, SerialRunDatesItsFastaRecords) {
  const std::string block = "BCBLOCK\nL300 U1e-5 N1 P3 Z4 I0\n*P 1 N1000 *\n";
  const testutil::RunResult r = testutil::RunCoalweave(block, "--seed 4 --dates d");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names;
  for (const std::string &line : testutil::Lines(testutil::ReadFile(r.dir + "/out1.txt"))) {
    if (!line.empty() && line[0] == '>') names.push_back(line.substr(1));
  }
  ASSERT_EQ(names.size(), 12u);
  // Ancestry lines: label;parent;time;sampled (a recombination parent holds more fields).
  std::vector<std::string> ancestry = testutil::Lines(testutil::ReadFile(r.dir + "/A1.txt"));
  const std::vector<std::string> dates = testutil::Lines(testutil::ReadFile(r.dir + "/d1.tsv"));
  ASSERT_EQ(dates.size(), names.size() + 1);
  EXPECT_EQ(dates[0], "name\tdate");
  std::set<std::string> distinct;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::vector<std::string> fields = testutil::Split(dates[i + 1], '\t');
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0], names[i]);
    distinct.insert(fields[1]);
    for (const std::string &line : ancestry) {
      const std::vector<std::string> parts = testutil::Split(line, ';');
      if (parts.size() < 4 || parts[0] != names[i]) continue;
      EXPECT_NEAR(std::atof(fields[1].c_str()), -std::atof(parts[parts.size() - 2].c_str()), 1e-6)
          << line;
    }
  }
  EXPECT_GT(distinct.size(), 1u) << "three sampling periods give several dates";

  if (std::system("command -v treetime > /dev/null 2>&1") != 0) GTEST_SKIP() << "no treetime";
  const std::string command =
      "cd '" + r.dir +
      "' && treetime --aln out1.txt --tree bc1.tre --dates d1.tsv --outdir tt "
      "> treetime.log 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << testutil::ReadFile(r.dir + "/treetime.log");
  EXPECT_TRUE(testutil::FileExists(r.dir + "/tt/dates.tsv"))
      << testutil::ReadFile(r.dir + "/treetime.log");
}

}  // namespace
}  // namespace coalweave
