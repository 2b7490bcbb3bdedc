/*
 * Turns the text of a parameter block into blockParams. ReadParams resets the state, demands the
 * marker in the first line, then takes the items one by one: an asterisk hands over to ReadPeriod,
 * a letter goes to ReadOption, which reads the value behind it. The position in the stream ties
 * these together, since each reader must stop where NextItem can find the next letter. A value's
 * own range is checked at its letter, while checks that relate several options wait for the end of
 * the block.
 */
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

// Keeps what stands between the quotes, blanks included. The quote must follow the letter
// directly: white space or the end of input there switches outputFile back to 0.
void ReadOutputName(std::FILE *in) {
  blockParams.outputFile = 1;
  const int c = std::getc(in);
  if (c == EOF || IsSpace(c)) {
    blockParams.outputFile = 0;
    return;
  }
  if (c != '"') {
    // The name's first character is dropped; the rest is read as options.
    std::fprintf(stderr, "Output file needs to be enclosed in quotation marks\n\n");
    blockParams.OFile.clear();
    return;
  }
  blockParams.OFile.clear();
  for (int d = std::getc(in); d != '"'; d = std::getc(in)) {
    if (d == EOF) FatalUsage("Output file needs to be enclosed in quotation marks\n\n");
    blockParams.OFile.push_back(static_cast<char>(d));
  }
}

// The name starts right behind the letter and ends at the first white space, so it cannot contain
// a blank. With nothing attached to the letter the default name is used.
void ReadCoTimesName(std::FILE *in) {
  blockParams.outputCoTimes = 1;
  int c = std::getc(in);
  if (c == EOF || IsSpace(c)) {
    blockParams.coTimeFile = "coalescent.times";
    return;
  }
  blockParams.coTimeFile.clear();
  while (c != EOF && !IsSpace(c)) {
    blockParams.coTimeFile.push_back(static_cast<char>(c));
    c = std::getc(in);
  }
}

// Takes exactly three characters directly behind the letter and compares them with case. The index
// of the match becomes the model number, so the order of ModelNames matters. Further characters of
// a longer word stay in the stream and are read as options.
void ReadModel(std::FILE *in) {
  char name[4] = {0, 0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const int c = std::getc(in);
    if (c == EOF) break;
    name[i] = static_cast<char>(c);
  }
  for (int m = 0; m < 3; ++m) {
    if (std::strcmp(name, ModelNames[m]) == 0) {
      blockParams.model = m;
      return;
    }
  }
  FatalUsage("Unknown Model: %s\n\n", name);
}

