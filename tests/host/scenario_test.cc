// Scenarios: how they are read, and how playing one against the plug-in
// reports what happened.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/tool_run.h"
#include "vaq_host/host_value_json.h"
#include "vaq_host/presence_sealer.h"
#include "vaq_host/scenario.h"
#include "vaq_host/scenario_player.h"
#include "temp_path.h"

namespace {

const std::string kKeys = std::string(VAQ_SOURCE_DIR) + "/scenarios/demo/keys/";

// Writes `text` as a scenario file and returns its path.
std::string WriteScenario(const std::string& name, const std::string& text) {
  const std::string path = vaq_test::TempPath(name + ".json");
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(ScenarioTest, ProblemsSayWhere) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{\"steps\": [\n  {\"call\": \"GET /a\"},\n  ]}", "line 3, column 3: Invalid value."},
      {R"({"steps": [], "step": []})", R"(unknown member "step")"},
      {R"({"resources": {}})", R"(steps: a list of steps is needed)"},
      {R"({"steps": [{"description": "x"}]})", R"(step 1: a step has exactly one of)"},
      {R"({"steps": [{"call": "GET /a"}, {"call": "GET /a", "remove": "/b"}]})", R"(step 2: a step has exactly one of)"},
      {R"({"steps": [{"event": {"uri": "/a/b"}}]})", R"(step 1.event: "eventType" is missing)"},
      {R"({"steps": [{"event": {"uri": "/a", "eventType": "Changed"}}]})", R"("eventType" is "Create", "Update")"},
      {R"({"steps": [{"call": "/a"}]})", R"(step 1.call: "METHOD /path" is expected)"},
      {R"({"steps": [{"call": "GET /a", "expect": {"response": {}, "publish": []}}]})",
       R"(step 1.expect: unknown member "publish")"},
      {R"({"steps": [{"call": "GET /a", "expect": {"logs": {}}}]})", R"(step 1.expect.logs: a list is expected)"},
      {R"({"steps": [{"event": {"uri": "/a", "eventType": 1, "data": {"x": {"$seal": {}}}}}]})",
       R"(step 1.event.data.x: "$seal" without "key" needs the scenario's "publicKey")"},
      {R"({"resources": {"/k": {"$keyText": "no-such.pem"}}, "steps": []})", R"(resources./k: cannot read)"},
      {R"({"resources": {"/k": {"$keyText": "a", "more": 1}}, "steps": []})",
       R"(resources./k: a "$keyText" placeholder has exactly one member)"},
      // A key resource must be a PEM private key, not whatever the file holds.
      {R"({"resources": {"/k": {"$keyText": ")" VAQ_SOURCE_DIR R"(/scenarios/demo/keys/demo_public.pem"}}, "steps": []})",
       R"(demo_public.pem holds a public key; the plug-in needs the private key)"},
      {R"({"resources": {"/k": {"$keyText": ")" VAQ_SOURCE_DIR R"(/scenarios"}}, "steps": []})",
       R"(/scenarios is a folder, not a file)"},
      {R"({"publicKeys": {"next": "no-such.pem"}, "steps": []})", R"(publicKeys.next: cannot read)"},
      {R"({"publicKeys": ["a.pem"], "steps": []})", R"(publicKeys: an object of name -> path)"},
      {R"({"publicKeys": {"next": ")" VAQ_SOURCE_DIR R"(/scenarios/rules/keys/next_public.pem"},
          "steps": [{"event": {"uri": "/a", "eventType": 1, "data": {"$seal": {}, "key": "other"}}}]})",
       R"(step 1.event.data: "key": no public key named "other" in the scenario's "publicKeys")"},
      {R"({"publicKeys": {"next": ")" VAQ_SOURCE_DIR R"(/scenarios/rules/keys/next_public.pem"},
          "steps": [{"event": {"uri": "/a", "eventType": 1, "data": {"$seal": {}, "key": "next", "x": 1}}}]})",
       R"(a "$seal" placeholder has only "$seal" and, optionally, "key")"},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string path = WriteScenario("bad_scenario_" + std::to_string(index++), c.text);
    vaq_host::PresenceSealer sealer;
    vaq_host::Scenario scenario;
    std::string error;
    EXPECT_FALSE(scenario.Load(path, &sealer, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n  gave: " << error;
    std::remove(path.c_str());
  }
}

