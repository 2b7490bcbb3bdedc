#include "record/record.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace coalweave {
namespace {

// Rows whose labels are given during the walk, many more than one block of labels holds and
// one longer than a block: every view still reads its own label once all are given, also after
// the record is started again and its blocks are reused.
TEST(RecordLabels, ViewsStayPutWhileMoreLabelsAreGiven) {
  Record record;
  std::vector<Node> nodes(30001);
  const std::string longLabel(100000, 'x');
  for (int round = 0; round < 2; ++round) {
    StartRecord(record, 10, false);
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const int id = AddRecordNode(record, &nodes[i]);
      labels.push_back(i == 7000 ? longLabel : std::to_string(round) + "." + std::to_string(i));
      LabelRecordNode(record, id, labels.back());
    }
    FinishRecord(record);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      ASSERT_EQ(LabelOf(record, static_cast<int>(i)), labels[i])
          << "round " << round << " row " << i;
    }
  }
}

// FinishRecord leaves a label given during the walk alone and gives the other samples and
// written nodes their nodes' names; an internal node that is not written keeps none.
TEST(RecordLabels, FinishLabelsOnlyWhatTheWalkLeftUnlabelled) {
  Record record;
  StartRecord(record, 10, false);
  Node internal, walked, later, written;
  internal.type = NodeKind::Coalescence;
  written.type = NodeKind::Coalescence;
  for (Node *node : {&walked, &later}) node->type = NodeKind::Sample;
  internal.name = "000.9";
  walked.name = "changed after the walk";
  later.name = "001.2";
  written.name = "000.4";
  for (Node *node : {&internal, &walked, &later, &written}) AddRecordNode(record, node);
  LabelRecordNode(record, 1, "001.1");
  SetWritten(record, {&written});
  FinishRecord(record);
  EXPECT_TRUE(LabelOf(record, 0).empty());
  EXPECT_EQ(LabelOf(record, 1), "001.1");
  EXPECT_EQ(LabelOf(record, 2), "001.2");
  EXPECT_EQ(LabelOf(record, 3), "000.4");
}

// With every sample labelled during the walk, a written internal node still gets its name; with
// none written, the internal nodes keep no label.
TEST(RecordLabels, FinishLabelsAWrittenInternalNodeBesideLabelledSamples) {
  for (const bool writesInternal : {true, false}) {
    SCOPED_TRACE(writesInternal ? "internal node written" : "samples only");
    Record record;
    StartRecord(record, 10, false);
    Node a, b, internal;
    a.type = b.type = NodeKind::Sample;
    internal.type = NodeKind::Coalescence;
    internal.name = "000.3";
    for (Node *node : {&internal, &a, &b}) AddRecordNode(record, node);
    LabelRecordNode(record, 1, "001.1");
    LabelRecordNode(record, 2, "001.2");
    record.written = {1, 2};
    if (writesInternal) SetWritten(record, {&internal});
    FinishRecord(record);
    EXPECT_EQ(LabelOf(record, 0), writesInternal ? "000.3" : "");
    EXPECT_EQ(LabelOf(record, 1), "001.1");
    EXPECT_EQ(LabelOf(record, 2), "001.2");
  }
}

}  // namespace
}  // namespace coalweave
