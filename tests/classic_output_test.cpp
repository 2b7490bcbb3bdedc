// The sequence block and the files of classic replicates.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "coalescent/nodepool.hpp"
#include "evolution/classic.hpp"
#include "evolution/mutation.hpp"
#include "evolution/output.hpp"
#include "evolution/siterates.hpp"
#include "genealogy/labels.hpp"
#include "mathfuncs/random.hpp"
#include "models/models.hpp"
#include "nodefixture.hpp"
#include "params/reader.hpp"
#include "state.hpp"
#include "testutil.hpp"

namespace coalweave {
namespace {

using testutil::Count;
using testutil::ReadAll;

class ClassicOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetParams();
    blockParams.numBases = 6;
    blockParams.tstv = 0.5;
    SetModel(0);
    EmptyNodePool();
    ClassicBC = 1;
    blockParams.mutRate = 0.0;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    home = here;
    dir = testutil::MakeTempDir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    seqCapture = std::tmpfile();
    progress = std::tmpfile();
    streams.sequences = seqCapture;  // plays standard output
    streams.initial = progress;
  }

  void TearDown() override {
    DiscardReplicateOutputs(streams);
    EmptyNodePool();
    if (streams.sequences != seqCapture && streams.sequences != stdout) {
      std::fclose(streams.sequences);
    }
    std::fclose(seqCapture);
    std::fclose(progress);
    ASSERT_EQ(chdir(home.c_str()), 0);
  }

  // Nodes belong to the fixture; the walk hands them to the pool, which is forgotten after
  // each test.
  Node *MakeNode(NodeKind type, double time, Node *desc1 = nullptr, Node *desc2 = nullptr) {
    return MakeWalkNode(nodes, type, time, desc1, desc2);
  }

  // The genealogy of a replicate as the engine leaves it: root `first` of age 2 over two
  // samples.
  void BuildPair() {
    blockParams.sampleSize = 2;
    Node *a = MakeNode(NodeKind::Sample, 0.0), *b = MakeNode(NodeKind::Sample, 0.0);
    genealogy.first = MakeNode(NodeKind::Coalescence, 2.0, a, b);
  }

  std::string home, dir;
  RunStreams streams;
  std::FILE *seqCapture = nullptr;
  std::FILE *progress = nullptr;
  std::deque<Node> nodes;
};

TEST_F(ClassicOutputTest, SequenceLinePadsTheLabelToEightThenOneSpace) {
  struct Case {
    int period, number;
    const char *line;
  };
  const Case cases[] = {
      {1, 1, "001.1    ACGTTA\n"},
      {1, 12, "001.12   ACGTTA\n"},  // the sequence starts in column 10
      {1, 1234, "001.1234 ACGTTA\n"},
      {1234, 56789, "1234.56789 ACGTTA\n"},  // longer than 8: written whole
  };
  const char seq[] = {0, 1, 2, 3, 3, 0, 0};
  for (const Case &c : cases) {
    Node node;
    node.period = c.period;
    ReID(&node, c.number);
    std::rewind(seqCapture);
    ASSERT_EQ(ftruncate(fileno(seqCapture), 0), 0);
    std::string line;
    AppendSequenceLine(line, node.name, seq);
    std::fputs(line.c_str(), seqCapture);
    EXPECT_EQ(ReadAll(seqCapture), c.line);
  }
}

TEST_F(ClassicOutputTest, WithoutAnOutputNameBlocksFollowEachOtherAndTreesAreNumbered) {
  const int replicates = 3;
  for (genealogy.repNo = 1; genealogy.repNo <= replicates; ++genealogy.repNo) {
    BuildPair();
    SeqEvolve(genealogy, streams, "", "");
    CommitReplicateOutputs(streams, genealogy.repNo);
  }
  const std::string blocks = ReadAll(seqCapture);
  EXPECT_EQ(Count(blocks, " 2 6\n"), replicates);
  EXPECT_EQ(Count(blocks, "001.1    "), replicates);
  EXPECT_EQ(Count(blocks, "001.2    "), replicates);
  EXPECT_EQ(blocks.size(), replicates * (5 + 2 * 16u));
  for (int r = 1; r <= replicates; ++r) {
    const std::string tree = testutil::ReadFile("bc" + std::to_string(r) + ".tre");
    EXPECT_EQ(tree, "(001.1:1.000000,001.2:1.000000);\n") << r;
  }
  EXPECT_FALSE(testutil::FileExists("bc4.tre"));
  EXPECT_EQ(ReadAll(progress), "");
}

