// The recipe for many replicates on many cores: examples/parallel.sh with two jobs, against runs
// of the same seeds made one by one.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "testutil.hpp"

namespace {

// The files under `dir`, by path relative to it, with their contents.
void Collect(const std::string &dir, const std::string &rel,
             std::map<std::string, std::string> *files) {
  DIR *d = opendir((dir + "/" + rel).c_str());
  if (d == nullptr) return;
  while (dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = rel.empty() ? name : rel + "/" + name;
    struct stat info;
    if (stat((dir + "/" + path).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      Collect(dir, path, files);
    } else {
      (*files)[path] = testutil::ReadFile(dir + "/" + path);
    }
  }
  closedir(d);
}

std::map<std::string, std::string> Files(const std::string &dir) {
  std::map<std::string, std::string> files;
  Collect(dir, "", &files);
  return files;
}

TEST(ParallelRecipe, TwoJobsMergeIntoOneSetOfRunningReplicates) {
  if (std::system("command -v parallel > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "GNU parallel is not installed";
  }
  struct Case {
    const char *what;
    const char *options;  // the block's options but N
    // Per-replicate names of replicate r, as printf patterns with one %d.
    std::vector<const char *> perReplicate;
  };
  const Case cases[] = {
      {"classic, with an output name",
       "S5 L60 U1e-5 O X\"res.txt\"",
       {"res%d.txt", "res%d.tre", "v%d.vcf"}},
      {"serial, without an output name",
       "L60 U1e-5 P2 Z3 I0.5 O",
       {"out%d.txt", "A%d.txt", "out%d.phy", "bc%d.tre", "v%d.vcf"}},
  };
  const int jobs = 2, reps = 2;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = testutil::MakeTempDir();
    const std::string period = " *P 1 N1000 R1e-6 *\n";
    // The script's REPS stand in for the block's own N.
    std::ofstream(dir + "/block.txt") << "BCBLOCK\n" << c.options << " N9" << period;
    const std::string cmd = "cd '" + dir +
                            "' && COALWEAVE='" COALWEAVE_BINARY
                            "' OUT=run bash '" COALWEAVE_SOURCE_DIR
                            "/examples/parallel.sh' block.txt 2 2 --vcf v --trees t.txt "
                            "> script.out 2> script.err";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << testutil::ReadFile(dir + "/script.err");

    // Each job equals a run of its seed made on its own.
    const std::string block = "BCBLOCK\n" + std::string(c.options) + " N2" + period;
    std::vector<std::map<std::string, std::string>> single;
    for (int j = 1; j <= jobs; ++j) {
      const testutil::RunResult r =
          testutil::RunCoalweave(block, "--seed " + std::to_string(j) + " --vcf v --trees t.txt");
      ASSERT_EQ(r.status, 0) << r.err;
      std::map<std::string, std::string> alone = Files(r.dir);
      alone.erase("input.block");
      std::map<std::string, std::string> job = Files(dir + "/run/job" + std::to_string(j));
      job.erase("job.block");
      EXPECT_EQ(job, alone) << "job " << j;
      single.push_back(alone);
    }

    // The merged set holds every replicate once, numbered on from job to job.
    const std::map<std::string, std::string> merged = Files(dir + "/run/merged");
    std::size_t expected = 0;
    for (const char *pattern : c.perReplicate) {
      char name[64];
      for (int n = 1; n <= jobs * reps + 1; ++n) {
        std::snprintf(name, sizeof name, pattern, n);
        if (n > jobs * reps) {
          EXPECT_EQ(merged.count(name), 0u) << name;
          continue;
        }
        char original[64];
        std::snprintf(original, sizeof original, pattern, (n - 1) % reps + 1);
        ASSERT_EQ(merged.count(name), 1u) << name;
        EXPECT_EQ(merged.at(name), single[static_cast<std::size_t>((n - 1) / reps)].at(original))
            << name;
        ++expected;
      }
    }
    // The files of the whole run are the jobs' files one after the other.
    for (const char *whole : {"t.txt", "coalescent.times", "stdout.txt", "stderr.txt"}) {
      ASSERT_EQ(merged.count(whole), 1u) << whole;
      EXPECT_EQ(merged.at(whole), single[0].at(whole) + single[1].at(whole)) << whole;
      ++expected;
    }
    EXPECT_EQ(merged.size(), expected);
    EXPECT_EQ(testutil::Count(merged.at("t.txt"), "//\n"), jobs * reps);
  }
}

}  // namespace

namespace {

struct ScriptRun {
  int status;
  std::string err;
};

ScriptRun RunScript(const std::string &dir, const std::string &environment) {
  std::ofstream(dir + "/block.txt") << "BCBLOCK\nS4 L20 U1e-5 *P 1 N1000 *\n";
  const std::string cmd = "cd '" + dir + "' && " + environment +
                          " OUT=run bash '" COALWEAVE_SOURCE_DIR
                          "/examples/parallel.sh' block.txt 2 1 > script.out 2> script.err";
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, testutil::ReadFile(dir + "/script.err")};
}

// A program that does not run is found before any job: the message names it, nothing is made.
TEST(ParallelRecipe, ProgramThatDoesNotRunStopsItBeforeAnyJob) {
  if (std::system("command -v parallel > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "GNU parallel is not installed";
  }
  for (const char *program : {"/nonexistent/coalweave", "/bin/false"}) {
    SCOPED_TRACE(program);
    const std::string dir = testutil::MakeTempDir();
    const ScriptRun run = RunScript(dir, std::string("COALWEAVE=") + program);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("Cannot run the program: ") + program + " ('" + program +
                           " --version' failed; COALWEAVE names it)\n");
    EXPECT_FALSE(testutil::FileExists(dir + "/run"));
  }
}

// Quoted words of PARALLEL_OPTS reach GNU parallel as one word each: the job log's name keeps
// its blank.
TEST(ParallelRecipe, QuotedOptionWordsStayWhole) {
  if (std::system("command -v parallel > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "GNU parallel is not installed";
  }
  const std::string dir = testutil::MakeTempDir();
  const ScriptRun run = RunScript(
      dir, "COALWEAVE='" COALWEAVE_BINARY "' PARALLEL_OPTS=\"-j 2 --joblog 'job log.txt'\"");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(testutil::Count(testutil::ReadFile(dir + "/job log.txt"), "\n"), 3);  // header, 2 jobs
  EXPECT_TRUE(testutil::FileExists(dir + "/run/merged/bc2.tre"));
  const ScriptRun unmatched =
      RunScript(dir, "COALWEAVE='" COALWEAVE_BINARY "' PARALLEL_OPTS=\"--joblog 'job\"");
  EXPECT_EQ(unmatched.status, 1);
  EXPECT_EQ(unmatched.err, "PARALLEL_OPTS has an unmatched quote: --joblog 'job\n");
}

// The writers' files merge too: the bgzipped VCF and its index (an extension of several parts)
// under their new numbers, the statistics table and the ms form with their headers once and
// their replicates in job order.
TEST(ParallelRecipe, StatisticsMsAndCompressedVcfMerge) {
  if (std::system("command -v parallel > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "GNU parallel is not installed";
  }
  const std::string dir = testutil::MakeTempDir();
  std::ofstream(dir + "/block.txt") << "BCBLOCK\nS6 L200 U2e-5 N9 *P 1 N1000 R1e-6 *\n";
  const std::string flags = "--vcf v --vcf-gz --ms ms.txt --stats=s.tsv";
  const std::string cmd = "cd '" + dir +
                          "' && COALWEAVE='" COALWEAVE_BINARY
                          "' OUT=run bash '" COALWEAVE_SOURCE_DIR
                          "/examples/parallel.sh' block.txt 2 2 " +
                          flags + " > script.out 2> script.err";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << testutil::ReadFile(dir + "/script.err");
  const std::map<std::string, std::string> merged = Files(dir + "/run/merged");
  std::vector<std::map<std::string, std::string>> job;
  for (int j = 1; j <= 2; ++j) job.push_back(Files(dir + "/run/job" + std::to_string(j)));
  for (int n = 1; n <= 4; ++n) {
    const std::string r = std::to_string((n - 1) % 2 + 1);
    const auto &from = job[static_cast<std::size_t>((n - 1) / 2)];
    for (const std::string ext : {".vcf.gz", ".vcf.gz.csi"}) {
      const std::string name = "v" + std::to_string(n) + ext;
      ASSERT_EQ(merged.count(name), 1u) << name;
      EXPECT_EQ(merged.at(name), from.at("v" + r + ext)) << name;
    }
  }
  EXPECT_EQ(merged.count("v5.vcf.gz"), 0u);

  const std::vector<std::string> one = testutil::Lines(job[0].at("s.tsv"));
  const std::vector<std::string> two = testutil::Lines(job[1].at("s.tsv"));
  ASSERT_EQ(one.size(), 3u);
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[0], one[0]);
  // Job 2's replicates 1 and 2 become 3 and 4; the rest of each line stays.
  std::string expected = one[0] + "\n" + one[1] + "\n" + one[2] + "\n";
  for (int k = 1; k <= 2; ++k) {
    expected += std::to_string(k + 2) + two[static_cast<std::size_t>(k)].substr(1) + "\n";
  }
  EXPECT_EQ(merged.at("s.tsv"), expected);

  // ms: job 1's header counting the 4 replicates, then the replicates of both jobs.
  const std::string ms1 = job[0].at("ms.txt"), ms2 = job[1].at("ms.txt");
  ASSERT_EQ(ms1.rfind("coalweave 6 2\n1\n", 0), 0u);
  ASSERT_EQ(ms2.rfind("coalweave 6 2\n2\n", 0), 0u);
  const std::string header = "coalweave 6 2\n1\n";
  EXPECT_EQ(merged.at("ms.txt"),
            "coalweave 6 4\n1\n" + ms1.substr(header.size()) + ms2.substr(header.size()));
  EXPECT_EQ(testutil::Count(merged.at("ms.txt"), "//\n"), 4);
}

}  // namespace
