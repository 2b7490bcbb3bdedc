// The output switches: --no-sequences leaves out the sequence block and the FASTA and alignment
// files, --no-network-tree the tree file of the genealogy; what a flag asks for, the report and
// every other file are still written. The files of --tables are tried before the genealogy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil.hpp"

namespace {

using testutil::FileExists;

struct SwitchCase {
  const char *what;
  const char *block;
  const char *flags;
  std::vector<const char *> present;
  std::vector<const char *> absent;
  bool blockOnStdout;
};

TEST(OutputSwitches, EachSwitchLeavesOutItsFilesOnly) {
  const char *const classic = "BCBLOCK\nS5 L200 U1e-5 N2 *P 1 N1000 R1e-6 *\n";
  const char *const named = "BCBLOCK\nS5 L200 U1e-5 N2 X\"res.txt\" *P 1 N1000 R1e-6 *\n";
  const char *const serial = "BCBLOCK\nL200 U1e-5 N2 P2 Z3 *P 1 N1000 *\n";
  const SwitchCase cases[] = {
      {"classic, no sequences: the tree file and the report stay",
       classic,
       "--no-sequences",
       {"bc1.tre", "bc2.tre"},
       {},
       false},
      {"classic, no network tree", classic, "--no-network-tree", {}, {"bc1.tre", "bc2.tre"}, true},
      {"named files, no sequences",
       named,
       "--no-sequences --vcf v",
       {"res1.tre", "v1.vcf"},
       {"res1.txt", "res2.txt"},
       false},
      {"named files, neither",
       named,
       "--no-sequences --no-network-tree --trees t.txt",
       {"t.txt"},
       {"res1.txt", "res1.tre"},
       false},
      {"serial, no sequences: the ancestry list stays",
       serial,
       "--no-sequences",
       {"A1.txt", "bc1.tre"},
       {"out1.txt", "out1.phy"},
       false},
      {"serial, no network tree",
       serial,
       "--no-network-tree --tables tab",
       {"A1.txt", "out1.txt", "out1.phy", "tab1.nodes.txt", "tab1.edges.txt"},
       {"bc1.tre"},
       false},
  };
  for (const SwitchCase &c : cases) {
    SCOPED_TRACE(c.what);
    const testutil::RunResult r =
        testutil::RunCoalweave(c.block, std::string("--seed 4 ") + c.flags);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *name : c.present) EXPECT_TRUE(FileExists(r.dir + "/" + name)) << name;
    for (const char *name : c.absent) EXPECT_FALSE(FileExists(r.dir + "/" + name)) << name;
    EXPECT_EQ(r.out.rfind(" 5 200\n", 0) == 0, c.blockOnStdout) << r.out;
    EXPECT_NE(r.err.find("Sequence evolution finished for replicate 2"), std::string::npos);
    EXPECT_NE(r.err.find("it's all over"), std::string::npos);
  }
}

// Leaving out the block changes nothing else: the tree file has the same bytes.
TEST(OutputSwitches, NoSequencesKeepsTheOtherBytes) {
  const char *const block = "BCBLOCK\nS6 L300 U1e-5 N2 *P 1 N1000 R2e-6 *\n";
  const testutil::RunResult all = testutil::RunCoalweave(block, "--seed 9 --vcf v");
  const testutil::RunResult some = testutil::RunCoalweave(block, "--seed 9 --vcf v --no-sequences");
  ASSERT_EQ(all.status, 0) << all.err;
  ASSERT_EQ(some.status, 0) << some.err;
  for (const char *name : {"bc1.tre", "bc2.tre", "v1.vcf", "v2.vcf"}) {
    EXPECT_EQ(testutil::ReadFile(all.dir + "/" + name), testutil::ReadFile(some.dir + "/" + name))
        << name;
  }
  EXPECT_EQ(some.out, "");
}

// A table file that cannot be created ends the run before the genealogy, as the other files do;
// so does a serial run whose clock moves its ancestral sequences, whose tables would have a
// parent no older than its child.
TEST(OutputSwitches, TablesAreRefusedBeforeTheGenealogy) {
  struct Case {
    const char *block;
    const char *flags;
    const char *message;
  };
  const Case cases[] = {
      {"BCBLOCK\nS4 L50 *P 1 N100 *\n", "--tables missing/t",
       "Error opening file: 'missing/t1.nodes.txt'\n"},
      {"BCBLOCK\nS4 L50 *P 1 N100 D2 M0.01 *\n", "--tables t --vcf missing/v",
       "Error opening file: 'missing/v1.vcf'\n"},
      {"BCBLOCK\nL50 U1e-5 P2 Z3 I0.5 *P 1 N1000 *\n", "--tables t",
       "--tables cannot hold serial runs whose ancestral sequences the clock moves (option I or "
       "D without K)\n"},
      {"BCBLOCK\nS10 L50 U1e-5 D2 P2 Z2 *P 1 N1000 *\n", "--tables t",
       "--tables cannot hold serial runs whose ancestral sequences the clock moves (option I or "
       "D without K)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    const testutil::RunResult r =
        testutil::RunCoalweave(c.block, std::string("--seed 1 ") + c.flags);
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.err.size(), std::string(c.message).size());
    EXPECT_EQ(r.err.substr(r.err.size() - std::string(c.message).size()), c.message) << r.err;
    EXPECT_EQ(r.err.find("Coalescent calculations"), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(r.dir + "/t1.nodes.txt"));
  }
  // Without the clock the same serial design is written.
  const testutil::RunResult noClock = testutil::RunCoalweave(
      "BCBLOCK\nL50 U1e-5 P2 Z3 I0.5 K *P 1 N1000 *\n", "--seed 1 --tables t");
  EXPECT_EQ(noClock.status, 0) << noClock.err;
  EXPECT_TRUE(FileExists(noClock.dir + "/t1.nodes.txt"));
}

}  // namespace
