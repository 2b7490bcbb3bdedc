/*
 * Turns values of a parsed Demes model into plain numbers, strings and lists, and refuses a value
 * that has the wrong type or lies out of range. NumberOr and StringOr look a field up with Find
 * and pass it to the converter for one value, while the list converters run that converter on each
 * item. Refusals go through Refuse, whose message joins the caller's place, the field's key and a
 * description of the value found. No state is kept between calls.
 */
#include "demes/fields.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "demes/error.hpp"
#include "demes/unicode.hpp"

namespace coalweave {
namespace demes {

namespace {

// The wording completes "must be ..." in ToNumber's messages, so it has to change together with
// the bounds in InRange.
const char *RangeText(Range range) {
  switch (range) {
    case Range::Positive:
      return "a finite number above 0";
    case Range::NonNegative:
      return "a finite number of 0 or more";
    case Range::Fraction:
      return "a number from 0 to 1";
    case Range::Proportion:
      return "a number above 0 and at most 1";
    case Range::StartTime:
      return "a number above 0 or infinity (.inf or \"Infinity\")";
  }
  return "a number";
}

// Comparisons are written so that NaN fits no range.
bool InRange(double x, Range range) {
  // Zero fits NonNegative and Fraction but neither Positive nor Proportion; infinity fits
  // StartTime alone.
  switch (range) {
    case Range::Positive:
      return x > 0 && std::isfinite(x);
    case Range::NonNegative:
      return x >= 0 && std::isfinite(x);
    case Range::Fraction:
      return x >= 0 && x <= 1;
    case Range::Proportion:
      return x > 0 && x <= 1;
    case Range::StartTime:
      return x > 0;
  }
  return false;
}

}  // namespace

// Never returns: the callers carry on after it as if the value had passed, without a return or
// else of their own. An empty place leaves out the place and its colon.
void Refuse(const std::string &place, const std::string &what) {
  throw DemesError("Demes model: " + (place.empty() ? what : place + ": " + what));
}

std::string FormatNumber(double value) {
  if (std::isinf(value)) return value > 0 ? "infinity" : "-infinity";
  if (std::isnan(value)) return "NaN";
  char text[32];
  // Ten significant digits keep 0.1 as "0.1", while 12345678901 becomes "1.23456789e+10". The
  // longest such text, with sign and exponent, fits well within the 32 bytes.
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::string Describe(const Json &value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::string: {
      std::string text = value.get<std::string>();
      if (text.size() > 40) text = text.substr(0, 40) + "...";
      return "the string \"" + text + "\"";
    }
    case Json::value_t::array:
      return "a list";
    case Json::value_t::object:
      return "a mapping";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return FormatNumber(value.get<double>());
    default:
      return "a value of no JSON type";
  }
}

void CheckObject(const Json &value, const std::string &place, const std::string &what,
                 std::initializer_list<const char *> allowed) {
  // This comes before the loop because only a mapping's iterators have keys.
  if (!value.is_object()) Refuse(place, what + " must be a mapping, not " + Describe(value));
  // The first unknown key ends the check. Absent fields are not reported, so an empty mapping
  // passes.
  for (auto it = value.begin(); it != value.end(); ++it) {
    bool known = false;
    for (const char *name : allowed) known = known || it.key() == name;
    if (!known) {
      std::string names;
      for (const char *name : allowed) names += std::string(names.empty() ? "" : ", ") + name;
      Refuse(place,
             "unknown field '" + it.key() + "' in " + what + " (the fields are " + names + ")");
    }
  }
}

// The pointer leads into `object` and is good only while that lives unchanged. A field that is
// present but null gives a pointer to the null value, not nullptr.
const Json *Find(const Json &object, const char *key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

double ToNumber(const Json &value, const char *key, Range range, const std::string &place) {
  double x = 0.0;
  if (value.is_number()) {
    x = value.get<double>();
  } else if (range == Range::StartTime && value.is_string() && value == "Infinity") {
    // Only this exact spelling counts, and only for a start time; elsewhere the string is refused
    // like any other.
    x = std::numeric_limits<double>::infinity();
  } else {
    // A quoted number is a string in YAML: say so, since it looks like a number.
    const bool quoted = value.is_string() && Json::accept(value.get<std::string>()) &&
                        Json::parse(value.get<std::string>()).is_number();
    // The hint needs text that parses as a JSON number: "12" in quotes gets it, "abc" does not.
    // Json::accept is asked first because Json::parse throws on malformed text.
    Refuse(place, std::string(key) + " must be " + RangeText(range) + ", not " + Describe(value) +
                      (quoted ? " (a number in quotes is a string)" : ""));
  }
  if (!InRange(x, range)) {
    Refuse(place, std::string(key) + " must be " + RangeText(range) + ", not " + Describe(value));
  }
  return x;
}

std::string ToString(const Json &value, const char *key, const std::string &place) {
  if (!value.is_string()) {
    Refuse(place, std::string(key) + " must be a string, not " + Describe(value));
  }
  return value.get<std::string>();
}

std::string ToName(const Json &value, const char *key, const std::string &place) {
  if (!value.is_string()) {
    Refuse(place, std::string(key) + " must be a deme name, not " + Describe(value));
  }
  const std::string name = value.get<std::string>();
  // The type is tested before the spelling, so a number given as a name is reported as a number,
  // not as a bad name.
  if (!IsIdentifier(name)) {
    Refuse(place, std::string(key) + " '" + name +
                      "' is not a valid name (a letter or _ first, then letters, digits or _)");
  }
  return name;
}

std::vector<std::string> ToNames(const Json &value, const char *key, const std::string &place) {
  if (!value.is_array()) {
    Refuse(place, std::string(key) + " must be a list of deme names, not " + Describe(value));
  }
  std::vector<std::string> names;
  const std::string itemKey = "an item of " + std::string(key);
  // The first bad item refuses the whole list. Order and duplicates are kept, and an empty list
  // gives an empty result.
  for (const Json &item : value) names.push_back(ToName(item, itemKey.c_str(), place));
  return names;
}

std::vector<double> ToNumbers(const Json &value, const char *key, Range range,
                              const std::string &place) {
  if (!value.is_array()) {
    Refuse(place, std::string(key) + " must be a list of numbers, not " + Describe(value));
  }
  std::vector<double> numbers;
  const std::string itemKey = "an item of " + std::string(key);
  // Each item must fit the range by itself; neither the list's length nor its sum is looked at
  // here.
  for (const Json &item : value) numbers.push_back(ToNumber(item, itemKey.c_str(), range, place));
  return numbers;
}

double NumberOr(const Json &object, const char *key, Range range, double fallback,
                const std::string &place) {
  const Json *value = Find(object, key);
  // The fallback stands in only for an absent field and is not checked against the range. An
  // explicit null goes to ToNumber, which refuses it.
  return value == nullptr ? fallback : ToNumber(*value, key, range, place);
}

std::string StringOr(const Json &object, const char *key, const std::string &fallback,
                     const std::string &place) {
  const Json *value = Find(object, key);
  return value == nullptr ? fallback : ToString(*value, key, place);
}

}  // namespace demes
}  // namespace coalweave
