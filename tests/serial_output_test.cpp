// Whole serial runs of the binary: the four files of every replicate and how they agree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.hpp"

namespace {

using testutil::Lines;

using testutil::Split;

struct AncestryLine {
  std::string label, parent, other;  // other: the second parent below a recombination pair
  int breakpoint = -1;
  double age = 0;
  int sampled = 0;
};

struct Ancestry {
  std::string rootLabel;
  double rootAge = 0;
  std::vector<AncestryLine> nodes;
};

// Root line "label;age " then "label;parent;age;sampled " or "label;bp-parent|bp|other;...".
Ancestry ParseAncestry(const std::string &text) {
  Ancestry a;
  const std::vector<std::string> lines = Lines(text);
  if (lines.empty()) return a;
  EXPECT_EQ(lines[0].back(), ' ');
  const std::vector<std::string> root = Split(lines[0], ';');
  a.rootLabel = root.at(0);
  a.rootAge = std::atof(root.at(1).c_str());
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].back(), ' ') << lines[i];
    const std::vector<std::string> f = Split(lines[i], ';');
    EXPECT_EQ(f.size(), 4u) << lines[i];
    if (f.size() != 4) continue;
    AncestryLine n;
    n.label = f[0];
    const std::vector<std::string> parents = Split(f[1], '|');
    n.parent = parents[0];
    if (parents.size() == 3) {
      n.breakpoint = std::atoi(parents[1].c_str());
      n.other = parents[2];
    }
    n.age = std::atof(f[2].c_str());
    n.sampled = std::atoi(f[3].c_str());
    a.nodes.push_back(n);
  }
  return a;
}

struct Record {
  std::string label, bases;
};

std::vector<Record> ParseFasta(const std::string &text) {
  std::vector<Record> records;
  const std::vector<std::string> lines = Lines(text);
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    EXPECT_EQ(lines[i][0], '>') << lines[i];
    records.push_back({lines[i].substr(1), lines[i + 1]});
  }
  EXPECT_EQ(lines.size() % 2, 0u);
  return records;
}

struct Alignment {
  int count = 0, sites = 0;
  Record root;
  std::vector<Record> records;
};

// "count sites I O", "O 1 ", the root padded with five spaces, then labels padded to 10.
Alignment ParseAlignment(const std::string &text) {
  Alignment al;
  const std::vector<std::string> lines = Lines(text);
  EXPECT_GE(lines.size(), 3u);
  if (lines.size() < 3) return al;
  std::istringstream header(lines[0]);
  std::string i, o;
  header >> al.count >> al.sites >> i >> o;
  EXPECT_EQ(i + o, "IO");
  EXPECT_EQ(lines[1], "O 1 ");
  const std::size_t gap = lines[2].find("     ");
  al.root = {lines[2].substr(0, gap), lines[2].substr(gap + 5)};
  for (std::size_t k = 3; k < lines.size(); ++k) {
    const std::string label = lines[k].substr(0, lines[k].find(' '));
    if (label.size() < 10) {
      EXPECT_EQ(lines[k].find_first_not_of(' ', label.size()), 10u);
    }
    al.records.push_back({label, lines[k].substr(std::max<std::size_t>(label.size(), 10))});
  }
  return al;
}

// One element of the tree line: a named leaf or a parenthesised group, with its length.
struct TreeItem {
  std::string name;  // without "~" and the "#" mark
  bool unsampled = false;
  int mark = -1;  // breakpoint of a "#" mark
  bool hasLength = false;
  std::string length;
  std::vector<TreeItem> children;
  bool group = false;
};

