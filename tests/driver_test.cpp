// The run driver: output names, table size factor, and whole runs of the binary.
#include "driver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "params/reader.hpp"
#include "state.hpp"
#include "testutil.hpp"

namespace cw = coalweave;

namespace {

using testutil::Count;

struct NameCase {
  std::string name;
  std::string prefix;
  std::string stem;
};

TEST(OutputNames, PrefixAndStem) {
  const NameCase cases[] = {
      {"res\\run1.fas", "res\\", "res\\run1"},
      {"a.b.c", "", "a"},
      {"data.old\\out.txt", "data.old\\", "data.old\\out"},
      {"./results/run.txt", "./results/", "./results/run"},
      {"out", "", "out"},
      {"dir/sub\\name", "dir/sub\\", "dir/sub\\name"},
      {"dir/", "dir/", "dir/"},
      {"", "", ""},
  };
  for (const NameCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::string prefix, stem;
    cw::OutputNames(c.name, &prefix, &stem);
    EXPECT_EQ(prefix, c.prefix);
    EXPECT_EQ(stem, c.stem);
  }
}

TEST(TableRange, FromRecombinationAndMutationRates) {
  cw::ResetParams();
  cw::blockParams.mutRate = 1e-7;
  EXPECT_EQ(cw::TableRange(0.0), 4);
  EXPECT_EQ(cw::TableRange(1e-9), 6);
  EXPECT_EQ(cw::TableRange(5e-9), 7);
  EXPECT_EQ(cw::TableRange(1e-15), 2);
  EXPECT_EQ(cw::TableRange(1e-3), 12);
  cw::blockParams.mutRate = 0.0;
  EXPECT_EQ(cw::TableRange(1e-8), 2);
  // Ratios that overflow to infinity or underflow to 0 have no finite logarithm either.
  cw::blockParams.mutRate = 1e-320;
  EXPECT_EQ(cw::TableRange(1e-8), 2);
  cw::blockParams.mutRate = 1e10;
  EXPECT_EQ(cw::TableRange(1e-320), 2);
}

// A block with M4e8 makes billions of migrations in one replicate: the counts pass 2^31 and are
// printed whole.
TEST(EventCounts, PrintedWholePastTwoToThe31) {
  cw::genealogy.noCA = 2147483648LL;
  cw::genealogy.noRE = 0;
  cw::genealogy.noMI = 2503220846LL;
  std::FILE *out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  cw::WriteEventCounts(out);
  EXPECT_EQ(testutil::ReadAll(out),
            "No. of coalescent events    = 2147483648\n"
            "No. of recombination events = 0\n"
            "No. of migrations           = 2503220846\n");
  std::fclose(out);
  cw::genealogy.noCA = cw::genealogy.noRE = cw::genealogy.noMI = 0;
}

using testutil::Lines;

// The install rules put the program under the prefix's bin folder, where it runs.
TEST(Install, PutsTheProgramInThePrefixBinFolder) {
  if (std::system("command -v cmake > /dev/null 2>&1") != 0) GTEST_SKIP() << "no cmake";
  const std::string binary = COALWEAVE_BINARY;
  const std::string build = binary.substr(0, binary.find_last_of('/'));
  const std::string prefix = testutil::MakeTempDir();
  const std::string install =
      "cmake --install '" + build + "' --prefix '" + prefix + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0);
  const std::string run = "'" + prefix + "/bin/coalweave' --version > '" + prefix + "/v.txt'";
  ASSERT_EQ(std::system(run.c_str()), 0);
  EXPECT_EQ(testutil::ReadFile(prefix + "/v.txt"), "Coalweave 1.00\n");
}

}  // namespace