// Expects the letter in upper case and the stream just behind it. A repeated option overwrites the
// earlier value, and every refused value ends in a fatal call.
void ReadOption(std::FILE *in, int letter) {
  switch (letter) {
    case 'A':
      if (blockParams.rateHetero == 1) ConflictError();
      // Only a 0 is raised to 2: if G came first, its 3 stands, so A and G may appear in either
      // order.
      if (blockParams.rateHetero == 0) blockParams.rateHetero = 2;
      if (std::fscanf(in, "%lf", &blockParams.gammaShape) != 1 ||
          !AllFinite(&blockParams.gammaShape, 1) || !(blockParams.gammaShape > 0)) {
        Fatal("Bad Gamma Shape\n");
      }
      break;
    case 'B':
      if (std::fscanf(in, "%lf", &blockParams.genTimeInvVar) != 1 ||
          !AllFinite(&blockParams.genTimeInvVar, 1) || !(blockParams.genTimeInvVar > 0)) {
        FatalUsage("Bad compound generation time parameter\n\n");
      }
      break;
    case 'C':
      // Both gamma forms exclude codon rates. The test is made here and again under A and G, so
      // the conflict is found whichever option comes first.
      if (blockParams.rateHetero == 2 || blockParams.rateHetero == 3) ConflictError();
      blockParams.numCats = 3;
      blockParams.rateHetero = 1;
      // The commas are matched literally: white space may follow a comma but not precede it, so 1,
      // 2, 3 is read and 1 ,2 ,3 is refused. The F and R lists behave the same way.
      if (std::fscanf(in, "%lf,%lf,%lf", &blockParams.catRate[0], &blockParams.catRate[1],
                      &blockParams.catRate[2]) != 3 ||
          !AllFinite(blockParams.catRate, 3) || blockParams.catRate[0] < 0 ||
          blockParams.catRate[1] < 0 || blockParams.catRate[2] < 0 ||
          !(blockParams.catRate[0] + blockParams.catRate[1] + blockParams.catRate[2] > 0)) {
        FatalUsage("Bad codon-specific rates\n\n");
      }
      break;
    case 'D':
      if (!ReadInt(in, &blockParams.StartAt) || blockParams.StartAt < 0) {
        FatalUsage("Bad [Starting Period] wanted number\n\n");
      }
      break;
    case 'F':
      if (std::fscanf(in, "%lf,%lf,%lf,%lf", &blockParams.freq[0], &blockParams.freq[1],
                      &blockParams.freq[2], &blockParams.freq[3]) != 4 ||
          !AllFinite(blockParams.freq, 4) || blockParams.freq[0] < 0 || blockParams.freq[1] < 0 ||
          blockParams.freq[2] < 0 || blockParams.freq[3] < 0 ||
          !(blockParams.freq[0] + blockParams.freq[1] + blockParams.freq[2] + blockParams.freq[3] >
            0)) {
        FatalUsage("Bad Base Frequencies\n\n");
      }
      break;
    case 'G':
      if (blockParams.rateHetero == 1) ConflictError();
      blockParams.rateHetero = 3;
      if (!ReadInt(in, &blockParams.numCats) || blockParams.numCats < 2 ||
          blockParams.numCats > kMaxCats) {
        Fatal("Bad number of Gamma Categories\n");
      }
      break;
    case 'H':
      blockParams.haploid = 1;
      // Flags carry no value; whatever is attached to the letter is dropped up to the next white
      // space.
      SkipWord(in);
      break;
    case 'I':
      if (std::fscanf(in, "%lf", &blockParams.iNodeProb) != 1 ||
          !AllFinite(&blockParams.iNodeProb, 1) || !(blockParams.iNodeProb >= 0)) {
        FatalUsage("Bad [Internal Nodes Sampling Probability] number\n\n");
      }
      break;
    case 'K':
      blockParams.NoClock = 1;
      SkipWord(in);
      break;
    case 'L':
      if (!ReadInt(in, &blockParams.numBases) || blockParams.numBases <= 0) {
        FatalUsage("Bad sequence length\n\n");
      }
      break;
    case 'N':
      if (!ReadInt(in, &blockParams.numIter) || blockParams.numIter <= 0) {
        FatalUsage("Bad number of replicates\n\n");
      }
      break;
    case 'O':
      ReadCoTimesName(in);
      break;
    case 'P':
      if (!ReadInt(in, &blockParams.PeriodsWanted) || blockParams.PeriodsWanted <= 1) {
        FatalUsage("Bad [Periods wanted] number\n\n");
      }
      break;
    case 'R':
      if (std::fscanf(in, "%lf,%lf,%lf,%lf,%lf,%lf", &blockParams.Rmat[0], &blockParams.Rmat[1],
                      &blockParams.Rmat[2], &blockParams.Rmat[3], &blockParams.Rmat[4],
                      &blockParams.Rmat[5]) != 6 ||
          !AllFinite(blockParams.Rmat, 6) || blockParams.Rmat[0] < 0 || blockParams.Rmat[1] < 0 ||
          blockParams.Rmat[2] < 0 || blockParams.Rmat[3] < 0 || blockParams.Rmat[4] < 0 ||
          !(blockParams.Rmat[5] > 0)) {
        FatalUsage("Bad general rate matrix\n\n");
      }
      // Rates count relative to the sixth, which is why that one must be positive. For example
      // 2,4,2,2,4,2 becomes 1,2,1,1,2,1.
      if (blockParams.Rmat[5] != 1.0) {
        for (int i = 0; i < 5; ++i) blockParams.Rmat[i] /= blockParams.Rmat[5];
        blockParams.Rmat[5] = 1.0;
      }
      break;
    case 'S':
      if (!ReadInt(in, &blockParams.sampleSize) || blockParams.sampleSize < 2) {
        FatalUsage("Bad sample size\n\n");
      }
      break;
    case 'T':
      // Only finiteness can be tested here; the lower bound depends on the model and is left to
      // CheckModelParams.
      if (std::fscanf(in, "%lf", &blockParams.tstv) != 1 || !AllFinite(&blockParams.tstv, 1))
        FatalUsage("Bad Ts/Tv ratio\n\n");
      break;
    case 'U':
      if (std::fscanf(in, "%lf", &blockParams.mutRate) != 1 ||
          !AllFinite(&blockParams.mutRate, 1) || !(blockParams.mutRate >= 0)) {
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
      if (!ReadInt(in, &blockParams.SSizeperP) || blockParams.SSizeperP <= 1) {
        FatalUsage("Bad [Sampling Size Per Period] number\n\n");
      }
      break;
    default:
      FatalUsage("Incorrect parameter: %c\n\n", letter);
  }
}

// Checks that need the whole block, since the model letter may follow F and T.
void CheckModelParams() {
  // Models 0 and 1 are the ones checked against the base frequencies and the ratio; model 2 passes
  // untouched.
  if (blockParams.model != 0 && blockParams.model != 1) return;
  // The F option accepts any non-negative values with a positive sum, so they are scaled first:
  // 1,1,1,1 counts as 0.25 each. The scaled values are local and blockParams.freq keeps what was
  // read.
  const double sum =
      blockParams.freq[0] + blockParams.freq[1] + blockParams.freq[2] + blockParams.freq[3];
  const double a = blockParams.freq[0] / sum, c = blockParams.freq[1] / sum,
               g = blockParams.freq[2] / sum, t = blockParams.freq[3] / sum;
  const double purines = a + g, pyrimidines = c + t;
  if (purines == 0 || pyrimidines == 0) FatalUsage("Bad Base Frequencies\n\n");
  if (blockParams.model == 1) {
    if (blockParams.tstv < 0) FatalUsage("Bad Ts/Tv ratio\n\n");
    return;
  }
  // F84: the derived K must keep every transition rate non-negative.
  const double ag = a * g, ct = c * t;
  // With equal frequencies purines and pyrimidines are 0.5 and ag = ct = 0.0625. A ratio of 0.5
  // then gives K = 0, and a ratio of 0 gives 0.25 * -0.125 / 0.0625 = -0.5, exactly the bound and
  // still accepted; any negative ratio is refused.
  const double derivedK = purines * pyrimidines *
                          (blockParams.tstv * purines * pyrimidines - ag - ct) /
                          (ct * purines + ag * pyrimidines);
  if (derivedK < -std::fmin(purines, pyrimidines)) FatalUsage("Bad Ts/Tv ratio\n\n");
}

}  // namespace

