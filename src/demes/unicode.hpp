// Text tests that the model's names and strings need: UTF-8 well-formedness and identifiers in
// Unicode's sense (the rule of Python's str.isidentifier, which the Demes format names).
#pragma once

#include <string>

namespace coalweave {
namespace demes {

// True when `text` is well-formed UTF-8 (no stray, overlong or surrogate sequences).
bool IsValidUtf8(const std::string &text);
// True when `name` is a non-empty UTF-8 string whose first code point is '_' or XID_Start and
// whose others are XID_Continue: "A", "_x1", "π", "𩸽" and "a٩" are names, "1a", "a-b" and
// "a b" are not.
bool IsIdentifier(const std::string &name);

}  // namespace demes
}  // namespace coalweave
