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
#include "base/flags.hpp"
#include "base/memory.hpp"
#include "base/progress.hpp"
#include "coalescent/const.hpp"
#include "coalescent/constsub.hpp"
#include "coalescent/demography.hpp"
#include "coalescent/epi.hpp"
#include "coalescent/episub.hpp"
#include "coalescent/events.hpp"
#include "coalescent/general.hpp"
#include "coalescent/nodepool.hpp"
#include "coalescent/treelabels.hpp"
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
#include "evolution/tables.hpp"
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
  const char *maxMemory = nullptr;    // --max-memory SIZE as given, or null
  const char *vcfOption = nullptr;    // the first option of the VCF given (they need --vcf)
  bool recombinationAsked = false;    // --recombination-rate R
  const DemesInput *demes = nullptr;  // a Demes run's model and samples (--demes), or null
};

// What the flags of this run set beside the run's state.
CommandLine commandLine;

// A rate per site and generation: a finite number of at least 0, the whole text read.
bool ParseRate(const char *text, double *rate) {
  if (*text == '\0') return false;
  char *end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (*end != '\0' || errno == ERANGE || !std::isfinite(value) || !(value >= 0.0)) return false;
  *rate = value;
  return true;
}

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

// Every flag, one row each, in the order of --help: a new flag is a new row, whose `set` keeps
// its value where the run reads it and refuses a bad one.
const Flag kFlags[] = {
    {"--seed", "N", FlagTakes::Value, "seed the random generator with N (0..4294967295)",
     [](const char *value) {
       if (!ParseSeed(value, &commandLine.seed)) FatalUsage("Bad seed: %s\n", value);
       commandLine.seeded = true;
     }},
    {"--max-memory", "SIZE", FlagTakes::Value,
     "end the run when it needs more than SIZE bytes\n"
     "(an optional K, M or G multiplies by 1024 each)",
     [](const char *value) { commandLine.maxMemory = value; }},
    {"--full-network", nullptr, FlagTakes::Nothing,
     "keep every site in the lineages up to the root of the\n"
     "whole network (by default a site leaves the lineages\n"
     "once its last two carriers have met)",
     [](const char *) { fullNetworkAsked = true; }},
    {"--vcf", "PREFIX", FlagTakes::NonEmpty, "also write the variable sites to PREFIX<r>.vcf",
     [](const char *value) { vcfPrefix = value; }},
    {"--vcf-ploidy", "2", FlagTakes::NonEmpty,
     "VCF columns of two samples each, phased (a|b); 1: haploid",
     [](const char *value) {
       if (commandLine.vcfOption == nullptr) commandLine.vcfOption = "--vcf-ploidy";
       if (std::strcmp(value, "1") != 0 && std::strcmp(value, "2") != 0) {
         FatalUsage("Bad VCF ploidy: %s\n", value);
       }
       extraFlags.vcfPloidy = value[0] - '0';
     }},
    {"--vcf-chrom", "NAME", FlagTakes::NonEmpty, "the VCF's CHROM and contig name (default 1)",
     [](const char *value) {
       if (!ValidChromName(value)) FatalUsage("Bad VCF chromosome name: %s\n", value);
       if (commandLine.vcfOption == nullptr) commandLine.vcfOption = "--vcf-chrom";
       extraFlags.vcfChrom = value;
     }},
    {"--vcf-gz", nullptr, FlagTakes::Nothing,
     "write PREFIX<r>.vcf.gz (bgzipped) and its index .csi",
     [](const char *) {
       extraFlags.vcfGz = true;
       if (commandLine.vcfOption == nullptr) commandLine.vcfOption = "--vcf-gz";
     }},
    {"--fasta", "PREFIX", FlagTakes::NonEmpty, "also write the written samples to PREFIX<r>.fasta",
     [](const char *value) { extraFlags.fastaPrefix = value; }},
    {"--phylip", "PREFIX", FlagTakes::NonEmpty,
     "also write them as relaxed PHYLIP to PREFIX<r>.phy",
     [](const char *value) { extraFlags.phylipPrefix = value; }},
    {"--ms", "FILE", FlagTakes::NonEmpty, "also write the variable sites in the ms form to FILE",
     [](const char *value) { extraFlags.msFile = value; }},
    {"--stats", "FILE", FlagTakes::NonEmpty, "also write a table of summary statistics to FILE",
     [](const char *value) { extraFlags.statsFile = value; }},
    {"--trees", "FILE", FlagTakes::NonEmpty,
     "also write the tree of every stretch of sites to FILE",
     [](const char *value) { treesFile = value; }},
    {"--tables", "PREFIX", FlagTakes::NonEmpty,
     "also write each replicate's tree-sequence tables to\n"
     "PREFIX<r>.nodes.txt, .edges.txt, .sites.txt, .mutations.txt",
     [](const char *value) { tablesPrefix = value; }},
    {"--no-sequences", nullptr, FlagTakes::Nothing,
     "write no sequence block, FASTA or alignment files",
     [](const char *) { writeSequences = false; }},
    {"--no-network-tree", nullptr, FlagTakes::Nothing, "write no tree file of the genealogy",
     [](const char *) { writeNetworkTree = false; }},
    {"--dates", "PREFIX", FlagTakes::NonEmpty,
     "write the label and the date (minus the age in\n"
     "generations) of every written sequence to PREFIX<r>.tsv\n"
     "(serial runs and Demes runs)",
     [](const char *value) { datesPrefix = value; }},
    {"--recombination-rate", "R", FlagTakes::NonEmpty,
     "recombination rate per site and generation of a Demes\n"
     "run (default 0)",
     [](const char *value) {
       if (!ParseRate(value, &recombinationRate)) {
         FatalUsage("Bad recombination rate: %s\n", value);
       }
       commandLine.recombinationAsked = true;
     }},
    {"--demes", "FILE", FlagTakes::NonEmpty,
     "read the demography from the Demes model FILE (YAML or\n"
     "JSON)",
     [](const char *value) { demesFile = value; }},
    {"--samples", "LIST", FlagTakes::NonEmpty,
     "the samples of a --demes run: DEME:COUNT or\n"
     "DEME:COUNT@TIME, comma-separated (TIME in the model's\n"
     "time units before the present, 0 by default)",
     [](const char *value) { samplesList = value; }},
    {"--samples-file", "FILE", FlagTakes::NonEmpty,
     "the same entries a line each: DEME COUNT [TIME]",
     [](const char *value) { samplesFile = value; }},
    {"--print-demes", nullptr, FlagTakes::Nothing,
     "with --demes: write the resolved model as JSON on\n"
     "standard output and exit",
     [](const char *) { printDemes = true; }},
    {"--version", nullptr, FlagTakes::Nothing, "print the version and exit",
     [](const char *) { commandLine.version = true; }, true},
    {"--help", nullptr, FlagTakes::Nothing, "print this text and exit",
     [](const char *) { commandLine.help = true; }, true},
};

