#include "driver.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "base/fatal.hpp"
#include "base/memory.hpp"
#include "base/progress.hpp"
#include "coalescent/const.hpp"
#include "coalescent/constsub.hpp"
#include "coalescent/epi.hpp"
#include "coalescent/episub.hpp"
#include "coalescent/events.hpp"
#include "coalescent/nodepool.hpp"
#include "demes/error.hpp"
#include "demes/resolve.hpp"
#include "demes/run.hpp"
#include "demes/writer.hpp"
#include "evolution/classic.hpp"
#include "evolution/extras.hpp"
#include "evolution/output.hpp"
#include "evolution/outputcheck.hpp"
#include "evolution/serial.hpp"
#include "evolution/siterates.hpp"
#include "evolution/written.hpp"
#include "mathfuncs/random.hpp"
#include "models/models.hpp"
#include "output/vcfwriter.hpp"
#include "params/periods.hpp"
#include "params/reader.hpp"
#include "params/report.hpp"

namespace coalweave {

namespace {

char stderrBuffer[512];
char stdoutBuffer[512];

struct CommandLine {
  bool help = false;     // --help: the usage text and the options, then the end
  bool version = false;  // --version
  bool seeded = false;
  std::uint32_t seed = 0;
  const char *maxMemory = nullptr;  // --max-memory SIZE as given, or null
  const char *vcfOption = nullptr;  // the first option of the VCF given (they need --vcf)
};

bool ParseSeed(const char *text, std::uint32_t *seed) {
  if (*text == '\0') return false;
  unsigned long long value = 0;
  for (const char *p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<unsigned>(*p - '0');
    if (value > 4294967295ULL) return false;
  }
  *seed = static_cast<std::uint32_t>(value);
  return true;
}

// The value of `--name VALUE` or `--name=VALUE` at argv[*i], or null when argv[*i] is another
// argument; a missing value reads as "".
const char *FlagValue(const char *name, int argc, char **argv, int *i) {
  const char *arg = argv[*i];
  const std::size_t length = std::strlen(name);
  if (std::strncmp(arg, name, length) != 0) return nullptr;
  if (arg[length] == '\0') return *i + 1 < argc ? argv[++*i] : "";
  if (arg[length] == '=') return arg + length + 1;
  return nullptr;
}

// The value of a flag that names a file or a list: an empty one is refused.
const char *NonEmptyValue(const char *name, const char *value) {
  if (*value == '\0') FatalUsage("Missing value for %s\n", name);
  return value;
}

// The flags of a --demes run go together: the model with its samples (one way of giving them),
// or the model alone for --print-demes.
void CheckDemesFlags() {
  const bool samples = !samplesList.empty() || !samplesFile.empty();
  if (!samplesList.empty() && !samplesFile.empty()) {
    FatalUsage("Give %s or --samples-file, not both\n", "--samples");
  }
  if (demesFile.empty()) {
    if (printDemes) FatalUsage("%s needs --demes FILE\n", "--print-demes");
    if (samples) {
      FatalUsage("%s needs --demes FILE\n", samplesList.empty() ? "--samples-file" : "--samples");
    }
  } else if (!samples && !printDemes) {
    FatalUsage("%s needs --samples LIST or --samples-file FILE\n", "--demes");
  }
}

CommandLine ParseCommandLine(int argc, char **argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    const char *value = nullptr;
    // Both end the reading: what follows them is never looked at.
    if (std::strcmp(arg, "--help") == 0) {
      line.help = true;
      return line;
    } else if (std::strcmp(arg, "--version") == 0) {
      line.version = true;
      return line;
    } else if (std::strcmp(arg, "--full-network") == 0) {
      fullNetworkAsked = true;
    } else if ((value = FlagValue("--seed", argc, argv, &i)) != nullptr) {
      if (!ParseSeed(value, &line.seed)) FatalUsage("Bad seed: %s\n", value);
      line.seeded = true;
    } else if ((value = FlagValue("--max-memory", argc, argv, &i)) != nullptr) {
      line.maxMemory = value;
    } else if ((value = FlagValue("--vcf", argc, argv, &i)) != nullptr) {
      vcfPrefix = value;
    } else if ((value = FlagValue("--trees", argc, argv, &i)) != nullptr) {
      treesFile = value;
    } else if (std::strcmp(arg, "--print-demes") == 0) {
      printDemes = true;
    } else if ((value = FlagValue("--demes", argc, argv, &i)) != nullptr) {
      demesFile = NonEmptyValue("--demes", value);
    } else if ((value = FlagValue("--samples", argc, argv, &i)) != nullptr) {
      samplesList = NonEmptyValue("--samples", value);
    } else if ((value = FlagValue("--samples-file", argc, argv, &i)) != nullptr) {
      samplesFile = NonEmptyValue("--samples-file", value);
    } else if (std::strcmp(arg, "--vcf-gz") == 0) {
      extraFlags.vcfGz = true;
      if (line.vcfOption == nullptr) line.vcfOption = "--vcf-gz";
    } else if ((value = FlagValue("--vcf-ploidy", argc, argv, &i)) != nullptr) {
      NonEmptyValue("--vcf-ploidy", value);
      if (line.vcfOption == nullptr) line.vcfOption = "--vcf-ploidy";
      if (std::strcmp(value, "1") != 0 && std::strcmp(value, "2") != 0) {
        FatalUsage("Bad VCF ploidy: %s\n", value);
      }
      extraFlags.vcfPloidy = value[0] - '0';
    } else if ((value = FlagValue("--vcf-chrom", argc, argv, &i)) != nullptr) {
      if (!ValidChromName(NonEmptyValue("--vcf-chrom", value))) {
        FatalUsage("Bad VCF chromosome name: %s\n", value);
      }
      if (line.vcfOption == nullptr) line.vcfOption = "--vcf-chrom";
      extraFlags.vcfChrom = value;
    } else if ((value = FlagValue("--fasta", argc, argv, &i)) != nullptr) {
      extraFlags.fastaPrefix = NonEmptyValue("--fasta", value);
    } else if ((value = FlagValue("--phylip", argc, argv, &i)) != nullptr) {
      extraFlags.phylipPrefix = NonEmptyValue("--phylip", value);
    } else if ((value = FlagValue("--ms", argc, argv, &i)) != nullptr) {
      extraFlags.msFile = NonEmptyValue("--ms", value);
    } else if ((value = FlagValue("--stats", argc, argv, &i)) != nullptr) {
      extraFlags.statsFile = NonEmptyValue("--stats", value);
    } else {
      FatalUsage("Unknown argument: %s\n", arg);
    }
  }
  CheckDemesFlags();
  // An option of the VCF without the VCF would be dropped without a word.
  if (line.vcfOption != nullptr && vcfPrefix.empty()) {
    FatalUsage("%s needs --vcf PREFIX\n", line.vcfOption);
  }
  return line;
}

// Mixes the bits of `x` (the finaliser of a 64-bit hash), so that nearby clock readings and
// process ids give unrelated seeds.
std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// A seed for a run without --seed. Runs started in the same second, one after the other or side
// by side, must differ: the system's random device, mixed with a fine clock and the process id,
// which alone stand in when the device is missing.
std::uint32_t FreshSeed() {
  std::uint64_t device = 0;
  try {
    std::random_device source;
    device = (static_cast<std::uint64_t>(source()) << 32) ^ source();
  } catch (const std::exception &) {
    device = 0;
  }
  const std::uint64_t clock = static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  const std::uint64_t pid = static_cast<std::uint64_t>(getpid());
  const std::uint64_t mixed = Mix(device ^ Mix(clock ^ Mix(pid)));
  return static_cast<std::uint32_t>(mixed ^ (mixed >> 32));
}

}  // namespace

