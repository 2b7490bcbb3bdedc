#include "siterates.hpp"

#include <new>

#include "../mathfuncs/gamma.hpp"
#include "../mathfuncs/gammadist.hpp"
#include "../mathfuncs/random.hpp"
#include "../base/fatal.hpp"
#include "../state.hpp"

namespace coalweave {

std::vector<double> siteRates;
std::vector<short> categories;

void RateHetMem() {
  const std::size_t n = numBases > 0 ? static_cast<std::size_t>(numBases) : 0;
  try {
    if (rateHetero == 2) siteRates.assign(n, 0.0);
    if (rateHetero == 3) categories.assign(n, 0);
  } catch (const std::bad_alloc &) {
    if (rateHetero == 2) Fatal("Out of memory allocating site specific rates (RateHetMem)\n");
    Fatal("Out of memory allocating discrete gamma categories (RateHetMem)\n");
  }
}

void ResetSiteRates() {
  siteRates.clear();
  categories.clear();
}

// Draws the rates of the current replicate. Called after the root sequence is drawn and before
// the mutation walk: the random stream depends on that order and on the site order here.
void SetCategories() {
  switch (rateHetero) {
    case 1: {
      // Codon-position rates are rescaled to mean 1; later replicates find a sum of 3.
      const double sum = catRate[0] + catRate[1] + catRate[2];
      if (sum != 3.0) {
        for (int i = 0; i < 3; ++i) catRate[i] *= 3.0 / sum;
      }
      break;
    }
    case 2:
      if (siteRates.size() != static_cast<std::size_t>(numBases)) RateHetMem();
      // The gamma variate has mean alpha: dividing by it gives rates of mean 1.
      for (double &rate : siteRates) rate = rndgamma(gammaShape) / gammaShape;
      break;
    case 3:
      if (categories.size() != static_cast<std::size_t>(numBases)) RateHetMem();
      DiscreteGamma(freqRate, catRate, gammaShape, gammaShape, numCats, 0);
      for (short &cat : categories) cat = static_cast<short>(DrawIndex(numCats));
      break;
    default:
      break;
  }
}

}  // namespace coalweave
