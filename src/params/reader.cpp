#include "reader.hpp"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "../base/fatal.hpp"
#include "../state.hpp"
#include "periods.hpp"

namespace coalweave {

namespace {

constexpr int kFirstLineLength = 254;

bool IsSpace(int c) { return c != EOF && std::isspace(c); }

// The next character that is not white space (or EOF).
int NextNonSpace(std::FILE *in) {
  int c = std::getc(in);
  while (IsSpace(c)) c = std::getc(in);
  return c;
}

// Numbers read as "inf" or "nan" give no usable rate, size or shape: every value must be finite.
bool AllFinite(const double *values, int count) {
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  return true;
}

void ConflictError() { Fatal("You can only have codon rates or gamma rates not both\n"); }

void ReadOutputName(std::FILE *in) {
  outputFile = 1;
  const int c = std::getc(in);
  if (c == EOF || IsSpace(c)) {
    outputFile = 0;
    return;
  }
  if (c != '"') {
    // The name's first character is dropped; the rest is read as options.
    std::fprintf(stderr, "Output file needs to be enclosed in quotation marks\n\n");
    OFile.clear();
    return;
  }
  OFile.clear();
  for (int d = std::getc(in); d != '"'; d = std::getc(in)) {
    if (d == EOF) FatalUsage("Output file needs to be enclosed in quotation marks\n\n");
    OFile.push_back(static_cast<char>(d));
  }
}

void ReadCoTimesName(std::FILE *in) {
  outputCoTimes = 1;
  int c = std::getc(in);
  if (c == EOF || IsSpace(c)) {
    coTimeFile = "coalescent.times";
    return;
  }
  coTimeFile.clear();
  while (c != EOF && !IsSpace(c)) {
    coTimeFile.push_back(static_cast<char>(c));
    c = std::getc(in);
  }
}

void ReadModel(std::FILE *in) {
  char name[4] = {0, 0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const int c = std::getc(in);
    if (c == EOF) break;
    name[i] = static_cast<char>(c);
  }
  for (int m = 0; m < 3; ++m) {
    if (std::strcmp(name, ModelNames[m]) == 0) {
      model = m;
      return;
    }
  }
  FatalUsage("Unknown Model: %s\n\n", name);
}

void ReadOption(std::FILE *in, int letter) {
  switch (letter) {
    case 'A':
      if (rateHetero == 1) ConflictError();
      if (rateHetero == 0) rateHetero = 2;
      if (std::fscanf(in, "%lf", &gammaShape) != 1 || !AllFinite(&gammaShape, 1) ||
          !(gammaShape > 0)) {
        Fatal("Bad Gamma Shape\n");
      }
      break;
    case 'B':
      if (std::fscanf(in, "%lf", &genTimeInvVar) != 1 || !AllFinite(&genTimeInvVar, 1) ||
          !(genTimeInvVar > 0)) {
        FatalUsage("Bad compound generation time parameter\n\n");
      }
      break;
    case 'C':
      if (rateHetero == 2 || rateHetero == 3) ConflictError();
      numCats = 3;
      rateHetero = 1;
      if (std::fscanf(in, "%lf,%lf,%lf", &catRate[0], &catRate[1], &catRate[2]) != 3 ||
          !AllFinite(catRate, 3) || catRate[0] < 0 || catRate[1] < 0 || catRate[2] < 0 ||
          !(catRate[0] + catRate[1] + catRate[2] > 0)) {
        FatalUsage("Bad codon-specific rates\n\n");
      }
      break;
    case 'D':
      if (!ReadInt(in, &StartAt) || StartAt < 0) {
        FatalUsage("Bad [Starting Period] wanted number\n\n");
      }
      break;
    case 'F':
      if (std::fscanf(in, "%lf,%lf,%lf,%lf", &freq[0], &freq[1], &freq[2], &freq[3]) != 4 ||
          !AllFinite(freq, 4) || freq[0] < 0 || freq[1] < 0 || freq[2] < 0 || freq[3] < 0 ||
          !(freq[0] + freq[1] + freq[2] + freq[3] > 0)) {
        FatalUsage("Bad Base Frequencies\n\n");
      }
      break;
    case 'G':
      if (rateHetero == 1) ConflictError();
      rateHetero = 3;
      if (!ReadInt(in, &numCats) || numCats < 2 || numCats > kMaxCats) {
        Fatal("Bad number of Gamma Categories\n");
      }
      break;
    case 'H':
      haploid = 1;
      SkipWord(in);
      break;
    case 'I':
      if (std::fscanf(in, "%lf", &iNodeProb) != 1 || !AllFinite(&iNodeProb, 1) ||
          !(iNodeProb >= 0)) {
        FatalUsage("Bad [Internal Nodes Sampling Probability] number\n\n");
      }
      break;
    case 'K':
      NoClock = 1;
      SkipWord(in);
      break;
    case 'L':
      if (!ReadInt(in, &numBases) || numBases <= 0) {
        FatalUsage("Bad sequence length\n\n");
      }
      break;
    case 'N':
      if (!ReadInt(in, &numIter) || numIter <= 0) {
        FatalUsage("Bad number of replicates\n\n");
      }
      break;
    case 'O':
      ReadCoTimesName(in);
      break;
    case 'P':
      if (!ReadInt(in, &PeriodsWanted) || PeriodsWanted <= 1) {
        FatalUsage("Bad [Periods wanted] number\n\n");
      }
      break;
    case 'R':
      if (std::fscanf(in, "%lf,%lf,%lf,%lf,%lf,%lf", &Rmat[0], &Rmat[1], &Rmat[2], &Rmat[3],
                      &Rmat[4], &Rmat[5]) != 6 ||
          !AllFinite(Rmat, 6) || Rmat[0] < 0 || Rmat[1] < 0 || Rmat[2] < 0 || Rmat[3] < 0 ||
          Rmat[4] < 0 || !(Rmat[5] > 0)) {
        FatalUsage("Bad general rate matrix\n\n");
      }
      if (Rmat[5] != 1.0) {
        for (int i = 0; i < 5; ++i) Rmat[i] /= Rmat[5];
        Rmat[5] = 1.0;
      }
      break;
    case 'S':
      if (!ReadInt(in, &sampleSize) || sampleSize < 2) {
        FatalUsage("Bad sample size\n\n");
      }
      break;
    case 'T':
      if (std::fscanf(in, "%lf", &tstv) != 1 || !AllFinite(&tstv, 1))
        FatalUsage("Bad Ts/Tv ratio\n\n");
      break;
    case 'U':
      if (std::fscanf(in, "%lf", &mutRate) != 1 || !AllFinite(&mutRate, 1) || !(mutRate >= 0)) {
        FatalUsage("Bad mutation rate\n\n");
      }
      break;
    case 'V':
      ReadModel(in);
      break;
    case 'X':
      ReadOutputName(in);
      break;
    case 'Z':
      if (!ReadInt(in, &SSizeperP) || SSizeperP <= 1) {
        FatalUsage("Bad [Sampling Size Per Period] number\n\n");
      }
      break;
    default:
      FatalUsage("Incorrect parameter: %c\n\n", letter);
  }
}

// Checks that need the whole block, since the model letter may follow F and T.
void CheckModelParams() {
  if (model != 0 && model != 1) return;
  const double sum = freq[0] + freq[1] + freq[2] + freq[3];
  const double a = freq[0] / sum, c = freq[1] / sum, g = freq[2] / sum, t = freq[3] / sum;
  const double purines = a + g, pyrimidines = c + t;
  if (purines == 0 || pyrimidines == 0) FatalUsage("Bad Base Frequencies\n\n");
  if (model == 1) {
    if (tstv < 0) FatalUsage("Bad Ts/Tv ratio\n\n");
    return;
  }
  // F84: the derived K must keep every transition rate non-negative.
  const double ag = a * g, ct = c * t;
  const double derivedK = purines * pyrimidines * (tstv * purines * pyrimidines - ag - ct) /
                          (ct * purines + ag * pyrimidines);
  if (derivedK < -std::fmin(purines, pyrimidines)) FatalUsage("Bad Ts/Tv ratio\n\n");
}

}  // namespace

void ReadUntil(std::FILE *in, char delimiter, const char *description) {
  int c;
  do {
    c = std::getc(in);
    if (c == EOF) Fatal("%s missing", description);
  } while (c != delimiter);
}

int NextItem(std::FILE *in) {
  int c = NextNonSpace(in);
  while (c == '[') {
    ReadUntil(in, ']', "closing bracket");
    c = NextNonSpace(in);
  }
  return c;
}

void SkipWord(std::FILE *in) {
  int c = std::getc(in);
  while (c != EOF && !IsSpace(c)) c = std::getc(in);
}

std::string ReadWord(std::FILE *in) {
  std::string word;
  for (int c = std::getc(in); c != EOF && !IsSpace(c); c = std::getc(in)) {
    word.push_back(static_cast<char>(c));
  }
  return word;
}

bool ReadInt(std::FILE *in, int *value) {
  int c = NextNonSpace(in);
  const bool negative = c == '-';
  if (c == '-' || c == '+') c = std::getc(in);
  if (c == EOF || !std::isdigit(c)) {
    if (c != EOF) std::ungetc(c, in);
    return false;
  }
  // Held as the magnitude; past the largest one an int can take, further digits are still read
  // so that the whole number leaves the stream.
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  long long magnitude = 0;
  bool inRange = true;
  for (; c != EOF && std::isdigit(c); c = std::getc(in)) {
    if (inRange) {
      magnitude = magnitude * 10 + (c - '0');
      if (magnitude > limit) inRange = false;
    }
  }
  if (c != EOF) std::ungetc(c, in);
  if (!inRange) return false;
  *value = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}

void ReadParams(std::FILE *in, BlockKind kind) {
  ResetParams();
  ResetPeriodLabels();
  char line[kFirstLineLength + 1];
  if (std::fgets(line, sizeof line, in) == nullptr) Fatal("Unable to read parameters from stdin\n");
  if (std::strstr(line, "BCBLOCK") == nullptr) {
    Fatal("Input does not contain a paramters block: %s\n", line);
  }
  for (int c = NextItem(in); c != EOF; c = NextItem(in)) {
    const bool demes = kind == BlockKind::Demes;
    if (c == '*') {
      if (demes) {
        Fatal(
            "The block of a --demes run holds no demographic period: --demes and --samples give "
            "the demography and the samples\n");
      }
      ReadPeriod(in);
      ++noPeriods;
    } else {
      const int letter = std::toupper(c);
      if (demes && letter != 0 && std::strchr("SPZIKDHB", letter) != nullptr) {
        Fatal(
            "Option %c is not used with --demes: --demes and --samples give the demography and "
            "the samples\n",
            letter);
      }
      ReadOption(in, letter);
    }
  }
  if (kind == BlockKind::Block) CheckHistory();
  CheckModelParams();
}

}  // namespace coalweave