void WriteOptions(std::FILE *out) {
  std::fprintf(out,
               "Command-line options:\n"
               "\t--seed N           seed the random generator with N (0..4294967295)\n"
               "\t--max-memory SIZE  end the run when it needs more than SIZE bytes\n"
               "\t                   (an optional K, M or G multiplies by 1024 each)\n"
               "\t--full-network     keep every site in the lineages up to the root of the\n"
               "\t                   whole network (by default a site leaves the lineages\n"
               "\t                   once its last two carriers have met)\n"
               "\t--vcf PREFIX       also write the variable sites to PREFIX<r>.vcf\n"
               "\t--vcf-ploidy 2     VCF columns of two samples each, phased (a|b); 1: haploid\n"
               "\t--vcf-chrom NAME   the VCF's CHROM and contig name (default 1)\n"
               "\t--vcf-gz           write PREFIX<r>.vcf.gz (bgzipped) and its index .csi\n"
               "\t--fasta PREFIX     also write the written samples to PREFIX<r>.fasta\n"
               "\t--phylip PREFIX    also write them as relaxed PHYLIP to PREFIX<r>.phy\n"
               "\t--ms FILE          also write the variable sites in the ms form to FILE\n"
               "\t--stats FILE       also write a table of summary statistics to FILE\n"
               "\t--trees FILE       also write the tree of every stretch of sites to FILE\n"
               "\t--demes FILE       read the demography from the Demes model FILE (YAML or\n"
               "\t                   JSON)\n"
               "\t--samples LIST     the samples of a --demes run: DEME:COUNT or\n"
               "\t                   DEME:COUNT@TIME, comma-separated (TIME in the model's\n"
               "\t                   time units before the present, 0 by default)\n"
               "\t--samples-file FILE\n"
               "\t                   the same entries a line each: DEME COUNT [TIME]\n"
               "\t--print-demes      with --demes: write the resolved model as JSON on\n"
               "\t                   standard output and exit\n"
               "\t--version          print the version and exit\n"
               "\t--help             print this text and exit\n");
}

