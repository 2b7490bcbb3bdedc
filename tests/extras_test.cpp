// The feed of the writers: the record of a replicate becomes its rows and variable sites, with
// the classic samples grouped in the order of their creation.
#include "evolution/extras.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "output/vcfwriter.hpp"
#include "record/record.hpp"
#include "state.hpp"

namespace {

using namespace coalweave;

TEST(ExtrasFeed, ClassicSamplesPairByTheOrderOfCreation) {
  ResetParams();
  ClassicBC = 1;
  std::deque<Node> nodes(5);
  createdSamples = {&nodes[0], &nodes[1], &nodes[2], &nodes[3]};
  // A star of four samples below the root (node 0), written (labelled by the walk) in the order
  // 2, 0, 3, 1 of creation, with the rows AAAC, AAGA, ATAA, CAAA: one mutation each.
  Record record;
  StartRecord(record, 4, false);
  record.root.assign(4, 0);
  RecordNode &top = record.nodes.emplace_back();
  top.time = 1.0;
  top.kind = NodeKind::Coalescence;
  record.source.push_back(&nodes[4]);
  const std::string labels[] = {"001.1", "001.2", "001.3", "001.4"};
  const int order[] = {2, 0, 3, 1};
  const char changed[][2] = {{3, 1}, {2, 2}, {1, 3}, {0, 1}};  // site, base code
  for (int s = 0; s < 4; ++s) {
    const int id = static_cast<int>(record.nodes.size());
    RecordNode &sample = record.nodes.emplace_back();
    sample.written = true;
    LabelRecordNode(record, id, labels[s]);
    record.source.push_back(&nodes[static_cast<std::size_t>(order[s])]);
    record.written.push_back(id);
    record.edges.push_back({0, 4, 0, id});
    record.mutations.push_back({changed[s][0], id, changed[s][1]});
  }
  const VariableSites sites = ReplicateSites(record);
  ASSERT_EQ(sites.exchangeable.size(), 1u);
  // Creation 0, 1, 2, 3 are written 2nd, 4th, 1st and 3rd.
  EXPECT_EQ(sites.exchangeable[0], (std::vector<int>{1, 3, 0, 2}));
  const std::vector<Individual> pairs = PairSamples(sites);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].name, "001.2+001.1");
  EXPECT_EQ(pairs[1].name, "001.4+001.3");
  EXPECT_EQ(sites.positions, (std::vector<int>{1, 2, 3, 4}));

  EXPECT_EQ(sites.ref, "AAAA");
  EXPECT_EQ(sites.bases, (std::vector<std::string>{"AAAC", "AATA", "AGAA", "CAAA"}));

  const SampleRows fed = ReplicateRows(record);
  const char *const rows[] = {"AAAC", "AAGA", "ATAA", "CAAA"};
  for (int s = 0; s < 4; ++s) {
    std::string row;
    fed.row(s, &row);
    EXPECT_EQ(row, rows[s]);
  }
  EXPECT_EQ(fed.labels, (std::vector<std::string>{"001.1", "001.2", "001.3", "001.4"}));

  // Serial runs have no groups: their pairs are not defined.
  ClassicBC = 0;
  EXPECT_TRUE(ReplicateSites(record).exchangeable.empty());
  createdSamples.clear();
  ResetParams();
}

}  // namespace
