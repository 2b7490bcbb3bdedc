// Whole runs of the built binary on the blocks whose time and memory the record is meant to
// keep low: each iteration runs the program in a folder of its own, with the block on standard
// input and its files written there, and reports the run's peak resident memory (MB).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Target {
  const char *block;
  std::vector<std::string> flags;
  // Files the run reads besides the block (a Demes model): name in the run's folder, text.
  std::vector<std::pair<std::string, std::string>> files;
};

// Runs the binary in `dir` on `block`; returns its peak resident memory in MB, or -1 when it
// failed.
double RunOnce(const std::string &dir, const Target &target) {
  const std::string input = dir + "/input.block";
  if (std::FILE *f = std::fopen(input.c_str(), "w")) {
    std::fprintf(f, "BCBLOCK bench\n%s\n", target.block);
    std::fclose(f);
  }
  for (const auto &[name, text] : target.files) {
    if (std::FILE *f = std::fopen((dir + "/" + name).c_str(), "w")) {
      std::fputs(text.c_str(), f);
      std::fclose(f);
    }
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int in = open("input.block", O_RDONLY);
    const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char *> argv{const_cast<char *>(COALWEAVE_BINARY)};
    std::vector<std::string> args{"--seed", "1"};
    args.insert(args.end(), target.flags.begin(), target.flags.end());
    for (std::string &arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    execv(COALWEAVE_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void RunTarget(benchmark::State &state, const Target &target) {
  char pattern[] = "/tmp/coalweave-bench-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  double peak = 0.0;
  for (auto _ : state) {
    peak = RunOnce(dir, target);
    if (peak < 0) state.SkipWithError("the run failed");
  }
  state.counters["peak_MB"] = peak;
  const std::string clean = "rm -rf '" + dir + "'";
  if (std::system(clean.c_str()) != 0) state.SkipWithError("could not remove the run's folder");
}

// About 14000 trees: --trees within 1.3 times the run without it.
const char *const kManyTrees = "S50 L100000 U1e-8 *P 1 N10000 R1e-6 *";
// 1000 samples of 10 Mb at 4NrL = 4000 (about 27000 trees, 30000 variable sites).
const char *const kGenome = "S1000 L10000000 U1e-8 *P 1 N10000 R1e-8 *";
const char *const kHky =
    "S100 L100000 N10 U1e-8 VHKY T2 F0.1,0.2,0.3,0.4 X\"hky.txt\" *P 1 "
    "N10000 R2.5e-7 *";

// A million samples without recombination: a genealogy, a record and a tree line of two million
// nodes, and a sequence block of a gigabyte.
const char *const kMillion = "S1000000 L1000 N1 U1e-8 *P 1 N10000 *";

// Ten demes D0 .. D9 in a row, 10000 each, neighbours exchanging migrants at 1e-4 per
// generation both ways; 100 samples of each, 1 Mb at 1e-8 per site and generation.
std::string SteppingStoneModel() {
  std::string model = "time_units: generations\ndemes:\n";
  for (int d = 0; d < 10; ++d) {
    model += "  - name: D" + std::to_string(d) + "\n    epochs: [{start_size: 10000}]\n";
  }
  model += "migrations:\n";
  for (int d = 0; d + 1 < 10; ++d) {
    model +=
        "  - {demes: [D" + std::to_string(d) + ", D" + std::to_string(d + 1) + "], rate: 1e-4}\n";
  }
  return model;
}
std::string SteppingStoneSamples() {
  std::string samples;
  for (int d = 0; d < 10; ++d) samples += (d > 0 ? ",D" : "D") + std::to_string(d) + ":100";
  return samples;
}

void BM_ManyTrees(benchmark::State &state) { RunTarget(state, {kManyTrees, {}, {}}); }
void BM_ManyTreesWithTrees(benchmark::State &state) {
  RunTarget(state, {kManyTrees, {"--trees", "trees.txt"}, {}});
}
// Whole runs of 50 samples of 100000 sites without outputs, and with --trees: range(0) the
// recombination rate in units of 1e-9 (70, 140, 350, 1000, 1400 give about 1000, 2000, 5000,
// 14000 and 20000 trees at seed 1), range(1) 1 with --trees. What --trees costs per tree is the
// difference over the trees.
void BM_TreesRuns(benchmark::State &state) {
  char block[128];
  std::snprintf(block, sizeof block, "S50 L100000 U1e-8 *P 1 N10000 R%ge-9 *",
                static_cast<double>(state.range(0)));
  std::vector<std::string> flags = {"--no-sequences", "--no-network-tree"};
  if (state.range(1) != 0) flags.insert(flags.end(), {"--trees", "trees.txt"});
  RunTarget(state, {block, flags, {}});
}
void BM_GenomeVcfOnly(benchmark::State &state) {
  RunTarget(state, {kGenome, {"--vcf", "var", "--no-sequences", "--no-network-tree"}, {}});
}
void BM_GenomeVcfAndSequences(benchmark::State &state) {
  RunTarget(state, {kGenome, {"--vcf", "var", "--no-network-tree"}, {}});
}
void BM_SteppingStoneVcfOnly(benchmark::State &state) {
  RunTarget(state,
            {"L1000000 U1e-8 N1",
             {"--demes", "ss.yaml", "--samples", SteppingStoneSamples(), "--recombination-rate",
              "1e-8", "--vcf", "var", "--no-sequences", "--no-network-tree"},
             {{"ss.yaml", SteppingStoneModel()}}});
}
// The same run with the network tree written, exactly as a user runs it from the command line.
void BM_SteppingStoneVcfAndNetworkTree(benchmark::State &state) {
  RunTarget(state, {"L1000000 U1e-8 N1",
                    {"--demes", "ss.yaml", "--samples", SteppingStoneSamples(),
                     "--recombination-rate", "1e-8", "--vcf", "v", "--no-sequences"},
                    {{"ss.yaml", SteppingStoneModel()}}});
}
void BM_MillionSamples(benchmark::State &state) { RunTarget(state, {kMillion, {}, {}}); }
void BM_HkyDefaultOutputs(benchmark::State &state) { RunTarget(state, {kHky, {}, {}}); }
void BM_HkyNoNetworkTree(benchmark::State &state) {
  RunTarget(state, {kHky, {"--no-network-tree"}, {}});
}

BENCHMARK(BM_ManyTrees)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ManyTreesWithTrees)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_TreesRuns)
    ->ArgsProduct({{70, 140, 350, 1000, 1400}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_GenomeVcfOnly)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_GenomeVcfAndSequences)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_SteppingStoneVcfOnly)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_SteppingStoneVcfAndNetworkTree)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_MillionSamples)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_HkyDefaultOutputs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HkyNoNetworkTree)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