struct TreeParser {
  const std::string &s;
  std::size_t pos = 0;
  TreeItem Item() {
    TreeItem item;
    if (s[pos] == '(') {
      item.group = true;
      do {
        ++pos;
        item.children.push_back(Item());
      } while (s[pos] == ',');
      EXPECT_EQ(s[pos], ')');
      ++pos;
    } else {
      const std::size_t end = s.find_first_of(":,();", pos);
      std::string name = s.substr(pos, end - pos);
      pos = end;
      if (!name.empty() && name[0] == '~') {
        item.unsampled = true;
        name.erase(0, 1);
      }
      const std::size_t hash = name.find('#');
      if (hash != std::string::npos) {
        item.mark = std::atoi(name.c_str() + hash + 1);
        name.erase(hash);
      }
      item.name = name;
    }
    if (s[pos] == ':') {
      const std::size_t end = s.find_first_of(",);", pos + 1);
      item.hasLength = true;
      item.length = s.substr(pos + 1, end - pos - 1);
      pos = end;
    }
    return item;
  }
};

struct Replicate {
  Ancestry ancestry;
  std::vector<Record> fasta;
  Alignment alignment;
  std::string tree;
};

// Every check that holds for any serial replicate.
void CheckReplicate(const Replicate &r, int sites) {
  const Ancestry &a = r.ancestry;
  std::map<std::string, const AncestryLine *> byLabel;
  std::set<std::string> parents, breakpointParents;
  for (const AncestryLine &n : a.nodes) {
    EXPECT_TRUE(byLabel.emplace(n.label, &n).second) << "listed twice: " << n.label;
    parents.insert(n.parent);
    if (!n.other.empty()) {
      parents.insert(n.other);
      breakpointParents.insert(n.parent);
    }
  }
  EXPECT_EQ(byLabel.count(a.rootLabel), 0u);
  auto known = [&](const std::string &label) {
    return label == a.rootLabel || byLabel.count(label) == 1;
  };
  auto ageOf = [&](const std::string &label) {
    return label == a.rootLabel ? a.rootAge : byLabel.at(label)->age;
  };
  for (const AncestryLine &n : a.nodes) {
    EXPECT_TRUE(known(n.parent)) << n.label << " has parent " << n.parent;
    if (!n.other.empty()) {
      EXPECT_TRUE(known(n.other)) << n.label << " has parent " << n.other;
    }
    if (known(n.parent)) {
      EXPECT_GE(ageOf(n.parent), n.age) << n.label;
    }
  }

  // Sequence files: the sampled listed nodes, in list order, which is the order of label values.
  std::vector<std::string> sampled;
  for (const AncestryLine &n : a.nodes) {
    if (n.sampled == 1) sampled.push_back(n.label);
  }
  std::vector<std::string> fastaLabels, alignmentLabels;
  for (const Record &rec : r.fasta) fastaLabels.push_back(rec.label);
  for (const Record &rec : r.alignment.records) alignmentLabels.push_back(rec.label);
  EXPECT_EQ(fastaLabels, sampled);
  EXPECT_EQ(alignmentLabels, sampled);
  EXPECT_EQ(r.alignment.count, static_cast<int>(sampled.size()) + 1);
  EXPECT_EQ(r.alignment.sites, sites);
  EXPECT_EQ(r.alignment.root.label, a.rootLabel);
  EXPECT_EQ(static_cast<int>(r.alignment.root.bases.size()), sites);
  for (std::size_t k = 0; k < r.fasta.size() && k < r.alignment.records.size(); ++k) {
    EXPECT_EQ(r.fasta[k].bases, r.alignment.records[k].bases);
    EXPECT_EQ(static_cast<int>(r.fasta[k].bases.size()), sites);
    EXPECT_EQ(r.fasta[k].bases.find_first_not_of("ACGT"), std::string::npos);
  }
  for (std::size_t k = 1; k < a.nodes.size(); ++k) {
    EXPECT_LE(std::atof(a.nodes[k - 1].label.c_str()), std::atof(a.nodes[k].label.c_str()));
  }

  // The tree line and the ancestry list agree: every written branch spans the ages of the node
  // and of its listed parent; the leaves of a group of leaves share their parent.
  if (a.nodes.empty()) {
    EXPECT_EQ(r.tree, "");
    return;
  }
  ASSERT_FALSE(r.tree.empty());
  ASSERT_EQ(r.tree.substr(r.tree.size() - 2), ";\n");
  TreeParser parser{r.tree};
  const TreeItem top = parser.Item();
  EXPECT_EQ(r.tree[parser.pos], ';');
  std::map<std::string, int> leafCount;
  const double scale = a.rootAge;
  std::vector<const TreeItem *> stack{&top};
  while (!stack.empty()) {
    const TreeItem *item = stack.back();
    stack.pop_back();
    std::set<std::string> siblingsParents;
    bool plainLeaves = item->group;
    for (std::size_t c = 0; c < item->children.size(); ++c) {
      const TreeItem &child = item->children[c];
      if (child.group) {
        plainLeaves = false;
        stack.push_back(&child);
        continue;
      }
      ASSERT_EQ(byLabel.count(child.name), 1u) << child.name;
      const AncestryLine &n = *byLabel.at(child.name);
      EXPECT_EQ(child.unsampled, n.sampled == 0) << child.name;
      // A sampled node with children opens its own group as "name:0"; the node of a pair that
      // carries the breakpoint is written as a leaf in its own place instead.
      const bool selfEntry = c == 0 && n.sampled == 1 && parents.count(child.name) == 1 &&
                             breakpointParents.count(child.name) == 0;
      if (child.mark != -1 || selfEntry) {
        plainLeaves = false;
        EXPECT_EQ(child.length, "0") << child.name;
        continue;
      }
      ++leafCount[child.name];
      siblingsParents.insert(n.parent);
      ASSERT_TRUE(child.hasLength);
      const double span = ageOf(n.parent) - n.age;
      EXPECT_NEAR(std::atof(child.length.c_str()) * scale, span, 1e-6 * scale + 1e-5) << child.name;
    }
    if (plainLeaves && !item->children.empty()) {
      EXPECT_EQ(siblingsParents.size(), 1u) << r.tree;
    }
  }
  for (const AncestryLine &n : a.nodes) {
    if (parents.count(n.label) == 0) {
      EXPECT_EQ(leafCount[n.label], 1) << n.label;
    }
  }
}

