/*
 * YAML text becomes a JSON value here in two parses of the same string: the first counts documents
 * and stores no content, the second builds the node tree that a Converter walks recursively. On
 * the way down, untagged plain scalars are typed by trying null, boolean, integer and float in
 * that order, with a string as the last resort, while quoted scalars skip the typing. Refusals
 * leave as a DemesError, with a line number where the YAML mark gives one. The Converter carries a
 * running count of values through the whole walk, so a new one is made for each text.
 */
#include "demes/reader.hpp"

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "demes/error.hpp"
#include "demes/unicode.hpp"

namespace coalweave {
namespace demes {

namespace {

using Json = nlohmann::json;

const std::string kTagPrefix = "tag:yaml.org,2002:";

// YAML marks count lines from 0, hence the + 1. A null mark has no position, so the message then
// goes out without a line.
[[noreturn]] void Refuse(const YAML::Mark &mark, const std::string &what) {
  std::string where = "Demes model: ";
  if (!mark.is_null()) where += "line " + std::to_string(mark.line + 1) + ": ";
  throw DemesError(where + what);
}

// Tests the half-open stretch [from, to). An empty stretch is refused, which is what stops a lone
// "+" or "-" from passing as an integer.
bool IsDigits(const std::string &text, std::size_t from, std::size_t to, int base) {
  if (from >= to) return false;
  for (std::size_t i = from; i < to; ++i) {
    const char c = text[i];
    const bool fits = base == 8    ? (c >= '0' && c <= '7')
                      : base == 10 ? (c >= '0' && c <= '9')
                                   : std::isxdigit(static_cast<unsigned char>(c)) != 0;
    if (!fits) return false;
  }
  return true;
}

// An integer of the core schema: [-+]?[0-9]+, 0o[0-7]+ or 0x[0-9a-fA-F]+. One too large for a
// 64-bit integer becomes a float.
bool CoreInteger(const std::string &text, Json *value) {
  int base = 10;
  std::size_t start = 0;
  // A sign and a base prefix exclude each other: "-0x10" takes the sign branch, meets the 'x'
  // among decimal digits and ends up as a string.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'o' || text[1] == 'x')) {
    base = text[1] == 'o' ? 8 : 16;
    start = 2;
  } else if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    start = 1;
  }
  if (!IsDigits(text, start, text.size(), base)) return false;
  // strtoll and strtoull set errno on overflow but do not clear it on success, so a stale value
  // would look like an overflow.
  errno = 0;
  // The base is passed explicitly, so a leading zero does not mean octal: "010" is 10.
  if (base == 10) {
    const long long integer = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == 0) {
      *value = static_cast<std::int64_t>(integer);
      return true;
    }
    *value = std::strtod(text.c_str(), nullptr);
    return true;
  }
  // Parsing starts after the prefix because strtoull does not know "0o". "0o17" reads "17" in base
  // 8 and gives 15; a value beyond 64 bits becomes infinity.
  const unsigned long long integer = std::strtoull(text.c_str() + start, nullptr, base);
  if (errno == 0) {
    *value = static_cast<std::uint64_t>(integer);
  } else {
    *value = std::numeric_limits<double>::infinity();
  }
  return true;
}

// A float of the core schema: [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?, [-+]?.inf
// in three spellings, .nan in three.
bool CoreFloat(const std::string &text, Json *value) {
  std::size_t at = 0;
  double sign = 1.0;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    sign = text[0] == '-' ? -1.0 : 1.0;
    at = 1;
  }
  const std::string rest = text.substr(at);
  if (rest == ".inf" || rest == ".Inf" || rest == ".INF") {
    *value = sign * std::numeric_limits<double>::infinity();
    return true;
  }
  // The whole text is compared, not the part after the sign, so "-.nan" is not a number and stays
  // a string.
  if (text == ".nan" || text == ".NaN" || text == ".NAN") {
    *value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // Digits on both sides of the point go into one count: "5." and ".5" pass with one digit, while
  // "." has none and fails.
  std::size_t digits = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++digits;
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    const std::size_t exponent = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    // An exponent needs a digit of its own, so "1e" and "1e+" are strings.
    if (at == exponent) return false;
  }
  // Anything left over means that the text merely begins like a number, as "1.5x" does.
  if (at != text.size()) return false;
  *value = std::strtod(text.c_str(), nullptr);  // overflow gives infinity, as the value is
  return true;
}

