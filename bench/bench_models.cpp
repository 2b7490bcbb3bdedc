// Cost of one transition matrix (SetMatrix) and one row (SetVector) for each model.
#include <benchmark/benchmark.h>

#include "models/models.hpp"
#include "params/reader.hpp"
#include "state.hpp"

namespace {

// Unequal frequencies that sum to 1 and six exchange rates are stored after ResetParams and before
// SetModel, so the model is chosen with them already in place.
void Prepare(int model) {
  coalweave::ResetParams();
  const double f[4] = {0.1, 0.2, 0.3, 0.4};
  const double rates[6] = {0.5, 3.0, 0.8, 1.2, 4.0, 1.0};
  for (int i = 0; i < 4; ++i) coalweave::blockParams.freq[i] = f[i];
  for (int i = 0; i < 6; ++i) coalweave::blockParams.Rmat[i] = rates[i];
  coalweave::blockParams.tstv = 3.0;
  coalweave::SetModel(model);
}

void BM_SetMatrix(benchmark::State &state) {
  Prepare(static_cast<int>(state.range(0)));
  double matrix[16];
  double t = 0.01;
  for (auto _ : state) {
    coalweave::SetMatrix(matrix, t);
    benchmark::DoNotOptimize(matrix);
    // Grows t by 0.1% per iteration and restarts at 0.01 once it reaches 1.0, about 4600 steps, so
    // successive calls never get the same t.
    t = (t < 1.0) ? t * 1.001 : 0.01;
  }
  state.SetLabel(coalweave::ModelNames[state.range(0)]);
}

void BM_SetVector(benchmark::State &state) {
  Prepare(static_cast<int>(state.range(0)));
  double row[4];
  double t = 0.01;
  short from = 0;
  for (auto _ : state) {
    coalweave::SetVector(row, from, t);
    benchmark::DoNotOptimize(row);
    // The mask wraps 3 back to 0, keeping the starting base within 0..3.
    from = static_cast<short>((from + 1) & 3);
    t = (t < 1.0) ? t * 1.001 : 0.01;
  }
  state.SetLabel(coalweave::ModelNames[state.range(0)]);
}

}  // namespace

// DenseRange includes both ends: models 0, 1 and 2, which also index ModelNames.
BENCHMARK(BM_SetMatrix)->DenseRange(0, 2);
BENCHMARK(BM_SetVector)->DenseRange(0, 2);
BENCHMARK_MAIN();
