// The parameter block reader and the period reader: accepted blocks and every refusal.
#include "params/reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "state.hpp"
#include "testutil.hpp"

namespace cw = coalweave;

namespace {

// Feeds a string to the reader as if it were standard input: fmemopen turns its bytes into a
// stream, and the size passed leaves out the terminating null. The const_cast only suits
// fmemopen's signature, since mode "r" never writes to the buffer. The result lands in the global
// cw::params, so a caller checks that right after the call. The ASSERT needs a void function, and
// a failure there leaves this helper only, not the test that called it.
void ReadBlock(const std::string &block) {
  std::FILE *in = fmemopen(const_cast<char *>(block.data()), block.size(), "r");
  ASSERT_NE(in, nullptr);
  cw::ReadParams(in);
  std::fclose(in);
}

// The shortest useful ending of a block: one period, label 1, constant size 1000, no T and so no
// end. The leading blank matters. It closes the option before it, which for O, H or K would
// otherwise run on into the asterisk.
const char *kPeriod = " *P 1 N1000 *\n";

// One block and the checks on what it leaves in cw::params. The check is a function rather than a
// table of values because each block concerns different fields.
struct Accepted {
  const char *name;
  std::string block;
  std::function<void()> check;
};

// Each case reads a fresh block over the result of the one before, so a check may rely on a
// default only because a read starts again from the defaults. A check looks just at the fields its
// block is about.
TEST(ReadParams, AcceptedBlocks) {
  const Accepted cases[] = {
      {"defaults", std::string("BCBLOCK\n") + kPeriod,
       [] {
         // The block gives nothing but its period, so apart from noPeriods these values are the
         // reader's own defaults. Changing a default in the reader has to change this case too.
         EXPECT_EQ(cw::params.numBases, 500);
         EXPECT_EQ(cw::params.sampleSize, 20);
         EXPECT_DOUBLE_EQ(cw::params.mutRate, 1e-7);
         EXPECT_EQ(cw::params.numIter, 1);
         EXPECT_EQ(cw::params.model, 0);
         EXPECT_EQ(cw::params.rateHetero, 0);
         EXPECT_EQ(cw::params.noPeriods, 1);
         EXPECT_EQ(cw::params.outputFile, 0);
       }},
      {"options run together and lower case", std::string("BCBLOCK\nS20L300 n3 u2e-8") + kPeriod,
       [] {
         // S20 ends at the L, so no blank is needed between options. The e in u2e-8 belongs to the
         // number and is not taken for an option of its own.
         EXPECT_EQ(cw::params.sampleSize, 20);
         EXPECT_EQ(cw::params.numBases, 300);
         EXPECT_EQ(cw::params.numIter, 3);
         EXPECT_DOUBLE_EQ(cw::params.mutRate, 2e-8);
       }},
      {"value after white space", std::string("BCBLOCK\nS 12 L\n40") + kPeriod,
       [] {
         // Between an option letter and its number a blank or a line break is skipped. The N of a
         // period is stricter: "N 5000" is among the refused blocks.
         EXPECT_EQ(cw::params.sampleSize, 12);
         EXPECT_EQ(cw::params.numBases, 40);
       }},
      {"keyword after other text, comments anywhere",
       std::string("my BCBLOCK here\n[first] S20 [twenty sequences] L500 [x]") + kPeriod + "[end]",
       [] {
         // Bracketed text disappears wherever it stands: before the first option, between options,
         // and after the last period. Text around the keyword on its line is ignored as well.
         EXPECT_EQ(cw::params.sampleSize, 20);
         EXPECT_EQ(cw::params.numBases, 500);
       }},
      {"H and K skip the rest of their word", std::string("BCBLOCK\nHaploid Kxyz S7") + kPeriod,
       [] {
         // The rest of the word has to be skipped, as its letters would otherwise be read as
         // options: the i and d of "Haploid", or the x of "Kxyz". S7 shows that reading resumes at
         // the next word.
         EXPECT_EQ(cw::params.haploid, 1);
         EXPECT_EQ(cw::params.NoClock, 1);
         EXPECT_EQ(cw::params.sampleSize, 7);
       }},
      {"general rates divided by the sixth", std::string("BCBLOCK\nVREV R1,2,1,1,2,2") + kPeriod,
       [] {
         // The rates are stored relative to the last one: 1,2,1,1,2,2 divided by 2 gives 0.5, 1,
         // 0.5, 0.5, 1, 1. This is why a sixth rate of 0 is refused.
         const double expected[6] = {0.5, 1, 0.5, 0.5, 1, 1};
         for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(cw::params.Rmat[i], expected[i]) << i;
         EXPECT_EQ(cw::params.model, 2);
       }},
      {"frequencies and ratio", std::string("BCBLOCK\nF1,2,3,4 T0.5 VHKY") + kPeriod,
       [] {
         // The reader keeps the frequencies as typed, 4 and not 4/10; code that uses them straight
         // after the read can't assume that they sum to 1.
         EXPECT_DOUBLE_EQ(cw::params.freq[3], 4.0);
         EXPECT_DOUBLE_EQ(cw::params.tstv, 0.5);
         EXPECT_EQ(cw::params.model, 1);
       }},
      {"O without a name", std::string("BCBLOCK\nO S5") + kPeriod,
       [] {
         // White space right after the O means no name follows, so the default file name is used
         // and S5 is still read as an option instead of becoming the name.
         EXPECT_EQ(cw::params.outputCoTimes, 1);
         EXPECT_EQ(cw::params.coTimeFile, "coalescent.times");
         EXPECT_EQ(cw::params.sampleSize, 5);
       }},
      {"O with a name", std::string("BCBLOCK\nOtimes.txt") + kPeriod,
       [] { EXPECT_EQ(cw::params.coTimeFile, "times.txt"); }},
      {"O name ended by the end of input", std::string("BCBLOCK\n") + kPeriod + "Olast.times",
       [] { EXPECT_EQ(cw::params.coTimeFile, "last.times"); }},
      {"H ended by the end of input", std::string("BCBLOCK\n") + kPeriod + "Hap",
       [] { EXPECT_EQ(cw::params.haploid, 1); }},
      {"X with a quoted name holding a blank",
       std::string("BCBLOCK\nX\"my dir\\out.txt\"") + kPeriod,
       [] {
         // Inside the quotes blanks and backslashes are ordinary characters. The doubled backslash
         // is C++ spelling for a single one in the block.
         EXPECT_EQ(cw::params.outputFile, 1);
         EXPECT_EQ(cw::params.OFile, "my dir\\out.txt");
       }},
      {"X followed by white space names nothing", std::string("BCBLOCK\nX S4") + kPeriod,
       [] {
         // An X with nothing attached leaves the output file off, without a warning, and S4 is
         // read as usual. An X with an unquoted letter behaves differently and has its own test
         // below.
         EXPECT_EQ(cw::params.outputFile, 0);
         EXPECT_EQ(cw::params.sampleSize, 4);
       }},
      {"I above 1, serial design", std::string("BCBLOCK\nI2.5 P3 Z4 D2") + kPeriod,
       [] {
         EXPECT_DOUBLE_EQ(cw::params.iNodeProb, 2.5);
         EXPECT_EQ(cw::params.PeriodsWanted, 3);
         EXPECT_EQ(cw::params.SSizeperP, 4);
         EXPECT_EQ(cw::params.StartAt, 2);
       }},
      {"later option overwrites", std::string("BCBLOCK\nS5 S9") + kPeriod,
       [] { EXPECT_EQ(cw::params.sampleSize, 9); }},
      {"period items", "BCBLOCK\n*Period 1 T1000 N5000 E0.001 *\n*P 2 R 1e-8 M 0.5 D 3 N7 *\n",
       [] {
         // Records are stored at label minus 1. What a period leaves out gets a fixed value: one
         // deme, recombination rate 0, and length -1 for a period without an end. R, M and D
         // accept a blank before their number.
         EXPECT_EQ(cw::params.noPeriods, 2);
         EXPECT_DOUBLE_EQ(cw::params.history[0].length, 1000);
         EXPECT_DOUBLE_EQ(cw::params.history[0].N, 5000);
         EXPECT_DOUBLE_EQ(cw::params.history[0].lambda, 0.001);
         EXPECT_EQ(cw::params.history[0].numDemes, 1);
         EXPECT_DOUBLE_EQ(cw::params.history[0].recRate, 0.0);
         EXPECT_DOUBLE_EQ(cw::params.history[1].length, -1.0);
         EXPECT_DOUBLE_EQ(cw::params.history[1].recRate, 1e-8);
         EXPECT_DOUBLE_EQ(cw::params.history[1].migrationRate, 0.5);
         EXPECT_EQ(cw::params.history[1].numDemes, 3);
       }},
      {"size carried over from the previous period",
       "BCBLOCK\n*Period 1 T1000 N5000 E0.001 *\n*P 2 NP *\n",
       [] { EXPECT_NEAR(cw::params.history[1].N, 5000 * std::exp(-1.0), 1e-9); }},
      {"size carried over from a large growth factor",
       "BCBLOCK\n*P 1 N1e-300 E-1 T800 *\n*P 2 NP *\n",
       [] {
         // NP takes the size at the end of the previous period, N times e^(-E T). Here that is
         // 1e-300 times e^800, about 2.7e47. The result fits a double but e^800 alone does not, so
         // multiplying by a separately computed exponential would give infinity. The test compares
         // a ratio because an absolute tolerance means nothing at this size.
         EXPECT_NEAR(cw::params.history[1].N / std::exp(800.0 - 300.0 * std::log(10.0)), 1.0, 1e-9);
       }},
      {"size 0 carried over from any growth", "BCBLOCK\n*P 1 N0 E-1 T1000 *\n*P 2 NP *\n",
       [] { EXPECT_DOUBLE_EQ(cw::params.history[1].N, 1e-15); }},
      {"explicit N0 stays 0", "BCBLOCK\n*P 1 T10 N10 *\n*P 2 N0 M1 D2 *\n",
       [] { EXPECT_DOUBLE_EQ(cw::params.history[1].N, 0.0); }},
      {"repeated label restarts its record", "BCBLOCK\n*P 1 N10 T5 *\n*P 1 N20 *\n",
       [] {
         // A second period 1 replaces the first instead of adding to it: the T5 is gone, the
         // length is back at -1, and the label counts once.
         EXPECT_EQ(cw::params.noPeriods, 1);
         EXPECT_DOUBLE_EQ(cw::params.history[0].N, 20);
         EXPECT_DOUBLE_EQ(cw::params.history[0].length, -1.0);
       }},
      {"periods given out of order", "BCBLOCK\n*P 2 N20 *\n*P 1 N10 T5 *\n",
       [] {
         // The label, not the position in the block, decides where a record goes. The demand for
         // labels without gaps can therefore only be tested after the whole block is read.
         EXPECT_EQ(cw::params.noPeriods, 2);
         EXPECT_DOUBLE_EQ(cw::params.history[0].N, 10);
         EXPECT_DOUBLE_EQ(cw::params.history[1].N, 20);
       }},
      {"comments inside a period", "BCBLOCK\n*P 1 [size] N10 [rate] R1e-9 *",
       [] { EXPECT_DOUBLE_EQ(cw::params.history[0].recRate, 1e-9); }},
      {"F84 ratio at the lowest accepted value", std::string("BCBLOCK\nT0") + kPeriod,
       [] { EXPECT_DOUBLE_EQ(cw::params.tstv, 0.0); }},
      {"integers at the ends of the range of an int",
       std::string("BCBLOCK\nS2147483647 L+2147483647 N2147483647 D2147483647 P2147483647 "
                   "Z2147483647") +
           kPeriod,
       [] {
         // 2147483647 is the largest 32-bit int, and one more is refused below. A leading plus
         // sign is allowed. Nothing is allocated by the read, so these sizes cost nothing here.
         // The product of P and Z isn't tested by this read either; the test of whole runs covers
         // that.
         EXPECT_EQ(cw::params.sampleSize, 2147483647);
         EXPECT_EQ(cw::params.numBases, 2147483647);
         EXPECT_EQ(cw::params.numIter, 2147483647);
         EXPECT_EQ(cw::params.StartAt, 2147483647);
         EXPECT_EQ(cw::params.PeriodsWanted, 2147483647);
         EXPECT_EQ(cw::params.SSizeperP, 2147483647);
       }},
      {"the smallest accepted values", std::string("BCBLOCK\nS2 L1 N1 D0 P2 Z2 G2 I0") + kPeriod,
       [] {
         // These are the lower bounds themselves. The refused blocks hold the values just beneath
         // them, such as S1, L0, N0, D-1, P1, Z1 and G1, so the two tables pin each of those
         // limits from both sides.
         EXPECT_EQ(cw::params.sampleSize, 2);
         EXPECT_EQ(cw::params.numBases, 1);
         EXPECT_EQ(cw::params.numIter, 1);
         EXPECT_EQ(cw::params.StartAt, 0);
         EXPECT_EQ(cw::params.PeriodsWanted, 2);
         EXPECT_EQ(cw::params.SSizeperP, 2);
         EXPECT_EQ(cw::params.numCats, 2);
         EXPECT_EQ(cw::params.iNodeProb, 0.0);
       }},
      {"an integer ends at the first character that is not a digit",
       std::string("BCBLOCK\nS12L40") + kPeriod,
       [] {
         EXPECT_EQ(cw::params.sampleSize, 12);
         EXPECT_EQ(cw::params.numBases, 40);
       }},
      {"ten periods, the highest label",
       "BCBLOCK\n*P 1 T1 *\n*P 2 T1 *\n*P 3 T1 *\n*P 4 T1 *\n*P 5 T1 *\n*P 6 T1 *\n"
       "*P 7 T1 *\n*P 8 T1 *\n*P 9 T1 *\n*P 10 N77 D100 M1 *\n",
       [] {
         // Label 10 fills the last record, index 9, and D100 is the largest number of demes; label
         // 11 and D101 are refused. The check of index 8 shows that the neighbouring record was
         // left alone.
         EXPECT_EQ(cw::params.noPeriods, 10);
         EXPECT_DOUBLE_EQ(cw::params.history[9].N, 77);
         EXPECT_EQ(cw::params.history[9].numDemes, 100);
         EXPECT_DOUBLE_EQ(cw::params.history[8].length, 1);
       }},
  };
  // The read must come before the check, which sees nothing but the global parameters. The trace
  // names the case, since a failure inside a lambda would otherwise show only its line.
  for (const Accepted &c : cases) {
    SCOPED_TRACE(c.name);
    ReadBlock(c.block);
    c.check();
  }
}

// Expected outcome of a mix of A, G and C options. In rateHetero, C alone gives 1, A alone gives
// 2, and G gives 3 with or without A.
struct RateCase {
  const char *options;
  int rateHetero;
  int numCats;
  double shape;
};

// A and G must combine to the same result in either order: each sets its own value, and G decides
// the kind. The row G4 follows A0.5 yet expects shape 1.0, so it also fails if a shape survives
// from the previous read. G32 is the largest number of categories accepted.
TEST(ReadParams, RateHeterogeneityCombinations) {
  const RateCase cases[] = {
      {"A0.5", 2, 1, 0.5},    {"G4", 3, 4, 1.0},     {"A0.5 G4", 3, 4, 0.5},
      {"G4 A0.5", 3, 4, 0.5}, {"C1,2,3", 1, 3, 1.0}, {"G32", 3, 32, 1.0},
  };
  for (const RateCase &c : cases) {
    SCOPED_TRACE(c.options);
    ReadBlock(std::string("BCBLOCK\n") + c.options + kPeriod);
    EXPECT_EQ(cw::params.rateHetero, c.rateHetero);
    EXPECT_EQ(cw::params.numCats, c.numCats);
    EXPECT_DOUBLE_EQ(cw::params.gammaShape, c.shape);
  }
}

// The letter after X is used up by the complaint: a q left in the input would be refused as an
// unknown option. Reading then goes on with S5. The output file counts as asked for, though its
// name is empty.
TEST(ReadParams, UnquotedOutputNameWarnsAndReadsTheRestAsOptions) {
  // Capture has to start before the read, and fetching the text also ends it, so each start needs
  // exactly one fetch.
  testing::internal::CaptureStderr();
  ReadBlock(std::string("BCBLOCK\nXqS5") + kPeriod);
  const std::string err = testing::internal::GetCapturedStderr();
  // The text is the same as for a quote that is never closed, but there it is raised as an error
  // that ends the read, while here it is only written to standard error.
  EXPECT_EQ(err, "Output file needs to be enclosed in quotation marks\n\n");
  EXPECT_EQ(cw::params.outputFile, 1);
  EXPECT_EQ(cw::params.OFile, "");
  EXPECT_EQ(cw::params.sampleSize, 5);
}

// A size carried over with NP may not fall below 1e-15. In the first block it would be e^-1000,
// which a double holds as 0; in the third the later period 1 does not bring the size up again, as
// the carry-over is worked out when NP is met. An N0 typed by the user is not raised.
TEST(ReadParams, SmallCarriedOverSizeIsRaisedToTheFloor) {
  const char *const blocks[] = {
      "BCBLOCK\n*P 1 N1 E100 T10 *\n*P 2 NP *\n",
      // e^-40 = 4.2e-18: small but not 0.
      "BCBLOCK\n*P 1 N1 E40 T1 *\n*P 2 NP *\n",
      // Period 1 comes later in the block: at the carry-over its record is still empty (zeros).
      "BCBLOCK\n*P 2 NP *\n*P 1 N5000 T100 *\n",
  };
  for (const char *block : blocks) {
    SCOPED_TRACE(block);
    testing::internal::CaptureStderr();
    ReadBlock(block);
    const std::string err = testing::internal::GetCapturedStderr();
    // Capturing per block shows that the warning comes once for each, names the period that
    // receives the size, and prints the floor in exponent form.
    EXPECT_EQ(err, "Period 2 Ne too small. Therefore setting to 1.000000e-15\n");
    EXPECT_DOUBLE_EQ(cw::params.history[1].N, 1e-15);
  }
}

// A block with the error it must raise. The message excludes the usage text, which the error only
// asks for through its flag; a caller comparing printed output has to add that text itself.
struct Refused {
  std::string block;
  std::string message;
  bool usage;  // the usage text follows the message
};

// Each refused block raises its message, with or without the usage text, read in this process.
TEST(ReadParams, RefusedBlocks) {
  // Being a std::string, this lets each literal below be joined to it with +, which two character
  // pointers would not allow.
  const std::string p = kPeriod;
  // Some rows are less obvious than others. "V HKY" takes the three characters after V, blank
  // included, so the message shows " HK" behind its own blank. F1,0,1,0 is refused although its
  // sum is 2, because the second and fourth values are both 0. "N5000*" fails because the closing
  // asterisk needs a blank before it. A last period with negative growth is refused even when it
  // has a length, as in E-0.01 T5.
  const Refused cases[] = {
      {"", "Unable to read parameters from stdin\n", false},
      {"HELLO\nS5", "Input does not contain a paramters block: HELLO\n\n", false},
      {"BCBLOCK\n[never closed", "closing bracket missing", false},
      {"BCBLOCK\nS1" + p, "Bad sample size\n\n", true},
      {"BCBLOCK\nSx" + p, "Bad sample size\n\n", true},
      {"BCBLOCK\nL0" + p, "Bad sequence length\n\n", true},
      {"BCBLOCK\nN0" + p, "Bad number of replicates\n\n", true},
      {"BCBLOCK\nU-1e-7" + p, "Bad mutation rate\n\n", true},
      {"BCBLOCK\nB0" + p, "Bad compound generation time parameter\n\n", true},
      {"BCBLOCK\nTx" + p, "Bad Ts/Tv ratio\n\n", true},
      {"BCBLOCK\nT-1 VHKY" + p, "Bad Ts/Tv ratio\n\n", true},
      {"BCBLOCK\nT-0.1" + p, "Bad Ts/Tv ratio\n\n", true},
      {"BCBLOCK\nF0.1,0.2" + p, "Bad Base Frequencies\n\n", true},
      {"BCBLOCK\nF-1,1,1,1" + p, "Bad Base Frequencies\n\n", true},
      {"BCBLOCK\nF0,0,0,0" + p, "Bad Base Frequencies\n\n", true},
      {"BCBLOCK\nF1,0,1,0" + p, "Bad Base Frequencies\n\n", true},
      {"BCBLOCK\nVHKY F0,1,0,1" + p, "Bad Base Frequencies\n\n", true},
      {"BCBLOCK\nR1,1,1,1,1,0" + p, "Bad general rate matrix\n\n", true},
      {"BCBLOCK\nR-1,1,1,1,1,1" + p, "Bad general rate matrix\n\n", true},
      {"BCBLOCK\nR1,1,1" + p, "Bad general rate matrix\n\n", true},
      {"BCBLOCK\nC1,-1,1" + p, "Bad codon-specific rates\n\n", true},
      {"BCBLOCK\nC0,0,0" + p, "Bad codon-specific rates\n\n", true},
      {"BCBLOCK\nA0" + p, "Bad Gamma Shape\n", false},
      {"BCBLOCK\nG1" + p, "Bad number of Gamma Categories\n", false},
      {"BCBLOCK\nG33" + p, "Bad number of Gamma Categories\n", false},
      {"BCBLOCK\nA0.5 C1,1,1" + p, "You can only have codon rates or gamma rates not both\n",
       false},
      {"BCBLOCK\nC1,1,1 G4" + p, "You can only have codon rates or gamma rates not both\n", false},
      {"BCBLOCK\nD-1" + p, "Bad [Starting Period] wanted number\n\n", true},
      {"BCBLOCK\nP1" + p, "Bad [Periods wanted] number\n\n", true},
      {"BCBLOCK\nZ1" + p, "Bad [Sampling Size Per Period] number\n\n", true},
      {"BCBLOCK\nI-0.5" + p, "Bad [Internal Nodes Sampling Probability] number\n\n", true},
      // Values read as "nan" or "inf" are no numbers to run with.
      {"BCBLOCK\nTnan" + p, "Bad Ts/Tv ratio\n\n", true},
      {"BCBLOCK\nUinf" + p, "Bad mutation rate\n\n", true},
      {"BCBLOCK\nBinf" + p, "Bad compound generation time parameter\n\n", true},
      {"BCBLOCK\nAinf" + p, "Bad Gamma Shape\n", false},
      {"BCBLOCK\nC1,1,inf" + p, "Bad codon-specific rates\n\n", true},
      {"BCBLOCK\nF1,1,1,inf" + p, "Bad Base Frequencies\n\n", true},
      {"BCBLOCK\nVREV R1,inf,1,1,1,1" + p, "Bad general rate matrix\n\n", true},
      {"BCBLOCK\nIinf" + p, "Bad [Internal Nodes Sampling Probability] number\n\n", true},
      // Integers beyond the range of an int are refused as unreadable ones, not wrapped
      // (4294967306 would wrap to 10, 4294967297 to 1, -4294967295 to 1).
      {"BCBLOCK\nS4294967306" + p, "Bad sample size\n\n", true},
      {"BCBLOCK\nS2147483648" + p, "Bad sample size\n\n", true},
      {"BCBLOCK\nL4294967396" + p, "Bad sequence length\n\n", true},
      {"BCBLOCK\nL-4294967295" + p, "Bad sequence length\n\n", true},
      {"BCBLOCK\nN4294967297" + p, "Bad number of replicates\n\n", true},
      {"BCBLOCK\nN99999999999999999999999" + p, "Bad number of replicates\n\n", true},
      {"BCBLOCK\nP4294967298 Z3" + p, "Bad [Periods wanted] number\n\n", true},
      {"BCBLOCK\nP3 Z4294967298" + p, "Bad [Sampling Size Per Period] number\n\n", true},
      {"BCBLOCK\nD4294967298" + p, "Bad [Starting Period] wanted number\n\n", true},
      {"BCBLOCK\nD-2147483649" + p, "Bad [Starting Period] wanted number\n\n", true},
      {"BCBLOCK\nG4294967300" + p, "Bad number of Gamma Categories\n", false},
      {"BCBLOCK\n*P 4294967297 *", "Periods must have numerical label\n", false},
      {"BCBLOCK\n*P 1 D4294967298 M1 *", "Bad # sub populations for period 1\n\n", true},
      {"BCBLOCK\nV HKY" + p, "Unknown Model:  HK\n\n", true},
      {"BCBLOCK\nQ5" + p, "Incorrect parameter: Q\n\n", true},
      {"BCBLOCK\nX\"never closed" + p, "Output file needs to be enclosed in quotation marks\n\n",
       true},
      {"BCBLOCK\nS5", "At least one demographic period is needed\n\n", true},
      {"BCBLOCK\n*p1 *", "Asterisks denote period data\n", false},
      {"BCBLOCK\n*P x *", "Periods must have numerical label\n", false},
      {"BCBLOCK\n*P 11 *", "Period label 11 is out of range 1 to 10\n\n", true},
      {"BCBLOCK\n*P 0 *", "Period label 0 is out of range 1 to 10\n\n", true},
      {"BCBLOCK\n*P 2 N10 *", "Periods must be numbered 1 to 2 without gaps\n\n", true},
      {"BCBLOCK\n*P 1 T5 *\n*P 3 *", "Periods must be numbered 1 to 3 without gaps\n\n", true},
      {"BCBLOCK\n*P 1 Tx *", "Bad length of period 1\n\n", true},
      {"BCBLOCK\n*P 1 Ex *", "Bad exponential growth for period 1\n\n", true},
      {"BCBLOCK\n*P 1 R-1 *", "Bad recombination rate for period 1\n\n", true},
      {"BCBLOCK\n*P 1 M-1 D2 *", "Bad migration rate for period 1\n\n", true},
      {"BCBLOCK\n*P 1 D0 *", "Bad # sub populations for period 1\n\n", true},
      {"BCBLOCK\n*P 1 D101 *", "Bad # sub populations for period 1\n\n", true},
      {"BCBLOCK\n*P 1 N 5000 *", "Bad population size for period 1\n\n", true},
      {"BCBLOCK\n*P 1 T9 *\n*P 2 N-5 *", "Bad population size for period 2\n\n", true},
      {"BCBLOCK\n*P 1 Nx *", "Bad population size for period 1\n\n", true},
      {"BCBLOCK\n*P 1 Ninf E0.1 *", "Bad population size for period 1\n\n", true},
      {"BCBLOCK\n*P 1 Enan *", "Bad exponential growth for period 1\n\n", true},
      {"BCBLOCK\n*P 1 E-inf *", "Bad exponential growth for period 1\n\n", true},
      {"BCBLOCK\n*P 1 Tinf *", "Bad length of period 1\n\n", true},
      {"BCBLOCK\n*P 1 Rinf *", "Bad recombination rate for period 1\n\n", true},
      {"BCBLOCK\n*P 1 Minf D2 *", "Bad migration rate for period 1\n\n", true},
      {"BCBLOCK\n*P 1 NP *", "Bad population size for period 1\n\n", true},
      // The size carried over from period 1 is N10 times e^1000: beyond the range of numbers.
      {"BCBLOCK\n*P 1 N10 E-0.01 T1e5 *\n*P 2 NP D2 M1 *", "Bad population size for period 2\n\n",
       true},
      {"BCBLOCK\n*P 1 Q5 *", "Incorrect period parameter: Q\n\n", true},
      {"BCBLOCK\n*P 1 N5000*", "Incorrect period parameter: \n\n", true},
      {"BCBLOCK\n*P 1 E-0.01 *", "The last period cannot have a negative growth rate\n\n", true},
      {"BCBLOCK\n*P 1 T10 *\n*P 2 E-0.01 T5 *",
       "The last period cannot have a negative growth rate\n\n", true},
      {"BCBLOCK\n*P 1 D2 *", "The last period needs a positive migration rate when subdivided\n\n",
       true},
  };
  for (const Refused &c : cases) {
    SCOPED_TRACE(c.block);
    // The read runs inside the lambda so that CaughtError can hand back what it throws and the
    // loop can go on to the next block.
    const cw::RunError error = testutil::CaughtError([&] { ReadBlock(c.block); });
    // The comparison covers the whole message with its line breaks, which differ between messages:
    // two at the end of most, one for the gamma options, none for the unclosed bracket.
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.usage, c.usage);
    // Every refusal carries the same status, so the table has no column for it.
    EXPECT_EQ(error.status, 1);
  }
}

