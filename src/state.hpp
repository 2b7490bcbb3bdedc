// Shared records and process-wide state of a run: the genealogy node, the demographic period,
// the parameters read from the block and the state of the genealogy being built.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "coalescent/material.hpp"

namespace coalweave {

constexpr const char *kProgramName = "Coalweave";
constexpr double kVersion = 1.0;
constexpr int kMaxPeriods = 10;
constexpr int kMaxDemes = 100;
constexpr int kMaxCats = 32;

// What a node of the genealogy is. The first node of a recombination pair that the mutation walk
// reaches becomes RecombinationReached until the walk reaches its partner.
enum class NodeKind : std::int8_t { Coalescence, Recombination, Sample, RecombinationReached };

// A node's label. Most nodes of a large genealogy never get one: a node holds a pointer's room,
// and the text lives on the heap once it is given (a string in every node takes 32 bytes).
// Given and read as a string; it stays put until it is given anew.
class NodeLabel {
 public:
  NodeLabel() = default;
  NodeLabel(const NodeLabel &other) { *this = other; }
  NodeLabel(NodeLabel &&other) noexcept = default;
  NodeLabel &operator=(const NodeLabel &other) {
    if (this != &other) text_ = other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr;
    return *this;
  }
  NodeLabel &operator=(NodeLabel &&other) noexcept = default;
  NodeLabel &operator=(std::string_view text) {
    Text().assign(text);
    return *this;
  }
  const std::string &str() const { return text_ ? *text_ : None(); }
  operator const std::string &() const { return str(); }
  operator std::string_view() const { return str(); }
  const char *c_str() const { return str().c_str(); }
  bool empty() const { return str().empty(); }
  std::size_t size() const { return str().size(); }
  void clear() {
    if (text_) text_->clear();
  }
  void push_back(char c) { Text().push_back(c); }
  // The text to build in place.
  std::string &Text() {
    if (!text_) text_ = std::make_unique<std::string>();
    return *text_;
  }

 private:
  static const std::string &None() {
    static const std::string none;
    return none;
  }
  std::unique_ptr<std::string> text_;
};

inline bool operator==(const NodeLabel &a, std::string_view b) { return a.str() == b; }
inline bool operator!=(const NodeLabel &a, std::string_view b) { return a.str() != b; }

// The buffers that NodeSequence lends, by handle (handle 0 is none), and the handles given back.
// Never destroyed, as nodes of static storage may go after it.
struct SequenceBuffers {
  std::vector<std::vector<char>> buffers = std::vector<std::vector<char>>(1);
  std::vector<std::uint32_t> spare;
};
extern SequenceBuffers &sequenceBuffers;
// A handle for a new empty buffer.
std::uint32_t NewSequenceBuffer();
// Frees the buffer of `handle` and gives the handle back.
void ReleaseSequenceBuffer(std::uint32_t handle) noexcept;

// The bases of a node while the mutation walk needs them: a buffer lent by the node pool
// (SequencePop), reached through a handle, so that a node without one (almost every node of a
// large genealogy at any time) spends four bytes on it rather than a vector's 24.
class NodeSequence {
 public:
  NodeSequence() = default;
  NodeSequence(const NodeSequence &other) { *this = other; }
  NodeSequence(NodeSequence &&other) noexcept : id_(other.id_) { other.id_ = 0; }
  NodeSequence &operator=(const NodeSequence &other) {
    if (this == &other) return *this;
    if (other.id_ == 0) {
      clear();
    } else {
      const std::uint32_t mine = Handle();  // may move the table: no reference is held over it
      sequenceBuffers.buffers[mine] = sequenceBuffers.buffers[other.id_];
    }
    return *this;
  }
  NodeSequence &operator=(NodeSequence &&other) noexcept {
    if (this != &other) {
      clear();
      id_ = other.id_;
      other.id_ = 0;
    }
    return *this;
  }
  ~NodeSequence() { clear(); }
  char *data() { return id_ ? sequenceBuffers.buffers[id_].data() : nullptr; }
  const char *data() const { return id_ ? sequenceBuffers.buffers[id_].data() : nullptr; }
  const char *begin() const { return data(); }
  std::size_t size() const { return id_ ? sequenceBuffers.buffers[id_].size() : 0; }
  bool empty() const { return size() == 0; }
  char &operator[](std::size_t i) { return sequenceBuffers.buffers[id_][i]; }
  char operator[](std::size_t i) const { return sequenceBuffers.buffers[id_][i]; }
  // `count` bases of `value`, in a buffer of the node's own.
  void assign(std::size_t count, char value) {
    const std::uint32_t mine = Handle();
    sequenceBuffers.buffers[mine].assign(count, value);
  }
  // Frees the buffer.
  void clear() noexcept {
    if (id_ != 0) ReleaseSequenceBuffer(id_);
    id_ = 0;
  }
  void swap(NodeSequence &other) noexcept { std::swap(id_, other.id_); }