CommandLine ParseCommandLine(int argc, char **argv) {
  commandLine = CommandLine();
  ReadFlags(kFlags, sizeof kFlags / sizeof kFlags[0], argc, argv);
  if (commandLine.help || commandLine.version) return commandLine;
  CheckDemesFlags();
  // An option of the VCF without the VCF would be dropped without a word.
  if (commandLine.vcfOption != nullptr && vcfPrefix.empty()) {
    FatalUsage("%s needs --vcf PREFIX\n", commandLine.vcfOption);
  }
  return commandLine;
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

void WriteOptions(std::FILE *out) { WriteFlagHelp(kFlags, sizeof kFlags / sizeof kFlags[0], out); }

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

void AllCoalesced(std::FILE *coTimes, const std::string &coTimesName) {
  std::fprintf(stderr, "All coalescences have now occurred at time %f\n\n", genealogy.globTime);
  if (coTimes != nullptr && std::fprintf(coTimes, "%f\n", genealogy.globTime) < 0) {
    Fatal("Error writing file: '%s'\n", coTimesName.c_str());
  }
}

// Builds the genealogy of one replicate through the periods.
void BuildGenealogy(std::FILE *coTimes, const std::string &coTimesName) {
  RegimeEnd result = RegimeEnd::LengthElapsed;
  for (int j = 0; j < blockParams.noPeriods && result == RegimeEnd::LengthElapsed; ++j) {
    result = RunPeriod(blockParams.history[j], j + 1);
    if (result == RegimeEnd::LengthElapsed) {
      std::fprintf(stderr, "No. of extant lineages = %d\n", genealogy.K);
      if (j == blockParams.noPeriods - 1) {
        // The last period ended by its length: it goes on, from the size it reached, until the
        // final coalescence.
        std::fprintf(stderr, "Period %d extended until the final coalescence\n", j + 1);
        Period extension = blockParams.history[j];
        extension.N = SizeAtEnd(blockParams.history[j]);
        extension.length = -1.0;
        result = RunPeriod(extension, j + 1);
      }
    }
    if (result == RegimeEnd::AllCoalesced) AllCoalesced(coTimes, coTimesName);
  }
}

// The genealogy of one replicate of a Demes run.
void BuildDemesGenealogy(const Demography &demography, std::FILE *coTimes,
                         const std::string &coTimesName) {
  GeneralRoutine(genealogy, demography, recombinationRate);
  EraseProgress();
  std::fprintf(stderr, "Coalescent calculations finished for the Demes model\n");
  AllCoalesced(coTimes, coTimesName);
}

}  // namespace

