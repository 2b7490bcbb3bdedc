// The progress line: when it is written, rewritten and erased (in process, with a stream that
// plays the terminal), and that runs whose standard error is not a terminal never see it.
#include "base/progress.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "testutil.hpp"

namespace coalweave {
namespace {

using std::chrono::milliseconds;

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out = std::tmpfile();
    progressLine.out = out;
  }
  void TearDown() override {
    ResetProgress();
    std::fclose(out);
  }
  // What the line wrote since the last call.
  std::string Written() {
    const std::string all = testutil::ReadAll(out);
    const std::string fresh = all.substr(seen);
    seen = all.size();
    std::fseek(out, 0, SEEK_END);
    return fresh;
  }
  std::FILE *out = nullptr;
  std::size_t seen = 0;
};

TEST_F(ProgressTest, ShownOnATerminalAfterASecondAndErasedBeforeTheReport) {
  struct Step {
    const char *what;
    bool terminal;
    int startedMsAgo;  // the replicate's start, before the check
    int writtenMsAgo;  // the last rewrite, before the check
    int lineages;
    const char *written;
  };
  const Step steps[] = {
      {"not a terminal", false, 5000, 5000, 40, ""},
      {"within the first second", true, 500, 500, 40, ""},
      {"after the first second", true, 1500, 1500, 40, "\rReplicate 3: 40 lineages left"},
      {"rewritten too soon", true, 1600, 50, 30, ""},
      {"rewritten, blanks over the longer line", true, 1800, 300, 9,
       "\rReplicate 3: 9 lineages left "},
  };
  StartProgress(3);
  for (const Step &s : steps) {
    const auto now = std::chrono::steady_clock::now();
    progressLine.terminal = s.terminal;
    progressLine.start = now - milliseconds(s.startedMsAgo);
    progressLine.written = now - milliseconds(s.writtenMsAgo);
    CheckProgress(s.lineages);
    EXPECT_EQ(Written(), s.written) << s.what;
  }
  EraseProgress();
  EXPECT_EQ(Written(), "\r" + std::string(28, ' ') + "\r");
  EraseProgress();
  EXPECT_EQ(Written(), "") << "nothing left to erase";
}

TEST_F(ProgressTest, TheClockIsReadEveryFewThousandEvents) {
  StartProgress(1);
  progressLine.terminal = true;
  progressLine.start -= milliseconds(2000);
  for (long i = 1; i < kProgressEvents; ++i) ProgressTick(7);
  EXPECT_EQ(Written(), "");
  ProgressTick(7);
  EXPECT_EQ(Written(), "\rReplicate 1: 7 lineages left");
}

TEST_F(ProgressTest, AFileIsNeverATerminal) {
  StartProgress(2);
  EXPECT_FALSE(progressLine.terminal);
  progressLine.start -= milliseconds(2000);
  CheckProgress(5);
  EraseProgress();
  EXPECT_EQ(Written(), "");
}

// A genealogy of many samples takes about a second or more; its report must come out the same
// whether standard error is a file, a pipe or a terminal (once the progress line is taken out
// of what the terminal showed).
TEST(ProgressRun, TheReportIsTheSameOnAFileAPipeAndATerminal) {
  const std::string dir = testutil::MakeTempDir();
  std::ofstream(dir + "/b.txt") << "BCBLOCK\nS20000 L10 N1 *P 1 N10000 *\n";
  const std::string run = "'" COALWEAVE_BINARY "' --seed 3 < b.txt";
  const std::string toFile = "cd '" + dir + "' && " + run + " > out1.txt 2> file.txt";
  const std::string toPipe = "cd '" + dir + "' && " + run + " 2>&1 > out2.txt | cat > pipe.txt";
  ASSERT_EQ(std::system(toFile.c_str()), 0);
  ASSERT_EQ(std::system(toPipe.c_str()), 0);
  const std::string file = testutil::ReadFile(dir + "/file.txt");
  EXPECT_EQ(file.find('\r'), std::string::npos);
  EXPECT_EQ(testutil::ReadFile(dir + "/pipe.txt"), file);
  EXPECT_EQ(testutil::ReadFile(dir + "/out2.txt"), testutil::ReadFile(dir + "/out1.txt"));

  if (std::system("command -v script > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no script command to run on a terminal";
  }
  const std::string onTerminal = "cd '" + dir + "' && script -q -e -c \"" + run +
                                 " > out3.txt\" /dev/null > terminal.txt 2>&1 < /dev/null";
  ASSERT_EQ(std::system(onTerminal.c_str()), 0);
  std::string shown = testutil::ReadFile(dir + "/terminal.txt");
  shown = std::regex_replace(shown, std::regex("\r\n"), "\n");
  shown = std::regex_replace(shown, std::regex("\r +\r"), "");
  shown = std::regex_replace(shown, std::regex("\rReplicate [0-9]+: [0-9]+ lineages left *"), "");
  EXPECT_EQ(shown, file);
  EXPECT_EQ(testutil::ReadFile(dir + "/out3.txt"), testutil::ReadFile(dir + "/out1.txt"));
}

}  // namespace
}  // namespace coalweave