 private:
  std::uint32_t Handle() {
    if (id_ == 0) id_ = NewSequenceBuffer();
    return id_;
  }
  std::uint32_t id_ = 0;
};

// A node's entry in the table of serial links (serialLinks below). Every node gets an entry of
// its own when it is made, a copy too, with links of none; assigning a node keeps its entry, and
// a node that goes hands it back.
struct SerialLinksEntry {
  SerialLinksEntry();
  SerialLinksEntry(const SerialLinksEntry &other);
  SerialLinksEntry &operator=(const SerialLinksEntry &) { return *this; }
  ~SerialLinksEntry();
  std::uint32_t at;
};

// One node of the genealogy. Nodes live in the pool of nodepool.hpp.
struct Node {
  // The fields that the walks over a finished genealogy read come first, so that one cache line
  // holds them.
  Node *desc1 = nullptr;
  Node *desc2 = nullptr;
  double time = 0.0;  // age, backwards from the present
  NodeKind type = NodeKind::Coalescence;
  // 1 for a sequence that is written (a sample, or a serial replicate's chosen node), else 0.
  std::int8_t sampled = 0;
  // The deme the node was in at its own age, once a move has taken its lineage elsewhere (`deme`
  // then holds where the lineage went); -1 while it has not moved. In the bytes after `type`.
  short birthDeme = -1;
  int breakpoint = -1;
  int period = 0;
  // The first and last site of `ancestral` (-1 when the node carries none), kept so that link
  // counts need no scan.
  int firstSite = -1;
  int lastSite = -1;
  // In the four bytes before `ancestral`, which would otherwise be padding.
  SerialLinksEntry links;
  // Ancestral material as the node got it when it was created (a node keeps it after it leaves
  // the live list).
  Material ancestral;
  Node *next = nullptr;
  Node *prev = nullptr;
  int deme = 0;
  union {
    // Handle of the live lineage in the events' lineage index, while the index is kept.
    int lineageEntry = -1;
    // The node's row in the replicate's record, once the walk has added it (AddRecordNode).
    int recordId;
  };
  // numBases base codes 0..3 and a terminating 0, in a buffer that the node pool lends when the
  // mutation walk gives the node its sequence (SequencePop) and takes back once nothing reads it;
  // empty while the node holds none.
  NodeSequence sequence;
  // The slot of the live lineage's labels of the trees (coalescent/treelabels.hpp) while they are
  // kept, UINT32_MAX for none; in the four bytes after `sequence`. The node pool clears it.
  std::uint32_t labelSlot = UINT32_MAX;
  NodeLabel name;
};

// The links that only a serial replicate's choice of sequences and its slim tree use, kept beside
// the nodes rather than in them: a classic or Demes run of a million nodes does not carry them.
// - ancestor1, ancestor2: the parent (for a child of a recombination pair, the node of the pair
//   that carries the breakpoint, and the other one), set by the interval table and again by the
//   slim tree;
// - queueNext: the next older node in the clock's queue of intervals;
// - slimChild1, slimChild2: the node's children in the slim tree.
struct SerialLinks {
  Node *slimChild1 = nullptr;
  Node *slimChild2 = nullptr;
  Node *ancestor1 = nullptr;
  Node *ancestor2 = nullptr;
  Node *queueNext = nullptr;
  // The build of the slim tree that last reached the node (slimtree.hpp).
  std::uint32_t slimBuild = 0;
};

// One entry per node made and not gone, grown to that count when a node's links are read; a serial
// replicate's first read after its genealogy is built grows it once, so an entry held while
// another is read stays put.
extern std::vector<SerialLinks> serialLinks;
extern std::uint32_t serialLinksEntries;

inline SerialLinks &SerialOf(const Node *node) {
  if (serialLinks.size() < serialLinksEntries) serialLinks.resize(serialLinksEntries);
  return serialLinks[node->links.at];
}

inline bool IsAncestral(const Node &node, int site) { return CarriesSite(node.ancestral, site); }

inline bool IsRecombination(const Node &node) {
  return node.type == NodeKind::Recombination || node.type == NodeKind::RecombinationReached;
}

// How a regime's run of one period ended: its length elapsed with lineages left, the last
// coalescence happened, or no further event is possible in a period without an end.
enum class RegimeEnd { LengthElapsed, AllCoalesced, NoFurtherEvent };

// The deme of the node at its own age.
inline int BirthDeme(const Node &node) { return node.birthDeme >= 0 ? node.birthDeme : node.deme; }

// Called before the lineage of `node` moves: the node keeps the deme it was in.
inline void KeepBirthDeme(Node *node) {
  if (node->birthDeme < 0) node->birthDeme = static_cast<short>(node->deme);
}

// One demographic period; period 1 is the most recent.
struct Period {
  double length = -1.0;  // 0 or less: runs until the final coalescence
  double N = 1000000.0;
  double lambda = 0.0;
  double recRate = 0.0;
  double migrationRate = 0.0;
  int numDemes = 1;
};

// The parameters of the block, with the defaults that ResetParams sets. The block reader
// fills them and the set-up of a run completes them (the model's frequencies, the rates
// of the categories, the size of a Demes run), through `blockParams` of params/reader.hpp;
// every other module reads them through `params`, which cannot change them.
struct BlockParams {
  int numBases;
  int sampleSize;
  double mutRate;
  int numIter;
  int model;  // 0 F84, 1 HKY, 2 REV
  double freq[4];
  double tstv;
  double Rmat[6];
  double gammaShape;
  int numCats;
  double catRate[kMaxCats];
  double freqRate[kMaxCats];
  int rateHetero;  // 0 none, 1 codon positions, 2 gamma per site, 3 discrete gamma
  int haploid;
  double genTimeInvVar;
  double iNodeProb;
  int NoClock;
  int StartAt;
  int PeriodsWanted;
  int SSizeperP;
  int outputFile;
  std::string OFile;
  int outputCoTimes;
  std::string coTimeFile;
  Period history[kMaxPeriods];
  int noPeriods;
};

// The run's block parameters, read-only.
extern const BlockParams &params;

extern const char *const ModelNames[3];
extern const char nucleotides[5];  // "ACGT", indexed by base code

// Run state fixed at start-up.
extern int ClassicBC;    // 1 classic mode, 0 serial mode
extern int range;        // first capacity factor of the sampled-node table
extern double factr;     // ploidy factor: 2 haploid, 4 diploid
extern bool tableInUse;  // serial mode starting at the present: nodes are filed in NodesPerPeriod

// The genealogy a run builds, chosen once by the driver: true for the full network, in which
// every lineage keeps its material up to the root; false for the smaller genealogy, in which a
// site leaves the lineages once its last two carriers have met.
extern bool fullNetwork;

// Command-line flags (ResetParams leaves them alone: they are not part of the block).
extern bool fullNetworkAsked;     // --full-network
extern std::string vcfPrefix;     // --vcf PREFIX, empty when not asked for
extern std::string treesFile;     // --trees FILE, empty when not asked for
extern std::string tablesPrefix;  // --tables PREFIX, empty when not asked for
extern bool writeSequences;       // false with --no-sequences
extern bool writeNetworkTree;     // false with --no-network-tree
extern std::string demesFile;     // --demes FILE, empty when not asked for
extern bool printDemes;           // --print-demes
extern std::string samplesList;   // --samples LIST, empty when not given
extern std::string samplesFile;   // --samples-file FILE, empty when not given
extern std::string datesPrefix;   // --dates PREFIX, empty when not asked for
extern double recombinationRate;  // --recombination-rate R of a Demes run, per site and generation

struct EventState;    // coalescent/events.hpp
struct Record;        // record/record.hpp
struct MarginalWalk;  // evolution/marginal.hpp

// The state of the replicate's genealogy while it is built: the live lineages, the time,
// the event counts and the per-deme counts. The regimes and events take it as their first
// argument and change it; the replicate's flows (classic and serial: sampling, clock, walk,
// writers) receive it after the build. The run's one instance is `genealogy`, which only the
// driver, the tests and the benchmarks name.
struct GenealogyState {
  GenealogyState();
  ~GenealogyState();
  GenealogyState(const GenealogyState &) = delete;
  GenealogyState &operator=(const GenealogyState &) = delete;

