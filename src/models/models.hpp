// Substitution models F84, HKY and REV: derived state and transition probabilities.
#pragma once

namespace coalweave {

extern double freqA, freqC, freqG, freqT;
extern double addFreq[4];
extern double freqR, freqY;
extern double kappa;
extern double Qij[16];
extern double mr;
extern double Root[4];
extern double Cijk[64];

void SetModel(int theModel);
// Cumulative rows of the transition matrix for a branch of length t.
void SetMatrix(double matrix[16], double t);
// Cumulative row `from` of the same matrix.
void SetVector(double vector[4], short from, double t);
// The same without the short-branch identity of REV: exact for every t, so that the many
// short pieces of a lineage keep their substitutions.
void SetMatrixExact(double matrix[16], double t);
void SetVectorExact(double vector[4], short from, double t);
// Turns a row of probabilities into its running sums, the form the base draw reads.
void Accumulate(double row[4]);
// The rate matrix (not cumulative) whose exponential the rows above are: Q = dP/dt at t = 0.
void RateMatrix(double q[16]);

}  // namespace coalweave
