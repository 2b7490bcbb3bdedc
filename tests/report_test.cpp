/*
 * Checks the text that parameter reporting and fatal errors produce, literal against literal, so a
 * change of wording or number format must be made here too. The report tests share global state: a
 * test resets the parameter block through DefaultBlock, changes the fields it is about, and only
 * then calls Report, which sets the model and captures stderr. ModelSection and PeriodSection cut
 * the part under test out of that text. The error tests catch the raised RunError and inspect its
 * fields; one also prints it to a temporary file, another raises it under an exhausted memory
 * limit.
 */
#include "params/report.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "base/fatal.hpp"
#include "base/memory.hpp"
#include "models/models.hpp"
#include "params/reader.hpp"
#include "state.hpp"
#include "testutil.hpp"

namespace coalweave {
namespace {

// Compared byte for byte, both with what WriteUsage sends to stdout and with the tail of a printed
// error that asks for the usage text.
const char kUsage[] =
    "Usage: Coalweave -options <PARAMETER.FILE >OUPUT_FILE\n"
    "\tFor a description of options available please\n"
    "\trefer to manual included in package\n\n";

// The block's defaults and one open-ended period of 10000 with recombination 1e-8.
void DefaultBlock() {
  // The reset comes first because it would overwrite the values set below, and because blockParams
  // is global and still holds what an earlier test put there.
  ResetParams();
  blockParams.noPeriods = 1;
  blockParams.history[0].N = 10000.0;
  blockParams.history[0].recRate = 1e-8;
  runSeed = 7;
}

// Callers finish editing blockParams first: the model is set from it here, so a later change would
// not reach the returned text. The globals stay set afterwards, which lets tests read factr once
// this returns.
std::string Report() {
  SetModel(blockParams.model);
  testing::internal::CaptureStderr();
  PrintParams();
  return testing::internal::GetCapturedStderr();
}

// The report between the model line and the ploidy line.
std::string ModelSection(const std::string &report) {
  // Both cuts fall on line starts: after the newline ending the "substitution model" line, and
  // after the last newline before " model implemented", so "haploid" and "diploid" are both left
  // out. A marker that is not found gives npos; the section then stretches to the report's start
  // or its last newline and fails the comparison.
  const std::size_t from = report.find("substitution model");
  const std::size_t to = report.find(" model implemented");
  const std::size_t start = report.find('\n', from) + 1;
  const std::size_t end = report.rfind('\n', to) + 1;
  return report.substr(start, end - start);
}

std::string PeriodSection(const std::string &report) {
  // The search text starts with the newline of the blank line above the heading, so the result
  // does too. Without the heading, substr gets npos and throws std::out_of_range.
  return report.substr(report.find("\nPopulation Dynamic Periods:\n"));
}

TEST(Report, TitleAndUsage) {
  testing::internal::CaptureStderr();
  PrintTitle();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Coalweave 1.00 - Serial Coalescent Simulation and Sequence Evolution\n"
            "--------------------------------------------------------------------------\n\n");
  testing::internal::CaptureStdout();
  WriteUsage(stdout);
  // Pushes buffered text out while stdout still points at the capture.
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kUsage);
}

// A refused input raises its message and asks for the usage text; the run prints them as one.
TEST(RunError, MessageAndUsageText) {
  struct Case {
    std::function<void()> end;
    std::string message;
    bool usage;
    std::string printed;
  };
  // A std::string, since the table below joins it to a literal with +, which two character arrays
  // do not allow.
  const std::string usage = kUsage;
  // The cases cover an empty message with usage, a message with usage, and formatted messages
  // without it. The last has no final newline, and none may be added when it is printed.
  const Case cases[] = {
      {[] { PrintUsage(); }, "", true, usage},
      {[] { FatalUsage("Bad sample size\n\n"); }, "Bad sample size\n\n", true,
       "Bad sample size\n\n" + usage},
      {[] { Fatal("Error writing file: '%s'\n", "x.txt"); }, "Error writing file: 'x.txt'\n", false,
       "Error writing file: 'x.txt'\n"},
      {[] { Fatal("%s missing", "closing bracket"); }, "closing bracket missing", false,
       "closing bracket missing"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    const RunError error = testutil::CaughtError(c.end);
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.usage, c.usage);
    EXPECT_EQ(error.status, 1);
    std::FILE *out = std::tmpfile();
    // Stops the test here, as the writes below need an open stream.
    ASSERT_NE(out, nullptr);
    WriteRunError(error, out);
    EXPECT_EQ(testutil::ReadAll(out), c.printed);
    std::fclose(out);
  }
}