namespace {

const char *kEnd = "it's all over! -\n\tsequences written to file\n";

TEST(Run, ClassicReplicatesReportEveryStep) {
  // Without recombination a sample of 6 needs exactly 5 coalescences per replicate.
  const testutil::RunResult r = testutil::RunCoalweave("BCBLOCK\nS6 L50 N3 O *P 1 N1000 *\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Count(r.err, "Coalescent calculations finished for period 1\n"), 3);
  EXPECT_EQ(Count(r.err, "All coalescences have now occurred at time "), 3);
  EXPECT_EQ(Count(r.err, "No. of coalescent events    = 5\n"), 3);
  EXPECT_EQ(Count(r.err, "No. of recombination events = 0\n"), 3);
  EXPECT_EQ(Count(r.err, "No. of migrations           = 0\n"), 3);
  for (int rep = 1; rep <= 3; ++rep) {
    EXPECT_EQ(
        Count(r.err, "Sequence evolution finished for replicate " + std::to_string(rep) + "\n\n"),
        1);
  }
  EXPECT_NE(r.err.find("Coalescent times output to file: coalescent.times\n\n\n"),
            std::string::npos);
  ASSERT_GE(r.err.size(), std::string(kEnd).size());
  EXPECT_EQ(r.err.substr(r.err.size() - std::string(kEnd).size()), kEnd);
  // One line per replicate, with the time the report gave.
  const std::vector<std::string> times = Lines(testutil::ReadFile(r.dir + "/coalescent.times"));
  ASSERT_EQ(times.size(), 3u);
  for (const std::string &t : times) {
    EXPECT_NE(r.err.find("All coalescences have now occurred at time " + t + "\n\n"),
              std::string::npos)
        << t;
  }
}

TEST(Run, SameSeedSameBytes) {
  const std::string block = "BCBLOCK\nS8 L200 N2 *P 1 N5000 R1e-7 *\n";
  const testutil::RunResult a = testutil::RunCoalweave(block, "--seed 123");
  const testutil::RunResult b = testutil::RunCoalweave(block, "--seed 123");
  const testutil::RunResult c = testutil::RunCoalweave(block, "--seed 124");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.err, b.err);
  EXPECT_EQ(testutil::ReadFile(a.dir + "/bc2.tre"), testutil::ReadFile(b.dir + "/bc2.tre"));
  EXPECT_NE(a.out, c.out);
  EXPECT_NE(a.err.find("random seed          = 123\n"), std::string::npos);
}

// The seed that the report gives, or -1.
long long ReportedSeed(const std::string &err) {
  const std::string key = "random seed          = ";
  const std::size_t at = err.find(key);
  return at == std::string::npos ? -1 : std::stoll(err.substr(at + key.size()));
}

// Runs without --seed started together, side by side in their own folders, get seeds of their
// own; the seed each reports repeats its run byte for byte.
TEST(Run, UnseededRunsStartedTogetherDiffer) {
  const std::string block = "BCBLOCK\nS6 L100 *P 1 N5000 *\n";
  const int runs = 4;
  std::vector<std::string> dirs;
  std::string cmd;
  for (int i = 0; i < runs; ++i) {
    dirs.push_back(testutil::MakeTempDir());
    std::ofstream(dirs.back() + "/input.block") << block;
    cmd += "(cd '" + dirs.back() +
           "' && '" COALWEAVE_BINARY "' < input.block > stdout.txt 2> stderr.txt) & ";
  }
  cmd += "wait";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<long long> seeds;
  std::vector<std::string> outs;
  for (const std::string &dir : dirs) {
    const std::string err = testutil::ReadFile(dir + "/stderr.txt");
    ASSERT_NE(ReportedSeed(err), -1) << err;
    seeds.push_back(ReportedSeed(err));
    outs.push_back(testutil::ReadFile(dir + "/stdout.txt"));
  }
  for (int i = 0; i < runs; ++i) {
    for (int j = i + 1; j < runs; ++j) {
      EXPECT_NE(seeds[i], seeds[j]) << i << " " << j;
      EXPECT_NE(outs[i], outs[j]) << i << " " << j;
    }
  }
  const testutil::RunResult again =
      testutil::RunCoalweave(block, "--seed " + std::to_string(seeds[0]));
  EXPECT_EQ(again.out, outs[0]);
  EXPECT_EQ(testutil::ReadFile(again.dir + "/bc1.tre"), testutil::ReadFile(dirs[0] + "/bc1.tre"));
}

TEST(Run, LastPeriodEndingByItsLengthIsExtended) {
  // Ten lineages in a population of a million almost surely do not meet within one generation.
  const testutil::RunResult r = testutil::RunCoalweave("BCBLOCK\nS10 L20 *P 1 T1 N1000000 *\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string expected =
      "Coalescent calculations finished for period 1\n"
      "No. of extant lineages = 10\n"
      "Period 1 extended until the final coalescence\n"
      "Coalescent calculations finished for period 1\n"
      "All coalescences have now occurred at time ";
  EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No. of coalescent events    = 9\n"), std::string::npos);
}

// The root ages of a run, one line each in its coalescent-times file.
std::vector<double> RootAges(const testutil::RunResult &r) {
  std::vector<double> ages;
  std::istringstream in(testutil::ReadFile(r.dir + "/coalescent.times"));
  for (double age; in >> age;) ages.push_back(age);
  return ages;
}

// A shrinking last period (going back) that ends by its length goes on from the size it
// reached, 1e6 e^-10 = 45.4, not from the size it started with. Ten lineages rarely meet in the
// first generation; after it the coalescence hazard K(K-1) e^(10 s) / (4 x 45.4) has integral
// (e^(10 s) - 1) / 1816, which reaches the sum of the waiting times (about 0.9) near s = 0.74:
// roots near 1.74. Restarted from 1e6 the same integral is (e^(10 s) - 1) / 4e7: roots near 2.74.
TEST(Run, ExtendedLastPeriodGoesOnFromTheSizeItReached) {
  const testutil::RunResult r =
      testutil::RunCoalweave("BCBLOCK\nS10 L20 N8 O\n*P 1 T1 N1000000 E10 *\n", "--seed 4");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<double> ages = RootAges(r);
  ASSERT_EQ(ages.size(), 8u);
  for (double age : ages) {
    EXPECT_GT(age, 1.4);
    EXPECT_LT(age, 2.1);
  }
}

// Option B scales every waiting time: the mean root age of n genes is 4N(1 - 1/n) B generations
// (diploid), 640 for N = 100, n = 5 and B = 2. The root age of 5 genes has standard deviation
// 4NB (sum over k = 2..5 of 1/(k(k-1))^2)^(1/2) = 0.536 x 4NB; the tolerance is 4 standard
// errors of the mean of 400 replicates.
TEST(Run, GenerationTimeParameterScalesTheRootAge) {
  for (double b : {0.5, 2.0}) {
    SCOPED_TRACE(b);
    std::ostringstream block;
    block << "BCBLOCK\nS5 L10 N400 O B" << b << "\n*P 1 N100 *\n";
    const testutil::RunResult r = testutil::RunCoalweave(block.str(), "--seed 12");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<double> ages = RootAges(r);
    ASSERT_EQ(ages.size(), 400u);
    double sum = 0.0;
    for (double age : ages) sum += age;
    const double expected = 4 * 100 * (1 - 1.0 / 5) * b;
    const double se = 0.536 * 4 * 100 * b / std::sqrt(400.0);
    EXPECT_NEAR(sum / 400, expected, 4 * se);
  }
}

// After events inside a growing period that ends by its length, the size at its end is that of
// the period's length, N e^(-lambda T), whatever the time of the last event: 1000 e^-1 here.
// The recombination rate makes events in the period certain.
TEST(Run, GrowingPeriodEndsWithTheSizeOfItsLength) {
  const testutil::RunResult r = testutil::RunCoalweave(
      "BCBLOCK\nS10 L100 U1e-9\n*P 1 T100 N1000 E0.01 R1e-4 *\n*P 2 N100 *\n", "--seed 1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Population size at t = 100.000000 is 367.879441\n"
                       "Coalescent calculations finished for period 1\n"
                       "No. of extant lineages = "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Count(r.err, "No. of recombination events = 0\n"), 0);
}

// Subdivided and shrinking: the size at the end of the period, 1e6 e^-48 = 1.4e-15, stays
// above the floor of 1e-15 at which every gene coalesces at once, so the period ends by its
// length with both genes (in demes of their own, with almost no migration) left, after the
// many recombinations of the period.
TEST(Run, SubdividedGrowingPeriodEndsByItsLengthAboveTheSizeFloor) {
  const testutil::RunResult r = testutil::RunCoalweave(
      "BCBLOCK\nS2 L1000 U1e-9\n*P 1 T48 N1e6 E1 D100 M1e-9 R0.01 *\n*P 2 N100 *\n", "--seed 1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Coalescent calculations finished for period 1\n"
                       "No. of extant lineages = 2\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Count(r.err, "instantly coalescing"), 0);
  EXPECT_EQ(Count(r.err, "No. of recombination events = 0\n"), 0);
}

TEST(Run, PeriodsRunInTurnUntilTheGenealogyIsComplete) {
  const testutil::RunResult r =
      testutil::RunCoalweave("BCBLOCK\nS10 L20 *P 1 T1 N1000000 *\n*P 2 N100 D2 M1 *\n*P 3 N5 *\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Coalescent calculations finished for period 1\n"
                       "No. of extant lineages = 10\n"
                       "Coalescent calculations finished for period 2\n"
                       "All coalescences have now occurred at time "),
            std::string::npos)
      << r.err;
  // Period 2 has no end, so period 3 never runs.
  EXPECT_EQ(r.err.find("finished for period 3"), std::string::npos);
}

TEST(Run, CoalescentTimesFileErrors) {
  const testutil::RunResult cannotOpen =
      testutil::RunCoalweave("BCBLOCK\nS4 L10 Ono-such-dir/x.times *P 1 N100 *\n");
  EXPECT_EQ(cannotOpen.status, 1);
  EXPECT_NE(cannotOpen.err.find("Failed to open coalescent times file\n\n"), std::string::npos);
  EXPECT_EQ(cannotOpen.err.find("Coalescent calculations"), std::string::npos);

  const testutil::RunResult full =
      testutil::RunCoalweave("BCBLOCK\nS4 L10 O/dev/full *P 1 N100 *\n");
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("Error writing file: '/dev/full'\n"), std::string::npos) << full.err;
  EXPECT_EQ(full.err.find("it's all over"), std::string::npos);
}

// Each replicate deletes its stem's "<r>.txt" before writing it only when an output name was
// given: without one the stem is empty, and a file such as 1.txt belongs to the user.
TEST(Run, WithoutAnOutputNameNoFileIsDeleted) {
  const std::string dir = testutil::MakeTempDir();
  {
    std::ofstream keep(dir + "/1.txt");
    keep << "user data\n";
  }
  for (const char *options : {"", "P2 Z2"}) {
    SCOPED_TRACE(options);
    const testutil::RunResult r = testutil::RunCoalweave(
        std::string("BCBLOCK\nS4 L10 ") + options + " *P 1 N100 *\n", "--seed 7", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testutil::ReadFile(dir + "/1.txt"), "user data\n");
  }
}

TEST(Run, SerialDesignReplacesTheSampleSize) {
  const testutil::RunResult r = testutil::RunCoalweave("BCBLOCK\nS40 L20 P3 Z5 *P 1 N1000 *\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("sample size          = 15\n"), std::string::npos);
  EXPECT_NE(r.err.find("No. of coalescent events    = 14\n"), std::string::npos);
}

}  // namespace

namespace {

// Heavy recombination makes the full network over a hundred thousand nodes deep; the recursive
// walk down it and the writers must not run out of stack.
TEST(Run, DeepGenealogyCompletes) {
  const testutil::RunResult r = testutil::RunCoalweave(
      "BCBLOCK\nS12 L100 U1e-5 *P 1 N1000 R1.3e-4 *\n", "--seed 3 --full-network");
  ASSERT_EQ(r.status, 0) << r.err.substr(r.err.size() > 400 ? r.err.size() - 400 : 0);
  EXPECT_NE(r.err.find("No. of coalescent events    = 129105\n"), std::string::npos);
  const std::string tree = testutil::ReadFile(r.dir + "/bc1.tre");
  ASSERT_GE(tree.size(), 3u);
  EXPECT_EQ(tree.substr(tree.size() - 3), ");\n");
}

}  // namespace

namespace {

// The blocks shipped in examples/ run as the README and the manual describe them, with the
// seed `make run` uses: the files they name are there, one per replicate.
TEST(Examples, ShippedBlocksRunAndWriteTheirFiles) {
  struct Case {
    const char *block;
    std::vector<std::string> files;
    const char *stdoutLine;  // printed once per replicate on standard output
    int replicates;
  };
  const Case cases[] = {
      {"classic.txt", {"bc1.tre", "bc2.tre", "coalescent.times"}, " 10 500\n", 2},
      {"recombination.txt",
       {"recomb1.txt", "recomb1.tre", "recomb2.txt", "recomb2.tre", "recomb3.txt", "recomb3.tre"},
       "Process: 90%\n",
       3},
      {"serial_present.txt",
       {"out1.txt", "A1.txt", "out1.phy", "bc1.tre", "out2.txt", "A2.txt", "out2.phy", "bc2.tre"},
       "Data set replicate #",
       2},
      {"serial_interval.txt",
       {"out1.txt", "A1.txt", "out1.phy", "bc1.tre", "out2.txt", "A2.txt", "out2.phy", "bc2.tre"},
       "Data set replicate #",
       2},
  };
  for (const Case &c : cases) {
    std::ifstream in(std::string(COALWEAVE_SOURCE_DIR) + "/examples/" + c.block);
    ASSERT_TRUE(in) << c.block;
    std::stringstream block;
    block << in.rdbuf();
    const testutil::RunResult r = testutil::RunCoalweave(block.str(), "--seed 7");
    ASSERT_EQ(r.status, 0) << c.block << "\n" << r.err;
    EXPECT_NE(r.err.find("it's all over! -\n"), std::string::npos) << c.block;
    EXPECT_EQ(Count(r.out, c.stdoutLine), c.replicates) << c.block;
    for (const std::string &file : c.files) {
      EXPECT_TRUE(testutil::FileExists(r.dir + "/" + file)) << c.block << ": " << file;
    }
  }
}

}  // namespace
