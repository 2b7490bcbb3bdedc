// Interval sampling below a starting level (serial runs with a positive starting level).
#pragma once

#include <vector>

#include "../state.hpp"

namespace coalweave {

struct IntervalRecord {
  int nodeCount = 0;  // nodes assigned to the interval
  int tipCount = 0;   // of those, nodes of age 0
  int seenCount = 0;  // candidates the mutation walk has passed
  int pickCount = 0;  // nodes drawn so far; -1 when the interval is not chosen
};

// Interval 0 holds the root; intervals are counted down from it (by depth without the clock,
// by age with it). IntervalPeriods is the number of records.
extern std::vector<IntervalRecord> Interval;
extern int IntervalPeriods;
extern Node *Head_MaxQueue;  // queue of nodes in decreasing age, linked by queueNext
extern int PeriodsChosen;
extern int Pick;  // spacing of the grid of chosen intervals

// Creates the table with 10 empty records.
void CreateIntervalTable();
// Releases the table and clears the state of this module.
void ReleaseIntervalTable();
// Grows the table by 10 empty records whenever interval i + 1 would not fit.
void EnlargeIntervalDimension(int i);
// Intervals by depth (the longest chain of parents up to the root), from `node` down; sets the
// genealogy's parent links ancestor1/ancestor2 on the way.
void StorePeriods1b(Node *node);
// Inserts `node` into the age queue after the nodes strictly older than it, searching from
// `from` (the node just taken, whose queueNext is the queue's head).
void Enqueue(Node *from, Node *node);
// Queue set-up below the root: interval 0 for the root, its two descendants queued oldest first.
void StartClockQueue(Node *root);
// Intervals by age: nodes taken from the queue in decreasing age; a new interval opens each
// time a node's parent lies in the interval being filled.
void StorePeriods1();
// Chooses PeriodsWanted intervals below StartAt on a grid; a grid interval with too few
// candidates is replaced by the next interval that has enough.
void PickPeriods();
// Labels `node` with the next number of *counter and, sampling from a starting level, decides
// whether it is drawn: (still needed) / (candidates still to come) in a chosen interval.
void PicknAssignID(Node *node, int *counter);
// The nodes drawn so far, over every chosen interval.
int IntervalsDrawn();

}  // namespace coalweave
