// Conformance of the Demes reader: the Demes format's valid cases and examples resolve to
// their resolved forms, its invalid cases are refused.
#include <gtest/gtest.h>

#include <fstream>

#include "demes/error.hpp"
#include "demes/reader.hpp"
#include "demes/resolve.hpp"
#include "demes/writer.hpp"
#include "demes_testutil.hpp"

namespace demes = coalweave::demes;

namespace {

using demestest::Files;
using demestest::JsonDifference;

// A file that cannot be opened leaves nothing to parse, and the parser throws its own exception.
// That is not a DemesError, so a missing resolved form is not reported as a refused model.
nlohmann::json ReadJson(const std::string &path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}

// Drops the five characters of ".yaml": minimal.yaml gives minimal.resolved.json.
std::string Resolved(const std::string &model) {
  return model.substr(0, model.size() - 5) + ".resolved.json";
}

// Each model of `folder` resolves to its .resolved.json, and so does that resolved form itself
// (resolution is idempotent).
void CheckResolvedForms(const std::string &folder, std::size_t least) {
  const std::vector<std::string> models = Files(folder, ".yaml");
  // Without a least count, an empty or misplaced folder would pass, since the loop would have
  // nothing to check.
  EXPECT_GE(models.size(), least);
  for (const std::string &model : models) {
    SCOPED_TRACE(model);
    try {
      const demes::Graph graph = demes::LoadModelFile(model);
      const nlohmann::json want = ReadJson(Resolved(model));
      const nlohmann::ordered_json got =
          nlohmann::ordered_json::parse(demes::ResolvedJsonText(graph));
      EXPECT_EQ(JsonDifference(got, want), "");
      // The written form goes back through the same reader, which takes JSON as well as YAML. The
      // texts are then compared, so the order of keys and the spelling of numbers must agree too.
      const demes::Graph again = demes::ResolveModel(demes::ReadModelText(got.dump()));
      EXPECT_EQ(demes::ResolvedJsonText(again), demes::ResolvedJsonText(graph));
    } catch (const demes::DemesError &error) {
      ADD_FAILURE() << "refused: " << error.what();
    }
  }
}

TEST(DemesConformance, ValidCasesResolveToTheirResolvedForms) { CheckResolvedForms("valid", 200); }

TEST(DemesConformance, ExamplesResolveToTheirResolvedForms) { CheckResolvedForms("examples", 15); }

TEST(DemesConformance, InvalidCasesAreRefusedWithAMessage) {
  const std::vector<std::string> models = Files("invalid", ".yaml");
  EXPECT_GE(models.size(), 300u);
  for (const std::string &model : models) {
    SCOPED_TRACE(model);
    try {
      demes::LoadModelFile(model);
      // Reached when the load returned without throwing. The failure is recorded and the loop goes
      // on to the next model.
      ADD_FAILURE() << "accepted";
    } catch (const demes::DemesError &error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind("Demes model: ", 0), 0u) << message;
      // The prefix alone is not enough: more than five characters must follow it.
      EXPECT_GT(message.size(), std::string("Demes model: ").size() + 5) << message;
    }
  }
}

TEST(DemesConformance, ResolvedFormsHaveTheFieldsOfTheResolvedFiles) {
  // The same keys in the same order as minimal.resolved.json, key by key.
  const demes::Graph graph = demes::LoadModelFile(demestest::DataDir() + "/examples/minimal.yaml");
  // The ordered type keeps the keys as they were inserted. The plain nlohmann::json sorts them by
  // name, which would hide a wrong order.
  const nlohmann::ordered_json got = demes::ResolvedJson(graph);
  std::vector<std::string> keys;
  for (auto it = got.begin(); it != got.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"description", "time_units", "generation_time", "doi",
                                            "metadata", "demes", "migrations", "pulses"}));
  // JSON has no number for infinity, so it is written as a string.
  EXPECT_EQ(got["demes"][0]["start_time"], "Infinity");
}

}  // namespace
