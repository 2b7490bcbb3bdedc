// Typed reading of the members of one object of a model (the types and ranges of the Demes
// schemas), each refusal naming the field and the place: "deme 'A' epoch 2: start_size must be
// a finite number above 0, not the string \"100\"".
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace coalweave {
namespace demes {

using Json = nlohmann::json;

// The ranges of the schemas' numbers.
enum class Range {
  Positive,     // finite, above 0: sizes, generation_time, a pulse's time
  NonNegative,  // finite, 0 or more: end times
  Fraction,     // 0 to 1: rates
  Proportion,   // above 0, at most 1: proportions
  StartTime,    // above 0 or infinity (.inf, or the string "Infinity"): start times
};

// Throws DemesError "Demes model: <place>: <what>" ("Demes model: <what>" for an empty place).
[[noreturn]] void Refuse(const std::string &place, const std::string &what);

// A short account of a value for messages: the string "x", a list, a mapping, null, 3.5.
std::string Describe(const Json &value);

// `value` must be a mapping whose keys `allowed` names; `what` names it in a refusal.
void CheckObject(const Json &value, const std::string &place, const std::string &what,
                 std::initializer_list<const char *> allowed);

// The member `key` of the mapping `object`, or null when it is absent.
const Json *Find(const Json &object, const char *key);

// `value`, the field `key`, as a number of `range`.
double ToNumber(const Json &value, const char *key, Range range, const std::string &place);
// ... as a string.
std::string ToString(const Json &value, const char *key, const std::string &place);
// ... as a deme name (a string that is an identifier).
std::string ToName(const Json &value, const char *key, const std::string &place);
// ... as a list of deme names.
std::vector<std::string> ToNames(const Json &value, const char *key, const std::string &place);
// ... as a list of numbers of `range`.
std::vector<double> ToNumbers(const Json &value, const char *key, Range range,
                              const std::string &place);

// The optional members: the value read, or `fallback` when `key` is absent.
double NumberOr(const Json &object, const char *key, Range range, double fallback,
                const std::string &place);
std::string StringOr(const Json &object, const char *key, const std::string &fallback,
                     const std::string &place);

// A number of a message: 100, 0.25, 1e-08, infinity.
std::string FormatNumber(double value);

}  // namespace demes
}  // namespace coalweave
