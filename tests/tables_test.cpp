// The tables of --tables: a record of two trees written by hand with its exact tables, and on
// whole runs the rules of the format (parents older than children, the edges of a child
// disjoint, sorted edges, sites and mutations, parents of mutations before them at their site),
// the genotypes rebuilt from the sites and mutations against the VCF, and the trees of the edges
// against the trees file.
#include "evolution/tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "genealogy_fixture.hpp"
#include "state.hpp"
#include "testutil.hpp"

namespace coalweave {
namespace {

using testutil::Lines;
using testutil::Split;

// Two trees over 10 sites; the pair L, Rr (age 2, breakpoint 6) splits the lineage of c:
//
//   sites 0..5:   Q (3)                sites 6..9:   R (4)
//                 +-- P (1): a, b                     +-- Q (3) -- P (1): a, b
//                 +-- L (2) -- c                      +-- Rr (2) -- c
//
// Q is the common ancestor of sites 0..5 (it carries them no further), R of sites 6..9.
// Mutations: site 2 on P (G), site 4 on Q (G, on every sample: not variable), site 7 on P (C)
// and below it on a (T), site 8 on c (T).
Record TwoTrees() {
  Record record;
  StartRecord(record, 10, false);
  record.root.assign(10, 0);
  const struct {
    double time;
    NodeKind kind;
    const char *label;
  } nodes[] = {{4.0, NodeKind::Coalescence, ""},   {0.0, NodeKind::Sample, "001.1"},
               {0.0, NodeKind::Sample, "001.2"},   {0.0, NodeKind::Sample, "001.3"},
               {1.0, NodeKind::Coalescence, ""},   {2.0, NodeKind::Recombination, ""},
               {2.0, NodeKind::Recombination, ""}, {3.0, NodeKind::Coalescence, ""}};
  for (const auto &n : nodes) {
    RecordNode &row = record.nodes.emplace_back();
    row.time = n.time;
    row.kind = n.kind;
    LabelRecordNode(record, static_cast<int>(record.nodes.size()) - 1, n.label);
  }
  enum { R, A, B, C, P, L, Rr, Q };
  record.edges = {{0, 10, P, A}, {0, 10, P, B}, {0, 6, L, C},  {6, 10, Rr, C},
                  {0, 10, Q, P}, {0, 6, Q, L},  {6, 10, R, Q}, {6, 10, R, Rr}};
  record.mutations = {{2, P, 2}, {4, Q, 2}, {7, P, 1}, {7, A, 3}, {8, C, 3}};
  for (int w : {A, B, C}) {
    record.written.push_back(w);
    record.nodes[w].written = true;
  }
  return record;
}

TEST(Tables, TwoTreesWrittenByHand) {
  const Record record = TwoTrees();
  std::string text[5];
  const bool written = [&] {
    bool ok = false;
    text[0] = fixture::Written([&](std::FILE *nodes) {
      text[1] = fixture::Written([&](std::FILE *edges) {
        text[2] = fixture::Written([&](std::FILE *sites) {
          text[3] = fixture::Written([&](std::FILE *mutations) {
            text[4] = fixture::Written([&](std::FILE *populations) {
              ok = WriteTables(record, 2, nodes, edges, sites, mutations, populations);
            });
          });
        });
      });
    });
    return ok;
  }();
  ASSERT_TRUE(written);
  // The samples first, in file order; then the other nodes in the record's order.
  EXPECT_EQ(text[0],
            "id\tis_sample\ttime\tpopulation\tindividual\tmetadata\n"
            "0\t1\t0\t0\t-1\t\n"
            "1\t1\t0\t0\t-1\t\n"
            "2\t1\t0\t0\t-1\t\n"
            "3\t0\t4\t0\t-1\t\n"
            "4\t0\t1\t0\t-1\t\n"
            "5\t0\t2\t0\t-1\t\n"
            "6\t0\t2\t0\t-1\t\n"
            "7\t0\t3\t0\t-1\t\n");
  // By the parent's age, then parent, child and left end.
  EXPECT_EQ(text[1],
            "left\tright\tparent\tchild\n"
            "0\t10\t4\t0\n"
            "0\t10\t4\t1\n"
            "0\t6\t5\t2\n"
            "6\t10\t6\t2\n"
            "0\t10\t7\t4\n"
            "0\t6\t7\t5\n"
            "6\t10\t3\t6\n"
            "6\t10\t3\t7\n");
  EXPECT_EQ(text[2], "position\tancestral_state\n2\tA\n7\tA\n8\tA\n");
  EXPECT_EQ(text[3],
            "site\tnode\tderived_state\tparent\n"
            "0\t4\tG\t-1\n"
            "1\t4\tC\t-1\n"
            "1\t0\tT\t1\n"
            "2\t2\tT\t-1\n");
  EXPECT_EQ(text[4], "id\tmetadata\n0\t\n1\t\n");
}

// A parent no older than its child breaks the format: nothing is written.
TEST(Tables, AParentNoOlderThanItsChildIsRefused) {
  Record record = TwoTrees();
  record.nodes[4].time = 0.0;  // P as old as its samples
  std::FILE *sink = std::tmpfile();
  EXPECT_FALSE(WriteTables(record, 1, sink, sink, sink, sink, nullptr));
  EXPECT_EQ(std::ftell(sink), 0);
  std::fclose(sink);
}

// ---- whole runs ----

struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

Table ReadTable(const std::string &path) {
  Table t;
  const std::vector<std::string> lines = Lines(testutil::ReadFile(path));
  EXPECT_FALSE(lines.empty()) << path;
  if (lines.empty()) return t;
  t.header = Split(lines[0], '\t');
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> fields = Split(lines[i], '\t');
    // A trailing empty field (the metadata) is lost by the split.
    while (fields.size() < t.header.size()) fields.push_back("");
    EXPECT_EQ(fields.size(), t.header.size()) << lines[i];
    t.rows.push_back(fields);
  }
  return t;
}

struct Vcf {
  std::vector<std::string> labels;
  std::vector<int> positions;  // 0-based
  std::vector<char> refs;
  std::vector<std::string> letters;  // per site, one per column
};

Vcf ReadVcf(const std::string &path) {
  Vcf v;
  for (const std::string &line : Lines(testutil::ReadFile(path))) {
    if (line.rfind("##", 0) == 0) continue;
    const std::vector<std::string> f = Split(line, '\t');
    if (line[0] == '#') {
      for (std::size_t i = 9; i < f.size(); ++i) v.labels.push_back(f[i]);
      continue;
    }
    v.positions.push_back(std::atoi(f[1].c_str()) - 1);
    v.refs.push_back(f[3][0]);
    std::string alleles = f[3];
    for (const std::string &alt : Split(f[4], ',')) alleles += alt;
    std::string letters;
    for (std::size_t i = 9; i < f.size(); ++i) letters += alleles[std::atoi(f[i].c_str())];
    v.letters.push_back(letters);
  }
  return v;
}

// The clades (sorted labels below each node with two lineages of samples) of a Newick tree.
std::set<std::string> NewickClades(const std::string &text) {
  std::set<std::string> clades;
  std::vector<std::set<std::string>> open;
  std::size_t at = 0;
  while (at < text.size()) {
    const char ch = text[at];
    if (ch == '(') {
      open.emplace_back();
      ++at;
    } else if (ch == ')') {
      std::set<std::string> below = open.back();
      open.pop_back();
      std::string key;
      for (const std::string &label : below) key += label + " ";
      clades.insert(key);
      if (!open.empty()) open.back().insert(below.begin(), below.end());
      ++at;
    } else if (ch == ':') {
      at = text.find_first_of(",)", at);
    } else if (ch == ',' || ch == ';') {
      ++at;
    } else {
      const std::size_t end = text.find_first_of(":,);", at);
      if (!open.empty()) open.back().insert(text.substr(at, end - at));
      at = end;
    }
  }
  return clades;
}

struct TablesRun {
  const char *what;
  const char *block;
  const char *flags;
  bool demes;
};

TEST(TablesRun, TheFormatsRulesHoldAndTheTablesGiveTheVcfAndTheTrees) {
  const TablesRun runs[] = {
      {"recombination", "S8 L400 U2e-5 N2 *P 1 N1000 R2e-6 *", "", false},
      {"recombination, HKY and gamma", "S6 L300 U3e-5 N2 VHKY A0.5 *P 1 N1000 R3e-6 *", "", false},
      {"demes", "S9 L200 U2e-5 N2 *P 1 N1000 D3 M0.002 R2e-6 *", "", true},
      {"full network", "S5 L150 U2e-5 N2 *P 1 N1000 R2e-6 *", "--full-network", false},
      {"no recombination", "S7 L100 U4e-5 N2 *P 1 N1000 *", "", false},
      {"serial from the present", "L200 U2e-5 N2 P3 Z3 *P 1 N1000 R2e-6 *", "", false},
      {"serial, ancestral sequences without the clock", "L200 U2e-5 N2 P3 Z3 I0.5 K *P 1 N1000 *",
       "", false},
  };
  for (const TablesRun &c : runs) {
    SCOPED_TRACE(c.what);
    const testutil::RunResult run = testutil::RunCoalweave(
        std::string("BCBLOCK\n") + c.block + "\n",
        std::string("--seed 5 --tables tab --vcf v --trees t.txt ") + c.flags);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> treeLines = Lines(testutil::ReadFile(run.dir + "/t.txt"));
    std::size_t treeLine = 0;
    int variableSites = 0;
    for (int r = 1; r <= 2; ++r) {
      SCOPED_TRACE("replicate " + std::to_string(r));
      const std::string stem = run.dir + "/tab" + std::to_string(r);
      const Table nodes = ReadTable(stem + ".nodes.txt");
      const Table edges = ReadTable(stem + ".edges.txt");
      const Table sites = ReadTable(stem + ".sites.txt");
      const Table mutations = ReadTable(stem + ".mutations.txt");
      EXPECT_EQ(testutil::FileExists(stem + ".populations.txt"), c.demes);
      EXPECT_EQ(nodes.header, Split("id\tis_sample\ttime\tpopulation\tindividual\tmetadata", '\t'));
      EXPECT_EQ(edges.header, Split("left\tright\tparent\tchild", '\t'));
      EXPECT_EQ(sites.header, Split("position\tancestral_state", '\t'));
      EXPECT_EQ(mutations.header, Split("site\tnode\tderived_state\tparent", '\t'));
      const Vcf vcf = ReadVcf(run.dir + "/v" + std::to_string(r) + ".vcf");
      const std::size_t samples = vcf.labels.size();
      const int length = std::atoi(Split(c.block, 'L')[1].c_str());

      // Nodes: the written sequences first.
      std::vector<double> time;
      for (std::size_t i = 0; i < nodes.rows.size(); ++i) {
        EXPECT_EQ(nodes.rows[i][0], std::to_string(i));
        EXPECT_EQ(nodes.rows[i][1], i < samples ? "1" : "0") << i;
        time.push_back(std::atof(nodes.rows[i][2].c_str()));
        const int population = std::atoi(nodes.rows[i][3].c_str());
        if (c.demes) {
          EXPECT_TRUE(population >= 0 && population < 3) << population;
        } else {
          EXPECT_EQ(population, -1);
        }
      }
      // Edges: parent older, sorted, a child's edges disjoint.
      struct E {
        int left, right, parent, child;
      };
      std::vector<E> es;
      for (const auto &row : edges.rows) {
        es.push_back({std::atoi(row[0].c_str()), std::atoi(row[1].c_str()),
                      std::atoi(row[2].c_str()), std::atoi(row[3].c_str())});
      }
      std::map<int, std::vector<std::pair<int, int>>> byChild;
      for (std::size_t i = 0; i < es.size(); ++i) {
        const E &e = es[i];
        ASSERT_TRUE(0 <= e.left && e.left < e.right && e.right <= length);
        EXPECT_GT(time[e.parent], time[e.child]);
        if (i > 0) {
          const E &p = es[i - 1];
          const auto key = [&](const E &x) {
            return std::make_tuple(time[x.parent], x.parent, x.child, x.left);
          };
          EXPECT_LT(key(p), key(e)) << "edge " << i;
        }
        byChild[e.child].push_back({e.left, e.right});
      }
      for (auto &[child, pieces] : byChild) {
        std::sort(pieces.begin(), pieces.end());
        for (std::size_t k = 1; k < pieces.size(); ++k) {
          EXPECT_LE(pieces[k - 1].second, pieces[k].first) << "child " << child;
        }
      }
      // Sites: the VCF's variable sites, sorted, with its REF.
      ASSERT_EQ(sites.rows.size(), vcf.positions.size());
      for (std::size_t s = 0; s < sites.rows.size(); ++s) {
        EXPECT_EQ(std::atoi(sites.rows[s][0].c_str()), vcf.positions[s]);
        EXPECT_EQ(sites.rows[s][1], std::string(1, vcf.refs[s]));
      }
      variableSites += static_cast<int>(sites.rows.size());
      // Mutations: sorted by site, a parent before its child at the same site.
      std::vector<std::vector<std::pair<int, char>>> atSite(sites.rows.size());
      for (std::size_t m = 0; m < mutations.rows.size(); ++m) {
        const auto &row = mutations.rows[m];
        const int site = std::atoi(row[0].c_str());
        const int parent = std::atoi(row[3].c_str());
        ASSERT_TRUE(site >= 0 && site < static_cast<int>(sites.rows.size()));
        if (m > 0) {
          EXPECT_LE(std::atoi(mutations.rows[m - 1][0].c_str()), site);
        }
        if (parent >= 0) {
          EXPECT_LT(parent, static_cast<int>(m));
          EXPECT_EQ(mutations.rows[parent][0], row[0]);
        }
        atSite[site].push_back({std::atoi(row[1].c_str()), row[2][0]});
      }
      // Genotypes: at each site the base of the youngest mutation above each sample on the
      // site's tree, else the ancestral state.
      for (std::size_t s = 0; s < sites.rows.size(); ++s) {
        const int position = vcf.positions[s];
        std::vector<int> parent(nodes.rows.size(), -1);
        for (const E &e : es) {
          if (e.left <= position && position < e.right) parent[e.child] = e.parent;
        }
        std::map<int, char> mutated;
        for (const auto &[node, base] : atSite[s]) mutated[node] = base;
        std::string letters;
        for (std::size_t i = 0; i < samples; ++i) {
          char base = vcf.refs[s];
          for (int u = static_cast<int>(i); u >= 0; u = parent[u]) {
            const auto found = mutated.find(u);
            if (found != mutated.end()) {
              base = found->second;
              break;
            }
          }
          letters += base;
        }
        EXPECT_EQ(letters, vcf.letters[s]) << "site " << position;
      }
      // Trees: at the first site of every stretch of the trees file, the clades of the tables'
      // tree over the tips of the trees file.
      ASSERT_LT(treeLine, treeLines.size());
      EXPECT_EQ(treeLines[treeLine++], "//");
      int start = 0;
      while (treeLine < treeLines.size() && treeLines[treeLine] != "//") {
        const std::string &line = treeLines[treeLine++];
        const std::size_t close = line.find(']');
        const int count = std::atoi(line.substr(1, close - 1).c_str());
        const std::set<std::string> expected = NewickClades(line.substr(close + 1));
        std::set<std::string> tips;
        for (const std::string &clade : expected) {
          std::istringstream in(clade);
          for (std::string label; in >> label;) tips.insert(label);
        }
        std::vector<int> parent(nodes.rows.size(), -1);
        for (const E &e : es) {
          if (e.left <= start && start < e.right) parent[e.child] = e.parent;
        }
        std::map<int, std::set<std::string>> below;
        for (std::size_t i = 0; i < samples; ++i) {
          if (tips.count(vcf.labels[i]) == 0) continue;
          for (int u = static_cast<int>(i); u >= 0; u = parent[u]) below[u].insert(vcf.labels[i]);
        }
        std::set<std::string> clades;
        for (const auto &[node, labels] : below) {
          if (labels.size() < 2) continue;
          std::string key;
          for (const std::string &label : labels) key += label + " ";
          clades.insert(key);
        }
        EXPECT_EQ(clades, expected) << "stretch from site " << start;
        start += count;
      }
      EXPECT_EQ(start, length);
    }
    EXPECT_GT(variableSites, 0);
  }
}

}  // namespace
}  // namespace coalweave

