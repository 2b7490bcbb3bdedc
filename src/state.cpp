#include "state.hpp"

namespace coalweave {

int numBases;
int sampleSize;
double mutRate;
int numIter;
int model;
double freq[4];
double tstv;
double Rmat[6];
double gammaShape;
int numCats;
double catRate[kMaxCats];
double freqRate[kMaxCats];
int rateHetero;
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

const char *const ModelNames[3] = {"F84", "HKY", "REV"};
const char nucleotides[5] = "ACGT";

int ClassicBC;
int range;
double factr;
bool tableInUse;
bool fullNetwork;

int repNo;
int K;
Node *first;
double globTime;
std::int64_t noCA;
std::int64_t noRE;
std::int64_t noMI;
int currPeriod2;
int pCounter;
std::vector<int> ki(kMaxDemes, 0);
std::vector<std::string> sampleLabels;
std::unordered_map<const Node *, int> sampleOfNode;
std::vector<int> sampleEntryOf;
std::vector<int> sampleDemeOf;
std::vector<std::string> sampledDemes;
std::vector<std::vector<Node *>> NodesPerPeriod;

int tipNo;
int numSampled;
int LastPeriod;

std::FILE *initialOut = stdout;
std::FILE *seqOut = stdout;
std::string seqOutName = "stdout";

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

void ResetParams() {
  numBases = 500;
  sampleSize = 20;
  mutRate = 1e-7;
  numIter = 1;
  model = 0;
  for (double &f : freq) f = 0.25;
  tstv = 2.0;
  for (double &r : Rmat) r = 1.0;
  gammaShape = 1.0;
  numCats = 1;
  for (int i = 0; i < kMaxCats; ++i) {
    catRate[i] = 0.0;
    freqRate[i] = 0.0;
  }
  catRate[0] = 1.0;
  rateHetero = 0;
  haploid = 0;
  genTimeInvVar = 1.0;
  iNodeProb = 0.0;
  NoClock = 0;
  StartAt = 0;
  PeriodsWanted = 0;
  SSizeperP = 0;
  outputFile = 0;
  OFile.clear();
  outputCoTimes = 0;
  coTimeFile.clear();
  for (Period &p : history) p = Period{};
  noPeriods = 0;

  ClassicBC = 0;
  range = 2;
  factr = 0.0;
  tableInUse = false;
  fullNetwork = true;

  repNo = 0;
  K = 0;
  first = nullptr;
  globTime = 0.0;
  noCA = noRE = noMI = 0;
  currPeriod2 = 0;
  pCounter = 0;
  ki.assign(kMaxDemes, 0);
  sampleLabels.clear();
  sampleOfNode.clear();
  sampleEntryOf.clear();
  sampleDemeOf.clear();
  sampledDemes.clear();
  NodesPerPeriod.clear();
  tipNo = 0;
  numSampled = 0;
  LastPeriod = 0;
}

}  // namespace coalweave