Replicate ReadReplicate(const std::string &dir, int rep) {
  const std::string r = std::to_string(rep);
  Replicate out;
  out.ancestry = ParseAncestry(testutil::ReadFile(dir + "/A" + r + ".txt"));
  out.fasta = ParseFasta(testutil::ReadFile(dir + "/out" + r + ".txt"));
  out.alignment = ParseAlignment(testutil::ReadFile(dir + "/out" + r + ".phy"));
  out.tree = testutil::ReadFile(dir + "/bc" + r + ".tre");
  return out;
}

struct RunCase {
  const char *what;
  const char *options;
  int replicates, sites, periods, perPeriod;
  bool present;      // samples from the present (no D)
  bool clock;        // no K
  bool allInternal;  // I above 1
};

const RunCase kRuns[] = {
    {"present, samples only", "L40 U1e-5 N3 P3 Z4", 3, 40, 3, 4, true, true, false},
    {"present, internal weight, clock", "L40 U1e-5 N4 P3 Z4 I0.5", 4, 40, 3, 4, true, true, false},
    {"present, equal weights, no clock", "L40 U1e-5 N3 P4 Z3 I1 K", 3, 40, 4, 3, true, false,
     false},
    // Small periods: some replicates leave a whole side of the root unsampled, so the slim
    // tree's top is below the root.
    {"present, root passed over", "L20 U1e-5 N10 P2 Z2 I1", 10, 20, 2, 2, true, true, false},
    {"present, every node", "L30 U1e-5 N2 P3 Z3 I2", 2, 30, 3, 3, true, true, true},
    {"intervals by depth", "S12 L40 U1e-5 N4 P3 Z2 D2 K", 4, 40, 3, 2, false, false, false},
    {"intervals by age", "S12 L40 U1e-5 N4 P3 Z2 D2", 4, 40, 3, 2, false, true, false},
};

std::string Block(const char *options) {
  return std::string("BCBLOCK serial test\n") + options + "\n*P 1 N1000 R2e-6 *\n";
}

