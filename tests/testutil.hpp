// Helpers shared by the tests: running the built binary on a block in a temporary folder, and
// catching the error a call ends the run with.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/fatal.hpp"

namespace testutil {

// The error that `f` ends the run with; an error with status -1 and the message "no error"
// when `f` returns.
template <class F>
coalweave::RunError CaughtError(F f) {
  try {
    f();
  } catch (const coalweave::RunError &error) {
    return error;
  }
  return {"no error", false, -1};
}

inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Everything written to `file` so far.
// The lines of `text`, without their line ends.
inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The fields of `text` between the separators `sep`.
inline std::vector<std::string> Split(const std::string &text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

inline std::string ReadAll(std::FILE *file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

// Number of places where `what` starts in `text`.
inline int Count(const std::string &text, const std::string &what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

inline bool FileExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// A new empty folder under the system's temporary directory.
inline std::string MakeTempDir() {
  const char *base = std::getenv("TMPDIR");
  std::string templ = std::string(base ? base : "/tmp") + "/coalweave-test-XXXXXX";
  char *made = mkdtemp(templ.data());
  return made ? std::string(made) : std::string();
}

struct RunResult {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
  std::string dir;  // the folder the run worked in
};

// Runs the binary with `args` on `block` as standard input, in `dir` (a new temporary folder
// when empty).
inline RunResult RunCoalweave(const std::string &block, const std::string &args = "--seed 7",
                              std::string dir = "") {
  RunResult r;
  if (dir.empty()) dir = MakeTempDir();
  r.dir = dir;
  {
    std::ofstream in(dir + "/input.block", std::ios::binary);
    in << block;
  }
  std::string cmd = "cd '" + dir + "' && '" COALWEAVE_BINARY "' " + args +
                    " < input.block > stdout.txt 2> stderr.txt";
  int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadFile(dir + "/stdout.txt");
  r.err = ReadFile(dir + "/stderr.txt");
  return r;
}

}  // namespace testutil
