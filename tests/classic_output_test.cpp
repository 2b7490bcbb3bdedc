// The sequence block and the files of classic replicates.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "coalescent/nodepool.hpp"
#include "evolution/classic.hpp"
#include "evolution/output.hpp"
#include "mathfuncs/random.hpp"
#include "models/models.hpp"
#include "state.hpp"
#include "testutil.hpp"

namespace coalweave {
namespace {

std::string ReadAll(std::FILE *file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

int Count(const std::string &text, const std::string &what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

class ClassicOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetParams();
    numBases = 6;
    tstv = 0.5;
    SetModel(0);
    EmptyNodePool();
    ClassicBC = 1;
    mutRate = 0.0;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    home = here;
    dir = testutil::MakeTempDir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    seqCapture = std::tmpfile();
    progress = std::tmpfile();
    seqOut = seqCapture;  // plays standard output
    seqOutName = "stdout";
    initialOut = progress;
  }

  void TearDown() override {
    if (seqOut != seqCapture && seqOut != stdout) std::fclose(seqOut);
    seqOut = stdout;
    seqOutName = "stdout";
    initialOut = stdout;
    std::fclose(seqCapture);
    std::fclose(progress);
    ASSERT_EQ(chdir(home.c_str()), 0);
  }

  Node *MakeNode(short type, double time, Node *desc1 = nullptr, Node *desc2 = nullptr) {
    Node *node = FirstNodePop();
    node->type = type;
    node->time = time;
    node->desc1 = desc1;
    node->desc2 = desc2;
    node->period = type == 2 ? 1 : 0;
    node->sampled = type == 2 ? 1 : 0;
    return node;
  }

  // The genealogy of a replicate as the engine leaves it: root `first` of age 2 over two
  // samples.
  void BuildPair() {
    sampleSize = 2;
    Node *a = MakeNode(2, 0.0), *b = MakeNode(2, 0.0);
    first = MakeNode(0, 2.0, a, b);
  }

  std::string home, dir;
  std::FILE *seqCapture = nullptr;
  std::FILE *progress = nullptr;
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
    std::rewind(seqCapture);
    ASSERT_EQ(ftruncate(fileno(seqCapture), 0), 0);
    WriteSequence(c.number, seq, &node);
    EXPECT_EQ(ReadAll(seqCapture), c.line);
  }
}

TEST_F(ClassicOutputTest, WithoutAnOutputNameBlocksFollowEachOtherAndTreesAreNumbered) {
  const int replicates = 3;
  for (repNo = 1; repNo <= replicates; ++repNo) {
    BuildPair();
    SeqEvolve("", "");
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
  seqOut = stdout;  // the sequence stream starts at the process's standard output
  outputFile = 1;
  const std::string stem = dir + "/run";
  for (repNo = 1; repNo <= 2; ++repNo) {
    BuildPair();
    SeqEvolve(stem, dir + "/");
  }
  CloseSequenceOutput();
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

TEST_F(ClassicOutputTest, SameSeedSameBlock) {
  mutRate = 0.1;
  std::string blocks[2];
  for (std::string &block : blocks) {
    SetSeed(99);
    repNo = 1;
    std::rewind(seqCapture);
    ASSERT_EQ(ftruncate(fileno(seqCapture), 0), 0);
    BuildPair();
    SeqEvolve("", "");
    block = ReadAll(seqCapture);
  }
  EXPECT_EQ(blocks[0], blocks[1]);
}

TEST_F(ClassicOutputTest, ASampleOfOneCarriesTheRootSequence) {
  sampleSize = 1;
  repNo = 1;
  first = MakeNode(2, 0.0);
  SetSeed(4);
  SeqEvolve("", "");
  const std::string block = ReadAll(seqCapture);
  ASSERT_EQ(block.size(), 5 + 16u);
  EXPECT_EQ(block.substr(0, 14), " 1 6\n001.1    ");
  EXPECT_EQ(testutil::ReadFile("bc1.tre"), "001.1;\n");
}

TEST_F(ClassicOutputTest, FilesThatCannotBeWrittenEndTheRun) {
  repNo = 1;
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
    outputFile = c.output;
    BuildPair();
    EXPECT_EXIT(SeqEvolve(c.stem, ""), testing::ExitedWithCode(1), c.message) << c.what;
  }
}

TEST_F(ClassicOutputTest, AFailedWriteOfTheSequenceBlockEndsTheRun) {
  std::FILE *full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::setvbuf(full, nullptr, _IONBF, 0);
  seqOut = full;
  repNo = 1;
  BuildPair();
  EXPECT_EXIT(SeqEvolve("", ""), testing::ExitedWithCode(1), "Error writing file: 'stdout'");
  seqOut = seqCapture;
  std::fclose(full);
}

}  // namespace
}  // namespace coalweave
