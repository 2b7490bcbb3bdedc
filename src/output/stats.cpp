/*
 * Computes a replicate's summary statistics from its variable sites and lays them out as
 * tab-separated lines. ComputeStats walks the sites once for the spectrum, the rows and H, and
 * takes pi from MeanDifferences, which PiWithin also uses with a deme filter; HudsonFst combines
 * PiWithin and PiBetween. An undefined value travels as NaN until Number prints it as NA.
 * StatsHeader and StatsLine must go through spectrum, demes and pairs in the same order, or the
 * columns no longer match their names.
 */
#include "stats.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

namespace coalweave {

namespace {

constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

// Any letter other than A, C or G falls into slot 3, so the index always fits the four counters.
int BaseIndex(char letter) {
  switch (letter) {
    case 'A':
      return 0;
    case 'C':
      return 1;
    case 'G':
      return 2;
    default:
      return 3;
  }
}

// Sum over the variable sites of the differing pairs among the samples for which `in` holds,
// divided by their number of pairs.
template <typename In>
double MeanDifferences(const VariableSites &sites, In in) {
  double m = 0;
  for (std::size_t s = 0; s < sites.labels.size(); ++s) m += in(static_cast<int>(s)) ? 1 : 0;
  // One sample has no pair, and the divisor m (m - 1) below would be 0.
  if (m < 2) return kUndefined;
  double total = 0.0;
  for (const std::string &column : sites.bases) {
    double counts[4] = {0, 0, 0, 0};
    for (std::size_t s = 0; s < column.size(); ++s) {
      if (in(static_cast<int>(s))) counts[BaseIndex(column[s])] += 1;
    }
    // Ordered pairs of equal letters are taken from all ordered pairs. With letters A, A, A, C:
    // same = 3 * 2 = 6, and (12 - 6) / 12 = 0.5 differences at this site.
    double same = 0;
    for (double c : counts) same += c * (c - 1);
    total += (m * (m - 1) - same) / (m * (m - 1));
  }
  return total;
}

std::string Number(double value) {
  if (std::isnan(value)) return "NA";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", value);
  return buf;
}

}  // namespace

SiteStats ComputeStats(const VariableSites &sites) {
  SiteStats stats;
  const int n = static_cast<int>(sites.labels.size());
  stats.samples = n;
  stats.segregating = static_cast<int>(sites.positions.size());
  stats.sfs.assign(n > 1 ? static_cast<std::size_t>(n - 1) : 0, 0);
  std::vector<std::string> rows(static_cast<std::size_t>(n));
  double h = 0.0;
  for (std::size_t k = 0; k < sites.bases.size(); ++k) {
    const std::string &column = sites.bases[k];
    int counts[4] = {0, 0, 0, 0};
    for (std::size_t s = 0; s < column.size(); ++s) {
      ++counts[BaseIndex(column[s])];
      // Only the variable letters are gathered: sites where all samples agree cannot tell two rows
      // apart.
      rows[s] += column[s];
    }
    const int ref = BaseIndex(sites.ref[k]);
    for (int b = 0; b < 4; ++b) {
      // A derived allele carried by all n samples would make the site invariant.
      if (b == ref || counts[b] == 0 || counts[b] >= n) continue;
      // One entry per derived base, so a site with three bases can add two. A site where no sample
      // carries REF still counts here, provided its samples differ.
      ++stats.sfs[static_cast<std::size_t>(counts[b] - 1)];
      // The site's share of theta_pi - theta_H, still to be divided by n (n - 1). For n = 4 and a
      // base carried by 3 samples it is 6 * (4 - 6) = -12, which gives 0.5 - 1.5 = -1 after the
      // division.
      h += 2.0 * counts[b] * (n - 2.0 * counts[b]);
    }
  }
  stats.singletons = stats.sfs.empty() ? 0 : stats.sfs[0];
  // Below two samples pi and H are reported as 0, whereas PiWithin gives NaN for a deme that
  // small.
  stats.pi = n < 2 ? 0.0 : MeanDifferences(sites, [](int) { return true; });
  stats.fayWuH = n < 2 ? 0.0 : h / (n * (n - 1.0));
  // Without variable sites the rows are all empty strings, so any positive number of samples makes
  // one haplotype.
  stats.haplotypes = static_cast<int>(std::set<std::string>(rows.begin(), rows.end()).size());

  // Tajima (1989): a1 = sum 1/i, a2 = sum 1/i^2 over i = 1 .. n - 1; D = (pi - S / a1) /
  // sqrt(e1 S + e2 S (S - 1)).
  double a1 = 0.0, a2 = 0.0;
  for (int i = 1; i < n; ++i) {
    a1 += 1.0 / i;
    a2 += 1.0 / (static_cast<double>(i) * i);
  }
  const double S = stats.segregating;
  stats.thetaW = a1 > 0 ? S / a1 : 0.0;
  stats.tajimaD = kUndefined;
  if (a1 > 0 && S > 0) {
    const double b1 = (n + 1.0) / (3.0 * (n - 1.0));
    const double b2 = 2.0 * (n * n + n + 3.0) / (9.0 * n * (n - 1.0));
    const double c1 = b1 - 1.0 / a1;
    const double c2 = b2 - (n + 2.0) / (a1 * n) + a2 / (a1 * a1);
    const double e1 = c1 / a1;
    const double e2 = c2 / (a1 * a1 + a2);
    const double variance = e1 * S + e2 * S * (S - 1.0);
    // n = 2 and n = 3 give c1 = c2 = 0: up to rounding, no variance to divide by.
    if (variance > 1e-12) stats.tajimaD = (stats.pi - stats.thetaW) / std::sqrt(variance);
  }
  return stats;
}

double PiWithin(const VariableSites &sites, int deme) {
  return MeanDifferences(sites, [&](int s) { return sites.demeOfSample[s] == deme; });
}

double PiBetween(const VariableSites &sites, int a, int b) {
  double ma = 0, mb = 0;
  for (int d : sites.demeOfSample) {
    ma += d == a ? 1 : 0;
    mb += d == b ? 1 : 0;
  }
  if (ma == 0 || mb == 0) return kUndefined;
  double total = 0.0;
  for (const std::string &column : sites.bases) {
    double ca[4] = {0, 0, 0, 0}, cb[4] = {0, 0, 0, 0};
    for (std::size_t s = 0; s < column.size(); ++s) {
      if (sites.demeOfSample[s] == a) ca[BaseIndex(column[s])] += 1;
      if (sites.demeOfSample[s] == b) cb[BaseIndex(column[s])] += 1;
    }
    double same = 0;
    // Pairs take one sample from each deme, so equal letters number ca * cb, with no sample to
    // exclude as within one deme.
    for (int x = 0; x < 4; ++x) same += ca[x] * cb[x];
    total += (ma * mb - same) / (ma * mb);
  }
  return total;
}

double HudsonFst(const VariableSites &sites, int a, int b) {
  const double between = PiBetween(sites, a, b);
  const double within = (PiWithin(sites, a) + PiWithin(sites, b)) / 2.0;
  // NaN compares unequal to everything, so undefined inputs need their own tests; a between of 0
  // would be a division by zero.
  if (std::isnan(between) || std::isnan(within) || between == 0.0) return kUndefined;
  return 1.0 - within / between;
}

std::string StatsHeader(int maxSamples, const std::vector<std::string> &demes) {
  std::string text = "replicate\tn\tS\tsingletons\tpi\ttheta_W\ttajima_D\tfay_wu_H\thaplotypes";
  for (int i = 1; i < maxSamples; ++i) text += "\tsfs_" + std::to_string(i);
  for (const std::string &deme : demes) text += "\tpi_" + deme;
  for (std::size_t a = 0; a < demes.size(); ++a) {
    for (std::size_t b = a + 1; b < demes.size(); ++b) {
      text += "\tfst_" + demes[a] + "_" + demes[b];
    }
  }
  return text + "\n";
}

std::string StatsLine(int replicate, const VariableSites &sites, int maxSamples) {
  const SiteStats stats = ComputeStats(sites);
  std::string text = std::to_string(replicate);
  for (int value : {stats.samples, stats.segregating, stats.singletons}) {
    text += '\t' + std::to_string(value);
  }
  for (double value : {stats.pi, stats.thetaW, stats.tajimaD, stats.fayWuH}) {
    text += '\t' + Number(value);
  }
  text += '\t' + std::to_string(stats.haplotypes);
  for (int i = 1; i < maxSamples; ++i) {
    const std::size_t at = static_cast<std::size_t>(i - 1);
    // Replicates with fewer samples have a shorter spectrum; zeros fill it up to the width that
    // the header announced.
    text += '\t' + std::to_string(at < stats.sfs.size() ? stats.sfs[at] : 0);
  }
  const int demes = static_cast<int>(sites.demes.size());
  for (int d = 0; d < demes; ++d) text += '\t' + Number(PiWithin(sites, d));
  for (int a = 0; a < demes; ++a) {
    for (int b = a + 1; b < demes; ++b) text += '\t' + Number(HudsonFst(sites, a, b));
  }
  return text + "\n";
}

}  // namespace coalweave
