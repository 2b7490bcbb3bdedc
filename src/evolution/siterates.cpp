#include "siterates.hpp"

#include <new>

#include "../base/fatal.hpp"
#include "../mathfuncs/gamma.hpp"
#include "../mathfuncs/gammadist.hpp"
#include "../mathfuncs/random.hpp"
#include "../params/reader.hpp"
#include "../state.hpp"

namespace coalweave {

std::vector<double> siteRates;
std::vector<short> categories;

void RateHetMem() {
  const std::size_t n =
      blockParams.numBases > 0 ? static_cast<std::size_t>(blockParams.numBases) : 0;
  try {
    if (blockParams.rateHetero == 2) siteRates.assign(n, 0.0);
    if (blockParams.rateHetero == 3) categories.assign(n, 0);
  } catch (const std::bad_alloc &) {
    if (blockParams.rateHetero == 2)
      Fatal("Out of memory allocating site specific rates (RateHetMem)\n");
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
  switch (blockParams.rateHetero) {
    case 1: {
      // Codon-position rates are rescaled to mean 1; later replicates find a sum of 3.
      const double sum = blockParams.catRate[0] + blockParams.catRate[1] + blockParams.catRate[2];
      if (sum != 3.0) {
        for (int i = 0; i < 3; ++i) blockParams.catRate[i] *= 3.0 / sum;
      }
      break;
    }
    case 2:
      if (siteRates.size() != static_cast<std::size_t>(blockParams.numBases)) RateHetMem();
      // The gamma variate has mean alpha: dividing by it gives rates of mean 1.
      for (double &rate : siteRates)
        rate = rndgamma(blockParams.gammaShape) / blockParams.gammaShape;
      break;
    case 3:
      if (categories.size() != static_cast<std::size_t>(blockParams.numBases)) RateHetMem();
      DiscreteGamma(blockParams.freqRate, blockParams.catRate, blockParams.gammaShape,
                    blockParams.gammaShape, blockParams.numCats, 0);
      for (short &cat : categories) cat = static_cast<short>(DrawIndex(blockParams.numCats));
      break;
    default:
      break;
  }
}

}  // namespace coalweave
