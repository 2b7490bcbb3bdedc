// Summary statistics of a replicate's variable sites (--stats FILE), as pure functions over
// VariableSites, and the lines of the table that holds one replicate a line. Finite sites: a
// site with three or four bases counts once in S, all its pairs of differing samples count in
// pi, and each of its bases other than REF is one derived allele of the spectrum (the manual
// gives every formula).
#pragma once

#include <string>
#include <vector>

#include "sitedata.hpp"

namespace coalweave {

struct SiteStats {
  int samples = 0;       // n
  int segregating = 0;   // S: variable sites
  int singletons = 0;    // derived alleles carried by one sample (the spectrum's first entry)
  double pi = 0.0;       // mean number of differences between two samples
  double thetaW = 0.0;   // Watterson's estimate S / a1
  double tajimaD = 0.0;  // NaN where undefined (S = 0, or n below 4)
  double fayWuH = 0.0;   // theta_pi - theta_H from the unfolded spectrum, REF ancestral
  int haplotypes = 0;    // distinct rows of the samples
  // sfs[i - 1] counts the derived alleles (site and base other than REF) carried by i samples,
  // for i = 1 .. n - 1.
  std::vector<int> sfs;
};

SiteStats ComputeStats(const VariableSites &sites);
// Mean differences between two samples of deme `deme` (NaN with fewer than two samples).
double PiWithin(const VariableSites &sites, int deme);
// Mean differences between a sample of deme `a` and one of deme `b` (NaN when one is empty).
double PiBetween(const VariableSites &sites, int a, int b);
// Hudson's Fst of demes a and b: 1 - (pi_a + pi_b) / 2 / pi_ab (NaN where undefined).
double HudsonFst(const VariableSites &sites, int a, int b);

// The header line of the table: spectrum columns sfs_1 .. sfs_<maxSamples - 1>, then with demes
// pi_<deme> for each deme and fst_<a>_<b> for each pair.
std::string StatsHeader(int maxSamples, const std::vector<std::string> &demes);
// The line of replicate `replicate`; spectrum entries beyond its own n - 1 are 0.
std::string StatsLine(int replicate, const VariableSites &sites, int maxSamples);

}  // namespace coalweave