TEST_F(ClassicOutputTest, WithAnOutputNameEachReplicateHasItsOwnFiles) {
  streams.sequences = stdout;  // the sequence stream starts at the process's standard output
  blockParams.outputFile = 1;
  const std::string stem = dir + "/run";
  for (genealogy.repNo = 1; genealogy.repNo <= 2; ++genealogy.repNo) {
    BuildPair();
    SeqEvolve(genealogy, streams, stem, dir + "/");
    EXPECT_EQ(streams.sequencesName, stem + std::to_string(genealogy.repNo) + ".txt");
    CommitReplicateOutputs(streams, genealogy.repNo);
    // The replicate's sequence file ends with it: the stream plays standard output again.
    EXPECT_EQ(streams.sequences, stdout);
    EXPECT_EQ(streams.sequencesName, "stdout");
  }
  CloseSequenceOutput(streams);
  for (int r = 1; r <= 2; ++r) {
    const std::string block = testutil::ReadFile(stem + std::to_string(r) + ".txt");
    EXPECT_EQ(block.substr(0, 5), " 2 6\n") << r;
    EXPECT_EQ(Count(block, "001."), 2) << r;
    EXPECT_EQ(Count(block, "Process"), 0) << r;
    EXPECT_EQ(testutil::ReadFile(stem + std::to_string(r) + ".tre"),
              "(001.1:1.000000,001.2:1.000000);\n");
  }
  EXPECT_FALSE(testutil::FileExists("bc1.tre"));
  EXPECT_EQ(ReadAll(progress), "Process: 90%\nProcess: 90%\n");
  EXPECT_EQ(ReadAll(seqCapture), "");
}

// The replicate of a genealogy with a recombination pair, as the engine leaves it:
//   R (1.0) = (C, Q); C (0.5) = (P, a); P (breakpoint 5) and Q (both 0.2) above the sample b.
// The walk reaches P first and writes a, then b; the slim tree numbers P, C, Q on from the two
// samples; every node, the root included, goes back to the pool once.
TEST_F(ClassicOutputTest, RecombinationReplicateLabelsInternalNodesOnFromTheSamples) {
  blockParams.sampleSize = 2;
  genealogy.repNo = 1;
  Node *a = MakeNode(NodeKind::Sample, 0.0), *b = MakeNode(NodeKind::Sample, 0.0);
  Node *p = MakeNode(NodeKind::Recombination, 0.2, b),
       *q = MakeNode(NodeKind::Recombination, 0.2, b);
  p->desc2 = q;
  q->desc2 = p;
  p->breakpoint = 5;
  q->breakpoint = -1;
  Node *c = MakeNode(NodeKind::Coalescence, 0.5, p, a);
  genealogy.first = MakeNode(NodeKind::Coalescence, 1.0, c, q);
  SetSeed(11);
  SeqEvolve(genealogy, streams, "", "");
  CommitReplicateOutputs(streams, genealogy.repNo);

  const std::string block = ReadAll(seqCapture);
  ASSERT_EQ(block.size(), 5 + 2 * 16u);
  EXPECT_EQ(block.substr(0, 14), " 2 6\n001.1    ");
  EXPECT_EQ(block.substr(5 + 16, 9), "001.2    ");
  EXPECT_EQ(a->name, "001.1");
  EXPECT_EQ(b->name, "001.2");
  // The internal nodes are numbered on from the samples in the tree line: p, with the
  // breakpoint, is the first of them (then c, q and the root).
  EXPECT_EQ(testutil::ReadFile("bc1.tre"),
            "((~000.2:0.300000,001.1:0.500000):0.500000,(001.2:0.200000,~000.2#5:0):0.800000);\n");

  std::vector<Node *> returned;
  const long allocated = NodesAllocated();
  for (int i = 0; i < 6; ++i) returned.push_back(FirstNodePop());
  EXPECT_EQ(NodesAllocated(), allocated);
  EXPECT_EQ(returned.front(), genealogy.first);  // the root is returned last
  std::sort(returned.begin(), returned.end());
  EXPECT_EQ(std::unique(returned.begin(), returned.end()), returned.end());
  FirstNodePop();
  EXPECT_EQ(NodesAllocated(), allocated + 1);  // nothing else was in the pool
}

