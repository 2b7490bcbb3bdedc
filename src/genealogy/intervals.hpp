// Interval sampling below a starting level (serial runs with a positive starting level).
#pragma once

#include <vector>

#include "../state.hpp"

namespace coalweave {

struct IntervalRecord {
  int nodeCount = 0;
  int tipCount = 0;
  int seenCount = 0;
  int pickCount = 0;
};

extern std::vector<IntervalRecord> Interval;
extern int IntervalPeriods;
extern Node *Head_MaxQueue;
extern int PeriodsChosen;
extern int Pick;

// Creates the table with 10 empty records.
void CreateIntervalTable();
void ReleaseIntervalTable();
void EnlargeIntervalDimension(int i);
void StorePeriods1b(Node *node);
void Enqueue(Node *from, Node *node);
// Queue set-up below the root, then the assignment by age.
void StartClockQueue(Node *root);
void StorePeriods1();
void PickPeriods();
void PicknAssignID(Node *node, int *counter);

}  // namespace coalweave
