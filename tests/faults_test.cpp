// What a failed or stopped run leaves: a full disk at many points of every output, a failed
// write of each output, and SIGTERM or SIGINT at random moments. Every run is compared with the
// complete run of the same seed: the files of the finished replicates are there, byte for byte;
// no file of a later replicate, and no temporary file, is; the whole-run files hold exactly the
// lines of the finished replicates.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/stop.hpp"
#include "testutil.hpp"

namespace {

using testutil::Count;

struct RunCase {
  const char *what;
  std::string block;
  std::vector<std::string> args;
  int replicates;
};

// Classic with an output name and every whole-run file, classic with the sequences on standard
// output, serial; all with recombination, so the trees file has several trees per replicate.
const RunCase kCases[] = {
    {"classic, named",
     "BCBLOCK\nS8 L300 U1e-5 N5 O X\"res.txt\" *P 1 N1000 R1e-5 *\n",
     {"--seed", "5", "--vcf", "v", "--trees", "t.txt", "--fasta", "f", "--phylip", "p", "--ms",
      "ms.txt", "--stats", "st.txt", "--tables", "tb"},
     5},
    {"classic, standard output",
     "BCBLOCK\nS8 L300 U1e-5 N5 O *P 1 N1000 R1e-5 *\n",
     {"--seed", "6", "--trees", "t.txt"},
     5},
    {"serial",
     "BCBLOCK\nL300 U1e-5 N5 P2 Z3 O *P 1 N1000 R1e-5 *\n",
     {"--seed", "7", "--vcf", "v", "--vcf-gz", "--trees", "t.txt", "--ms", "ms.txt", "--dates",
      "d"},
     5},
};

// The same with more work per replicate, so that a signal at a random moment mostly finds the
// run between its first and its last replicate.
const RunCase kLongCases[] = {
    {"classic, named",
     "BCBLOCK\nS20 L1000 U1e-5 N10 O X\"res.txt\" *P 1 N1000 R1e-5 *\n",
     {"--seed", "5", "--vcf", "v", "--trees", "t.txt", "--ms", "ms.txt", "--stats", "st.txt"},
     10},
    {"classic, standard output",
     "BCBLOCK\nS20 L1000 U1e-5 N10 O *P 1 N1000 R1e-5 *\n",
     {"--seed", "6", "--trees", "t.txt"},
     10},
    {"serial",
     "BCBLOCK\nL1000 U1e-5 N10 P3 Z5 O *P 1 N1000 R1e-5 *\n",
     {"--seed", "7", "--vcf", "v", "--vcf-gz", "--trees", "t.txt"},
     10},
};

// Files of the whole run; every other file belongs to the replicate whose number stands before
// its extension.
const std::set<std::string> kWholeRun = {"coalescent.times", "t.txt",      "ms.txt",
                                         "st.txt",           "stdout.txt", "input.block"};

std::map<std::string, std::string> FilesIn(const std::string &dir) {
  std::map<std::string, std::string> files;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      files[name] = testutil::ReadFile(dir + "/" + name);
    }
    closedir(d);
  }
  return files;
}

// The number just before the first '.': res3.txt, A3.txt, v3.vcf.gz.csi.
int ReplicateOf(const std::string &name) {
  const std::size_t dot = name.find('.');
  std::size_t start = dot;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
  return start == dot ? 0 : std::stoi(name.substr(start, dot - start));
}

// The first `k` records of a file, each of which starts with `mark`, and what comes before the
// first.
std::string FirstRecords(const std::string &text, int k, const std::string &mark) {
  std::size_t at = 0;
  for (int i = 0; i <= k; ++i) {
    at = text.find(mark, i == 0 ? 0 : at + 1);
    if (at == std::string::npos) return text;
  }
  return text.substr(0, at);
}

std::string FirstLines(const std::string &text, int k) {
  std::size_t at = 0;
  for (int i = 0; i < k; ++i) {
    at = text.find('\n', at);
    if (at == std::string::npos) return text;
    ++at;
  }
  return text.substr(0, at);
}

