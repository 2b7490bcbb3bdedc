// The full network keeps the bytes of the runs in tests/golden: every case of cases.txt is run
// with --full-network and each of its files (standard output and error included) must match the
// saved one, and no other file may appear.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "testutil.hpp"

namespace {

struct GoldenCase {
  std::string name;
  std::string flags;
  std::string block;
};

const std::string kGoldenDir = COALWEAVE_SOURCE_DIR "/tests/golden/";

std::vector<GoldenCase> ReadCases() {
  std::vector<GoldenCase> cases;
  std::ifstream in(kGoldenDir + "cases.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = testutil::Split(line, '|');
    if (fields.size() != 3) continue;
    cases.push_back({fields[0], fields[1], fields[2]});
  }
  return cases;
}

std::set<std::string> FilesIn(const std::string &dir) {
  std::set<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(d);
  }
  return names;
}

TEST(Golden, FullNetworkKeepsTheSavedBytesOfEveryCase) {
  const std::vector<GoldenCase> cases = ReadCases();
  ASSERT_FALSE(cases.empty());
  for (const GoldenCase &c : cases) {
    SCOPED_TRACE(c.name);
    const testutil::RunResult r =
        testutil::RunCoalweave("BCBLOCK golden\n" + c.block + "\n", "--full-network " + c.flags);
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> written = FilesIn(r.dir);
    written.erase("input.block");
    written.erase("stdout.txt");
    written.erase("stderr.txt");
    written.insert("stdout");
    written.insert("stderr");
    const std::string expectedDir = kGoldenDir + c.name + "/";
    EXPECT_EQ(written, FilesIn(expectedDir));
    for (const std::string &name : FilesIn(expectedDir)) {
      const std::string got = name == "stdout"   ? r.out
                              : name == "stderr" ? r.err
                                                 : testutil::ReadFile(r.dir + "/" + name);
      EXPECT_EQ(got, testutil::ReadFile(expectedDir + name)) << name;
    }
  }
}

}  // namespace
