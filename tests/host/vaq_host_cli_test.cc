// vaq-host as a person runs it: what each mistake says and how it exits.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tool_run.h"
#include "vaq_host/exit_codes.h"
#include "temp_path.h"

namespace {

using vaq_test::RunTool;
using vaq_test::ToolRun;

std::string Host() { return std::string("\"") + VAQ_HOST_PATH + "\""; }
std::string Source(const std::string& relative) { return std::string("\"") + VAQ_SOURCE_DIR + "/" + relative + "\""; }

std::string Write(const std::string& name, const std::string& text) {
  const std::string path = vaq_test::TempPath(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

size_t Lines(const std::string& text) {
  size_t count = 0;
  for (char c : text) count += c == '\n' ? 1 : 0;
  return count;
}

TEST(VaqHostCliTest, EachMistakeNamesItsProblemAndExitsWithItsCode) {
  const std::string garbage = Write("vaq_cli_garbage.pem", "this is no key\n");
  const std::string scenario = Write("vaq_cli_bad_scenario.json", "{\"steps\": [ }");
  struct Case {
    std::string arguments;
    int exitCode;
    std::string err;  // the first line on stderr (after "vaq-host: ")
  } cases[] = {
      {"--frobnicate", vaq_host::kExitUsage, "unknown option --frobnicate"},
      {"dance", vaq_host::kExitUsage, "unknown command \"dance\""},
      {"play", vaq_host::kExitUsage, "play takes one operand, the scenario, got 0"},
      {"describe extra", vaq_host::kExitUsage, "describe takes no operand, got 1"},
      {"--plugin", vaq_host::kExitUsage, "--plugin needs a value"},
      {"--host-version 18.0 handshake", vaq_host::kExitUsage, "--host-version: \"18.0\" is not a version X.Y.Z"},
      {"soak --summoners 2", vaq_host::kExitUsage, "--summoners: \"2\" is not a number from 4 to 10000000"},
      {"seal {}", vaq_host::kExitUsage, "seal needs --public-key FILE"},
      {"--trace describe", vaq_host::kExitUsage, "--trace goes with play"},
      {"seal --public-key " + Source("scenarios/demo/keys/demo_public.pem") + " \"{nope\"", vaq_host::kExitUsage,
       "seal: the contents are not JSON (Missing a name for object member. at character 2): {nope"},
      {"key-text " + Source("scenarios"), vaq_host::kExitUnreadable,
       "key-text: " + std::string(VAQ_SOURCE_DIR) + "/scenarios is a folder, not a file"},
      {"key-text " + Source("scenarios/demo/keys/demo_public.pem"), vaq_host::kExitUnreadable,
       "key-text: " + std::string(VAQ_SOURCE_DIR) +
           "/scenarios/demo/keys/demo_public.pem holds a public key; the plug-in needs the private key "
           "(\"BEGIN RSA PRIVATE KEY\" or \"BEGIN PRIVATE KEY\")"},
      {"key-text \"" + garbage + "\"", vaq_host::kExitUnreadable,
       "key-text: " + garbage +
           " is not a PEM private key (no \"-----BEGIN RSA PRIVATE KEY-----\" or \"-----BEGIN PRIVATE KEY-----\" "
           "block that reads)"},
      {"play \"" + scenario + "\"", vaq_host::kExitUnreadable,
       scenario + ": line 1, column 13: Invalid value."},
      {"--plugin no-such-plugin.so describe", vaq_host::kExitPluginRefused,
       "the plug-in did not load: no-such-plugin.so: no such file"},
      {"--host-version 19.0.0 describe", vaq_host::kExitPluginRefused,
       "the plug-in did not load: the plug-in refused host plug-in API 19.0.0 (it accepts 18.0.0)"},
      {"--plugin \"" + std::string(VAQ_DO_NOTHING_PLUGIN_PATH) + "\" describe", vaq_host::kExitPluginRefused,
       "the plug-in did not load: the load export load_vaq_clubs_public of " +
           std::string(VAQ_DO_NOTHING_PLUGIN_PATH) +
           " filled in nothing for host plug-in API 18.0.0: an export that does nothing, or a plug-in that refused "
           "to start (one of another plug-in API, or short of memory; its log on standard error says why)"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(Host() + " " + c.arguments, vaq_test::TempPath("host_cli"));
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.err;
    const std::string first = run.err.substr(0, run.err.find('\n'));
    // The refusing plug-in logs its own line on stderr too; ours is the last.
    const std::string wanted = "vaq-host: " + c.err;
    EXPECT_NE(run.err.find(wanted + "\n"), std::string::npos) << c.arguments << "\n" << run.err;
    if (c.exitCode == vaq_host::kExitUsage) {
      EXPECT_EQ(first, wanted) << c.arguments;
      EXPECT_EQ(Lines(run.err), 2u) << "one line naming the problem, one pointing at --help: " << run.err;
      EXPECT_EQ(run.out, "") << c.arguments;
    }
  }
  std::remove(garbage.c_str());
  std::remove(scenario.c_str());
}

TEST(VaqHostCliTest, HelpGoesToStandardOutput) {
  for (const char* option : {"--help", "-h"}) {
    const ToolRun run = RunTool(Host() + " " + option, vaq_test::TempPath("host_help"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("usage: vaq-host ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("exit status: 0 success; 1 an expectation or check failed; 2 usage error;"),
              std::string::npos);
  }
}

TEST(VaqHostCliTest, KeyTextPrintsAPrivateKeyOnOneLine) {
  const ToolRun run =
      RunTool(Host() + " key-text " + Source("scenarios/demo/keys/demo_private.pem"), vaq_test::TempPath("kt"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.rfind("-----BEGIN RSA PRIVATE KEY-----|", 0), 0u);
  EXPECT_EQ(Lines(run.out), 1u);
}

TEST(VaqHostCliTest, ABarePluginNameIsTakenFromTheCurrentFolder) {
  // Run from the plug-in's folder with its bare file name, as "./name.so"
  // would be; the system's library search would not find it.
  const std::filesystem::path plugin(VAQ_PLUGIN_PATH);
  const std::string command = "cd \"" + plugin.parent_path().string() + "\" && " + Host() + " --plugin " +
                              plugin.filename().string() + " handshake";
  const ToolRun run = RunTool(command, vaq_test::TempPath("host_bare"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find(R"("accepted":true)"), std::string::npos) << run.out;
}

TEST(VaqHostCliTest, AnyHostTurnsTraceLinesOnThroughTheEnvironment) {
#if defined(_WIN32)
  GTEST_SKIP() << "setting a variable for one command is a POSIX shell's";
#else
  const std::string subscribing = "tyx-be-vaq-clubs-public: Subscribing to event: OnJsonApiEvent_vaq-chat_v1_friends\n";
  const ToolRun traced = RunTool("VAQ_TRACE=stderr " + Host(), vaq_test::TempPath("host_env_trace"));
  EXPECT_EQ(traced.exitCode, 0) << traced.err;
  EXPECT_NE(traced.err.find(subscribing), std::string::npos) << traced.err;
  EXPECT_EQ(traced.out.find(subscribing), std::string::npos) << "trace lines never reach the host's log";
  const ToolRun quiet = RunTool("VAQ_TRACE= " + Host(), vaq_test::TempPath("host_env_quiet"));
  EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find("Subscribing"), std::string::npos) << quiet.err;
#endif
}

TEST(VaqHostCliTest, TraceShowsWhyPayloadsAreDroppedAndAnUnansweredCallFails) {
  const ToolRun dropped = RunTool(Host() + " --trace play " + Source("scenarios/rules/dropped-payloads.json"),
                                  vaq_test::TempPath("host_trace"));
  EXPECT_EQ(dropped.exitCode, 0) << dropped.err;
  for (const char* reason : {
           R"({"trace":"Couldn't convert resource TyxBeVaqClubsPublicUserResource to C++ while handling update for URL: /vaq-chat/v1/friends/260: )",
           R"({"trace":"Couldn't convert resource TyxBeVaqClubsPublicUserResource to C++ while handling update for URL: /vaq-chat/v1/friends/18446744073709551616: )",
           R"({"trace":"Couldn't convert resource TyxBeVaqClubsPublicPlayerClubMembership to C++ while handling update for URL: /vaq-clubs/v1/clubs/membership: )",
       }) {
    EXPECT_NE(dropped.out.find(reason), std::string::npos) << reason << "\n" << dropped.out;
  }
  // Without --trace no trace line shows.
  const ToolRun quiet =
      RunTool(Host() + " play " + Source("scenarios/rules/dropped-payloads.json"), vaq_test::TempPath("quiet"));
  EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.out.find(R"({"trace":)"), std::string::npos);

  const std::string unanswered = Write("vaq_cli_unanswered.json", R"({"steps": [
    {"description": "a path no endpoint serves", "call": "GET /vaq-clubs-public/v2/clubs"},
    {"description": "and one that is expected", "call": "GET /vaq-clubs-public/v3/clubs",
     "expect": {"response": {"status": 404, "error": "Invalid function"}}}
  ]})");
  const ToolRun run = RunTool(Host() + " --trace play \"" + unanswered + "\"", vaq_test::TempPath("unanswered"));
  EXPECT_EQ(run.exitCode, vaq_host::kExitFailed);
  EXPECT_NE(run.out.find(R"({"trace":"Invalid function: request /vaq-clubs-public/v2/clubs does not fit endpoint )"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.err,
            "vaq-host: step 1 (a path no endpoint serves): call: no endpoint answered GET /vaq-clubs-public/v2/clubs "
            "(\"Invalid function\"); name the answer in the step's \"expect\": {\"response\": ...} if that is "
            "intended\n");
  EXPECT_NE(run.out.find(R"({"summary":"failed","steps":2,"expectations":{"held":1,"failed":1},)"), std::string::npos)
      << run.out;
  std::remove(unanswered.c_str());
}

}  // namespace
