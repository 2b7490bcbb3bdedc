// Runs of the binary with the smaller genealogy (the default) and with --full-network.
#include <dirent.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testutil.hpp"

namespace {

// Every file a run left in its folder except its input, by name.
std::map<std::string, std::string> Outputs(const std::string &dir) {
  std::map<std::string, std::string> files;
  DIR *folder = opendir(dir.c_str());
  if (folder == nullptr) return files;
  while (dirent *entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == "input.block") continue;
    files[name] = testutil::ReadFile(dir + "/" + name);
  }
  closedir(folder);
  return files;
}

// Without recombination the two genealogies are one, drawn with the same numbers: every file
// of the run is the same, byte for byte.
TEST(GenealogyChoice, WithoutRecombinationBothGiveTheSameBytes) {
  const char *blocks[] = {
      "BCBLOCK\nS10 L300 U1e-6 N2 O\n*P 1 N10000 *\n",
      "BCBLOCK\nS8 L200 U2e-6 N2 VHKY F0.3,0.2,0.2,0.3 T4 A0.5 G4\n*P 1 T2000 N20000 E0.0005 *\n"
      "*P 2 NP *\n",
      "BCBLOCK\nS8 L200 U5e-6 VREV R1,2,1,1,2,1 F0.1,0.4,0.3,0.2 A0.7\n*P 1 N5000 *\n",
      "BCBLOCK\nS9 L150 U5e-6 N2 C1,2,3\n*P 1 N2000 D3 M0.001 *\n",
      "BCBLOCK\nS9 L150 U5e-6 VHKY T3\n*P 1 T500 N2000 E0.001 D2 M0.002 *\n*P 2 N3000 *\n",
      "BCBLOCK\nL200 U1e-5 N2 P3 Z4 I0 A0.5 G4 VHKY\n*P 1 N1000 *\n",
      "BCBLOCK\nL150 U1e-5 P3 Z3 I0 K VREV R1,2,1,1,2,1 C1,1,4\n*P 1 N1000 *\n",
  };
  for (const char *block : blocks) {
    const testutil::RunResult smaller = testutil::RunCoalweave(block, "--seed 5");
    const testutil::RunResult full = testutil::RunCoalweave(block, "--seed 5 --full-network");
    ASSERT_EQ(smaller.status, 0) << block << smaller.err;
    ASSERT_EQ(full.status, 0) << block << full.err;
    const std::map<std::string, std::string> a = Outputs(smaller.dir), b = Outputs(full.dir);
    EXPECT_GE(a.size(), 3u) << block;
    EXPECT_TRUE(a == b) << "the outputs differ for\n" << block;
  }
}

// With recombination the smaller genealogy stops at the oldest common ancestor of any site
// and needs far fewer events; the run still writes every file with its formats.
TEST(GenealogyChoice, TheSmallerGenealogyStopsAtTheOldestCommonAncestor) {
  const char *block = "BCBLOCK\nS12 L100 U1e-5 *P 1 N1000 R1.3e-4 *\n";
  const testutil::RunResult smaller = testutil::RunCoalweave(block, "--seed 3");
  ASSERT_EQ(smaller.status, 0) << smaller.err;
  EXPECT_NE(smaller.err.find("No. of coalescent events    = 246\n"), std::string::npos)
      << smaller.err;
  EXPECT_EQ(smaller.out.substr(0, 8), " 12 100\n");
  EXPECT_EQ(testutil::Count(smaller.out, "\n"), 13);
  const std::string tree = testutil::ReadFile(smaller.dir + "/bc1.tre");
  ASSERT_GE(tree.size(), 3u);
  EXPECT_EQ(tree.substr(tree.size() - 3), ");\n");
}

}  // namespace

namespace {

using testutil::Lines;

// A serial run of the smaller genealogy with recombination: the alignment's root line holds
// every site's common-ancestor base, so without substitutions every sequence is the root line;
// with them, the sequences differ from it at some sites and keep their length.
TEST(GenealogyChoice, SerialSequencesStartFromTheCommonAncestorsBases) {
  for (const char *rate : {"U0", "U2e-6"}) {
    const std::string block =
        std::string("BCBLOCK\nL300 ") + rate + " P3 Z3 I0\n*P 1 N1000 R2e-5 *\n";
    const testutil::RunResult r = testutil::RunCoalweave(block, "--seed 4");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.err.find("No. of recombination events = 0\n"), std::string::npos) << r.err;
    const std::vector<std::string> lines = Lines(testutil::ReadFile(r.dir + "/out1.phy"));
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "10 300 I O");
    const std::string root = lines[2].substr(lines[2].find_last_of(' ') + 1);
    ASSERT_EQ(root.size(), 300u);
    int differing = 0;
    for (std::size_t i = 3; i < lines.size(); ++i) {
      const std::string seq = lines[i].substr(10);
      ASSERT_EQ(seq.size(), 300u) << lines[i];
      differing += seq != root;
    }
    if (std::string(rate) == "U0") {
      EXPECT_EQ(differing, 0);
    } else {
      EXPECT_GT(differing, 0);
    }
  }
}

}  // namespace
