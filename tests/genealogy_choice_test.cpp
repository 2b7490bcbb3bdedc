// Runs of the binary with the smaller genealogy (the default) and with --full-network.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "testutil.hpp"

namespace {

using testutil::Lines;

// Every file a run left in its folder except its input, by name.
std::set<std::string> OutputNames(const std::string &dir) {
  std::set<std::string> names;
  DIR *folder = opendir(dir.c_str());
  if (folder == nullptr) return names;
  while (dirent *entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == "input.block") continue;
    names.insert(name);
  }
  closedir(folder);
  return names;
}

// The sequences of each replicate: the lines of each sequence block of a classic run, or the
// FASTA file of each replicate of a serial one.
std::vector<std::vector<std::string>> ReplicateSequences(const testutil::RunResult &run,
                                                         bool serial, int replicates) {
  std::vector<std::vector<std::string>> sets;
  if (serial) {
    for (int r = 1; r <= replicates; ++r) {
      std::vector<std::string> seqs;
      for (const std::string &line :
           Lines(testutil::ReadFile(run.dir + "/out" + std::to_string(r) + ".txt"))) {
        if (!line.empty() && line[0] != '>') seqs.push_back(line);
      }
      sets.push_back(seqs);
    }
    return sets;
  }
  for (const std::string &line : Lines(run.out)) {
    if (line.empty()) continue;
    if (line[0] == ' ') {
      sets.emplace_back();
    } else if (!sets.empty()) {
      sets.back().push_back(line.substr(line.find_last_of(' ') + 1));
    }
  }
  return sets;
}

// Per replicate: segregating sites, mean pairwise difference, and the root's age from the
// coalescent-times file.
std::vector<std::vector<double>> Statistics(const testutil::RunResult &run, bool serial,
                                            int replicates) {
  std::vector<std::vector<double>> stats(3);
  for (const std::vector<std::string> &seqs : ReplicateSequences(run, serial, replicates)) {
    int segregating = 0;
    double pairwise = 0.0;
    for (std::size_t s = 0; !seqs.empty() && s < seqs[0].size(); ++s) {
      bool varies = false;
      for (const std::string &seq : seqs) varies = varies || seq[s] != seqs[0][s];
      segregating += varies;
    }
    for (std::size_t i = 0; i < seqs.size(); ++i) {
      for (std::size_t j = i + 1; j < seqs.size(); ++j) {
        for (std::size_t s = 0; s < seqs[i].size(); ++s) pairwise += seqs[i][s] != seqs[j][s];
      }
    }
    stats[0].push_back(segregating);
    stats[1].push_back(pairwise / (seqs.size() * (seqs.size() - 1) / 2.0));
  }
  for (const std::string &line : Lines(testutil::ReadFile(run.dir + "/coalescent.times"))) {
    if (!line.empty()) stats[2].push_back(std::atof(line.c_str()));
  }
  return stats;
}

// Without recombination the two genealogies are one process drawn in two ways (the default
// picks its lineages from unordered slots and draws the substitutions by skipping to the sites
// that change): over 300 replicates of every kind of block, classic and serial, with demes and
// growth, the means of the statistics agree within 4 standard errors, and both runs write the
// same files.
TEST(GenealogyChoice, WithoutRecombinationBothAgreeInLaw) {
  struct Case {
    const char *block;
    bool serial;
  };
  const Case cases[] = {
      {"S10 L300 U1e-6 N300 O\n*P 1 N10000 *\n", false},
      {"S8 L200 U2e-6 N300 O VHKY F0.3,0.2,0.2,0.3 T4 A0.5 G4\n*P 1 T2000 N20000 E0.0005 *\n"
       "*P 2 NP *\n",
       false},
      {"S8 L200 U5e-6 N300 O VREV R1,2,1,1,2,1 F0.1,0.4,0.3,0.2 A0.7\n*P 1 N5000 *\n", false},
      {"S9 L150 U5e-6 N300 O C1,2,3\n*P 1 N2000 D3 M0.001 *\n", false},
      {"S9 L150 U5e-6 N300 O VHKY T3\n*P 1 T500 N2000 E0.001 D2 M0.002 *\n*P 2 N3000 *\n", false},
      {"L200 U1e-5 N300 O P3 Z4 I0 A0.5 G4 VHKY\n*P 1 N1000 *\n", true},
      {"L150 U1e-5 N300 O P3 Z3 I0 K VREV R1,2,1,1,2,1 C1,1,4\n*P 1 N1000 *\n", true},
  };
  const char *const names[3] = {"segregating sites", "mean pairwise difference", "root age"};
  const int replicates = 300;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.block);
    const std::string block = std::string("BCBLOCK\n") + c.block;
    const testutil::RunResult smaller = testutil::RunCoalweave(block, "--seed 5");
    const testutil::RunResult full = testutil::RunCoalweave(block, "--seed 6 --full-network");
    ASSERT_EQ(smaller.status, 0) << smaller.err;
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(OutputNames(smaller.dir), OutputNames(full.dir));
    const auto a = Statistics(smaller, c.serial, replicates);
    const auto b = Statistics(full, c.serial, replicates);
    for (std::size_t k = 0; k < 3; ++k) {
      ASSERT_EQ(a[k].size(), static_cast<std::size_t>(replicates)) << names[k];
      ASSERT_EQ(b[k].size(), static_cast<std::size_t>(replicates)) << names[k];
      const testutil::Moments ma = testutil::Summarise(a[k]), mb = testutil::Summarise(b[k]);
      EXPECT_GT(ma.standardError, 0.0) << names[k] << " does not vary";
      EXPECT_LT(std::fabs(ma.mean - mb.mean), 4.0 * std::hypot(ma.standardError, mb.standardError))
          << names[k] << ": mean " << ma.mean << " by default, " << mb.mean
          << " in the full network";
    }
  }
}

// With recombination the smaller genealogy stops at the oldest common ancestor of any site
// and needs far fewer events; the run still writes every file with its formats.
TEST(GenealogyChoice, TheSmallerGenealogyStopsAtTheOldestCommonAncestor) {
  const char *block = "BCBLOCK\nS12 L100 U1e-5 *P 1 N1000 R1.3e-4 *\n";
  const testutil::RunResult smaller = testutil::RunCoalweave(block, "--seed 3");
  const testutil::RunResult full = testutil::RunCoalweave(block, "--seed 3 --full-network");
  ASSERT_EQ(smaller.status, 0) << smaller.err;
  ASSERT_EQ(full.status, 0) << full.err;
  const auto coalescences = [](const std::string &report) {
    const std::string key = "No. of coalescent events    = ";
    const std::size_t at = report.find(key);
    return at == std::string::npos ? -1L : std::atol(report.c_str() + at + key.size());
  };
  // Here the full network takes over 100000 coalescences, the smaller genealogy a few hundred.
  EXPECT_GT(coalescences(smaller.err), 11);
  EXPECT_LT(coalescences(smaller.err) * 100, coalescences(full.err));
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
