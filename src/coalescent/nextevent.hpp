// The next event a regime draws: when it comes and what it may be. The regimes return it from
// their waiting-time draw; the loop of the regime then performs it.
#pragma once

namespace coalweave {

// One population: the waiting time in period time (+infinity when no event can come) and the
// probability that the event is a recombination (a coalescence otherwise).
struct PanmicticEvent {
  double wait = 0.0;
  double probRE = 0.0;
};

// Several demes: the deme whose event comes first, and the probabilities that it is a
// recombination or a migration there (a coalescence otherwise); `noEvent` when no occupied deme
// can host an event.
struct DemeEvent {
  double wait = 0.0;
  int host = -1;
  double probRE = 0.0;
  double probMI = 0.0;
  bool noEvent = false;
};

}  // namespace coalweave