// The message of an allocation that the memory limit refused is built past that limit, and the
// limit stays as it was.
TEST(RunError, MessageIsBuiltWhenTheLimitIsReached) {
  const std::size_t before = MemoryLimit();
  // Leaves room for just one more unit. The 40-character message is longer than the inline buffer
  // of common std::string implementations, so building it needs the heap.
  const std::size_t limit = MemoryHeld() + 1;
  SetMemoryLimit(limit);
  std::size_t after = 0;
  bool caught = false;
  try {
    Fatal("Out of memory allocating Node (NodePop)\n");
  } catch (const RunError &error) {
    // Read before the limit is restored, so it records what Fatal left behind. The restore
    // precedes the expectation, which may itself allocate.
    after = MemoryLimit();
    SetMemoryLimit(before);
    caught = true;
    EXPECT_EQ(error.message, "Out of memory allocating Node (NodePop)\n");
  }
  // Covers the path where nothing was thrown; after is then still 0, which cannot equal limit.
  SetMemoryLimit(before);
  EXPECT_TRUE(caught);
  EXPECT_EQ(after, limit);
}

TEST(Report, DefaultBlock) {
  DefaultBlock();
  // K=1.5 is what F84 gives for a ratio of 2 with four frequencies of 0.25: (2 * 0.25 - 0.125) /
  // 0.25.
  EXPECT_EQ(Report(),
            "sequence length      = 500\n"
            "sample size          = 20\n"
            "mutation rate u      = 1.000000e-07\n"
            "number of replicates = 1\n"
            "random seed          = 7\n"
            "substitution model   = F84\n"
            "Rate homogeneity of sites.\n"
            "Model=F84\n"
            "  transition/transversion ratio = 2 (K=1.5)\n"
            "diploid model implemented\n"
            "Generation time / variance in offspring number = 1.000000\n"
            "\t- corresponds to Wright-Fisher model of reproduction\n"
            "\n"
            "Population Dynamic Periods:\n"
            "---------------------------\n"
            "Period 1\n"
            "Period running until final coalescence\n"
            "Time at start: 0.000000\n"
            "Population panmictic with size 10000.000000\n"
            "Recombination rate: 1.000000e-08\n"
            "\n"
            "---------------------------\n");
  EXPECT_EQ(factr, 4.0);
}