namespace coalweave {
namespace {

// A node's population is the deme it was in at its own age: in a Demes run each sample's deme
// (the name of its label), and before the split every node is in the ancestral deme.
TEST(TablesRun, PopulationsAreTheDemesOfTheNodesAtTheirAges) {
  const std::string model = COALWEAVE_SOURCE_DIR "/examples/demes_split.yaml";
  const testutil::RunResult run =
      testutil::RunCoalweave(testutil::ReadFile(COALWEAVE_SOURCE_DIR "/examples/demes_block.txt"),
                             "--seed 3 --demes " + model +
                                 " --samples north:3,south:3,south:2@10000 --recombination-rate "
                                 "1e-8 --tables tab --vcf v");
  ASSERT_EQ(run.status, 0) << run.err;
  const Table nodes = ReadTable(run.dir + "/tab1.nodes.txt");
  const Vcf vcf = ReadVcf(run.dir + "/v1.vcf");
  // The model's demes in order: ancestral, north, south; the split lies 2000 generations back.
  const std::map<std::string, std::string> population = {{"north", "1"}, {"south", "2"}};
  ASSERT_EQ(vcf.labels.size(), 8u);
  EXPECT_EQ(Split(testutil::ReadFile(run.dir + "/tab1.populations.txt"), '\n').size(), 4u);
  for (std::size_t i = 0; i < nodes.rows.size(); ++i) {
    const double time = std::atof(nodes.rows[i][2].c_str());
    if (i < vcf.labels.size()) {
      const std::string deme = vcf.labels[i].substr(0, vcf.labels[i].find('_'));
      EXPECT_EQ(nodes.rows[i][3], population.at(deme)) << vcf.labels[i];
    } else if (time > 2000.0) {
      EXPECT_EQ(nodes.rows[i][3], "0") << "node " << i << " at " << time;
    } else {
      EXPECT_NE(nodes.rows[i][3], "0") << "node " << i << " at " << time;
    }
  }
}

}  // namespace
}  // namespace coalweave