// Checks the folder of a run that stopped with `finished` replicates done against the complete
// run `complete`.
void CheckWholeFiles(const std::map<std::string, std::string> &complete, const std::string &dir,
                     int finished) {
  const std::map<std::string, std::string> left = FilesIn(dir);
  for (const auto &[name, text] : left) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name.find(".part-"), std::string::npos) << "a temporary file is left";
    ASSERT_EQ(complete.count(name), 1u) << "a file that the complete run does not write";
    if (name == "input.block") continue;
    const std::string &whole = complete.at(name);
    if (name == "coalescent.times") {
      EXPECT_EQ(text, FirstLines(whole, finished));
    } else if (name == "t.txt" || name == "ms.txt" || name == "st.txt") {
      // The header of the ms form's and the statistics' files comes with the first replicate's
      // lines; the ms form's header lines stand before its first record, the statistics'
      // header is one line.
      const std::string expected = finished == 0      ? ""
                                   : name == "st.txt" ? FirstLines(whole, finished + 1)
                                   : name == "t.txt"  ? FirstRecords(whole, finished, "//\n")
                                                     // An ms record starts with a blank line.
                                                     : FirstRecords(whole, finished, "\n//\n");
      EXPECT_EQ(text, expected);
    } else if (name == "stdout.txt") {
      // Standard output cannot take a name at the end: it holds what was written, a prefix.
      EXPECT_EQ(whole.compare(0, text.size(), text), 0);
    } else {
      EXPECT_LE(ReplicateOf(name), finished) << "a file of an unfinished replicate";
      EXPECT_EQ(text, whole) << "a partial file under a final name";
    }
  }
  // Every file of a finished replicate is there.
  for (const auto &[name, text] : complete) {
    if (kWholeRun.count(name) == 0 && ReplicateOf(name) <= finished) {
      EXPECT_EQ(left.count(name), 1u) << name << " of a finished replicate is missing";
    }
  }
}

std::map<std::string, std::string> CompleteRun(const RunCase &c) {
  const testutil::RunResult r =
      testutil::RunWithFaults(c.block, c.args, testutil::MakeTempDir(), testutil::Faults{});
  EXPECT_EQ(r.status, 0) << r.err;
  return FilesIn(r.dir);
}

std::string LastLine(const std::string &text) {
  const std::size_t end = text.size() > 0 && text.back() == '\n' ? text.size() - 1 : text.size();
  const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1);
}

int FinishedIn(const std::string &err) {
  return Count(err, "Sequence evolution finished for replicate ");
}

// A write past the limit fails in whichever file first grows past it: standard output, a
// replicate's file, the coalescent times or the trees file. The run ends in the replicate that
// failed, with that file's message, and leaves only whole files.
TEST(Faults, FullDiskAtManyPointsLeavesOnlyWholeFiles) {
  for (const RunCase &c : kCases) {
    SCOPED_TRACE(c.what);
    const std::map<std::string, std::string> complete = CompleteRun(c);
    std::size_t largest = 0;
    for (const auto &[name, text] : complete) {
      if (name != "input.block") largest = std::max(largest, text.size());
    }
    std::set<std::string> failed;
    const int points = 60;
    for (int p = 0; p < points; ++p) {
      const long long limit = static_cast<long long>(largest) * p / points;
      SCOPED_TRACE("limit " + std::to_string(limit));
      testutil::Faults faults;
      faults.fileSize = limit;
      const testutil::RunResult r =
          testutil::RunWithFaults(c.block, c.args, testutil::MakeTempDir(), faults);
      ASSERT_EQ(r.status, 1) << r.err;
      const std::string last = LastLine(r.err);
      ASSERT_EQ(last.rfind("Error writing file: '", 0), 0u) << r.err;
      const std::string name = last.substr(21, last.size() - 21 - 2);
      failed.insert(name);
      const int finished = FinishedIn(r.err);
      EXPECT_LT(finished, c.replicates);
      // A replicate's file fails in its own replicate: the run stopped at once.
      if (kWholeRun.count(name) == 0 && name != "stdout") {
        EXPECT_EQ(ReplicateOf(name), finished + 1);
      }
      CheckWholeFiles(complete, r.dir, finished);
    }
    // The sweep reached more than one kind of file.
    EXPECT_GE(failed.size(), 2u);
  }
}

