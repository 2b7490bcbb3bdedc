/*
 * Holds the process-wide state and hands out two kinds of reusable slot: buffers for node
 * sequences and entries in the table of serial links. Both work alike: a slot given back goes on a
 * spare list, a request takes the one returned last, and a new number is made only when that list
 * is empty. ResetParams sets the parameters and counters, but leaves both slot tables alone.
 */
#include "state.hpp"

#include <new>

#include "coalescent/events.hpp"
#include "evolution/marginal.hpp"
#include "params/reader.hpp"
#include "record/record.hpp"

namespace coalweave {

BlockParams blockParams;
// A const view of the same object, so what is written through blockParams shows here at once.
const BlockParams &params = blockParams;

const char *const ModelNames[3] = {"F84", "HKY", "REV"};
const char nucleotides[5] = "ACGT";

int ClassicBC;
int range;
double factr;
bool tableInUse;
bool fullNetwork;

GenealogyState::GenealogyState()
    : events(std::make_unique<EventState>()),
      record(std::make_unique<Record>()),
      walk(std::make_unique<MarginalWalk>()) {}
// Defaulted here, where the headers above are included, because unique_ptr can only delete a
// complete type.
GenealogyState::~GenealogyState() = default;

GenealogyState genealogy;
std::vector<std::string> sampleLabels;
std::unordered_map<const Node *, int> sampleOfNode;

SequenceBuffers &sequenceBuffers = *new SequenceBuffers();

std::uint32_t NewSequenceBuffer() {
  SequenceBuffers &table = sequenceBuffers;
  if (!table.spare.empty()) {
    // The buffer behind a spare handle is already empty, since ReleaseSequenceBuffer swapped its
    // contents out.
    const std::uint32_t handle = table.spare.back();
    table.spare.pop_back();
    return handle;
  }
  // The table starts with one entry, so the first handle made is 1 and 0 stays free to mean none.
  // Growth may move the buffers, so no reference to one may be held across this call.
  table.buffers.emplace_back();
  return static_cast<std::uint32_t>(table.buffers.size() - 1);
}

void ReleaseSequenceBuffer(std::uint32_t handle) noexcept {
  // The swap gives the memory back; clear() would keep the capacity.
  std::vector<char>().swap(sequenceBuffers.buffers[handle]);
  try {
    sequenceBuffers.spare.push_back(handle);
  } catch (const std::bad_alloc &) {
    // The handle is then only not used again.
  }
}

std::vector<SerialLinks> serialLinks;
std::uint32_t serialLinksEntries = 0;
namespace {

// Entries of nodes that are gone, for the next nodes made: the table then holds as many entries
// as nodes live at once, not as many as were ever made. Never destroyed, as nodes of static
// storage may go after it.
std::vector<std::uint32_t> &freeEntries = *new std::vector<std::uint32_t>();

std::uint32_t TakeEntry() {
  // Only the count grows here; SerialOf enlarges the table on the next read.
  if (freeEntries.empty()) return serialLinksEntries++;
  const std::uint32_t at = freeEntries.back();
  freeEntries.pop_back();
  // Wipes the links of the previous holder. An entry past the table's end needs no wiping, as
  // resize will construct it fresh.
  if (at < serialLinks.size()) serialLinks[at] = SerialLinks();
  return at;
}

}  // namespace

SerialLinksEntry::SerialLinksEntry() : at(TakeEntry()) {}
SerialLinksEntry::SerialLinksEntry(const SerialLinksEntry & /*other*/) : at(TakeEntry()) {}
SerialLinksEntry::~SerialLinksEntry() {
  try {
    freeEntries.push_back(at);
  } catch (const std::bad_alloc &) {
    // The entry is then only not used again.
  }
}
std::vector<int> sampleEntryOf;
std::vector<int> sampleDemeOf;
std::vector<std::string> sampledDemes;

int LastPeriod;

bool fullNetworkAsked = false;
std::string vcfPrefix;
std::string treesFile;
std::string tablesPrefix;
bool writeSequences = true;
bool writeNetworkTree = true;
std::string datesPrefix;
double recombinationRate = 0.0;
std::string demesFile;
bool printDemes = false;
std::string samplesList;
std::string samplesFile;

// Until this runs, static storage leaves plain numbers such as numBases at zero.
void ResetParams() {
  blockParams.numBases = 500;
  blockParams.sampleSize = 20;
  blockParams.mutRate = 1e-7;
  blockParams.numIter = 1;
  blockParams.model = 0;
  for (double &f : blockParams.freq) f = 0.25;
  blockParams.tstv = 2.0;
  for (double &r : blockParams.Rmat) r = 1.0;
  blockParams.gammaShape = 1.0;
  blockParams.numCats = 1;
  for (int i = 0; i < kMaxCats; ++i) {
    blockParams.catRate[i] = 0.0;
    blockParams.freqRate[i] = 0.0;
  }
  blockParams.catRate[0] = 1.0;
  blockParams.rateHetero = 0;
  blockParams.haploid = 0;
  blockParams.genTimeInvVar = 1.0;
  blockParams.iNodeProb = 0.0;
  blockParams.NoClock = 0;
  blockParams.StartAt = 0;
  blockParams.PeriodsWanted = 0;
  blockParams.SSizeperP = 0;
  blockParams.outputFile = 0;
  blockParams.OFile.clear();
  blockParams.outputCoTimes = 0;
  blockParams.coTimeFile.clear();
  for (Period &p : blockParams.history) p = Period{};
  blockParams.noPeriods = 0;

  ClassicBC = 0;
  range = 2;
  factr = 0.0;
  tableInUse = false;
  fullNetwork = true;

  genealogy.repNo = 0;
  genealogy.K = 0;
  genealogy.first = nullptr;
  genealogy.globTime = 0.0;
  genealogy.noCA = genealogy.noRE = genealogy.noMI = 0;
  genealogy.currPeriod2 = 0;
  genealogy.pCounter = 0;
  genealogy.numSampled = 0;
  // Also restores the size to kMaxDemes if a run had resized it.
  genealogy.ki.assign(kMaxDemes, 0);
  sampleLabels.clear();
  sampleOfNode.clear();
  sampleEntryOf.clear();
  sampleDemeOf.clear();
  sampledDemes.clear();
  genealogy.NodesPerPeriod.clear();
  LastPeriod = 0;
}

}  // namespace coalweave
