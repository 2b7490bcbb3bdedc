/*
 * Formats the start-up title and the parameter report as plain text from parameters that have
 * already been read. A block run prints the general settings and then the history of periods; a
 * Demes run prints the same settings, then the resolved graph, its samples and a recombination
 * rate passed in by the caller. Both routes go through PrintBlockParams, which also stores the
 * ploidy factor in the global `factr`, so the report is a step with an effect and not just output.
 * The model, `kappa`, `tableInUse` and `runSeed` are read as they stand and must be set
 * beforehand.
 */
#include "report.hpp"

#include <cmath>

#include "../models/models.hpp"
#include "../state.hpp"
#include "periods.hpp"

namespace coalweave {

// Static storage starts at zero, so a report printed before the seed is set shows 0.
std::uint32_t runSeed;

void WriteTitle(std::FILE *out) {
  std::fprintf(out, "%s %.2f - Serial Coalescent Simulation and Sequence Evolution\n", kProgramName,
               kVersion);
  std::fprintf(out,
               "--------------------------------------------------------------------------\n\n");
}

void PrintTitle() { WriteTitle(stderr); }

namespace {

void PrintRateHeterogeneity() {
  // Values other than 1, 2 and 3 fall to the default and are reported as equal rates over sites.
  switch (params.rateHetero) {
    case 1:
      std::fprintf(stderr, "Codon position rate heterogeneity:\n");
      std::fprintf(stderr, "    rates = 1:%f 2:%f 3:%f\n", params.catRate[0], params.catRate[1],
                   params.catRate[2]);
      break;
    case 2:
      std::fprintf(stderr, "Continuous gamma rate heterogeneity:\n");
      std::fprintf(stderr, "    shape = %f\n", params.gammaShape);
      break;
    case 3:
      std::fprintf(stderr, "Discrete gamma rate heterogeneity:\n");
      std::fprintf(stderr, "    shape = %f, %d categories\n", params.gammaShape, params.numCats);
      break;
    default:
      std::fprintf(stderr, "Rate homogeneity of sites.\n");
      break;
  }
}

void PrintModel() {
  // The model number indexes the name table without a range check, so it must be valid before any
  // report is printed.
  std::fprintf(stderr, "Model=%s\n", ModelNames[params.model]);
  switch (params.model) {
    case 0:
      std::fprintf(stderr, "  transition/transversion ratio = %G (K=%G)\n", params.tstv, kappa);
      break;
    case 1:
      std::fprintf(stderr, "  transition/transversion ratio = %G (kappa=%G)\n", params.tstv, kappa);
      break;
    default:
      // The six rates are laid out as the upper triangle of a four by four matrix: entries 0 to 2
      // on the first row, 3 and 4 on the second, 5 on the third. The padding in the next two
      // strings keeps the columns aligned.
      std::fprintf(stderr, "  rate matrix = gamma1:%7.4f alpha1:%7.4f  beta1:%7.4f\n",
                   params.Rmat[0], params.Rmat[1], params.Rmat[2]);
      std::fprintf(stderr, "                                beta2:%7.4f alpha2:%7.4f\n",
                   params.Rmat[3], params.Rmat[4]);
      std::fprintf(stderr, "                                              gamma2:%7.4f\n",
                   params.Rmat[5]);
      break;
  }
}

// Start times add each period's stored length, also the -1 of an open-ended period that kept
// its default: such a period never ends, so the periods after it never run.
void PrintPeriods() {
  std::fprintf(stderr, "\nPopulation Dynamic Periods:\n");
  std::fprintf(stderr, "---------------------------\n");
  double start = 0.0;
  for (int i = 0; i < params.noPeriods; ++i) {
    const Period &period = params.history[i];
    std::fprintf(stderr, "Period %d\n", i + 1);
    // A length that is not positive is the mark of an open-ended period, so it is never printed as
    // a number.
    if (period.length > 0.0) {
      std::fprintf(stderr, "Length: %f\n", period.length);
    } else {
      std::fprintf(stderr, "Period running until final coalescence\n");
    }
    std::fprintf(stderr, "Time at start: %f\n", start);
    // Zero or one deme counts as a single population; in that case no migration rate is printed.
    const bool panmictic = period.numDemes < 2;
    if (panmictic) {
      std::fprintf(stderr, "Population panmictic with size %f\n", period.N);
    } else {
      std::fprintf(stderr, "Population subdivided into %d demes\n", period.numDemes);
      std::fprintf(stderr, "Deme size at t = %f is: %f\n", start, period.N);
      std::fprintf(stderr, "Migration rate: %e\n", period.migrationRate);
    }
    if (period.lambda != 0.0) {
      std::fprintf(stderr, "Exponential growth (decline backwards) at rate: %f\n", period.lambda);
      // An end size exists only when the period has an end; an open-ended period reports its
      // growth rate alone.
      if (period.length > 0.0) {
        const double endN = SizeAtEnd(period);
        if (panmictic) {
          std::fprintf(stderr, "Expected population size at end of period: %f\n", endN);
        } else {
          std::fprintf(stderr, "Expected deme size at end of period: %f\n", endN);
        }
      }
    }
    std::fprintf(stderr, "Recombination rate: %e\n\n", period.recRate);
    std::fprintf(stderr, "---------------------------\n");
    // Lengths of 100, 50 and -1 give start times of 0, 100 and 150.
    start += period.length;
  }
}

}  // namespace

namespace {

void PrintBlockParams() {
  std::fprintf(stderr, "sequence length      = %d\n", params.numBases);
  // With the table in use the total is periods times samples per period, so 3 periods of 10 print
  // 30; otherwise the single sample size holds.
  std::fprintf(stderr, "sample size          = %d\n",
               tableInUse ? params.PeriodsWanted * params.SSizeperP : params.sampleSize);
  std::fprintf(stderr, "mutation rate u      = %e\n", params.mutRate);
  std::fprintf(stderr, "number of replicates = %d\n", params.numIter);
  std::fprintf(stderr, "random seed          = %u\n", static_cast<unsigned>(runSeed));
  std::fprintf(stderr, "substitution model   = %s\n", ModelNames[params.model]);
  PrintRateHeterogeneity();
  PrintModel();
  // Besides choosing the text, this branch sets the global `factr`: 2 for haploid, 4 for diploid.
  // Removing or skipping the report would leave the factor unset here.
  if (params.haploid) {
    std::fprintf(stderr, "haploid model implemented\n");
    factr = 2.0;
  } else {
    std::fprintf(stderr, "diploid model implemented\n");
    factr = 4.0;
  }
  std::fprintf(stderr, "Generation time / variance in offspring number = %f\n",
               params.genTimeInvVar);
  // The comparison is exact while the line above rounds to six decimals: 1.0000001 prints as
  // 1.000000 but does not get the Wright-Fisher note.
  if (params.genTimeInvVar == 1.0) {
    std::fprintf(stderr, "\t- corresponds to Wright-Fisher model of reproduction\n");
  }
}

const char *SizeFunctionName(demes::SizeFunction function) {
  switch (function) {
    case demes::SizeFunction::Constant:
      return "constant";
    case demes::SizeFunction::Exponential:
      return "exponential";
    case demes::SizeFunction::Linear:
      return "linear";
  }
  // Reached only by a value outside the three enumerators; it keeps the result a valid string for
  // "%s".
  return "";
}

// A time in generations: "Infinity" for a deme or migration without a start.
void PrintTime(double time, double generation) {
  // Infinity is tested before the division, which would leave it infinite and make "%f" print its
  // own spelling. A finite time of 2900 with a generation time of 29 prints 100.000000.
  if (std::isinf(time)) {
    std::fprintf(stderr, "Infinity");
  } else {
    std::fprintf(stderr, "%f", time / generation);
  }
}

void PrintDemesModel(const demes::Graph &graph) {
  const double g = graph.generationTime;
  std::fprintf(stderr, "\nDemes model:\n");
  std::fprintf(stderr, "------------\n");
  std::fprintf(stderr, "Time units: %s, generation time %g (times below in generations)\n",
               graph.timeUnits.c_str(), g);
  for (const demes::Deme &deme : graph.demes) {
    std::fprintf(stderr, "Deme %s, start time ", deme.name.c_str());
    PrintTime(deme.startTime, g);
    if (deme.ancestors.empty()) {
      std::fprintf(stderr, ", no ancestors\n");
    } else {
      std::fprintf(stderr, ", ancestors");
      for (std::size_t i = 0; i < deme.ancestors.size(); ++i) {
        // The proportions may be shorter than the list of ancestors; the index test avoids reading
        // past their end, and an ancestor without an entry prints as 1, its whole share.
        std::fprintf(stderr, " %s (%f)", deme.ancestors[i].c_str(),
                     i < deme.proportions.size() ? deme.proportions[i] : 1.0);
      }
      std::fprintf(stderr, "\n");
    }
    for (std::size_t j = 0; j < deme.epochs.size(); ++j) {
      const demes::Epoch &epoch = deme.epochs[j];
      std::fprintf(stderr, "  Epoch %d: end time ", static_cast<int>(j) + 1);
      PrintTime(epoch.endTime, g);
      std::fprintf(stderr, ", size %f to %f, %s\n", epoch.startSize, epoch.endSize,
                   SizeFunctionName(epoch.sizeFunction));
    }
  }
  for (const demes::Migration &migration : graph.migrations) {
    // Only times are divided by the generation time; the rate is printed as the graph stores it.
    std::fprintf(stderr, "Migration from %s to %s at rate %e, from ", migration.source.c_str(),
                 migration.dest.c_str(), migration.rate);
    PrintTime(migration.startTime, g);
    std::fprintf(stderr, " to ");
    PrintTime(migration.endTime, g);
    std::fprintf(stderr, "\n");
  }
  for (const demes::Pulse &pulse : graph.pulses) {
    std::fprintf(stderr, "Pulse into %s at time ", pulse.dest.c_str());
    PrintTime(pulse.time, g);
    std::fprintf(stderr, ", from");
    for (std::size_t i = 0; i < pulse.sources.size(); ++i) {
      // Here a source without a listed proportion prints as 0, unlike an ancestor, which prints as
      // 1.
      std::fprintf(stderr, " %s (%f)", pulse.sources[i].c_str(),
                   i < pulse.proportions.size() ? pulse.proportions[i] : 0.0);
    }
    std::fprintf(stderr, "\n");
  }
}

}  // namespace

void PrintParams() {
  PrintBlockParams();
  PrintPeriods();
}

void PrintDemesParams(const demes::Graph &graph, const std::vector<demes::SampleEntry> &samples,
                      double recRate) {
  PrintBlockParams();
  PrintDemesModel(graph);
  std::fprintf(stderr, "Samples:\n");
  for (const demes::SampleEntry &entry : samples) {
    std::fprintf(stderr, "  %d of deme %s at time ", entry.count, entry.deme.c_str());
    // Sample times are converted with the graph's generation time, so they must be in the graph's
    // own time units.
    PrintTime(entry.time, graph.generationTime);
    std::fprintf(stderr, "\n");
  }
  std::fprintf(stderr, "Recombination rate: %e\n\n", recRate);
  std::fprintf(stderr, "---------------------------\n");
}

}  // namespace coalweave