void CreateSample() {
  genealogy.K = blockParams.sampleSize;
  createdSamples.clear();
  // Only the diploid VCF reads the order of creation.
  const bool keepOrder = !vcfPrefix.empty() && extraFlags.vcfPloidy == 2;
  for (int i = 0; i < blockParams.sampleSize; ++i) {
    Node *node = i == 0 ? FirstNodePop() : NodePop(genealogy.first);
    genealogy.first = node;
    if (keepOrder) createdSamples.push_back(node);
    node->type = NodeKind::Sample;
    node->time = 0.0;
    node->sampled = 1;
    node->period = 1;
    node->deme = 0;
    node->desc1 = nullptr;
    node->desc2 = nullptr;
  }
  genealogy.globTime = 0.0;
  genealogy.noCA = genealogy.noRE = genealogy.noMI = 0;
  genealogy.currPeriod2 = 0;
  genealogy.pCounter = 0;
  StartLineages(genealogy);
}

void WriteEventCounts(std::FILE *out) {
  std::fprintf(out, "No. of coalescent events    = %" PRId64 "\n", genealogy.noCA);
  std::fprintf(out, "No. of recombination events = %" PRId64 "\n", genealogy.noRE);
  std::fprintf(out, "No. of migrations           = %" PRId64 "\n", genealogy.noMI);
}

int TableRange(double maxRec) {
  if (maxRec == 0) return 4;
  // Without a positive mutation rate the ratio has no finite logarithm.
  if (!(blockParams.mutRate > 0)) return 2;
  // Nor when the ratio overflows to infinity or underflows to 0 (no int holds its logarithm).
  const double logRatio = std::log10(maxRec / blockParams.mutRate);
  if (!std::isfinite(logRatio)) return 2;
  const int value = 8 + static_cast<int>(logRatio);
  return value <= 1 ? 2 : value;
}

RegimeEnd ImplementRegime(const Period &period) {
  if (period.lambda == 0) {
    return period.numDemes == 1 ? ConstRoutine(genealogy, period)
                                : ConstSubRoutine(genealogy, period);
  }
  return period.numDemes == 1 ? EpiRoutine(genealogy, period) : EpiSubRoutine(genealogy, period);
}

void OutputNames(const std::string &name, std::string *prefix, std::string *stem) {
  const std::size_t separator = name.find_last_of("/\\");
  const std::size_t start = separator == std::string::npos ? 0 : separator + 1;
  *prefix = name.substr(0, start);
  const std::size_t dot = name.find('.', start);
  *stem = name.substr(0, dot == std::string::npos ? name.size() : dot);
}