// A write that fails in any one output of replicate 2 ends the run in replicate 2: replicate 1
// is whole, nothing of replicate 2 is left. The whole-run files fail when replicate 1 ends.
TEST(Faults, FailedWriteOfEachOutputStopsTheRunAtOnce) {
  for (const RunCase &c : kCases) {
    SCOPED_TRACE(c.what);
    const std::map<std::string, std::string> complete = CompleteRun(c);
    for (const auto &[name, text] : complete) {
      if (name == "input.block" || name == "stdout.txt") continue;
      const bool whole = kWholeRun.count(name) != 0;
      if (!whole && ReplicateOf(name) != 2) continue;
      SCOPED_TRACE(name);
      const std::string dir = testutil::MakeTempDir();
      testutil::Faults faults;
      if (whole) {
        ASSERT_EQ(symlink("/dev/full", (dir + "/" + name).c_str()), 0);
      } else {
        faults.full = {name};
      }
      const testutil::RunResult r = testutil::RunWithFaults(c.block, c.args, dir, faults);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(LastLine(r.err), "Error writing file: '" + name + "'\n") << r.err;
      const int finished = whole ? 0 : 1;
      EXPECT_EQ(FinishedIn(r.err), finished) << r.err;
      if (whole) {
        ASSERT_EQ(unlink((dir + "/" + name).c_str()), 0);
      }
      CheckWholeFiles(complete, dir, finished);
    }
  }
}

// SIGTERM or SIGINT at a random moment stops the run at once with the signal's status and the
// number of the last finished replicate, whose files, like those before it, are whole.
TEST(Faults, StopSignalAtRandomMomentsLeavesOnlyWholeFiles) {
  std::mt19937 draw(2024);
  // The moments are drawn over the length of one complete run, which varies with the load of the
  // machine: a busy machine stretches some runs past their moments and lets others finish before
  // them. Each case therefore draws at least 16 moments, and more until 4 of them have stopped
  // the run between replicates (every moment's files are checked, wherever it fell).
  const int kTrials = 16;
  const int kMidway = 4;
  const int kMostTrials = 96;
  for (const RunCase &c : kLongCases) {
    SCOPED_TRACE(c.what);
    const auto start = std::chrono::steady_clock::now();
    const std::map<std::string, std::string> complete = CompleteRun(c);
    const long took = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
    std::uniform_int_distribution<long> delay(0, took + took / 4);
    int stoppedMidway = 0;
    for (int t = 0; t < kMostTrials && (t < kTrials || stoppedMidway < kMidway); ++t) {
      const int signal = t % 4 == 3 ? SIGINT : SIGTERM;
      testutil::Faults faults;
      faults.signal = signal;
      faults.delay = delay(draw);
      SCOPED_TRACE("after " + std::to_string(faults.delay) + " us");
      const testutil::RunResult r =
          testutil::RunWithFaults(c.block, c.args, testutil::MakeTempDir(), faults);
      if (r.status == 0) {
        CheckWholeFiles(complete, r.dir, c.replicates);
        continue;
      }
      ASSERT_EQ(r.status, 128 + signal) << r.err;
      const std::string last = LastLine(r.err);
      const std::string lead = std::string("Stopped by ") +
                               (signal == SIGINT ? "SIGINT" : "SIGTERM") + " after replicate ";
      ASSERT_EQ(last.rfind(lead, 0), 0u) << r.err;
      const int finished = std::stoi(last.substr(lead.size()));
      // The report of a replicate follows its files: it may miss the last one.
      const int reported = FinishedIn(r.err);
      EXPECT_TRUE(reported == finished || reported == finished - 1) << r.err;
      if (finished > 0 && finished < c.replicates) ++stoppedMidway;
      CheckWholeFiles(complete, r.dir, finished);
    }
    // The moments fell inside the run, between replicates, not only before or after it.
    EXPECT_GE(stoppedMidway, kMidway);
  }
}

TEST(Faults, StopMessage) {
  EXPECT_EQ(coalweave::StopMessage(SIGTERM, 0), "Stopped by SIGTERM after replicate 0\n");
  EXPECT_EQ(coalweave::StopMessage(SIGINT, 1234567), "Stopped by SIGINT after replicate 1234567\n");
}

}  // namespace
