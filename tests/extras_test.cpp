// The feed of the writers: the written sequences of a replicate become its rows and variable
// sites, with the classic samples grouped in the order of their creation.
#include "evolution/extras.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "evolution/written.hpp"
#include "output/vcfwriter.hpp"
#include "state.hpp"

namespace {

using namespace coalweave;

TEST(ExtrasFeed, ClassicSamplesPairByTheOrderOfCreation) {
  ResetParams();
  ClassicBC = 1;
  std::deque<Node> nodes(4);
  createdSamples = {&nodes[0], &nodes[1], &nodes[2], &nodes[3]};
  // Written (labelled by the walk) in the order 2, 0, 3, 1 of creation.
  written = WrittenSequences();
  written.root = "AAAA";
  const int order[] = {2, 0, 3, 1};
  const char *const rows[] = {"AAAC", "AAGA", "ATAA", "CAAA"};
  for (int s = 0; s < 4; ++s) {
    written.nodes.push_back(&nodes[static_cast<std::size_t>(order[s])]);
    written.labels.push_back("001." + std::to_string(s + 1));
    written.bases.push_back(rows[s]);
  }
  const VariableSites sites = ReplicateSites();
  ASSERT_EQ(sites.exchangeable.size(), 1u);
  // Creation 0, 1, 2, 3 are written 2nd, 4th, 1st and 3rd.
  EXPECT_EQ(sites.exchangeable[0], (std::vector<int>{1, 3, 0, 2}));
  const std::vector<Individual> pairs = PairSamples(sites);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].name, "001.2+001.1");
  EXPECT_EQ(pairs[1].name, "001.4+001.3");
  EXPECT_EQ(sites.positions, (std::vector<int>{1, 2, 3, 4}));

  const SampleRows fed = ReplicateRows();
  std::string row;
  fed.row(2, &row);
  EXPECT_EQ(row, "ATAA");
  EXPECT_EQ(fed.labels, written.labels);

  // Serial runs have no groups: their pairs are not defined.
  ClassicBC = 0;
  EXPECT_TRUE(ReplicateSites().exchangeable.empty());
  ResetWrittenSequences();
  createdSamples.clear();
  ResetParams();
}

}  // namespace
