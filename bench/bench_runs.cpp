// Whole runs of the built binary on the blocks whose time and memory are promised: standard
// output to a file in a fresh folder, every default output written. Wall time per run, and the
// run's peak resident memory as a counter.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

extern char **environ;

namespace {

// Runs the binary with `seed` (and `flag`, unless empty) on `block` in a new folder and returns
// its peak resident memory in bytes, or -1 when it fails.
long RunOnce(const std::string &block, const char *seed, const char *flag) {
  char folder[] = "/tmp/coalweave-bench-run-XXXXXX";
  if (mkdtemp(folder) == nullptr) return -1;
  const std::string dir = folder;
  {
    std::ofstream in(dir + "/block.txt");
    in << block;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (dir + "/block.txt").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (dir + "/sequences.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (dir + "/report.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string cwd = dir;
  char binary[] = COALWEAVE_BINARY;
  char seedFlag[] = "--seed";
  char seedValue[32];
  std::snprintf(seedValue, sizeof seedValue, "%s", seed);
  std::string extra = flag;
  char *argv[] = {binary, seedFlag, seedValue, extra.empty() ? nullptr : &extra[0], nullptr};
  // The outputs land in the folder: the binary runs there.
  const std::string here = get_current_dir_name();
  long peak = -1;
  if (chdir(cwd.c_str()) == 0) {
    pid_t pid;
    if (posix_spawn(&pid, binary, &actions, nullptr, argv, environ) == 0) {
      int status = 0;
      rusage usage{};
      if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        peak = usage.ru_maxrss * 1024L;
      }
    }
    if (chdir(here.c_str()) != 0) peak = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  std::system(("rm -rf '" + dir + "'").c_str());
  return peak;
}

void BM_RunWith(benchmark::State &state, const char *block, const char *flag) {
  long peak = 0;
  for (auto _ : state) {
    const long used = RunOnce(std::string("BCBLOCK\n") + block + "\n", "1", flag);
    if (used < 0) {
      state.SkipWithError("the run failed");
      return;
    }
    if (used > peak) peak = used;
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

void BM_Run(benchmark::State &state, const char *block) { BM_RunWith(state, block, ""); }

// A million samples of 1000 sites without recombination: at most 4 s and 1 GB. Measured on the
// shared machine under load, with the record's rows holding views of the labels: 5.1-6.4 s,
// 745 MiB (before: 4.7-6.7 s, 791 MiB).
BENCHMARK_CAPTURE(BM_Run, million_samples, "S1000000 L1000 N1 U1e-8\n*P 1 N10000 *")
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
// 50 replicates of 100 samples of 10000 sites, HKY with 4 gamma categories: at most 0.13 s.
BENCHMARK_CAPTURE(BM_Run, hky_gamma_50, "S100 L10000 N50 U1e-8 VHKY T2 A0.5 G4\n*P 1 N10000 *")
    ->Iterations(10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// A serial run whose lists hold about 100000 nodes: sorted in O(n log n).
BENCHMARK_CAPTURE(BM_Run, serial_large_list, "L3200000 U1e-9 N1 P3 Z4\n*P 1 N10000 R1e-8 *")
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
// Ten recombining replicates of 100 samples of 100000 sites (4Nr over the sequence 1000), HKY with
// unequal frequencies: at most 0.8 s, and 0.5 s without the network tree file. Measured under
// load: 1.6-2.4 s and 1.3-1.4 s, 66 MB (unchanged by the smaller rows).
BENCHMARK_CAPTURE(BM_Run, hky_recombining_10,
                  "S100 L100000 N10 U1e-8 VHKY T2 F0.1,0.2,0.3,0.4\n*P 1 N10000 R2.5e-7 *")
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunWith, hky_recombining_10_no_network_tree,
                  "S100 L100000 N10 U1e-8 VHKY T2 F0.1,0.2,0.3,0.4\n*P 1 N10000 R2.5e-7 *",
                  "--no-network-tree")
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Ten million samples of 100 sites: at most 60 s and 8 GB. Measured under load: 55-67 s,
// 7.09 GiB (before: 56 s, 7.52 GiB).
BENCHMARK_CAPTURE(BM_Run, ten_million_samples, "S10000000 L100 N1 U1e-8\n*P 1 N10000 *")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
