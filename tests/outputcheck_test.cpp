// The check that the first replicate's files can be created, before any genealogy is built.
#include "evolution/outputcheck.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#include "testutil.hpp"

namespace {

std::set<std::string> Listing(const std::string &dir) {
  std::set<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent *e = readdir(d)) names.insert(e->d_name);
  closedir(d);
  return names;
}

void Put(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

TEST(CanCreateOutput, LeavesEverythingAsItWas) {
  const std::string dir = testutil::MakeTempDir();
  Put(dir + "/old.txt", "an earlier run\n");
  ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink("nowhere/at/all", (dir + "/dangling").c_str()), 0);
  struct Case {
    const char *name;
    bool creatable;
  };
  const Case cases[] = {
      {"old.txt", true},           // kept with its content
      {"new.txt", true},           // not left behind
      {"missing/new.txt", false},  // a folder that does not exist
      {"folder", false},           // a folder in the way
      {"dangling", false},         // a link into a missing folder
  };
  for (const Case &c : cases) {
    EXPECT_EQ(coalweave::CanCreateOutput(dir + "/" + c.name), c.creatable) << c.name;
  }
  EXPECT_EQ(testutil::ReadFile(dir + "/old.txt"), "an earlier run\n");
  EXPECT_EQ(Listing(dir), (std::set<std::string>{".", "..", "old.txt", "folder", "dangling"}));
}

// Runs the binary in `dir` under a time limit (a failed check would otherwise build a
// genealogy that takes minutes) and returns its status and standard error.
testutil::RunResult RunLimited(const std::string &block, const std::string &args,
                               const std::string &dir) {
  Put(dir + "/input.block", block);
  const std::string cmd = "cd '" + dir + "' && timeout 60 '" COALWEAVE_BINARY "' " + args +
                          " < input.block > stdout.txt 2> stderr.txt";
  const int raw = std::system(cmd.c_str());
  testutil::RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.err = testutil::ReadFile(dir + "/stderr.txt");
  r.dir = dir;
  return r;
}

// Every case is a block whose genealogy takes far longer than the time limit: a run that got
// past the check would be stopped by it.
TEST(CheckFirstOutputs, AnUncreatableFileEndsTheRunBeforeTheGenealogy) {
  const std::string heavy = " N3 *P 1 N100000 R1e-6 *\n";
  struct Case {
    const char *what;
    std::string options;   // block options
    std::string args;      // command line
    const char *inTheWay;  // a folder made before the run, or ""
    std::string message;
  };
  const Case cases[] = {
      {"classic sequence file in a missing folder", "S400 L50000 X\"missing/run.txt\"", "", "",
       "Error opening file: 'missing/run1.txt'\n"},
      {"classic tree file with a folder in the way", "S400 L50000", "", "bc1.tre",
       "Error opening tree file: 'bc1.tre'\n"},
      {"coalescent times in a missing folder", "S400 L50000 Omissing/c.times", "", "",
       "Failed to open coalescent times file\n\n"},
      {"serial ancestry file with a folder in the way", "L50000 P20 Z20", "", "A1.txt",
       "Error opening file: 'A1.txt'\n"},
      {"serial files in a missing folder", "L50000 P20 Z20 X\"missing/s.txt\"", "", "",
       "Error opening file: 'missing/s1.txt'\n"},
      {"VCF in a missing folder", "S400 L50000", "--vcf missing/v", "",
       "Error opening file: 'missing/v1.vcf'\n"},
      {"trees file with a folder in the way", "S400 L50000", "--trees t.txt", "t.txt",
       "Error opening tree file: 't.txt'\n"},
      {"bgzipped VCF in a missing folder", "S400 L50000", "--vcf missing/v --vcf-gz", "",
       "Error opening file: 'missing/v1.vcf.gz'\n"},
      {"VCF index with a folder in the way", "S400 L50000", "--vcf v --vcf-gz", "v1.vcf.gz.csi",
       "Error opening file: 'v1.vcf.gz.csi'\n"},
      {"FASTA in a missing folder", "S400 L50000", "--fasta missing/f", "",
       "Error opening file: 'missing/f1.fasta'\n"},
      {"serial PHYLIP with a folder in the way", "L50000 P20 Z20", "--phylip p", "p1.phy",
       "Error opening file: 'p1.phy'\n"},
      {"ms file in a missing folder", "S400 L50000", "--ms missing/ms.txt", "",
       "Error opening file: 'missing/ms.txt'\n"},
      {"statistics file with a folder in the way", "S400 L50000", "--stats s.tsv", "s.tsv",
       "Error opening file: 's.tsv'\n"},
  };
  for (const Case &c : cases) {
    const std::string dir = testutil::MakeTempDir();
    if (*c.inTheWay != '\0') {
      ASSERT_EQ(mkdir((dir + "/" + c.inTheWay).c_str(), 0755), 0);
    }
    const testutil::RunResult r =
        RunLimited("BCBLOCK\n" + c.options + heavy, "--seed 3 " + c.args, dir);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.find("Coalescent calculations"), std::string::npos) << c.what;
  }
}

// A run that fails the check deletes and truncates nothing of the run before it, and leaves no
// file of its own.
TEST(CheckFirstOutputs, AFailedCheckKeepsTheEarlierRun) {
  const std::string dir = testutil::MakeTempDir();
  const std::string block = "BCBLOCK\nS5 L20 U1e-5 N2 Oc.times X\"run.txt\" *P 1 N1000 *\n";
  const testutil::RunResult earlier = testutil::RunCoalweave(block, "--seed 3 --trees t.txt", dir);
  ASSERT_EQ(earlier.status, 0) << earlier.err;
  const std::set<std::string> before = Listing(dir);
  std::map<std::string, std::string> contents;
  for (const std::string &name : before) {
    if (name != "." && name != ".." && name != "stdout.txt" && name != "stderr.txt") {
      contents[name] = testutil::ReadFile(dir + "/" + name);
    }
  }
  ASSERT_GT(contents.size(), 5u);
  const testutil::RunResult failed =
      testutil::RunCoalweave(block, "--seed 4 --trees t.txt --vcf missing/v", dir);
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("Error opening file: 'missing/v1.vcf'\n"), std::string::npos)
      << failed.err;
  EXPECT_EQ(Listing(dir), before);
  for (const auto &[name, text] : contents) {
    EXPECT_EQ(testutil::ReadFile(dir + "/" + name), text) << name;
  }
}

}  // namespace