// The root sequence is drawn before the site rates: without mutation every sample carries the
// sequence drawn from the seed's first uniforms, whatever the rate mode draws afterwards.
TEST_F(ClassicOutputTest, RootSequenceIsDrawnBeforeTheSiteRates) {
  struct Case {
    int mode, cats;
  };
  const Case cases[] = {{0, 1}, {2, 1}, {3, 4}};
  for (const Case &c : cases) {
    blockParams.rateHetero = c.mode;
    blockParams.numCats = c.cats;
    blockParams.gammaShape = 0.5;
    RateHetMem();
    SetSeed(23);
    std::vector<char> root(static_cast<std::size_t>(blockParams.numBases) + 1);
    RandomSequence(root.data());
    std::string letters;
    for (int i = 0; i < blockParams.numBases; ++i)
      letters.push_back(nucleotides[static_cast<int>(root[i])]);

    std::rewind(seqCapture);
    ASSERT_EQ(ftruncate(fileno(seqCapture), 0), 0);
    genealogy.repNo = 1;
    BuildPair();
    SetSeed(23);
    SeqEvolve(genealogy, streams, "", "");
    CommitReplicateOutputs(streams, genealogy.repNo);
    EXPECT_EQ(ReadAll(seqCapture), " 2 6\n001.1    " + letters + "\n001.2    " + letters + "\n")
        << "mode " << c.mode;
  }
  ResetSiteRates();
}

TEST_F(ClassicOutputTest, SameSeedSameBlock) {
  blockParams.mutRate = 0.1;
  std::string blocks[2];
  for (std::string &block : blocks) {
    SetSeed(99);
    genealogy.repNo = 1;
    std::rewind(seqCapture);
    ASSERT_EQ(ftruncate(fileno(seqCapture), 0), 0);
    BuildPair();
    SeqEvolve(genealogy, streams, "", "");
    CommitReplicateOutputs(streams, genealogy.repNo);
    block = ReadAll(seqCapture);
  }
  EXPECT_EQ(blocks[0], blocks[1]);
}

TEST_F(ClassicOutputTest, ASampleOfOneCarriesTheRootSequence) {
  blockParams.sampleSize = 1;
  genealogy.repNo = 1;
  genealogy.first = MakeNode(NodeKind::Sample, 0.0);
  SetSeed(4);
  SeqEvolve(genealogy, streams, "", "");
  CommitReplicateOutputs(streams, genealogy.repNo);
  const std::string block = ReadAll(seqCapture);
  ASSERT_EQ(block.size(), 5 + 16u);
  EXPECT_EQ(block.substr(0, 14), " 1 6\n001.1    ");
  EXPECT_EQ(testutil::ReadFile("bc1.tre"), "001.1;\n");
}

TEST_F(ClassicOutputTest, FilesThatCannotBeWrittenEndTheRun) {
  genealogy.repNo = 1;
  ASSERT_EQ(mkdir("bc1.tre", 0755), 0);  // a folder where the tree file should go
  ASSERT_EQ(mkdir("taken1.tre", 0755), 0);
  struct Case {
    const char *what;
    int output;
    const char *stem;
    const char *message;
  };
  const Case cases[] = {
      {"sequence file", 1, "missing/run", "Error opening file: 'missing/run1.txt'"},
      {"tree file without a name", 0, "", "Error opening tree file: 'bc1.tre'"},
      {"tree file with a name", 1, "taken", "Error opening tree file: 'taken1.tre'"},
  };
  for (const Case &c : cases) {
    blockParams.outputFile = c.output;
    BuildPair();
    // With an output name the run redirects its sequences, and the redirect closes the stream
    // that played standard output before it opens the file. Whether the case still owns that
    // stream follows from the case, not from comparing pointers: the file opened after the
    // close may reuse the closed stream's address.
    std::FILE *capture = std::tmpfile();
    const bool closedByRedirect = c.output == 1;
    streams.sequences = capture;
    EXPECT_EQ(testutil::CaughtError([&] { SeqEvolve(genealogy, streams, c.stem, ""); }).message,
              std::string(c.message) + "\n")
        << c.what;
    DiscardReplicateOutputs(streams);
    EXPECT_EQ(streams.sequences == stdout, closedByRedirect) << c.what;
    if (!closedByRedirect) std::fclose(capture);
    streams.sequences = seqCapture;
  }
  streams.sequences = seqCapture;
}