namespace {

// --demes: the model (and its samples) is read, resolved and checked before anything else is
// read or written; --print-demes then writes its resolved form and ends the run. Returns the
// exit status, or -1 when the run goes on.
int StartDemes() {
  try {
    if (!samplesList.empty() || !samplesFile.empty()) {
      demes::LoadDemesRun(demesFile, samplesList, samplesFile);
    } else {
      demes::demesModel = demes::LoadModelFile(demesFile);
    }
  } catch (const demes::DemesError &error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  if (!printDemes) return -1;
  if (!demes::WriteResolvedJson(stdout, demes::demesModel)) {
    std::fprintf(stderr, "Error writing the resolved model to standard output\n");
    return 1;
  }
  return 0;
}

RegimeEnd RunPeriod(const Period &period, int number) {
  const RegimeEnd result = ImplementRegime(period);
  EraseProgress();
  if (result == RegimeEnd::NoFurtherEvent)
    Fatal("No further event is possible in period %d\n", number);
  std::fprintf(stderr, "Coalescent calculations finished for period %d\n", number);
  return result;
}

// Builds the genealogy of one replicate through the periods.
void BuildGenealogy(std::FILE *coTimes, const std::string &coTimesName) {
  RegimeEnd result = RegimeEnd::LengthElapsed;
  for (int j = 0; j < noPeriods && result == RegimeEnd::LengthElapsed; ++j) {
    result = RunPeriod(history[j], j + 1);
    if (result == RegimeEnd::LengthElapsed) {
      std::fprintf(stderr, "No. of extant lineages = %d\n", K);
      if (j == noPeriods - 1) {
        // The last period ended by its length: it goes on, from the size it reached, until the
        // final coalescence.
        std::fprintf(stderr, "Period %d extended until the final coalescence\n", j + 1);
        Period extension = history[j];
        extension.N = SizeAtEnd(history[j]);
        extension.length = -1.0;
        result = RunPeriod(extension, j + 1);
      }
    }
    if (result == RegimeEnd::AllCoalesced) {
      std::fprintf(stderr, "All coalescences have now occurred at time %f\n\n", globTime);
      if (coTimes != nullptr && std::fprintf(coTimes, "%f\n", globTime) < 0) {
        Fatal("Error writing file: '%s'\n", coTimesName.c_str());
      }
    }
  }
}

}  // namespace

void CreateSample() {
  K = sampleSize;
  createdSamples.clear();
  // Only the diploid VCF reads the order of creation.
  const bool keepOrder = !vcfPrefix.empty() && extraFlags.vcfPloidy == 2;
  for (int i = 0; i < sampleSize; ++i) {
    Node *node = i == 0 ? FirstNodePop() : NodePop(first);
    first = node;
    if (keepOrder) createdSamples.push_back(node);
    node->type = NodeKind::Sample;
    node->time = 0.0;
    node->sampled = 1;
    node->period = 1;
    node->deme = 0;
    node->desc1 = nullptr;
    node->desc2 = nullptr;
  }
  globTime = 0.0;
  noCA = noRE = noMI = 0;
  currPeriod2 = 0;
  pCounter = 0;
  StartLineages();
}

void WriteEventCounts(std::FILE *out) {
  std::fprintf(out, "No. of coalescent events    = %" PRId64 "\n", noCA);
  std::fprintf(out, "No. of recombination events = %" PRId64 "\n", noRE);
  std::fprintf(out, "No. of migrations           = %" PRId64 "\n", noMI);
}

int TableRange(double maxRec) {
  if (maxRec == 0) return 4;
  // Without a positive mutation rate the ratio has no finite logarithm.
  if (!(mutRate > 0)) return 2;
  // Nor when the ratio overflows to infinity or underflows to 0 (no int holds its logarithm).
  const double logRatio = std::log10(maxRec / mutRate);
  if (!std::isfinite(logRatio)) return 2;
  const int value = 8 + static_cast<int>(logRatio);
  return value <= 1 ? 2 : value;
}

RegimeEnd ImplementRegime(const Period &period) {
  if (period.lambda == 0) {
    return period.numDemes == 1 ? ConstRoutine(period) : ConstSubRoutine(period);
  }
  return period.numDemes == 1 ? EpiRoutine(period) : EpiSubRoutine(period);
}

void OutputNames(const std::string &name, std::string *prefix, std::string *stem) {
  const std::size_t separator = name.find_last_of("/\\");
  const std::size_t start = separator == std::string::npos ? 0 : separator + 1;
  *prefix = name.substr(0, start);
  const std::size_t dot = name.find('.', start);
  *stem = name.substr(0, dot == std::string::npos ? name.size() : dot);
}

namespace {

int Run(int argc, char **argv) {
  const CommandLine line = ParseCommandLine(argc, argv);
  if (line.help) {
    WriteUsage(stdout);
    WriteOptions(stdout);
    return 0;
  }
  if (line.version) {
    std::printf("%s %.2f\n", kProgramName, kVersion);
    return 0;
  }
  std::size_t memoryLimit = DefaultMemoryLimit();
  if (line.maxMemory != nullptr && !ParseMemorySize(line.maxMemory, &memoryLimit)) {
    FatalUsage("Bad memory size: %s\n", line.maxMemory);
  }
  SetMemoryLimit(memoryLimit);
  if (!demesFile.empty()) {
    const int status = StartDemes();
    if (status >= 0) return status;
  }
  if (std::setvbuf(stderr, stderrBuffer, _IOLBF, sizeof stderrBuffer) != 0 ||
      std::setvbuf(stdout, stdoutBuffer, _IOLBF, sizeof stdoutBuffer) != 0) {
    Fatal("Failed to buffer stdout and stderr\n");
  }
  initialOut = stdout;
  seqOut = stdout;
  seqOutName = "stdout";
  runSeed = line.seeded ? line.seed : FreshSeed();
  SetSeed(runSeed);
  EmptyNodePool();

  PrintTitle();
  ReadParams(stdin);
  double maxRec = 0.0;
  for (int i = 0; i < noPeriods; ++i) {
    CheckPeriods(history[i]);
    if (history[i].recRate > maxRec) maxRec = history[i].recRate;
  }

  if (PeriodsWanted == 0 || SSizeperP == 0) {
    ClassicBC = 1;
  } else if (StartAt == 0) {
    tableInUse = true;
    if (static_cast<long long>(PeriodsWanted) * SSizeperP > INT_MAX) {
      FatalUsage("Bad [Sampling Size Per Period] number\n\n");
    }
    sampleSize = PeriodsWanted * SSizeperP;
    range = TableRange(maxRec);
  }

  // Ancestral nodes shown by a serial run need their sequence at every site, also where the
  // samples' lineages have met already: those runs keep the full network.
  fullNetwork = fullNetworkAsked || (!ClassicBC && (StartAt > 0 || iNodeProb > 0));
  SetModel(model);
  PrintParams();
  if (tableInUse) {
    try {
      // Rows start empty and grow with the nodes filed into them.
      NodesPerPeriod.assign(static_cast<std::size_t>(sampleSize) * range, {});
    } catch (const std::bad_alloc &) {
      Fatal("error: malloc() %s\n", std::strerror(ENOMEM));
    }
  }

  CheckExtraFlags();
  std::string prefix, stem;
  if (outputFile) OutputNames(OFile, &prefix, &stem);
  CheckFirstOutputs(stem, prefix);

  std::FILE *coTimes = nullptr;
  if (outputCoTimes) {
    coTimes = OpenRunOutput(coTimeFile);
    if (coTimes == nullptr) Fatal("Failed to open coalescent times file\n\n");
    std::fprintf(stderr, "Coalescent times output to file: %s\n\n\n", coTimeFile.c_str());
  }
  RateHetMem();

  for (repNo = 1; repNo <= numIter; ++repNo) {
    for (std::vector<Node *> &row : NodesPerPeriod) row.clear();
    CreateSample();
    StartProgress(repNo);
    BuildGenealogy(coTimes, coTimeFile);
    WriteEventCounts(stderr);
    if (outputFile) std::remove((stem + std::to_string(repNo) + ".txt").c_str());
    if (ClassicBC) {
      SeqEvolve(stem, prefix);
    } else {
      SeqEvolveSSBC(stem, prefix);
    }
    CommitReplicateOutputs(repNo);
    std::fprintf(stderr, "Sequence evolution finished for replicate %d\n\n", repNo);
  }

  if (coTimes != nullptr) CloseOutput(coTimes, coTimeFile);
  NodesPerPeriod.clear();
  NodesPerPeriod.shrink_to_fit();
  CloseSequenceOutput();
  CloseExtraOutputs();
  std::fprintf(stderr, "it's all over! -\n\tsequences written to file\n");
  return 0;
}

}  // namespace

int RunCoalweave(int argc, char **argv) {
  try {
    return Run(argc, argv);
  } catch (const RunError &error) {
    DiscardReplicateOutputs();
    EraseProgress();
    WriteRunError(error, stderr);
    return error.status;
  } catch (const std::bad_alloc &) {
    // Allocations without a message of their own (the sampled-node table's rows, the tree's
    // text, the lists of the events) end here once memory runs out.
    DiscardReplicateOutputs();
    EraseProgress();
    std::fprintf(stderr, "error: malloc() %s\n", std::strerror(ENOMEM));
    return 1;
  }
}

}  // namespace coalweave