TEST(ScenarioTest, PlaceholdersAndShorthandsAreResolvedAtLoad) {
  const std::string path = WriteScenario("resolved_scenario", R"({
    "publicKey": ")" + kKeys + R"(demo_public.pem",
    "resources": {"/key": {"$keyText": ")" + kKeys + R"(demo_private.pem"}},
    "steps": [
      {"event": {"uri": "/vaq-chat/v1/friends/7", "eventType": "Delete",
                 "data": {"vaq": {"clubsData": {"$seal": {"tag": "T"}}}}},
       "expect": {"published": [{"name": ["N1", "N2"], "eventType": 1}], "logs": [{"level": 2}]}},
      {"event": {"name": "Custom", "uri": "/x", "eventType": 7, "data": {"$seal": {"tag": "T"}}}}
    ]})");
  vaq_host::PresenceSealer sealer;
  vaq_host::Scenario scenario;
  std::string error;
  ASSERT_TRUE(scenario.Load(path, &sealer, &error)) << error;
  std::remove(path.c_str());

  ASSERT_EQ(scenario.resources().size(), 1u);
  const std::string keyText = scenario.resources()[0].second->GetString();
  EXPECT_EQ(keyText.rfind("-----BEGIN RSA PRIVATE KEY-----|", 0), 0u) << keyText;
  EXPECT_EQ(keyText.find('\n'), std::string::npos);

  ASSERT_EQ(scenario.steps().size(), 2u);
  const vaq_host::ScenarioStep& first = scenario.steps()[0];
  EXPECT_EQ(first.number, 1u);
  EXPECT_EQ(first.eventName, "OnJsonApiEvent_vaq-chat_v1_friends");
  EXPECT_EQ(first.eventType, 2);
  const std::string presence = (*first.data)["vaq"]["clubsData"].GetString();
  ASSERT_NE(sealer.ContentsOf(presence), nullptr);
  EXPECT_EQ(*sealer.ContentsOf(presence), R"({"tag":"T"})");
  EXPECT_EQ(vaq_host::JsonText(*first.expect),
            R"({"published":[{"name":"N1","eventType":"Update"},{"name":"N2","eventType":"Update"}],)"
            R"("logs":[{"level":"ERROR"}]})");

  const vaq_host::ScenarioStep& second = scenario.steps()[1];
  EXPECT_EQ(second.eventName, "Custom");
  EXPECT_EQ(second.eventType, 7);
  EXPECT_EQ(second.data->GetString(), presence);  // the same contents, the same string
}

TEST(ScenarioTest, EachSealNamesItsKey) {
  const std::string path = WriteScenario("two_keys_scenario", R"({
    "publicKey": ")" + kKeys + R"(demo_public.pem",
    "publicKeys": {"next": ")" + std::string(VAQ_SOURCE_DIR) + R"(/scenarios/rules/keys/next_public.pem"},
    "steps": [
      {"event": {"uri": "/a", "eventType": 1, "data": [{"$seal": {"tag": "T"}}, {"$seal": {"tag": "T"}, "key": "next"},
                                                        {"$seal": {"tag": "T"}, "key": "next"}]}}
    ]})");
  vaq_host::PresenceSealer sealer;
  vaq_host::Scenario scenario;
  std::string error;
  ASSERT_TRUE(scenario.Load(path, &sealer, &error)) << error;
  std::remove(path.c_str());
  const rapidjson::Value& data = *scenario.steps()[0].data;
  const std::string underDemo = data[0].GetString();
  const std::string underNext = data[1].GetString();
  EXPECT_NE(underDemo, underNext) << "the same contents under two keys";
  EXPECT_EQ(underNext, data[2].GetString()) << "the same contents under one key";
  std::string keyName = "?";
  ASSERT_NE(sealer.ContentsOf(underDemo, &keyName), nullptr);
  EXPECT_EQ(keyName, "");
  ASSERT_NE(sealer.ContentsOf(underNext, &keyName), nullptr);
  EXPECT_EQ(keyName, "next");
  EXPECT_EQ(*sealer.ContentsOf(underNext), R"({"tag":"T"})");
}