// The run prints a refusal after the title and the report so far, byte for byte as the error
// holds it, then ends with status 1 and nothing on standard output.
TEST(ReadParams, RefusedBlocksEndTheRunWithTheirMessage) {
  // Must equal the program's usage text letter for letter, tabs and spelling included, because the
  // end of standard error is compared with it.
  const std::string usage =
      "Usage: Coalweave -options <PARAMETER.FILE >OUPUT_FILE\n\tFor a description of options "
      "available please\n\trefer to manual included in package\n\n";
  // These cases need the whole program. P and Z of 100000 each fit an int, but their product,
  // 10000000000, does not. A migration rate is refused for one subpopulation whether D1 is given
  // or left to its default.
  const Refused cases[] = {
      {"", "Unable to read parameters from stdin\n", false},
      {"BCBLOCK\nS1" + std::string(kPeriod), "Bad sample size\n\n", true},
      // The design's sample of P x Z sequences must be countable (checked once the block is read).
      {"BCBLOCK\nP100000 Z100000" + std::string(kPeriod),
       "Bad [Sampling Size Per Period] number\n\n", true},
      {"BCBLOCK\n*P 1 D1 M0.5 *",
       "The migration rate has no meaning if the number of subpopulations is one\n", false},
      {"BCBLOCK\n*P 1 M0.5 *",
       "The migration rate has no meaning if the number of subpopulations is one\n", false},
  };
  for (const Refused &c : cases) {
    SCOPED_TRACE(c.block);
    const testutil::RunResult r = testutil::RunCoalweave(c.block);
    EXPECT_EQ(r.status, 1);
    const std::string ending = c.message + (c.usage ? usage : "");
    // The sizes are unsigned: if the output were shorter than the ending, the subtraction below
    // would wrap to a huge position and substr would throw. Stopping here reports the output
    // instead.
    ASSERT_GE(r.err.size(), ending.size()) << r.err;
    // Only the end is compared, since the title and the report so far come before it and vary with
    // how far the run got.
    EXPECT_EQ(r.err.substr(r.err.size() - ending.size()), ending);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(r.err.rfind("Coalweave 1.00 - Serial Coalescent Simulation", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// Blocks that the checks must not refuse: a last period that can always finish. Each is read
// into the periods it holds, and a run of it completes its genealogy.
TEST(ReadParams, LastPeriodRulesAcceptFinishingHistories) {
  struct Case {
    const char *block;
    int periods;
  };
  // Each row sits next to a refused block. D2 alone is refused, but either a migration rate or
  // positive growth makes it acceptable. Negative growth is allowed in a period that ends, here
  // after 10 generations, when a later period of constant size follows.
  const Case cases[] = {
      {"BCBLOCK\nS3 L10 *P 1 D2 M0.5 N100 *", 1},
      {"BCBLOCK\nS3 L10 *P 1 D2 E0.01 N100 *", 1},
      {"BCBLOCK\nS3 L10 *P 1 E-0.01 T10 N100 *\n*P 2 N100 *", 2},
      // Periods after one without an end never run, so their rates do not matter.
      {"BCBLOCK\nS3 L10 *P 1 N100 *\n*P 2 E-0.01 *", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.block);
    // The read in this process gives access to the number of periods; the run below starts the
    // program separately with the same block and shares nothing with it.
    ReadBlock(c.block);
    EXPECT_EQ(cw::params.noPeriods, c.periods);
    const testutil::RunResult r = testutil::RunCoalweave(c.block, "--seed 2");
    EXPECT_EQ(r.status, 0) << r.err;
    // The line must appear once because the block leaves the number of replicates at its default
    // of 1.
    EXPECT_EQ(testutil::Count(r.err, "All coalescences have now occurred at time "), 1) << r.err;
    // The sequence block opens with the sample size and the length, S3 and L10, so finding it at
    // the start shows that the run went on past the genealogy.
    EXPECT_EQ(r.out.rfind(" 3 10\n", 0), 0u) << r.out;
  }
}

// Standard output is compared in full, standard error only by its beginning. An empty errStart
// matches any text, so the row for --version says nothing about standard error.
struct CommandLineCase {
  std::string args;
  int status;
  std::string out;
  std::string errStart;
};

// The block given to each run is a valid one, its single period using defaults throughout, so a
// failure can come only from the arguments.
TEST(CommandLine, Arguments) {
  // Seeds run from 0 to 2^32 - 1: 4294967296 is one too many, and -1 is refused instead of
  // wrapping to the largest seed. A missing seed or memory size is reported as a bad empty value,
  // while a missing file name has a message of its own. Switches that take no value are unknown
  // once "=1" is attached.
  const CommandLineCase cases[] = {
      {"--version", 0, "Coalweave 1.00\n", ""},
      {"--bogus", 1, "", "Unknown argument: --bogus\nUsage: Coalweave"},
      {"--seed abc", 1, "", "Bad seed: abc\nUsage: Coalweave"},
      {"--seed 4294967296", 1, "", "Bad seed: 4294967296\nUsage: Coalweave"},
      {"--seed -1", 1, "", "Bad seed: -1\nUsage: Coalweave"},
      {"--seed", 1, "", "Bad seed: \nUsage: Coalweave"},
      {"--max-memory 12X", 1, "", "Bad memory size: 12X\nUsage: Coalweave"},
      {"--max-memory 0", 1, "", "Bad memory size: 0\nUsage: Coalweave"},
      {"--max-memory=64MB", 1, "", "Bad memory size: 64MB\nUsage: Coalweave"},
      {"--max-memory", 1, "", "Bad memory size: \nUsage: Coalweave"},
      // A file or prefix must be named: an empty one would lose the output without a word.
      {"--vcf", 1, "", "Missing value for --vcf\nUsage: Coalweave"},
      {"--vcf=", 1, "", "Missing value for --vcf\nUsage: Coalweave"},
      {"--vcf ''", 1, "", "Missing value for --vcf\nUsage: Coalweave"},
      {"--trees", 1, "", "Missing value for --trees\nUsage: Coalweave"},
      {"--trees=", 1, "", "Missing value for --trees\nUsage: Coalweave"},
      {"--tables", 1, "", "Missing value for --tables\nUsage: Coalweave"},
      {"--tables ''", 1, "", "Missing value for --tables\nUsage: Coalweave"},
      {"--seed 3 --tables= --vcf v", 1, "", "Missing value for --tables\nUsage: Coalweave"},
      {"--full-network=1", 1, "", "Unknown argument: --full-network=1\nUsage: Coalweave"},
      {"--no-sequences=1", 1, "", "Unknown argument: --no-sequences=1\nUsage: Coalweave"},
      {"--seed 3 --bogus", 1, "", "Unknown argument: --bogus\nUsage: Coalweave"},
  };
  for (const CommandLineCase &c : cases) {
    SCOPED_TRACE(c.args);
    const testutil::RunResult r = testutil::RunCoalweave("BCBLOCK\n*P 1 *", c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << r.err;
  }
  // The largest seed is accepted and reported as given.
  const testutil::RunResult largest =
      testutil::RunCoalweave("BCBLOCK\nS3 L10 *P 1 *", "--seed 4294967295");
  EXPECT_EQ(largest.status, 0) << largest.err;
  EXPECT_EQ(largest.out.rfind(" 3 10\n", 0), 0u) << largest.out;
  // The blanks before the equals sign are part of the match, so realigning the report would break
  // this test. Printing the seed as a signed number would show -1 here.
  EXPECT_NE(largest.err.find("random seed          = 4294967295\n"), std::string::npos)
      << largest.err;
  // The empty input would be refused if it were read, so status 0 shows that --help is answered
  // before the block is looked at.
  const testutil::RunResult help = testutil::RunCoalweave("", "--help");
  EXPECT_EQ(help.status, 0);
  // Help that was asked for goes to standard output, whereas the same usage text after an error
  // goes to standard error.
  EXPECT_EQ(help.out.rfind("Usage: Coalweave -options <PARAMETER.FILE >OUPUT_FILE\n", 0), 0u);
  EXPECT_EQ(help.err, "");
}

}  // namespace