TEST(SerialOutput, FilesOfEveryReplicateAgree) {
  for (const RunCase &c : kRuns) {
    SCOPED_TRACE(c.what);
    const testutil::RunResult run = testutil::RunCoalweave(Block(c.options), "--seed 11");
    ASSERT_EQ(run.status, 0) << run.err;
    for (int rep = 1; rep <= c.replicates; ++rep) {
      SCOPED_TRACE("replicate " + std::to_string(rep));
      const Replicate r = ReadReplicate(run.dir, rep);
      CheckReplicate(r, c.sites);

      std::map<std::string, int> perAge, perPrefix;
      int sampled = 0;
      for (const AncestryLine &n : r.ancestry.nodes) {
        if (n.sampled != 1) continue;
        ++sampled;
        ++perAge[std::to_string(n.age)];
        ++perPrefix[n.label.substr(0, n.label.find('.'))];
      }
      if (c.present && !c.allInternal) {
        EXPECT_EQ(sampled, c.periods * c.perPeriod);
      }
      if (c.present && c.clock && !c.allInternal) {
        // Every sampled node of a sampling period has that period's age.
        EXPECT_EQ(static_cast<int>(perAge.size()), c.periods);
        for (const auto &[age, count] : perAge) EXPECT_EQ(count, c.perPeriod) << age;
      }
      if (!c.present) {
        // Each chosen interval (the label prefix) gives its share, below the starting level.
        EXPECT_LE(static_cast<int>(perPrefix.size()), c.periods);
        for (const auto &[prefix, count] : perPrefix) {
          EXPECT_GT(std::atoi(prefix.c_str()), 2) << prefix;
          EXPECT_EQ(count, c.perPeriod) << prefix;
        }
      }
    }
  }
}

// A small population with ancestral nodes among the sequences: the first internal nodes of a
// level lie within a time unit of the previous sampling period. The periods stay in order, so
// no age lies before the present and no branch is negative.
TEST(SerialOutput, SamplingPeriodsStayInOrderInASmallPopulation) {
  const std::string block = "BCBLOCK serial test\nL30 U1e-4 N5 P3 Z3 I0.5\n*P 1 N100 R5e-4 *\n";
  for (const char *seed : {"--seed 3", "--seed 4", "--seed 6"}) {
    SCOPED_TRACE(seed);
    const testutil::RunResult run = testutil::RunCoalweave(block, seed);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("negative branch length"), std::string::npos);
    for (int rep = 1; rep <= 5; ++rep) {
      SCOPED_TRACE("replicate " + std::to_string(rep));
      const Replicate r = ReadReplicate(run.dir, rep);
      CheckReplicate(r, 30);
      for (const AncestryLine &n : r.ancestry.nodes) EXPECT_GE(n.age, 0.0) << n.label;
    }
  }
}

TEST(SerialOutput, SameSeedSameBytesAndProgressOnTheInitialOutput) {
  const std::string block = Block("L40 U1e-5 N2 P3 Z4 I0.5");
  const testutil::RunResult one = testutil::RunCoalweave(block, "--seed 5");
  const testutil::RunResult two = testutil::RunCoalweave(block, "--seed 5");
  ASSERT_EQ(one.status, 0);
  for (const char *name :
       {"out1.txt", "A1.txt", "out1.phy", "bc1.tre", "out2.txt", "A2.txt", "out2.phy", "bc2.tre"}) {
    const std::string bytes = testutil::ReadFile(one.dir + "/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    EXPECT_EQ(bytes, testutil::ReadFile(two.dir + "/" + name)) << name;
  }
  EXPECT_EQ(one.out,
            "Coalweave 1.00 - Serial Coalescent Simulation and Sequence Evolution\n"
            "--------------------------------------------------------------------------\n\n"
            "Data set replicate #1 is written to out1.txt, tree to bc1.tre in same folder.\n"
            "Data set replicate #2 is written to out2.txt, tree to bc2.tre in same folder.\n");
}

TEST(SerialOutput, OutputNameGivesStemAndFolderNames) {
  const std::string dir = testutil::MakeTempDir();
  ASSERT_EQ(mkdir((dir + "/res").c_str(), 0755), 0);
  // A file of this name in the working folder is the user's: it stays.
  { std::ofstream(dir + "/TestOutput.txt") << "keep\n"; }
  const testutil::RunResult run =
      testutil::RunCoalweave(Block("L20 U1e-5 N2 P2 Z2 X\"res/run.fas\""), "--seed 3", dir);
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char *name : {"res/run1.txt", "res/A1.txt", "res/run1.phy", "res/run1.tre",
                           "res/run2.txt", "res/A2.txt", "res/run2.phy", "res/run2.tre"}) {
    EXPECT_TRUE(testutil::FileExists(dir + "/" + name)) << name;
  }
  EXPECT_FALSE(testutil::FileExists(dir + "/out1.txt"));
  EXPECT_FALSE(testutil::FileExists(dir + "/bc1.tre"));
  EXPECT_EQ(testutil::ReadFile(dir + "/TestOutput.txt"), "keep\n");
  EXPECT_NE(run.out.find("Data set replicate #2 is written to res/run2.txt, tree to run2.tre in "
                         "same folder.\n"),
            std::string::npos);
  EXPECT_EQ(ParseFasta(testutil::ReadFile(dir + "/res/run2.txt")).size(), 4u);
}