bool CoreBool(const std::string &text, Json *value) {
  if (text == "true" || text == "True" || text == "TRUE") {
    *value = true;
    return true;
  }
  if (text == "false" || text == "False" || text == "FALSE") {
    *value = false;
    return true;
  }
  return false;
}

bool CoreNull(const std::string &text) {
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

Json PlainScalar(const std::string &text) {
  Json value;
  if (CoreNull(text)) return Json(nullptr);
  // Integer comes before float because the float pattern matches whole numbers too: "100" must
  // become an integer, not 100.0.
  if (CoreBool(text, &value) || CoreInteger(text, &value) || CoreFloat(text, &value)) {
    return value;
  }
  return Json(text);
}

// A scalar with an explicit tag of the YAML schemas.
Json TaggedScalar(const YAML::Node &node, const std::string &tag) {
  const std::string &text = node.Scalar();
  Json value;
  if (tag == kTagPrefix + "str") return Json(text);
  if (tag == kTagPrefix + "null" && CoreNull(text)) return Json(nullptr);
  if (tag == kTagPrefix + "bool" && CoreBool(text, &value)) return value;
  if (tag == kTagPrefix + "int" && CoreInteger(text, &value)) return value;
  if (tag == kTagPrefix + "float" && (CoreInteger(text, &value) || CoreFloat(text, &value))) {
    // A whole number under the float tag is stored as a float, so 3 becomes 3.0.
    if (value.is_number()) value = value.get<double>();
    return value;
  }
  Refuse(node.Mark(), "the value '" + text + "' does not fit its tag " + tag);
}

// An event handler that keeps only where its document starts.
struct DocumentStart : YAML::EventHandler {
  // Stays null until a document starts; ReadModelText compares the positions of two such marks.
  YAML::Mark mark = YAML::Mark::null_mark();
  void OnDocumentStart(const YAML::Mark &at) override { mark = at; }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark &, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark &, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark &, const std::string &, YAML::anchor_t,
                const std::string &) override {}
  void OnSequenceStart(const YAML::Mark &, const std::string &, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark &, const std::string &, YAML::anchor_t,
                  YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

class Converter {
 public:
  Json Convert(const YAML::Node &node, int depth) {
    // The depth test ends a cycle of aliases, which would otherwise recurse until the stack ran
    // out.
    if (depth > kMaxDepth) {
      Refuse(node.Mark(), "values nested deeper than " + std::to_string(kMaxDepth) +
                              " levels (or a cycle of aliases)");
    }
    // Counts visits, not distinct nodes: a list of 10 values reached through 5 aliases adds 11 on
    // each visit, 55 in all.
    if (++values_ > kMaxValues) {
      Refuse(node.Mark(),
             "more than " + std::to_string(kMaxValues) + " values (aliases can multiply them)");
    }
    const std::string &tag = node.Tag();
    switch (node.Type()) {
      case YAML::NodeType::Null:
        if (tag == kTagPrefix + "str") return Json("");
        return Json(nullptr);
      case YAML::NodeType::Scalar:
        if (!IsValidUtf8(node.Scalar())) Refuse(node.Mark(), "text that is not UTF-8");
        // yaml-cpp gives an untagged plain scalar the tag "?" and a quoted one "!", which is how
        // 100 and "100" are told apart.
        if (tag == "?") return PlainScalar(node.Scalar());
        if (tag == "!") return Json(node.Scalar());
        if (tag.compare(0, kTagPrefix.size(), kTagPrefix) == 0) return TaggedScalar(node, tag);
        // Refuse does not return, so control cannot fall into the next case.
        Refuse(node.Mark(), "unknown tag " + tag);
      case YAML::NodeType::Sequence: {
        CheckCollectionTag(node, "seq");
        Json list = Json::array();
        for (const YAML::Node &item : node) list.push_back(Convert(item, depth + 1));
        return list;
      }
      case YAML::NodeType::Map: {
        CheckCollectionTag(node, "map");
        Json object = Json::object();
        std::set<std::string> seen;
        for (const auto &member : node) {
          const YAML::Node &key = member.first;
          if (key.Type() != YAML::NodeType::Scalar) {
            Refuse(key.Mark(), "a key must be a name, not a list, a mapping or null");
          }
          if (!IsValidUtf8(key.Scalar())) Refuse(key.Mark(), "text that is not UTF-8");
          // Assigning to the object would silently replace the earlier value, so repeats are
          // caught first. Keys compare by their text: 1 and "1" are the same key.
          if (!seen.insert(key.Scalar()).second) {
            Refuse(key.Mark(), "the key '" + key.Scalar() + "' appears twice in one mapping");
          }
          object[key.Scalar()] = Convert(member.second, depth + 1);
        }
        return object;
      }
      case YAML::NodeType::Undefined:
        break;
    }
    Refuse(node.Mark(), "a value that YAML leaves undefined");
  }

 private:
  static void CheckCollectionTag(const YAML::Node &node, const char *kind) {
    const std::string &tag = node.Tag();
    if (tag == "?" || tag == "!" || tag.empty() || tag == kTagPrefix + kind) return;
    Refuse(node.Mark(), "unknown tag " + tag);
  }

  // Shared by the whole recursion, so the limit holds for the document and not for one branch.
  long values_ = 0;
};

}  // namespace

nlohmann::json ReadModelText(const std::string &text) {
  YAML::Node root;
  try {
    // yaml-cpp's LoadAll never ends on a ',' at the top level (each call of the parser gives an
    // empty document and stays where it was), so the documents are counted here, two at most.
    std::istringstream in(text);
    YAML::Parser parser(in);
    DocumentStart first, second;
    if (!parser.HandleNextDocument(first)) {
      throw DemesError("Demes model: the file holds no model (it is empty)");
    }
    if (parser.HandleNextDocument(second)) {
      // Two documents that start at the same position mean that the parser did not advance: a
      // stray character is the trouble, not a second document.
      if (second.mark.pos == first.mark.pos) {
        Refuse(first.mark, "YAML error: unexpected '" + text.substr(first.mark.pos, 1) + "'");
      }
      throw DemesError("Demes model: the file holds more than one YAML document; a model is one");
    }
    // The first parse kept no content, so the text is parsed again from its beginning to build the
    // nodes.
    root = YAML::Load(text);
  } catch (const YAML::Exception &error) {
    // yaml-cpp says "bad file" when the nesting outgrows its guard.
    const bool deep = dynamic_cast<const YAML::DeepRecursion *>(&error) != nullptr;
    Refuse(error.mark, deep ? "values nested too deeply" : "YAML error: " + error.msg);
  }
  Converter converter;
  return converter.Convert(root, 0);
}

nlohmann::json ReadModelFile(const std::string &path) {
  std::error_code error;
  std::ifstream in(path, std::ios::binary);
  // Opening a directory succeeds on some platforms, so that is tested separately. The error_code
  // overload reports a failed lookup as false instead of throwing.
  if (!in || std::filesystem::is_directory(path, error)) {
    throw DemesError("Demes model: cannot read the file '" + path + "'");
  }
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file does not set the bad bit; it goes on as empty text and is refused by
  // ReadModelText.
  if (in.bad()) throw DemesError("Demes model: cannot read the file '" + path + "'");
  return ReadModelText(text.str());
}

}  // namespace demes
}  // namespace coalweave
