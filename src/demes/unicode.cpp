/*
 * Walks UTF-8 text with ICU one code point at a time, stopping at the first ill-formed sequence or
 * the first code point that the caller's test refuses.
 */
#include "demes/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace coalweave {
namespace demes {

namespace {

// Calls `visit` with each code point of `text`; false at the first ill-formed sequence.
template <class F>
bool ForEachCodePoint(const std::string &text, F visit) {
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
  const std::int32_t length = static_cast<std::int32_t>(text.size());
  // ICU's macro indexes with 32 bits, so text whose size does not survive the narrowing is
  // refused.
  if (static_cast<std::size_t>(length) != text.size()) return false;
  std::int32_t at = 0;
  while (at < length) {
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (c < 0 || !visit(c)) return false;
  }
  return true;
}

}  // namespace

bool IsValidUtf8(const std::string &text) {
  return ForEachCodePoint(text, [](UChar32) { return true; });
}

bool IsIdentifier(const std::string &name) {
  // Needs its own test, since a walk over no code points returns true.
  if (name.empty()) return false;
  bool first = true;
  return ForEachCodePoint(name, [&first](UChar32 c) {
    const bool fits = first ? (c == '_' || u_hasBinaryProperty(c, UCHAR_XID_START))
                            : u_hasBinaryProperty(c, UCHAR_XID_CONTINUE);
    first = false;
    return fits;
  });
}

}  // namespace demes
}  // namespace coalweave