// A starting level below the whole genealogy chooses no interval: the files hold the headers
// and the root only, and the run goes on to the next replicate.
TEST(SerialOutput, ReplicateWithoutSampledNode) {
  const testutil::RunResult run =
      testutil::RunCoalweave(Block("S6 L20 U1e-5 N2 P2 Z2 D60 K"), "--seed 3");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("No sequence was sampled in replicate 1\n"), std::string::npos);
  EXPECT_NE(run.err.find("No sequence was sampled in replicate 2\n"), std::string::npos);
  const Replicate r = ReadReplicate(run.dir, 2);
  EXPECT_EQ(r.tree, "");
  EXPECT_TRUE(r.fasta.empty());
  EXPECT_EQ(testutil::ReadFile(run.dir + "/out2.txt"), "");
  EXPECT_EQ(r.alignment.count, 1);
  EXPECT_TRUE(r.alignment.records.empty());
  EXPECT_EQ(r.alignment.root.label, "000.0");
  EXPECT_EQ(r.ancestry.rootLabel, "000.0");
  EXPECT_TRUE(r.ancestry.nodes.empty());
}

// A path in the way of one of the four files: the run stops with the file's name.
TEST(SerialOutput, UnopenableFileEndsTheRun) {
  struct Case {
    const char *blocked;
    const char *message;
  };
  const Case cases[] = {
      {"out1.txt", "Error opening file: 'out1.txt'\n"},
      {"A1.txt", "Error opening file: 'A1.txt'\n"},
      {"out1.phy", "Error opening file: 'out1.phy'\n"},
      {"bc1.tre", "Error opening tree file: 'bc1.tre'\n"},
  };
  for (const Case &c : cases) {
    const std::string dir = testutil::MakeTempDir();
    ASSERT_EQ(mkdir((dir + "/" + c.blocked).c_str(), 0755), 0);
    const testutil::RunResult run =
        testutil::RunCoalweave(Block("L20 U1e-5 N1 P2 Z2"), "--seed 3", dir);
    EXPECT_EQ(run.status, 1) << c.blocked;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

// One of the four files on a full disk: the run stops with that file's name instead of
// reporting a truncated data set as complete.
TEST(SerialOutput, FailedWriteEndsTheRun) {
  // Replicate 2's: the check before the genealogy tries replicate 1's names itself.
  for (const char *name : {"out2.txt", "A2.txt", "out2.phy", "bc2.tre"}) {
    const std::string dir = testutil::MakeTempDir();
    testutil::Faults faults;
    faults.full = {name};
    const testutil::RunResult run =
        testutil::RunWithFaults(Block("L20 U1e-5 N2 P2 Z2"), {"--seed", "3"}, dir, faults);
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_NE(run.err.find("Error writing file: '" + std::string(name) + "'\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("it's all over"), std::string::npos) << name;
  }
}

}  // namespace