namespace {

int Run(int argc, char **argv, const DemesInput *demes, RunStreams &streams) {
  CommandLine line = ParseCommandLine(argc, argv);
  if (demes != nullptr) line.demes = demes;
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
  DemesInput loaded;
  if (!demesFile.empty()) {
    const int status = StartDemes();
    if (status >= 0) return status;
    loaded.graph = demes::demesModel;
    loaded.samples = demes::demesSamples;
    line.demes = &loaded;
  }
  if (std::setvbuf(stderr, stderrBuffer, _IOLBF, sizeof stderrBuffer) != 0 ||
      std::setvbuf(stdout, stdoutBuffer, _IOLBF, sizeof stdoutBuffer) != 0) {
    Fatal("Failed to buffer stdout and stderr\n");
  }
  runSeed = line.seeded ? line.seed : FreshSeed();
  SetSeed(runSeed);
  EmptyNodePool();

  PrintTitle();
  const bool demesRun = line.demes != nullptr;
  ReadParams(stdin, demesRun ? BlockKind::Demes : BlockKind::Block);
  Demography demography;
  // The largest recombination rate per site of the run, in the units of the mutation rate.
  double maxRec = demesRun ? recombinationRate : 0.0;
  if (demesRun) {
    demography = BuildDemography(line.demes->graph, line.demes->samples);
    blockParams.sampleSize = static_cast<int>(demography.sampleLabels.size());
    sampleLabels = demography.sampleLabels;
    sampleEntryOf = demography.sampleEntries;
    // The outputs list the sampled demes only, in the order of the model.
    std::vector<int> sampledIndex(demography.demes.size(), -1);
    for (int d : demography.sampleDemes) sampledIndex[static_cast<std::size_t>(d)] = 0;
    for (std::size_t d = 0; d < demography.demes.size(); ++d) {
      if (sampledIndex[d] < 0) continue;
      sampledIndex[d] = static_cast<int>(sampledDemes.size());
      sampledDemes.push_back(demography.demes[d]);
    }
    for (int d : demography.sampleDemes) {
      sampleDemeOf.push_back(sampledIndex[static_cast<std::size_t>(d)]);
    }
    ClassicBC = 1;
  } else {
    if (line.recombinationAsked) {
      Fatal(
          "--recombination-rate is for --demes runs: the periods of a block give their own "
          "recombination rate R\n");
    }
    for (int i = 0; i < blockParams.noPeriods; ++i) {
      CheckPeriods(blockParams.history[i]);
      if (blockParams.history[i].recRate > maxRec) maxRec = blockParams.history[i].recRate;
    }

    if (blockParams.PeriodsWanted == 0 || blockParams.SSizeperP == 0) {
      ClassicBC = 1;
    } else if (blockParams.StartAt == 0) {
      tableInUse = true;
      if (static_cast<long long>(blockParams.PeriodsWanted) * blockParams.SSizeperP > INT_MAX) {
        FatalUsage("Bad [Sampling Size Per Period] number\n\n");
      }
      blockParams.sampleSize = blockParams.PeriodsWanted * blockParams.SSizeperP;
      range = TableRange(maxRec);
    }
    if (ClassicBC && !datesPrefix.empty()) {
      Fatal("--dates needs dated samples: a serial run or a --demes run\n");
    }
  }

  // Ancestral nodes shown by a serial run need their sequence at every site, also where the
  // samples' lineages have met already: those runs keep the full network.
  fullNetwork =
      fullNetworkAsked || (!ClassicBC && (blockParams.StartAt > 0 || blockParams.iNodeProb > 0));
  // The trees file reads the trees of the samples off labels kept while the smaller genealogy
  // is built; other runs pay nothing for them. The writers of a classic run's sites read them
  // too where that pays: with recombination, the labels cost a little at every event, and the
  // record's edges a little per mutation at every node below it. With mutations ten times
  // rarer than recombinations, or none, the edges are cheaper.
  constexpr double kSitesOffLabelsRatio = 0.1;
  const bool sitesOffLabels = ClassicBC && ExtraOutputsReadSites() && maxRec > 0.0 &&
                              blockParams.mutRate >= kSitesOffLabelsRatio * maxRec;
  KeepTreeLabels(genealogy, (!treesFile.empty() || sitesOffLabels) && !fullNetwork);
  SetModel(blockParams.model);
  if (demesRun) {
    PrintDemesParams(line.demes->graph, line.demes->samples, recombinationRate);
  } else {
    PrintParams();
  }
  if (tableInUse) {
    try {
      // Rows start empty and grow with the nodes filed into them.
      genealogy.NodesPerPeriod.assign(static_cast<std::size_t>(blockParams.sampleSize) * range, {});
    } catch (const std::bad_alloc &) {
      Fatal("error: malloc() %s\n", std::strerror(ENOMEM));
    }
  }

  if (!tablesPrefix.empty() && TablesRefused()) {
    Fatal(
        "--tables cannot hold serial runs whose ancestral sequences the clock moves (option I "
        "or D without K)\n");
  }
  CheckExtraFlags();
  std::string prefix, stem;
  if (blockParams.outputFile) OutputNames(blockParams.OFile, &prefix, &stem);
  CheckFirstOutputs(stem, prefix);

  std::FILE *coTimes = nullptr;
  if (blockParams.outputCoTimes) {
    coTimes = OpenRunOutput(blockParams.coTimeFile);
    if (coTimes == nullptr) Fatal("Failed to open coalescent times file\n\n");
    std::fprintf(stderr, "Coalescent times output to file: %s\n\n\n",
                 blockParams.coTimeFile.c_str());
  }
  RateHetMem();

  for (genealogy.repNo = 1; genealogy.repNo <= blockParams.numIter; ++genealogy.repNo) {
    for (std::vector<Node *> &row : genealogy.NodesPerPeriod) row.clear();
    StartProgress(genealogy.repNo);
    if (demesRun) {
      BuildDemesGenealogy(demography, coTimes, blockParams.coTimeFile);
    } else {
      CreateSample();
      BuildGenealogy(coTimes, blockParams.coTimeFile);
    }
    WriteEventCounts(stderr);
    if (blockParams.outputFile && writeSequences)
      std::remove((stem + std::to_string(genealogy.repNo) + ".txt").c_str());
    if (ClassicBC) {
      SeqEvolve(genealogy, streams, stem, prefix);
    } else {
      SeqEvolveSSBC(genealogy, streams, stem, prefix);
    }
    CommitReplicateOutputs(streams, genealogy.repNo);
    std::fprintf(stderr, "Sequence evolution finished for replicate %d\n\n", genealogy.repNo);
  }

  if (coTimes != nullptr) CloseOutput(coTimes, blockParams.coTimeFile);
  genealogy.NodesPerPeriod.clear();
  genealogy.NodesPerPeriod.shrink_to_fit();
  CloseSequenceOutput(streams);
  CloseExtraOutputs();
  std::fprintf(stderr, "it's all over! -\n\tsequences written to file\n");
  return 0;
}

int Guarded(int argc, char **argv, const DemesInput *demes) {
  // Held here, where the outputs of a failed run are discarded too.
  RunStreams streams;
  try {
    return Run(argc, argv, demes, streams);
  } catch (const RunError &error) {
    DiscardReplicateOutputs(streams);
    ForgetExtraOutputs();
    EraseProgress();
    WriteRunError(error, stderr);
    return error.status;
  } catch (const std::bad_alloc &) {
    // Allocations without a message of their own (the sampled-node table's rows, the tree's
    // text, the lists of the events) end here once memory runs out.
    DiscardReplicateOutputs(streams);
    ForgetExtraOutputs();
    EraseProgress();
    std::fprintf(stderr, "error: malloc() %s\n", std::strerror(ENOMEM));
    return 1;
  }
}

}  // namespace

int RunCoalweave(int argc, char **argv) { return Guarded(argc, argv, nullptr); }

int RunCoalweave(int argc, char **argv, const DemesInput &demes) {
  return Guarded(argc, argv, &demes);
}

}  // namespace coalweave