TEST_F(ClassicOutputTest, AFailedWriteOfTheSequenceBlockEndsTheRun) {
  std::FILE *full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::setvbuf(full, nullptr, _IONBF, 0);
  streams.sequences = full;
  genealogy.repNo = 1;
  BuildPair();
  EXPECT_EQ(testutil::CaughtError([this] { SeqEvolve(genealogy, streams, "", ""); }).message,
            "Error writing file: 'stdout'\n");
  streams.sequences = seqCapture;
  std::fclose(full);
}

}  // namespace
}  // namespace coalweave

// Whole classic runs of the binary: what a user of the sequence block and the tree relies on.
namespace coalweave {
namespace {

// One node of a parsed tree line: a leaf has a name and no children.
struct Parsed {
  std::string name;
  double length = 0.0;
  std::vector<Parsed> children;
};

// Parses extended Newick as the tree writer emits it (names may carry "~" and "#k").
Parsed ParseSubtree(const std::string &text, std::size_t &at) {
  Parsed node;
  if (text[at] == '(') {
    do {
      ++at;  // '(' or ','
      node.children.push_back(ParseSubtree(text, at));
    } while (text[at] == ',');
    EXPECT_EQ(text[at], ')') << text;
    ++at;
  }
  while (at < text.size() && std::string(":,);").find(text[at]) == std::string::npos) {
    node.name.push_back(text[at++]);
  }
  if (at < text.size() && text[at] == ':') {
    const std::size_t start = ++at;
    while (at < text.size() && std::string(",);").find(text[at]) == std::string::npos) ++at;
    node.length = std::stod(text.substr(start, at - start));
  }
  return node;
}

Parsed ParseTree(const std::string &line) {
  std::size_t at = 0;
  Parsed root = ParseSubtree(line, at);
  EXPECT_EQ(line.substr(at), ";\n");
  return root;
}

void CollectLeaves(const Parsed &node, std::vector<std::string> *names) {
  if (node.children.empty()) names->push_back(node.name);
  for (const Parsed &child : node.children) CollectLeaves(child, names);
}

// Every leaf's distance from the root, and whether every group has exactly two members.
void Depths(const Parsed &node, double above, std::vector<double> *depths, bool *binary) {
  if (node.children.empty()) depths->push_back(above);
  if (!node.children.empty() && node.children.size() != 2) *binary = false;
  for (const Parsed &child : node.children) Depths(child, above + child.length, depths, binary);
}

// The labels of the sample lines of each block on standard output.
std::vector<std::vector<std::string>> SequenceBlocks(const std::string &out, int sites) {
  std::vector<std::vector<std::string>> blocks;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (line[0] == ' ') {
      blocks.emplace_back();
      continue;
    }
    EXPECT_EQ(line.size(), 9u + sites) << line;
    EXPECT_EQ(line.find_first_not_of("ACGT", 9), std::string::npos) << line;
    std::string label = line.substr(0, 8);
    label.erase(label.find_last_not_of(' ') + 1);
    blocks.back().push_back(label);
  }
  return blocks;
}

std::vector<int> RecombinationCounts(const std::string &err) {
  std::vector<int> counts;
  const std::string key = "No. of recombination events = ";
  for (std::size_t at = err.find(key); at != std::string::npos; at = err.find(key, at + 1)) {
    counts.push_back(std::stoi(err.substr(at + key.size())));
  }
  return counts;
}

TEST(ClassicRun, WithoutRecombinationEachTreeIsBinaryWithEveryTipAtDistanceOne) {
  const int replicates = 5, samples = 12, sites = 40;
  const testutil::RunResult r =
      testutil::RunCoalweave("BCBLOCK\nS12 L40 U1e-5 N5 *P 1 N1000 *\n", "--seed 31");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto blocks = SequenceBlocks(r.out, sites);
  ASSERT_EQ(blocks.size(), static_cast<std::size_t>(replicates));
  for (int rep = 1; rep <= replicates; ++rep) {
    SCOPED_TRACE(rep);
    EXPECT_EQ(r.out.substr(0, 7), " 12 40\n");
    std::vector<std::string> expected;
    for (int k = 1; k <= samples; ++k) expected.push_back("001." + std::to_string(k));
    EXPECT_EQ(blocks[rep - 1], expected);  // walk order numbers the lines 1..n

    const Parsed tree = ParseTree(testutil::ReadFile(r.dir + "/bc" + std::to_string(rep) + ".tre"));
    std::vector<std::string> leaves;
    CollectLeaves(tree, &leaves);
    std::sort(leaves.begin(), leaves.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(leaves, expected);
    std::vector<double> depths;
    bool binary = true;
    Depths(tree, 0.0, &depths, &binary);
    EXPECT_TRUE(binary);
    // Each written length is rounded to 6 decimals; a path has fewer than 12 of them.
    for (double depth : depths) EXPECT_NEAR(depth, 1.0, 12 * 5e-7);
  }
}

// Far below one change per site in the whole genealogy every sample carries the root sequence,
// under each model and rate mode; the root is drawn from the frequencies, so it holds all four
// bases (a model that lost bases on short branches would leave A and T only).
TEST(ClassicRun, NearlyNoMutationEverySampleIsTheRootSequence) {
  const char *options[] = {"VF84",      "VHKY",    "VREV",   "VREV C1,2,3",
                           "VREV A0.7", "VREV G4", "VHKY G4"};
  for (const char *option : options) {
    SCOPED_TRACE(option);
    const testutil::RunResult r = testutil::RunCoalweave(
        std::string("BCBLOCK\nS4 L60 N1 U1e-12 ") + option + "\n*P 1 N1000 *\n", "--seed 3");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    std::string line, first;
    std::getline(in, line);
    EXPECT_EQ(line, " 4 60");
    int samples = 0;
    while (std::getline(in, line)) {
      ASSERT_EQ(line.size(), 69u) << line;
      if (first.empty()) first = line.substr(9);
      EXPECT_EQ(line.substr(9), first);
      ++samples;
    }
    EXPECT_EQ(samples, 4);
    for (char base : std::string("ACGT")) EXPECT_NE(first.find(base), std::string::npos) << base;
  }
}

TEST(ClassicRun, WithRecombinationEveryRecombinationNodeAppearsTwice) {
  const int replicates = 4, sites = 200;
  const testutil::RunResult r =
      testutil::RunCoalweave("BCBLOCK\nS8 L200 U1e-5 N4 A0.5 G4 *P 1 N1000 R2e-6 *\n", "--seed 5");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto blocks = SequenceBlocks(r.out, sites);
  ASSERT_EQ(blocks.size(), static_cast<std::size_t>(replicates));
  const std::vector<int> events = RecombinationCounts(r.err);
  ASSERT_EQ(events.size(), static_cast<std::size_t>(replicates));
  int total = 0;
  for (int rep = 1; rep <= replicates; ++rep) {
    SCOPED_TRACE(rep);
    std::vector<std::string> samples = blocks[rep - 1];
    ASSERT_EQ(samples.size(), 8u);
    const Parsed tree = ParseTree(testutil::ReadFile(r.dir + "/bc" + std::to_string(rep) + ".tre"));
    std::vector<std::string> leaves;
    CollectLeaves(tree, &leaves);
    std::map<std::string, int> plain, marked;
    for (const std::string &leaf : leaves) {
      const std::size_t hash = leaf.find('#');
      if (hash == std::string::npos) {
        ++plain[leaf];
      } else {
        ++marked[leaf.substr(0, hash)];
      }
    }
    // Each sample once, under the label of its sequence line.
    for (const std::string &label : samples) EXPECT_EQ(plain[label], 1) << label;
    // Each recombination node once as a leaf and once with its mark; one mark per event.
    int recombinationNodes = 0;
    for (const auto &[name, count] : plain) {
      if (name[0] != '~') continue;
      EXPECT_EQ(count, 1) << name;
      EXPECT_EQ(marked[name], 1) << name;
      ++recombinationNodes;
    }
    EXPECT_EQ(marked.size(), static_cast<std::size_t>(recombinationNodes));
    EXPECT_EQ(recombinationNodes, events[rep - 1]);
    EXPECT_EQ(leaves.size(), 8u + 2 * recombinationNodes);
    total += recombinationNodes;
  }
  EXPECT_GT(total, 0) << "the block should recombine";
}

TEST(ClassicRun, AnOutputNameGivesEachReplicateItsFilesAndKeepsProgressOnStdout) {
  const testutil::RunResult r =
      testutil::RunCoalweave("BCBLOCK\nS3 L10 N2 X\"run.txt\" *P 1 N100 *\n", "--seed 2");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Process: 90%\nProcess: 90%\n");
  for (int rep = 1; rep <= 2; ++rep) {
    const std::string base = r.dir + "/run" + std::to_string(rep);
    const std::string block = testutil::ReadFile(base + ".txt");
    EXPECT_EQ(block.substr(0, 6), " 3 10\n");
    EXPECT_EQ(Count(block, "\n"), 4);
    EXPECT_EQ(Count(testutil::ReadFile(base + ".tre"), "001."), 3);
  }
  EXPECT_FALSE(testutil::FileExists(r.dir + "/bc1.tre"));
  EXPECT_FALSE(testutil::FileExists(r.dir + "/run3.txt"));
}

// A replicate's old sequence file is deleted before it is written, so a link left under that
// name is replaced, not written through; without an output name no file is deleted.
TEST(ClassicRun, OnlyTheReplicatesOwnSequenceFileIsDeletedFirst) {
  struct Case {
    const char *what;
    const char *option;
    const char *link;  // name of the link to keep.txt made before the run
  };
  const Case cases[] = {
      {"with an output name", " X\"run.txt\"", "run1.txt"},
      {"without an output name", "", "1.txt"},
  };
  for (const Case &c : cases) {
    const std::string dir = testutil::MakeTempDir();
    {
      std::ofstream keep(dir + "/keep.txt");
      keep << "kept\n";
    }
    ASSERT_EQ(symlink("keep.txt", (dir + "/" + c.link).c_str()), 0);
    const std::string withOption = "BCBLOCK\nS3 L10 N1" + std::string(c.option) + " *P 1 N100 *\n";
    const testutil::RunResult r = testutil::RunCoalweave(withOption, "--seed 2", dir);
    ASSERT_EQ(r.status, 0) << c.what << r.err;
    EXPECT_EQ(testutil::ReadFile(dir + "/keep.txt"), "kept\n") << c.what;
    struct stat info;
    ASSERT_EQ(lstat((dir + "/" + c.link).c_str(), &info), 0) << c.what;
    if (*c.option != '\0') {
      EXPECT_TRUE(S_ISREG(info.st_mode)) << c.what;
      EXPECT_EQ(testutil::ReadFile(dir + "/run1.txt").substr(0, 6), " 3 10\n") << c.what;
    } else {
      EXPECT_TRUE(S_ISLNK(info.st_mode)) << c.what;  // someone else's file, left alone
    }
  }
}

// A run in the folder of an earlier one: each replicate file takes the place of the file of its
// name, whether that is a file or a link, and what a link points to is left alone.
TEST(ClassicRun, ReplicateFilesReplaceThoseOfAnEarlierRun) {
  const std::string dir = testutil::MakeTempDir();
  {
    std::ofstream keep(dir + "/keep.txt");
    keep << "kept\n";
    std::ofstream old(dir + "/bc2.tre");
    old << "an earlier run's tree, longer than the new one's line\n";
  }
  ASSERT_EQ(symlink("keep.txt", (dir + "/bc1.tre").c_str()), 0);
  const testutil::RunResult r =
      testutil::RunCoalweave("BCBLOCK\nS3 L10 N2 *P 1 N100 *\n", "--seed 2 --vcf v", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testutil::ReadFile(dir + "/keep.txt"), "kept\n");
  for (const char *name : {"bc1.tre", "bc2.tre"}) {
    struct stat info;
    ASSERT_EQ(lstat((dir + "/" + name).c_str(), &info), 0) << name;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    const std::string tree = testutil::ReadFile(dir + "/" + name);
    EXPECT_EQ(Count(tree, "\n"), 1) << name;
    EXPECT_EQ(tree.back(), '\n') << name;
    EXPECT_EQ(Count(tree, "001."), 3) << name;
  }
  EXPECT_EQ(testutil::ReadFile(dir + "/v1.vcf").substr(0, 16), "##fileformat=VCF");
}

// The tree file on a full disk: the run stops with the file's name instead of reporting a
// truncated data set as complete.
TEST(ClassicRun, FailedWriteOfTheTreeEndsTheRun) {
  const std::string dir = testutil::MakeTempDir();
  testutil::Faults faults;
  // Replicate 2's: the check before the genealogy tries replicate 1's names itself.
  faults.full = {"bc2.tre"};
  const testutil::RunResult r =
      testutil::RunWithFaults("BCBLOCK\nS3 L10 N2 *P 1 N100 *\n", {"--seed", "2"}, dir, faults);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error writing file: 'bc2.tre'\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("it's all over"), std::string::npos);
}

}  // namespace
}  // namespace coalweave