class ScenarioPlayTest : public testing::Test {
 protected:
  int Play(const std::string& text) {
    const std::string path = WriteScenario("play_scenario", text);
    vaq_host::PresenceSealer sealer;
    vaq_host::Scenario scenario;
    std::string error;
    EXPECT_TRUE(scenario.Load(path, &sealer, &error)) << error;
    std::remove(path.c_str());
    vaq_host::PlayOptions options;
    options.pluginPath = VAQ_PLUGIN_PATH;
    return vaq_host::PlayScenario(
        scenario, sealer, options, [this](const std::string& line) { lines_.push_back(line); },
        [this](const std::string& line) { complaints_.push_back(line); });
  }

  bool Printed(const std::string& line) const {
    for (const std::string& printed : lines_) {
      if (printed == line) return true;
    }
    return false;
  }

  std::vector<std::string> lines_;
  std::vector<std::string> complaints_;
};

TEST_F(ScenarioPlayTest, ReportsLogsMissesAndUnsubscribedEvents) {
  const int status = Play(R"({"steps": [
    {"description": "a key that does not read",
     "event": {"uri": "/vaq-platform-config/v1/namespaces/Clubs/ClubPresenceDecryptionKey", "eventType": "Update",
               "data": "-----BEGIN RSA PRIVATE KEY-----|garbage|-----END RSA PRIVATE KEY-----"},
     "expect": {"logs": [{"level": "ERROR", "message": "vaq-clubs-public: Failed to read ClubPresenceDecryptionKey"}],
                "published": []}},
    {"description": "nobody listens", "event": {"uri": "/nothing/here", "eventType": "Create"},
     "expect": {"published": [], "logs": []}},
    {"description": "no such endpoint", "call": "GET /vaq-clubs-public/v2/other",
     "expect": {"response": {"status": 404, "error": "Invalid function"}}},
    {"description": "a bad argument", "call": "GET /vaq-clubs-public/v1/clubs/public/x1",
     "expect": {"response": {"error": "Value x1 for 'summonerId' of type uint64 is in an incorrect format"}}}
  ]})");
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(complaints_.empty()) << complaints_[0];
  EXPECT_TRUE(Printed(R"({"log":"ERROR","message":"vaq-clubs-public: Failed to read ClubPresenceDecryptionKey"})"));
  EXPECT_TRUE(Printed(R"({"deliver":"OnJsonApiEvent_nothing_here","uri":"/nothing/here","eventType":"Create","subscribed":false})"));
  EXPECT_TRUE(Printed(R"({"response":{"status":404,"error":"Invalid function"}})"));
  EXPECT_TRUE(Printed(R"({"response":{"status":0,"error":"Value x1 for 'summonerId' of type uint64 is in an incorrect format"},"endpoint":"GetVaqClubsPublicV1ClubsPublicBySummonerId"})"));
  ASSERT_FALSE(lines_.empty());
  EXPECT_EQ(lines_.back().rfind(R"({"summary":"ok","steps":4,"expectations":{"held":4,"failed":0},)", 0), 0u)
      << lines_.back();
}

TEST(ScenarioRunTest, AFailedExpectationExitsOneWithADiff) {
  const vaq_test::ToolRun run =
      vaq_test::RunTool(std::string("\"") + VAQ_HOST_PATH + "\" play \"" + VAQ_SOURCE_DIR + "/scenarios/failing-example\"",
                        vaq_test::TempPath("host_failing"));
  const std::string& out = run.out;
  const std::string& err = run.err;

  EXPECT_EQ(run.exitCode, 1) << err;
  // Every difference, not only the first: the event is published under two names.
  EXPECT_NE(out.find(R"({"expect":"failed","step":1,"description":"Erin comes online without any club presence",)"
                     R"("what":"published","differences":["[0].eventType: expected \"Create\", got \"Update\"",)"
                     R"("[1].eventType: expected \"Create\", got \"Update\""],)"
                     R"("expected":[{"name":"OnJsonApiEvent_vaq-clubs-public_v1_clubs",)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(R"({"step":2,)"), std::string::npos) << "the play goes on after a failure";
  EXPECT_NE(out.find(R"({"summary":"failed","steps":2,"expectations":{"held":1,"failed":1},)"), std::string::npos);
  EXPECT_EQ(err,
            "vaq-host: step 1 (Erin comes online without any club presence): published: [0].eventType: "
            "expected \"Create\", got \"Update\"\n"
            "vaq-host: step 1 (Erin comes online without any club presence): published: [1].eventType: "
            "expected \"Create\", got \"Update\"\n");
}

}  // namespace
