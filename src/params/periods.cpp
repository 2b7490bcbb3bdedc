#include "periods.hpp"

#include <cctype>
#include <cmath>
#include <string>

#include "../base/fatal.hpp"
#include "reader.hpp"

namespace coalweave {

namespace {

constexpr double kSmallestSize = 1e-15;

bool labelSeen[kMaxPeriods];
int highestLabel = 0;

void ReadSize(std::FILE *in, int label, Period &record) {
  const std::string word = ReadWord(in);
  double value;
  if (std::sscanf(word.c_str(), "%lf", &value) == 1) {
    if (!(value >= 0) || std::isinf(value)) {
      FatalUsage("Bad population size for period %d\n\n", label);
    }
    record.N = value;
    return;
  }
  if (word.empty() || (word[0] != 'P' && word[0] != 'p')) {
    FatalUsage("Bad population size for period %d\n\n", label);
  }
  if (label == 1) FatalUsage("Bad population size for period 1\n\n");
  // A record that no period of this block has filled yet holds zeros: its end size is 0, as is
  // the end size of a period of size 0 whatever its growth (not 0 times an infinite factor).
  const Period &previous = blockParams.history[label - 2];
  record.N = labelSeen[label - 2] && previous.N != 0.0 ? SizeAtEnd(previous) : 0.0;
  // The growth factor alone can exceed the range of numbers while a small size times it does not.
  if (std::isinf(record.N)) {
    record.N = std::exp(std::log(previous.N) - previous.lambda * previous.length);
  }
  // A size beyond the range of numbers (a population much larger in the past) would give every
  // later event an infinite or undefined time.
  if (std::isinf(record.N)) FatalUsage("Bad population size for period %d\n\n", label);
  if (record.N < kSmallestSize) {
    record.N = kSmallestSize;
    std::fprintf(stderr, "Period %d Ne too small. Therefore setting to %e\n", label, kSmallestSize);
  }
}

void ReadItem(std::FILE *in, int letter, int label, Period &record) {
  switch (letter) {
    case 'T':
      if (std::fscanf(in, "%lf", &record.length) != 1 || !std::isfinite(record.length)) {
        FatalUsage("Bad length of period %d\n\n", label);
      }
      break;
    case 'E':
      if (std::fscanf(in, "%lf", &record.lambda) != 1 || !std::isfinite(record.lambda)) {
        FatalUsage("Bad exponential growth for period %d\n\n", label);
      }
      break;
    case 'R':
      if (std::fscanf(in, "%lf", &record.recRate) != 1 || !std::isfinite(record.recRate) ||
          !(record.recRate >= 0)) {
        FatalUsage("Bad recombination rate for period %d\n\n", label);
      }
      break;
    case 'M':
      if (std::fscanf(in, "%lf", &record.migrationRate) != 1 ||
          !std::isfinite(record.migrationRate) || !(record.migrationRate >= 0)) {
        FatalUsage("Bad migration rate for period %d\n\n", label);
      }
      break;
    case 'D':
      if (!ReadInt(in, &record.numDemes) || record.numDemes < 1 || record.numDemes > kMaxDemes) {
        FatalUsage("Bad # sub populations for period %d\n\n", label);
      }
      break;
    case 'N':
      ReadSize(in, label, record);
      break;
    case EOF:
      FatalUsage("Incorrect period parameter: \n\n");
    default:
      FatalUsage("Incorrect period parameter: %c\n\n", letter);
  }
}

}  // namespace

double SizeAtEnd(const Period &period) {
  return period.N * std::exp(-period.lambda * period.length);
}

void ResetPeriodLabels() {
  for (bool &seen : labelSeen) seen = false;
  highestLabel = 0;
}

void ReadPeriod(std::FILE *in) {
  if (std::getc(in) != 'P') Fatal("Asterisks denote period data\n");
  SkipWord(in);
  int label;
  if (!ReadInt(in, &label)) Fatal("Periods must have numerical label\n");
  if (label < 1 || label > kMaxPeriods) {
    FatalUsage("Period label %d is out of range 1 to %d\n\n", label, kMaxPeriods);
  }
  labelSeen[label - 1] = true;
  if (label > highestLabel) highestLabel = label;
  Period &record = blockParams.history[label - 1];
  record = Period{};
  for (int c = NextItem(in); c != '*'; c = NextItem(in)) {
    ReadItem(in, c == EOF ? EOF : std::toupper(c), label, record);
  }
  SkipWord(in);
}

void CheckPeriods(const Period &record) {
  if (record.numDemes == 1 && record.migrationRate != 0) {
    Fatal("The migration rate has no meaning if the number of subpopulations is one\n");
  }
}

void CheckHistory() {
  if (blockParams.noPeriods == 0) FatalUsage("At least one demographic period is needed\n\n");
  for (int i = 0; i < highestLabel; ++i) {
    if (!labelSeen[i])
      FatalUsage("Periods must be numbered 1 to %d without gaps\n\n", highestLabel);
  }
  // A repeated label restarts its record, so the periods in use are 1 to the highest label.
  blockParams.noPeriods = highestLabel;
  // Periods after the first one without an end never run.
  int last = blockParams.noPeriods - 1;
  for (int i = 0; i < blockParams.noPeriods; ++i) {
    if (!(blockParams.history[i].length > 0)) {
      last = i;
      break;
    }
  }
  const Period &period = blockParams.history[last];
  if (period.lambda < 0) FatalUsage("The last period cannot have a negative growth rate\n\n");
  if (period.numDemes > 1 && period.migrationRate == 0 && period.lambda <= 0) {
    FatalUsage("The last period needs a positive migration rate when subdivided\n\n");
  }
}

}  // namespace coalweave