TEST(Report, RateHeterogeneityAndModels) {
  struct {
    const char *name;
    int model, rateHetero, numCats;
    double shape;
    const char *expected;
  } cases[] = {
      {"codon positions", 0, 1, 3, 1.0,
       "Codon position rate heterogeneity:\n    rates = 1:1.000000 2:2.000000 3:3.000000\n"
       "Model=F84\n  transition/transversion ratio = 2 (K=1.5)\n"},
      {"continuous gamma", 1, 2, 1, 0.5,
       "Continuous gamma rate heterogeneity:\n    shape = 0.500000\n"
       "Model=HKY\n  transition/transversion ratio = 2 (kappa=4)\n"},
      {"discrete gamma", 2, 3, 4, 0.5,
       "Discrete gamma rate heterogeneity:\n    shape = 0.500000, 4 categories\n"
       "Model=REV\n"
       "  rate matrix = gamma1: 0.5000 alpha1: 3.0000  beta1: 0.8000\n"
       "                                beta2: 1.2000 alpha2:12.2500\n"
       "                                              gamma2: 1.0000\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case afresh, so no setting carries over from the one before.
    DefaultBlock();
    blockParams.model = c.model;
    blockParams.rateHetero = c.rateHetero;
    blockParams.numCats = c.numCats;
    blockParams.gammaShape = c.shape;
    // Category rates and the matrix are filled in for every case; the exact comparison shows they
    // are printed only where the case uses them.
    blockParams.catRate[0] = 1.0;
    blockParams.catRate[1] = 2.0;
    blockParams.catRate[2] = 3.0;
    // Six different values, in the order gamma1, alpha1, beta1, beta2, alpha2, gamma2, so a
    // swapped pair would show.
    const double rates[6] = {0.5, 3.0, 0.8, 1.2, 12.25, 1.0};
    for (int i = 0; i < 6; ++i) blockParams.Rmat[i] = rates[i];
    const std::string report = Report();
    // Checked separately because ModelSection starts after this line.
    EXPECT_NE(report.find(std::string("substitution model   = ") + ModelNames[c.model] + "\n"),
              std::string::npos);
    EXPECT_EQ(ModelSection(report), c.expected);
  }
}

// Unequal frequencies: the derived K and kappa are printed with %G.
TEST(Report, DerivedParametersOfUnequalFrequencies) {
  DefaultBlock();
  // Purines are entries 0 and 2, so R = 0.4 and Y = 0.6, and AG + CT = 0.03 + 0.08 = 0.11.
  const double f[4] = {0.1, 0.2, 0.3, 0.4};
  for (int i = 0; i < 4; ++i) blockParams.freq[i] = f[i];
  blockParams.tstv = 0.5;
  blockParams.model = 1;
  // kappa = tstv R Y / (AG + CT) = 0.5 * 0.4 * 0.6 / 0.11
  EXPECT_NE(Report().find("  transition/transversion ratio = 0.5 (kappa=1.09091)\n"),
            std::string::npos);
}

TEST(Report, PloidyGenerationTimeAndSampleSize) {
  DefaultBlock();
  blockParams.haploid = 1;
  blockParams.genTimeInvVar = 0.5;
  tableInUse = true;
  blockParams.PeriodsWanted = 3;
  blockParams.SSizeperP = 4;
  // Agrees with the table: 3 periods of 4 samples.
  blockParams.sampleSize = 12;
  const std::string report = Report();
  EXPECT_NE(report.find("sample size          = 12\n"), std::string::npos);
  // The text runs straight from the 0.500000 line to the periods heading, which proves that the
  // Wright-Fisher line seen for 1.000000 is absent.
  EXPECT_NE(report.find("haploid model implemented\n"
                        "Generation time / variance in offspring number = 0.500000\n"
                        "\nPopulation"),
            std::string::npos);
  EXPECT_EQ(factr, 2.0);
}

// An open-ended period adds its stored -1 to the start of the next one (which never runs).
TEST(Report, PeriodTable) {
  DefaultBlock();
  blockParams.noPeriods = 4;
  // Fields are length, N, lambda, recRate, migrationRate, numDemes. The starts add up as 0, 100,
  // 100 - 1 = 99 and 99 + 50 = 149. End sizes are N exp(-lambda length): 5000 exp(-1) =
  // 1839.397206 and, with negative lambda, 100 exp(1) = 271.828183. Period 2 has growth but no
  // end, hence no end size.
  blockParams.history[0] = Period{100.0, 5000.0, 0.01, 0.0, 0.0, 1};
  blockParams.history[1] = Period{-1.0, 2000.0, 0.5, 2e-9, 1e-3, 4};
  // A deme count of 0 is reported as panmictic, like 1.
  blockParams.history[2] = Period{50.0, 300.0, 0.0, 1e-8, 0.0, 0};
  blockParams.history[3] = Period{10.0, 100.0, -0.1, 1e-8, 0.25, 2};
  EXPECT_EQ(PeriodSection(Report()),
            "\nPopulation Dynamic Periods:\n"
            "---------------------------\n"
            "Period 1\n"
            "Length: 100.000000\n"
            "Time at start: 0.000000\n"
            "Population panmictic with size 5000.000000\n"
            "Exponential growth (decline backwards) at rate: 0.010000\n"
            "Expected population size at end of period: 1839.397206\n"
            "Recombination rate: 0.000000e+00\n\n"
            "---------------------------\n"
            "Period 2\n"
            "Period running until final coalescence\n"
            "Time at start: 100.000000\n"
            "Population subdivided into 4 demes\n"
            "Deme size at t = 100.000000 is: 2000.000000\n"
            "Migration rate: 1.000000e-03\n"
            "Exponential growth (decline backwards) at rate: 0.500000\n"
            "Recombination rate: 2.000000e-09\n\n"
            "---------------------------\n"
            "Period 3\n"
            "Length: 50.000000\n"
            "Time at start: 99.000000\n"
            "Population panmictic with size 300.000000\n"
            "Recombination rate: 1.000000e-08\n\n"
            "---------------------------\n"
            "Period 4\n"
            "Length: 10.000000\n"
            "Time at start: 149.000000\n"
            "Population subdivided into 2 demes\n"
            "Deme size at t = 149.000000 is: 100.000000\n"
            "Migration rate: 2.500000e-01\n"
            "Exponential growth (decline backwards) at rate: -0.100000\n"
            "Expected deme size at end of period: 271.828183\n"
            "Recombination rate: 1.000000e-08\n\n"
            "---------------------------\n");
}

}  // namespace
}  // namespace coalweave