  int repNo;
  int K;  // live lineages
  Node *first;
  double globTime;
  std::int64_t noCA;  // 64 bits: a long run of migrations passes 2^31
  std::int64_t noRE;
  std::int64_t noMI;
  int currPeriod2;
  int pCounter;
  // The sequences a serial replicate writes: the nodes that its choice of sequences marked.
  int numSampled = 0;
  // Live lineages per deme: kMaxDemes entries for the block's periods, as many as the model has
  // demes in a Demes run.
  std::vector<int> ki = std::vector<int>(kMaxDemes, 0);
  // Sampled-node table: row r holds the nodes whose period is r, internal nodes first, then the
  // samples of sampling period r. Rows grow as needed; a row's size is its number of entries.
  std::vector<std::vector<Node *>> NodesPerPeriod;
  // The events' bookkeeping: the kept link totals, the lineage index and slots, the tops.
  std::unique_ptr<EventState> events;
  // The replicate's record, filled by the walk and read by every writer; its tables keep their
  // capacity from one replicate to the next.
  std::unique_ptr<Record> record;
  // The tables of the walk over marginal trees, kept with their room between replicates.
  std::unique_ptr<MarginalWalk> walk;
};

extern GenealogyState genealogy;

// Labels of the samples of a Demes run in the order of the samples, and for each sample node of
// the replicate its place in that order; both empty in a block run. (A map rather than a field
// of Node: the block's runs keep the node's size, and with it their memory use.)
extern std::vector<std::string> sampleLabels;
extern std::unordered_map<const Node *, int> sampleOfNode;
// Per sample of a Demes run: its entry of the samples and its deme, counted among the sampled
// demes (sampledDemes, in the order of the model); empty in a block run.
extern std::vector<int> sampleEntryOf;
extern std::vector<int> sampleDemeOf;
extern std::vector<std::string> sampledDemes;

// State of the replicate's output.
extern int LastPeriod;

// Sets every parameter to its default and clears the run and replicate state.
void ResetParams();

}  // namespace coalweave
