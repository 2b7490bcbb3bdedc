/*
 * A JSON model is checked and filled in here to give a Graph in which defaults, sizes, times and
 * migration directions are explicit. ResolveModel works in a fixed order: top-level fields,
 * defaults, demes, migrations, pulses. Demes are resolved in list order and look up ancestors
 * among those already in the graph, while migrations and pulses come later because they may name
 * any deme and need its final times. An object is checked as written, then merged over its
 * defaults, then read. The first broken rule throws through Refuse, so a graph is returned once
 * all checks have passed.
 */
#include "demes/resolve.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "demes/error.hpp"
#include "demes/fields.hpp"
#include "demes/reader.hpp"

namespace coalweave {
namespace demes {

namespace {

// The defaults sections, top level and (for the epochs) the deme's own over them.
struct Defaults {
  // Empty mappings stand for absent sections, so merging with them changes nothing.
  Json deme = Json::object();
  Json epoch = Json::object();
  Json migration = Json::object();
  Json pulse = Json::object();
};

// A copy of `object` with each member of `defaults` that it lacks.
Json WithDefaults(const Json &object, const Json &defaults) {
  // The merge is one level deep and the object's own member wins whole, even when it is null or a
  // list. {rate: 0.1} over {rate: 0.2, end_time: 5} gives {rate: 0.1, end_time: 5}.
  Json merged = object;
  for (auto it = defaults.begin(); it != defaults.end(); ++it) {
    if (!merged.contains(it.key())) merged[it.key()] = it.value();
  }
  return merged;
}

// The epoch fields of `object` (an epoch or epoch defaults) checked for type and range.
void CheckEpochFields(const Json &object, const std::string &place, const std::string &what) {
  CheckObject(
      object, place, what,
      {"end_time", "start_size", "end_size", "size_function", "selfing_rate", "cloning_rate"});
  // The results are dropped: these calls are made for the refusals they throw, and the fallbacks
  // have no effect.
  NumberOr(object, "end_time", Range::NonNegative, 0, place);
  NumberOr(object, "start_size", Range::Positive, 1, place);
  NumberOr(object, "end_size", Range::Positive, 1, place);
  NumberOr(object, "selfing_rate", Range::Fraction, 0, place);
  NumberOr(object, "cloning_rate", Range::Fraction, 0, place);
  // Being a string is enough here; ResolveEpochs decides whether the name is a known function.
  StringOr(object, "size_function", "", place);
}

// Checks each field by itself. Whether the fields fit together, and whether the named demes exist,
// is left to ResolveMigration, since defaults may hold just some of them.
void CheckMigrationFields(const Json &object, const std::string &place, const std::string &what) {
  CheckObject(object, place, what, {"rate", "start_time", "end_time", "source", "dest", "demes"});
  NumberOr(object, "rate", Range::Fraction, 0, place);
  NumberOr(object, "start_time", Range::StartTime, 1, place);
  NumberOr(object, "end_time", Range::NonNegative, 0, place);
  if (const Json *v = Find(object, "source")) ToName(*v, "source", place);
  if (const Json *v = Find(object, "dest")) ToName(*v, "dest", place);
  if (const Json *v = Find(object, "demes")) ToNames(*v, "demes", place);
}

double Sum(const std::vector<double> &values) {
  double sum = 0.0;
  for (double v : values) sum += v;
  return sum;
}

void CheckPulseFields(const Json &object, const std::string &place, const std::string &what) {
  CheckObject(object, place, what, {"sources", "dest", "time", "proportions"});
  if (const Json *v = Find(object, "sources")) {
    if (ToNames(*v, "sources", place).empty()) {
      Refuse(place, "sources must name at least one deme");
    }
  }
  if (const Json *v = Find(object, "dest")) ToName(*v, "dest", place);
  NumberOr(object, "time", Range::Positive, 1, place);
  if (const Json *v = Find(object, "proportions")) {
    const std::vector<double> proportions = ToNumbers(*v, "proportions", Range::Proportion, place);
    if (proportions.empty()) Refuse(place, "proportions must hold at least one value");
    // The tolerance absorbs rounding in the sum. Proportions 0.5 and 0.6 give 1.1 and are refused,
    // while a sum below 1 is allowed.
    if (Sum(proportions) > 1 + kSumTolerance) {
      Refuse(place, "proportions must sum to at most 1, not " + FormatNumber(Sum(proportions)));
    }
  }
}

// Sections are checked as they are read, so a bad default is refused even if no deme, migration or
// pulse would use it.
Defaults ReadDefaults(const Json &model) {
  Defaults defaults;
  const Json *section = Find(model, "defaults");
  if (section == nullptr) return defaults;
  CheckObject(*section, "defaults", "defaults", {"deme", "epoch", "migration", "pulse"});
  if (const Json *deme = Find(*section, "deme")) {
    const std::string place = "defaults.deme";
    CheckObject(*deme, place, "the deme defaults",
                {"description", "ancestors", "proportions", "start_time"});
    StringOr(*deme, "description", "", place);
    if (const Json *v = Find(*deme, "ancestors")) ToNames(*v, "ancestors", place);
    // Neither the count nor the sum is tested yet: the ancestors that the proportions belong to
    // may come from the deme itself.
    if (const Json *v = Find(*deme, "proportions")) {
      ToNumbers(*v, "proportions", Range::Proportion, place);
    }
    NumberOr(*deme, "start_time", Range::StartTime, 1, place);
    defaults.deme = *deme;
  }
  if (const Json *epoch = Find(*section, "epoch")) {
    CheckEpochFields(*epoch, "defaults.epoch", "the epoch defaults");
    defaults.epoch = *epoch;
  }
  if (const Json *migration = Find(*section, "migration")) {
    CheckMigrationFields(*migration, "defaults.migration", "the migration defaults");
    defaults.migration = *migration;
  }
  if (const Json *pulse = Find(*section, "pulse")) {
    CheckPulseFields(*pulse, "defaults.pulse", "the pulse defaults");
    defaults.pulse = *pulse;
  }
  return defaults;
}

// The start is open and the end closed, the same convention as ExistsAt: "(100, 0]" contains 0 but
// not 100.
std::string Interval(double start, double end) {
  return "(" + FormatNumber(start) + ", " + FormatNumber(end) + "]";
}

// Needs a deme with at least one epoch, which ResolveEpochs ensures before a deme enters the
// graph.
std::string Lifetime(const Deme &deme) {
  return "deme '" + deme.name + "' exists over " +
         Interval(deme.startTime, deme.epochs.back().endTime);
}

bool Contains(const std::vector<std::string> &names, const std::string &name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A name listed twice in `names`, or null.
const std::string *Repeated(const std::vector<std::string> &names) {
  // Compares all pairs, which suits short lists. The result points into `names` and is valid as
  // long as that vector is unchanged.
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (names[i] == names[j]) return &names[i];
    }
  }
  return nullptr;
}

// An epoch as read, before the sizes and end times that it leaves out are resolved.
struct EpochFields {
  // The flags are needed because the fallbacks are legal values: an epoch without start_size reads
  // as size 1, just like one that asks for 1.
  bool hasEndTime = false, hasStartSize = false, hasEndSize = false, hasSizeFunction = false;
  Epoch epoch;
  std::string sizeFunction;
};

EpochFields ReadEpoch(const Json &raw, const Json &defaults, const std::string &place) {
  // The raw value is checked before the merge, which needs a mapping, so that a wrong type or an
  // unknown key is refused with the epoch's place.
  CheckEpochFields(raw, place, "an epoch");
  const Json merged = WithDefaults(raw, defaults);
  EpochFields fields;
  // The flags look at the merged object, so a value that comes from the defaults counts as given
  // and is not inherited from the previous epoch.
  fields.hasEndTime = merged.contains("end_time");
  fields.hasStartSize = merged.contains("start_size");
  fields.hasEndSize = merged.contains("end_size");
  fields.hasSizeFunction = merged.contains("size_function");
  fields.epoch.endTime = NumberOr(merged, "end_time", Range::NonNegative, 0, place);
  fields.epoch.startSize = NumberOr(merged, "start_size", Range::Positive, 1, place);
  fields.epoch.endSize = NumberOr(merged, "end_size", Range::Positive, 1, place);
  fields.epoch.selfingRate = NumberOr(merged, "selfing_rate", Range::Fraction, 0, place);
  fields.epoch.cloningRate = NumberOr(merged, "cloning_rate", Range::Fraction, 0, place);
  fields.sizeFunction = StringOr(merged, "size_function", "", place);
  return fields;
}

// The epochs of a deme whose name, ancestors and start time are resolved.
void ResolveEpochs(const Json &raw, const Defaults &defaults, const std::string &place,
                   Deme *deme) {
  // Three layers, the nearest winning: with start_size 100 in the model's defaults and 200 in the
  // deme's, an epoch that gives none gets 200.
  Json epochDefaults = defaults.epoch;
  if (const Json *own = Find(raw, "defaults")) {
    CheckObject(*own, place, "the deme's defaults", {"epoch"});
    if (const Json *epoch = Find(*own, "epoch")) {
      CheckEpochFields(*epoch, place + " defaults.epoch", "the epoch defaults");
      for (auto it = epoch->begin(); it != epoch->end(); ++it) epochDefaults[it.key()] = *it;
    }
  }
  // A deme without epochs gets one empty epoch, whose fields then come from the defaults. If these
  // hold no size, the first-epoch check below refuses it.
  Json epochs = Json::array({Json::object()});
  if (const Json *given = Find(raw, "epochs")) {
    if (!given->is_array()) Refuse(place, "epochs must be a list, not " + Describe(*given));
    if (given->empty()) Refuse(place, "epochs must hold at least one epoch");
    epochs = *given;
  }
  std::vector<EpochFields> read;
  for (std::size_t j = 0; j < epochs.size(); ++j) {
    read.push_back(ReadEpoch(epochs[j], epochDefaults, place + " epoch " + std::to_string(j + 1)));
  }

  // The time that the next epoch must end below: the deme's start for the first epoch, then the
  // end of the one before.
  double previous = deme->startTime;
  for (std::size_t j = 0; j < read.size(); ++j) {
    const std::string epochPlace = place + " epoch " + std::to_string(j + 1);
    EpochFields &f = read[j];
    // For the last epoch the fallback 0 from ReadEpoch stands. An earlier one ending at 0 would
    // leave no time for those after it.
    if (!f.hasEndTime && j + 1 < read.size()) {
      Refuse(epochPlace, "end_time is missing (only the last epoch ends at 0 by default)");
    }
    // Strictly below, so no epoch has zero length: end times 500, 100, 0 pass, and 500, 500, 0
    // fails at the second. Written as a negation, the test would refuse NaN as well.
    if (!(f.epoch.endTime < previous)) {
      Refuse(epochPlace, "end_time (" + FormatNumber(f.epoch.endTime) + ") must be below " +
                             (j == 0 ? "the deme's start_time (" + FormatNumber(previous) + ")"
                                     : "the end_time of epoch " + std::to_string(j) + " (" +
                                           FormatNumber(previous) + ")"));
    }
    previous = f.epoch.endTime;

    if (j == 0) {
      if (!f.hasStartSize && !f.hasEndSize) {
        Refuse(epochPlace, "start_size or end_size must be given in the first epoch");
      }
      // One size given in the first epoch serves for both ends. At most one of these two lines
      // acts, since the case of neither being given was refused above.
      if (!f.hasStartSize) f.epoch.startSize = f.epoch.endSize;
      if (!f.hasEndSize) f.epoch.endSize = f.epoch.startSize;
      // Over an infinite span a size cannot change from one value to another at a finite rate.
      if (std::isinf(deme->startTime) && f.epoch.startSize != f.epoch.endSize) {
        Refuse(epochPlace, "start_size (" + FormatNumber(f.epoch.startSize) + ") and end_size (" +
                               FormatNumber(f.epoch.endSize) +
                               ") must be equal: the deme's start_time is infinity");
      }
    } else {
      // The start must be settled before the end, which may copy it. If the previous epoch ended
      // at 1000 and this one gives just end_size 5000, it runs from 1000 to 5000; with neither
      // given it stays at 1000.
      if (!f.hasStartSize) f.epoch.startSize = read[j - 1].epoch.endSize;
      if (!f.hasEndSize) f.epoch.endSize = f.epoch.startSize;
    }

    if (!f.hasSizeFunction) {
      // The comparison uses the resolved sizes, so it has to follow the inheritance above: 1000 to
      // 1000 is constant, 1000 to 5000 exponential.
      f.sizeFunction = f.epoch.startSize == f.epoch.endSize ? "constant" : "exponential";
    }
    if (f.sizeFunction == "constant") {
      f.epoch.sizeFunction = SizeFunction::Constant;
    } else if (f.sizeFunction == "exponential") {
      f.epoch.sizeFunction = SizeFunction::Exponential;
    } else if (f.sizeFunction == "linear") {
      f.epoch.sizeFunction = SizeFunction::Linear;
    } else {
      Refuse(epochPlace,
             "size_function must be constant, exponential or linear, not '" + f.sizeFunction + "'");
    }
    // Reached when the function was named explicitly or by default; the inferred one agrees with
    // the sizes by construction.
    if (f.epoch.sizeFunction == SizeFunction::Constant && f.epoch.startSize != f.epoch.endSize) {
      Refuse(epochPlace, "size_function is constant but start_size (" +
                             FormatNumber(f.epoch.startSize) + ") and end_size (" +
                             FormatNumber(f.epoch.endSize) + ") differ");
    }
    // Unequal sizes were refused above, so this catches a function such as linear that is named
    // for equal sizes in an infinite first epoch.
    if (j == 0 && std::isinf(deme->startTime) && f.epoch.sizeFunction != SizeFunction::Constant) {
      Refuse(epochPlace, "size_function must be constant: the deme's start_time is infinity");
    }
    // Epochs are appended oldest first, which is why epochs.back().endTime is used throughout as
    // the end of the deme.
    deme->epochs.push_back(f.epoch);
  }
}

Deme ResolveDeme(const Json &raw, std::size_t index, const Defaults &defaults, const Graph &graph) {
  // The deme goes by its number in messages until its name has been read and accepted.
  std::string place = "deme " + std::to_string(index + 1);
  CheckObject(
      raw, place, "a deme",
      {"name", "description", "ancestors", "proportions", "start_time", "epochs", "defaults"});
  const Json *name = Find(raw, "name");
  if (name == nullptr) Refuse(place, "name is missing");
  Deme deme;
  deme.name = ToName(*name, "name", place);
  place = "deme '" + deme.name + "'";
  // The graph holds the demes before this one, so a repeated name is refused at its second
  // appearance. Lookups by name rely on names being unique.
  if (FindDeme(graph, deme.name) != nullptr) {
    Refuse(place, "the name is given to an earlier deme too");
  }

  const Json merged = WithDefaults(raw, defaults.deme);
  deme.description = StringOr(merged, "description", "", place);
  if (const Json *v = Find(merged, "ancestors")) deme.ancestors = ToNames(*v, "ancestors", place);
  // These pointers lead into graph.demes. They stay valid because the vector does not grow until
  // this function has returned.
  std::vector<const Deme *> ancestors;
  for (const std::string &ancestor : deme.ancestors) {
    // The deme is not in the graph yet, so without this test naming itself would be reported as an
    // ancestor not listed before.
    if (ancestor == deme.name) Refuse(place, "a deme cannot be its own ancestor");
    const Deme *found = FindDeme(graph, ancestor);
    if (found == nullptr) {
      Refuse(place, "ancestor '" + ancestor + "' is not a deme listed before this one");
    }
    ancestors.push_back(found);
  }
  if (const std::string *twice = Repeated(deme.ancestors)) {
    Refuse(place, "ancestor '" + *twice + "' is listed twice");
  }

  const Json *proportions = Find(merged, "proportions");
  if (proportions != nullptr) {
    deme.proportions = ToNumbers(*proportions, "proportions", Range::Proportion, place);
  } else if (deme.ancestors.size() == 1) {
    // A sole ancestor contributes everything. With no ancestors the list stays empty and passes
    // the count check below.
    deme.proportions = {1.0};
  } else if (deme.ancestors.size() > 1) {
    Refuse(place, "proportions must be given for a deme with more than one ancestor");
  }
  // Also catches proportions given to a deme without ancestors, as 1 value against 0.
  if (deme.proportions.size() != deme.ancestors.size()) {
    Refuse(place, "proportions must hold one value per ancestor (ancestors: " +
                      std::to_string(deme.ancestors.size()) +
                      ", proportions: " + std::to_string(deme.proportions.size()) + ")");
  }
  // Unlike a pulse's proportions, these must make up the whole: 0.7 and 0.2 are refused, while
  // rounding within the tolerance passes. Without ancestors the sum is 0 and is not tested.
  if (!deme.ancestors.empty() && !(std::fabs(Sum(deme.proportions) - 1.0) <= kSumTolerance)) {
    Refuse(place, "proportions must sum to 1, not " + FormatNumber(Sum(deme.proportions)));
  }

  if (Find(merged, "start_time") != nullptr) {
    deme.startTime = NumberOr(merged, "start_time", Range::StartTime, kInfinity, place);
  } else if (ancestors.size() == 1) {
    // The deme takes over where its ancestor ends: an ancestor ending at 100 gives start time 100.
    // One that lasts to 0 gives 0, which ResolveEpochs then refuses, as no end time can lie below
    // it.
    deme.startTime = ancestors[0]->epochs.back().endTime;
  } else if (ancestors.size() > 1) {
    Refuse(place, "start_time must be given for a deme with more than one ancestor");
  }
  // When nothing is given, startTime still holds its initial infinity and passes.
  if (ancestors.empty() && !std::isinf(deme.startTime)) {
    Refuse(place, "start_time must be infinity for a deme without ancestors, not " +
                      FormatNumber(deme.startTime));
  }
  for (const Deme *ancestor : ancestors) {
    // An ancestor's end time is accepted and its start time is not, so the inherited start above
    // passes. An infinite start_time fails for any ancestor, since it is not below the ancestor's
    // own start.
    if (!ExistsAt(*ancestor, deme.startTime)) {
      Refuse(place, "ancestor '" + ancestor->name + "' does not exist at start_time " +
                        FormatNumber(deme.startTime) + " (" + Lifetime(*ancestor) + ")");
    }
  }
  // Comes last because the epochs are checked against the start time settled above.
  ResolveEpochs(merged, defaults, place, &deme);
  return deme;
}

// The deme `name` of `field` (source, dest, demes); refused when the model has none.
const Deme &KnownDeme(const Graph &graph, const std::string &name, const char *field,
                      const std::string &place) {
  // The result refers into graph.demes, so it must not be kept while demes are being added. Some
  // callers ignore it and use the call as a check.
  const Deme *deme = FindDeme(graph, name);
  if (deme == nullptr) {
    Refuse(place, std::string(field) + " names '" + name + "', which is not a deme of the model");
  }
  return *deme;
}

// The directed migrations of one migration of the model, appended to graph->migrations.
void ResolveMigration(const Json &raw, const std::string &place, const Defaults &defaults,
                      Graph *graph) {
  CheckMigrationFields(raw, place, "a migration");
  const Json merged = WithDefaults(raw, defaults.migration);
  CheckMigrationFields(merged, place, "a migration");
  // There is no built-in rate. Without this test the fallback below would turn a forgotten rate
  // into 0.
  if (!merged.contains("rate")) Refuse(place, "rate is missing");
  const double rate = NumberOr(merged, "rate", Range::Fraction, 0, place);
  const Json *source = Find(merged, "source");
  const Json *dest = Find(merged, "dest");
  const Json *demes = Find(merged, "demes");
  std::vector<std::pair<std::string, std::string>> pairs;
  // The two forms are told apart on the merged object, so a source in the defaults also counts and
  // clashes with a migration that lists demes.
  if (demes == nullptr && source != nullptr && dest != nullptr) {
    // Reading the strings directly works because CheckMigrationFields has already held both to be
    // deme names.
    pairs.emplace_back(source->get<std::string>(), dest->get<std::string>());
    KnownDeme(*graph, pairs[0].first, "source", place);
    KnownDeme(*graph, pairs[0].second, "dest", place);
  } else if (demes != nullptr && source == nullptr && dest == nullptr) {
    const std::vector<std::string> names = ToNames(*demes, "demes", place);
    if (names.size() < 2) Refuse(place, "demes must name at least two demes");
    if (const std::string *twice = Repeated(names)) {
      Refuse(place, "demes lists '" + *twice + "' twice");
    }
    for (const std::string &name : names) KnownDeme(*graph, name, "demes", place);
    // Each source in the order of `demes`, to each other deme in that order: the order of the
    // resolved files.
    for (const std::string &from : names) {
      for (const std::string &to : names) {
        if (from != to) pairs.emplace_back(from, to);
      }
    }
  } else {
    Refuse(place,
           "give either source and dest (one direction) or demes (every direction), not both");
  }

  for (const auto &pair : pairs) {
    const std::string pairPlace = place + " (" + pair.first + " to " + pair.second + ")";
    // Can be met by the source and dest form alone; the loop over `demes` leaves equal names out.
    if (pair.first == pair.second) Refuse(pairPlace, "source and dest must be different demes");
    // The lookups cannot give null, since every name in a pair has passed KnownDeme. The
    // references hold because the loop adds migrations, not demes.
    const Deme &from = *FindDeme(*graph, pair.first);
    const Deme &to = *FindDeme(*graph, pair.second);
    Migration migration;
    migration.source = pair.first;
    migration.dest = pair.second;
    migration.rate = rate;
    // Absent times default to the span that both demes share: lifetimes (infinity, 0] and (100,
    // 20] give 100 to 20. This is worked out per pair, so one symmetric migration may get
    // different times for different pairs.
    migration.startTime = NumberOr(merged, "start_time", Range::StartTime,
                                   std::min(from.startTime, to.startTime), pairPlace);
    migration.endTime =
        NumberOr(merged, "end_time", Range::NonNegative,
                 std::max(from.epochs.back().endTime, to.epochs.back().endTime), pairPlace);
    // Also refuses demes that do not coexist: with (infinity, 500] and (300, 0] the defaults are
    // start 300 and end 500.
    if (!(migration.startTime > migration.endTime)) {
      Refuse(pairPlace, "start_time (" + FormatNumber(migration.startTime) +
                            ") must be above end_time (" + FormatNumber(migration.endTime) + ")");
    }
    for (const Deme *deme : {&from, &to}) {
      // Both bounds are inclusive, so a migration may fill a deme's whole lifetime. Defaulted
      // times fit by construction; this is for times given in the model.
      if (!(migration.startTime <= deme->startTime &&
            migration.endTime >= deme->epochs.back().endTime)) {
        Refuse(pairPlace, "its times " + Interval(migration.startTime, migration.endTime) +
                              " must lie within those of the demes, but " + Lifetime(*deme));
      }
    }
    graph->migrations.push_back(migration);
  }
}

// Spans that merely touch do not overlap: for (200, 100] and (100, 0] the end of one equals the
// start of the other.
bool Overlap(const Migration &a, const Migration &b) {
  return !(a.endTime >= b.startTime || b.endTime >= a.startTime);
}

// At most one migration per source and dest at any time, and the rates into a deme sum to at
// most 1 at any time.
void CheckMigrationTimes(const Graph &graph, const std::vector<std::string> &places) {
  // Keyed by direction, so A to B and B to A may run at the same time. places[i] must describe
  // graph.migrations[i], which ResolveModel keeps in step.
  std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> byPair;
  for (std::size_t i = 0; i < graph.migrations.size(); ++i) {
    const Migration &m = graph.migrations[i];
    std::vector<std::size_t> &earlier = byPair[{m.source, m.dest}];
    // Comparing with the earlier ones alone covers each pair of migrations once and lets the
    // message name both.
    for (std::size_t j : earlier) {
      if (Overlap(graph.migrations[j], m)) {
        Refuse(places[i], "its times " + Interval(m.startTime, m.endTime) + " overlap those of " +
                              places[j] + " " +
                              Interval(graph.migrations[j].startTime, graph.migrations[j].endTime));
      }
    }
    earlier.push_back(i);
  }

  // Rates change at no other times than these bounds, so it is enough to test one sum for each
  // stretch between neighbouring bounds.
  std::set<double> bounds;
  for (const Migration &m : graph.migrations) {
    bounds.insert(m.startTime);
    bounds.insert(m.endTime);
  }
  // Infinity is already the start of the first stretch; left in the set, it would make an empty
  // stretch from infinity to infinity.
  bounds.erase(kInfinity);
  double start = kInfinity;
  // The set is in ascending order, so the reverse walk goes from the oldest stretch to the most
  // recent. Without migrations there are no bounds and nothing is tested.
  for (auto it = bounds.rbegin(); it != bounds.rend(); ++it) {
    const double end = *it;
    std::map<std::string, double> into;
    for (const Migration &m : graph.migrations) {
      // No bound lies inside a stretch, so a migration that touches it covers it entirely. With A
      // to C at 0.6 over (infinity, 0] and B to C at 0.5 over (100, 0], the stretch (infinity,
      // 100] sums to 0.6 and (100, 0] to 1.1, which is refused.
      if (m.startTime > end && m.endTime < start) {
        const double sum = into[m.dest] += m.rate;
        if (sum > 1 + kSumTolerance) {
          Refuse("migrations into deme '" + m.dest + "'",
                 "their rates sum to " + FormatNumber(sum) + ", above 1, over the times " +
                     Interval(start, end));
        }
      }
    }
    // The end of this stretch is the start of the next, more recent one.
    start = end;
  }
}

void ResolvePulse(const Json &raw, const std::string &place, const Defaults &defaults,
                  Graph *graph) {
  // As with epochs, the raw value is checked first, so that the merge is given a mapping with
  // known keys.
  CheckPulseFields(raw, place, "a pulse");
  const Json merged = WithDefaults(raw, defaults.pulse);
  CheckPulseFields(merged, place, "a pulse");
  // A pulse has no built-in values: all four fields must come from the pulse or its defaults. The
  // lookups with [] below depend on this, since on a const object they need the key to exist.
  for (const char *field : {"sources", "dest", "time", "proportions"}) {
    if (!merged.contains(field)) Refuse(place, std::string(field) + " is missing");
  }
  Pulse pulse;
  pulse.sources = ToNames(merged["sources"], "sources", place);
  pulse.dest = ToName(merged["dest"], "dest", place);
  pulse.time = ToNumber(merged["time"], "time", Range::Positive, place);
  pulse.proportions = ToNumbers(merged["proportions"], "proportions", Range::Proportion, place);
  if (pulse.proportions.size() != pulse.sources.size()) {
    Refuse(place, "proportions must hold one value per source (sources: " +
                      std::to_string(pulse.sources.size()) +
                      ", proportions: " + std::to_string(pulse.proportions.size()) + ")");
  }
  if (const std::string *twice = Repeated(pulse.sources)) {
    Refuse(place, "sources lists '" + *twice + "' twice");
  }
  // Sources and dest must be different demes; with the check for repeats, no deme has two roles in
  // one pulse.
  if (Contains(pulse.sources, pulse.dest)) {
    Refuse(place, "dest '" + pulse.dest + "' is one of the sources too");
  }
  for (const std::string &source : pulse.sources) {
    const Deme &deme = KnownDeme(*graph, source, "sources", place);
    // A source is needed at the pulse's time itself, so its end time is allowed and its start time
    // is not. For a deme over (100, 0], a pulse at 100 may have it as dest but not as source.
    if (!ExistsAt(deme, pulse.time)) {
      Refuse(place, "source '" + source + "' does not exist at time " + FormatNumber(pulse.time) +
                        " (" + Lifetime(deme) + ")");
    }
  }
  const Deme &dest = KnownDeme(*graph, pulse.dest, "dest", place);
  // The pulse changes the dest just after its time: it may act at the dest's start time, not
  // at its end time.
  if (!(dest.startTime >= pulse.time && pulse.time > dest.epochs.back().endTime)) {
    Refuse(place, "dest '" + pulse.dest + "' does not exist just after time " +
                      FormatNumber(pulse.time) + " (" + Lifetime(dest) + ")");
  }
  graph->pulses.push_back(pulse);
}

// An absent list is a null pointer, which callers skip. A key written with no value is a JSON
// null, not an absent member, and is refused.
const Json *OptionalList(const Json &model, const char *key) {
  const Json *list = Find(model, key);
  if (list != nullptr && !list->is_array()) {
    Refuse("", std::string(key) + " must be a list, not " + Describe(*list));
  }
  return list;
}

}  // namespace

// The end time belongs to the deme and the start time does not, so at the moment a lone ancestor
// hands over to its descendant, it is the ancestor that exists. An infinite t gives false, even
// for a deme that starts at infinity.
bool ExistsAt(const Deme &deme, double t) {
  return !deme.epochs.empty() && deme.epochs.back().endTime <= t && t < deme.startTime;
}

// The pointer leads into graph.demes and becomes invalid when that vector grows. Null means that
// the name is not in the graph so far, which during the resolution of demes includes those listed
// later.
const Deme *FindDeme(const Graph &graph, const std::string &name) {
  for (const Deme &deme : graph.demes) {
    if (deme.name == name) return &deme;
  }
  return nullptr;
}

Graph ResolveModel(const nlohmann::json &model) {
  CheckObject(model, "", "the model",
              {"description", "doi", "time_units", "generation_time", "metadata", "defaults",
               "demes", "pulses", "migrations"});
  Graph graph;
  const Json *timeUnits = Find(model, "time_units");
  if (timeUnits == nullptr) Refuse("", "time_units is missing");
  graph.timeUnits = ToString(*timeUnits, "time_units", "");
  // Time in generations may leave generation_time out, and the graph then keeps its initial 1.
  // With another unit, such as years, the value must be given, because nothing in the model would
  // yield it.
  if (const Json *v = Find(model, "generation_time")) {
    graph.generationTime = ToNumber(*v, "generation_time", Range::Positive, "");
    if (graph.timeUnits == "generations" && graph.generationTime != 1) {
      Refuse("", "generation_time must be 1 when time_units is generations, not " +
                     FormatNumber(graph.generationTime));
    }
  } else if (graph.timeUnits != "generations") {
    Refuse("",
           "generation_time is missing (it must be given when time_units is not "
           "generations)");
  }
  graph.description = StringOr(model, "description", "", "");
  if (const Json *doi = Find(model, "doi")) {
    if (!doi->is_array()) Refuse("", "doi must be a list of strings, not " + Describe(*doi));
    for (const Json &item : *doi) {
      graph.doi.push_back(ToString(item, "doi", ""));
      if (graph.doi.back().empty()) Refuse("", "doi must not hold an empty string");
    }
  }
  if (const Json *metadata = Find(model, "metadata")) {
    if (!metadata->is_object()) {
      Refuse("", "metadata must be a mapping, not " + Describe(*metadata));
    }
    // Written compactly on one line with non-ASCII text left as it is. The replace handler
    // substitutes invalid UTF-8, where the default one would throw an exception of the JSON
    // library instead of a DemesError.
    graph.metadata = metadata->dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  const Defaults defaults = ReadDefaults(model);

  const Json *demes = Find(model, "demes");
  if (demes == nullptr) Refuse("", "demes is missing");
  if (!demes->is_array()) Refuse("", "demes must be a list, not " + Describe(*demes));
  if (demes->empty()) Refuse("", "demes must hold at least one deme");
  for (std::size_t i = 0; i < demes->size(); ++i) {
    // The deme is fully resolved before push_back touches the vector, so the graph passed in holds
    // the demes before i, and pointers into it stay good during the call.
    graph.demes.push_back(ResolveDeme((*demes)[i], i, defaults, graph));
  }

  std::vector<std::string> migrationPlaces;
  if (const Json *migrations = OptionalList(model, "migrations")) {
    for (std::size_t i = 0; i < migrations->size(); ++i) {
      const std::string place = "migration " + std::to_string(i + 1);
      ResolveMigration((*migrations)[i], place, defaults, &graph);
      // One entry of the model may add several directed migrations, so labels are added until both
      // lists have the same length. An entry over three demes adds six, all labelled with its
      // number and their own direction.
      while (migrationPlaces.size() < graph.migrations.size()) {
        const Migration &m = graph.migrations[migrationPlaces.size()];
        migrationPlaces.push_back(place + " (" + m.source + " to " + m.dest + ")");
      }
    }
  }
  // Waits until all migrations are in, since overlaps and rate sums can involve separate entries
  // of the list.
  CheckMigrationTimes(graph, migrationPlaces);

  if (const Json *pulses = OptionalList(model, "pulses")) {
    for (std::size_t i = 0; i < pulses->size(); ++i) {
      ResolvePulse((*pulses)[i], "pulse " + std::to_string(i + 1), defaults, &graph);
    }
  }
  // The sort has to be stable: pulses at the same time keep the order of the model, and that order
  // can change the outcome when one pulse's dest is another's source.
  std::stable_sort(graph.pulses.begin(), graph.pulses.end(),
                   [](const Pulse &a, const Pulse &b) { return a.time > b.time; });
  return graph;
}

Graph LoadModelFile(const std::string &path) { return ResolveModel(ReadModelFile(path)); }

}  // namespace demes
}  // namespace coalweave