// The delimiter itself is consumed as well, so reading goes on right behind it.
void ReadUntil(std::FILE *in, char delimiter, const char *description) {
  int c;
  do {
    c = std::getc(in);
    if (c == EOF) Fatal("%s missing", description);
  } while (c != delimiter);
}

// The loop passes over several bracketed comments in a row. They do not nest: the first closing
// bracket ends one. The character returned is already taken from the stream.
int NextItem(std::FILE *in) {
  int c = NextNonSpace(in);
  while (c == '[') {
    ReadUntil(in, ']', "closing bracket");
    c = NextNonSpace(in);
  }
  return c;
}

// The white space that ends the word is consumed too. If the next character is already white
// space, only that one goes.
void SkipWord(std::FILE *in) {
  int c = std::getc(in);
  while (c != EOF && !IsSpace(c)) c = std::getc(in);
}

// Leading white space is not skipped, so a blank at the current position gives an empty word,
// which callers must handle.
std::string ReadWord(std::FILE *in) {
  std::string word;
  for (int c = std::getc(in); c != EOF && !IsSpace(c); c = std::getc(in)) {
    word.push_back(static_cast<char>(c));
  }
  return word;
}

// Skips white space, then reads an optional sign and digits. On failure *value keeps its old
// content, though a sign or an oversized number has already left the stream.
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
    // Adding stops once the limit is passed, so the magnitude itself cannot overflow however many
    // digits follow. 2147483648 fails without a minus sign and is accepted with one.
    if (inRange) {
      magnitude = magnitude * 10 + (c - '0');
      if (magnitude > limit) inRange = false;
    }
  }
  // The character behind the number goes back because it may be the next option: in N10L500 the L
  // must still be there for NextItem.
  if (c != EOF) std::ungetc(c, in);
  if (!inRange) return false;
  *value = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}

// Both resets come first, so nothing from an earlier block survives, neither option values nor
// period labels.
void ReadParams(std::FILE *in, BlockKind kind) {
  ResetParams();
  ResetPeriodLabels();
  char line[kFirstLineLength + 1];
  if (std::fgets(line, sizeof line, in) == nullptr) Fatal("Unable to read parameters from stdin\n");
  // The marker may stand anywhere in the first line, and other text there is ignored. Only the
  // first 254 characters count as that line; anything beyond them is read as options.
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
      // Counts the periods as read, repeated labels included; CheckHistory later replaces the
      // count with the highest label.
      ++blockParams.noPeriods;
    } else {
      const int letter = std::toupper(c);
      // A zero byte is excluded since strchr would match it with the end of the list; it then
      // reaches ReadOption, which refuses it as an unknown letter.
      if (demes && letter != 0 && std::strchr("SPZIKDHB", letter) != nullptr) {
        Fatal(
            "Option %c is not used with --demes: --demes and --samples give the demography and "
            "the samples\n",
            letter);
      }
      ReadOption(in, letter);
    }
  }
  // The history can be judged only now, because periods may come in any order and gaps show only
  // at the end.
  if (kind == BlockKind::Block) CheckHistory();
  CheckModelParams();
}

}  // namespace coalweave
