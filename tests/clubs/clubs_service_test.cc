// The clubs service driven as a host drives it: events delivered through
// the subscriptions the plug-in made, resources served to its GETs,
// requests through the request entries of its API description.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clubs/clubs_public_plugin.h"
#include "clubs/test_key.h"
#include "clubs/text_pieces.h"
#include "value/base64.h"
#include "remoting/api_description.h"
#include "remoting/host_response.h"
#include "remoting/host_value.h"
#include "value/value.h"
#include "vaq_host/recording_host.h"

namespace vaq {
namespace {

using testing_support::TestKey;
using Tarn::Client::ClubsPublic::Api::ClubsPublicData;

constexpr const char* kKeyEvent = "OnJsonApiEvent_vaq-platform-config_v1_namespaces_Clubs_ClubPresenceDecryptionKey";
constexpr const char* kKeyPath = "/vaq-platform-config/v1/namespaces/Clubs/ClubPresenceDecryptionKey";
constexpr const char* kFriendsEvent = "OnJsonApiEvent_vaq-chat_v1_friends";
constexpr const char* kConversationsEvent = "OnJsonApiEvent_vaq-chat_v1_conversations";
constexpr const char* kMembershipEvent = "OnJsonApiEvent_vaq-clubs_v1_clubs";
constexpr const char* kSessionEvent = "OnJsonApiEvent_vaq-chat_v1_session";

struct Published {
  std::string name;
  std::string uri;
  int64_t eventType;
  Value data;
};

class ClubsServiceTest : public testing::Test {
 protected:
  ClubsServiceTest() {
    host_.SetRequestHandler([this](HostResponse* response, const HostRequest* request) { Serve(response, request); });
    host_.SetPublishObserver([this](const HostEvent& event) {
      Value payload;
      std::string error;
      ASSERT_TRUE(HostValueToValue(event.payload, payload, "payload", &error)) << error;
      published_.push_back(Published{event.name, std::string(payload.FindMember("uri").GetString()),
                                     payload.FindMember("eventType").Kind() == ValueKind::kString ? -1 : 0,
                                     Value(payload.FindMember("data"))});
      const Value& type = payload.FindMember("eventType");
      published_.back().eventType = type.Kind() == ValueKind::kString
                                        ? (type.GetString() == "Create" ? 0 : type.GetString() == "Update" ? 1 : 2)
                                        : type.GetSigned();
    });
  }
  ~ClubsServiceTest() override {
    if (started_) plugin_.Shutdown();
  }

  void Start() {
    plugin_.Load(PluginApiVersion{18, 0, 0, {}, {}}, "vaq-clubs-public", kBackendPluginKind);
    info_ = HostInitInfo{host_.api(), 3};
    ASSERT_TRUE(plugin_.Init(&info_));
    started_ = true;
  }

  // Resources served to the plug-in's GETs; PUTs are recorded.
  void Serve(HostResponse* response, const HostRequest* request) {
    response->release = &ReleaseHostResponse;
    const std::string path = request->path;
    requests_.push_back(std::string(MethodName(request->method)) + " " + path);
    if (request->method == kMethodPut) {
      std::string error;
      Value body;
      if (request->typedArgumentCount == 1) HostValueToValue(request->typedArguments[0].value, body, "me", &error);
      puts_.push_back(std::string(body.FindMember("vaq").FindMember("clubsData").GetString()));
      return;
    }
    auto found = resources_.find(path);
    if (found == resources_.end()) {
      FailHostResponse(response, "RESOURCE_NOT_FOUND");
      response->status = 404;
      return;
    }
    ValueToHostValue(found->second, &response->body, nullptr);
  }

  void Deliver(const char* eventName, const std::string& uri, int eventType, const Value& data) {
    Value payload;
    payload.Member("uri").SetString(uri);
    payload.Member("eventType").SetSigned(eventType);
    payload.Member("data").Assign(data);
    HostValue host{};
    ValueToHostValue(payload, &host, nullptr);
    host_.Deliver(eventName, host);
    FreeHostValue(&host);
  }

  static Value User(uint64_t id, const std::string& name, int icon, const std::string& availability,
                    const std::string* clubsData = nullptr) {
    Value user;
    user.Member("id").SetUnsigned(id);
    user.Member("name").SetString(name);
    user.Member("icon").SetSigned(icon);
    user.Member("availability").SetString(availability);
    Value& vaq = user.Member("vaq");
    vaq.MakeStructure();
    if (clubsData != nullptr) vaq.Member("clubsData").SetString(*clubsData);
    return user;
  }

  void Presence(uint64_t id, const std::string& name, int icon, const std::string& availability, int type = 1,
                const std::string* clubsData = nullptr) {
    Deliver(kFriendsEvent, "/vaq-chat/v1/friends/" + std::to_string(id), type, User(id, name, icon, availability, clubsData));
  }

  static Value Membership(uint64_t id, const std::string& name, const std::string& presence, bool share,
                          const std::string& clubKey, std::vector<uint64_t> members) {
    Value membership;
    membership.Member("info").Member("summonerId").SetUnsigned(id);
    membership.Member("info").Member("summonerName").SetString(name);
    membership.Member("secureClubPresenceInfoString").SetString(presence);
    membership.Member("preferences").Member("shareClubAffiliation").SetBool(share);
    Value& club = membership.Member("activeClubs").Append();
    club.Member("key").SetString(clubKey);
    for (uint64_t member : members) {
      club.Member("members").Member("activeMembers").Append().Member("summonerId").SetUnsigned(member);
    }
    return membership;
  }

  void ServeKey() {
    Value key;
    key.SetString(TestKey::Get().PipeJoinedPem());
    resources_[kKeyPath] = key;
  }

  // The events published since the last call, as "name uri type".
  std::vector<std::string> TakePublished() {
    std::vector<std::string> lines;
    for (const Published& event : published_) {
      lines.push_back(event.name + " " + event.uri + " " + std::to_string(event.eventType));
    }
    published_.clear();
    return lines;
  }

  // Both names of one published event.
  static std::vector<std::string> Twice(const std::string& uri, int type) {
    return {"OnJsonApiEvent_vaq-clubs-public_v1_clubs " + uri + " " + std::to_string(type),
            "OnJsonApiEvent " + uri + " " + std::to_string(type)};
  }
  static std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }

  vaq_host::RecordingHost host_;
  ClubsPublicPlugin plugin_;
  HostInitInfo info_{};
  bool started_ = false;
  std::map<std::string, Value> resources_;
  std::vector<std::string> requests_;
  std::vector<std::string> puts_;
  std::vector<Published> published_;
};

TEST_F(ClubsServiceTest, StartsWithoutAnyResourceAndSubscribesInOrder) {
  Start();
  EXPECT_EQ(requests_, (std::vector<std::string>{"GET /vaq-platform-config/v1/namespaces/Clubs/ClubPresenceDecryptionKey",
                                                 "GET /vaq-clubs/v1/clubs/membership", "GET /vaq-chat/v1/session"}));
  for (const char* name : {kKeyEvent, kFriendsEvent, kConversationsEvent, kMembershipEvent, kSessionEvent}) {
    EXPECT_EQ(host_.subscriptions().count(name), 1u) << name;
  }
  EXPECT_FALSE(plugin_.presenceKeyLoaded());
  plugin_.Shutdown();
  started_ = false;
  EXPECT_FALSE(plugin_.presenceKeyLoaded());
  EXPECT_TRUE(host_.subscriptions().empty());
}

TEST_F(ClubsServiceTest, FirstSightingsPublishByTheirChangeSum) {
  ServeKey();
  Start();
  ASSERT_TRUE(plugin_.presenceKeyLoaded());
  // Availability creates (2), no presence (0), icon changes from -1 (1).
  Presence(7, "Seven", 12, "chat");
  EXPECT_EQ(TakePublished(), Twice("/vaq-clubs-public/v1/clubs/public/7", 1));

  // Availability creates (2), the tag is updated (1), the icon changes (1).
  const std::string presence = TestKey::Get().Presence(8, "Club Eight", "EGT");
  Presence(8, "Eight", 12, "chat", 0, &presence);
  EXPECT_EQ(TakePublished(), Join({Twice("/vaq-clubs-public/v1/clubs/public/8/tag", 1),
                                   Twice("/vaq-clubs-public/v1/clubs/public/8", 0)}));
  // With the icon unknown the data event is an Update (2 + 1 + 0).
  const std::string nine = TestKey::Get().Presence(9, "Club Nine", "NIN");
  Presence(9, "Nine", -1, "chat", 0, &nine);
  EXPECT_EQ(TakePublished(), Join({Twice("/vaq-clubs-public/v1/clubs/public/9/tag", 1),
                                   Twice("/vaq-clubs-public/v1/clubs/public/9", 1)}));

  // The same event again publishes nothing.
  Presence(8, "Eight", 12, "chat", 1, &presence);
  EXPECT_TRUE(TakePublished().empty());

  ClubsPublicData eight = plugin_.GetClubsPublicData(8).value();
  EXPECT_EQ(eight.summonerName, "Eight");
  EXPECT_EQ(eight.summonerIconId, 12);
  EXPECT_EQ(eight.tag.clubName, "Club Eight");
  EXPECT_EQ(eight.tag.clubTag, "EGT");
  EXPECT_EQ(eight.tag.summonerId, 8u);
}

TEST_F(ClubsServiceTest, PublishedPayloadsAreTheRecords) {
  ServeKey();
  Start();
  const std::string presence = TestKey::Get().Presence(8, "Club Eight", "EGT");
  Presence(8, "Eight", 12, "chat", 0, &presence);
  ASSERT_EQ(published_.size(), 4u);
  const Value& tag = published_[0].data;
  EXPECT_EQ(tag.Size(), 3u);  // summonerId, clubName, clubTag; never rawPresence
  EXPECT_EQ(tag.FindMember("clubTag").GetString(), "EGT");
  const Value& data = published_[2].data;
  EXPECT_EQ(data.FindMember("summonerName").GetString(), "Eight");
  EXPECT_EQ(data.FindMember("availability").GetString(), "chat");
  EXPECT_TRUE(data.HasMember("lastSeenOnlineTimestamp"));
  EXPECT_TRUE(data.FindMember("lastSeenOnlineTimestamp").IsEmpty());
}

TEST_F(ClubsServiceTest, PresenceThatDoesNotDecryptLeavesTheTag) {
  ServeKey();
  Start();
  const std::string presence = TestKey::Get().Presence(8, "Club Eight", "EGT");
  Presence(8, "Eight", 12, "chat", 0, &presence);
  TakePublished();
  struct Case {
    std::string clubsData;
  } cases[] = {
      {presence.substr(0, 20) + "\n" + presence.substr(20)},  // cut at the line break
      {"garbage!"},
      {TestKey::Get().Seal("[1, 2]")},
      {TestKey::Get().Seal("\"text\"")},
      {TestKey::Get().Seal("not json")},
  };
  for (const Case& c : cases) {
    Presence(8, "Eight", 12, "chat", 1, &c.clubsData);
    EXPECT_TRUE(TakePublished().empty());
    EXPECT_EQ(plugin_.GetClubTag(8).value().clubTag, "EGT");
  }
}

// A presence string names the summoner it belongs to; sent as someone
// else's presence (a friend replaying it), it does not decrypt for them:
// neither their tag nor the named summoner's entry changes, no tag event,
// one warning naming both.
TEST_F(ClubsServiceTest, PresenceNamingAnotherSummonerIsIgnored) {
  ServeKey();
  Start();
  const std::string nine = TestKey::Get().Presence(9, "Club Nine", "NIN");
  Presence(9, "Nine", 4, "chat", 0, &nine);
  TakePublished();
  for (const bool resolvedBefore : {false, true}) {
    SCOPED_TRACE(resolvedBefore ? "another's presence over an own tag" : "first sighting with another's presence");
    const uint64_t id = resolvedBefore ? 22 : 21;
    const std::string own = TestKey::Get().Presence(id, "Own Club", "OWN");
    if (resolvedBefore) Presence(id, "Someone", 1, "chat", 0, &own);
    TakePublished();
    const size_t logBefore = host_.logLines().size();
    Presence(id, "Someone", 2, "away", 1, &nine);
    // Availability and icon still count; the tag does not.
    EXPECT_EQ(TakePublished(), Twice("/vaq-clubs-public/v1/clubs/public/" + std::to_string(id), 1));
    EXPECT_EQ(plugin_.GetClubTag(id).value().clubTag, resolvedBefore ? "OWN" : "");
    EXPECT_EQ(plugin_.GetClubTag(9).value().clubTag, "NIN");
    EXPECT_EQ(plugin_.GetClubsPublicData(9).value().summonerName, "Nine");
    const std::vector<vaq_host::RecordingHost::LogLine> lines = host_.logLines();
    ASSERT_EQ(lines.size(), logBefore + 1);
    EXPECT_EQ(lines.back().level, 1);  // a warning
    EXPECT_EQ(lines.back().message, "vaq-clubs-public: Ignored a club presence for summoner " + std::to_string(id) +
                                        " that names summoner 9");
  }
}

// A presence string that names nobody (no summonerId) belongs to no one
// else: it resolves for the summoner it is sent for, and the tag carries
// summonerId 0. Nothing is stored under 0 and nothing is logged.
TEST_F(ClubsServiceTest, PresenceNamingNobodyResolvesWithSummonerIdZero) {
  ServeKey();
  Start();
  const std::string anonymous = TestKey::Get().Seal("{\"name\":\"N\",\"tag\":\"T\"}");
  const size_t logBefore = host_.logLines().size();
  Presence(31, "Someone", 2, "away", 1, &anonymous);
  EXPECT_EQ(TakePublished(), Join({Twice("/vaq-clubs-public/v1/clubs/public/31/tag", 1),
                                   Twice("/vaq-clubs-public/v1/clubs/public/31", 0)}));
  const auto tag = plugin_.GetClubTag(31).value();
  EXPECT_EQ(tag.summonerId, 0u);
  EXPECT_EQ(tag.clubName, "N");
  EXPECT_EQ(tag.clubTag, "T");
  EXPECT_EQ(host_.logLines().size(), logBefore);
  EXPECT_EQ(plugin_.GetClubTag(0).status(), 404);
}

TEST_F(ClubsServiceTest, KeyEventsReplaceTheKey) {
  Start();
  Value text;
  text.SetString(TestKey::Get().PipeJoinedPem());
  Deliver(kKeyEvent, kKeyPath, 0, text);
  EXPECT_TRUE(plugin_.presenceKeyLoaded());
  text.SetString(TestKey::Get().Pem());  // real line feeds work as well
  Deliver(kKeyEvent, kKeyPath, 1, text);
  EXPECT_TRUE(plugin_.presenceKeyLoaded());

  const size_t logBefore = host_.logLines().size();
  text.SetString("-----BEGIN RSA PRIVATE KEY-----|garbage|-----END RSA PRIVATE KEY-----");
  Deliver(kKeyEvent, kKeyPath, 1, text);
  Deliver(kKeyEvent, kKeyPath, 1, text);
  EXPECT_FALSE(plugin_.presenceKeyLoaded());
  ASSERT_EQ(host_.logLines().size(), logBefore + 2);  // once per bad key event
  EXPECT_EQ(host_.logLines().back().message, "vaq-clubs-public: Failed to read ClubPresenceDecryptionKey");
  EXPECT_EQ(host_.logLines().back().level, 2);

  text.SetString(TestKey::Get().PipeJoinedPem());
  Deliver(kKeyEvent, kKeyPath, 1, text);
  ASSERT_TRUE(plugin_.presenceKeyLoaded());
  Deliver(kKeyEvent, kKeyPath, 2, Value());  // Delete
  EXPECT_FALSE(plugin_.presenceKeyLoaded());
  Deliver(kKeyEvent, kKeyPath, 1, text);
  text.SetString("");
  Deliver(kKeyEvent, kKeyPath, 1, text);  // empty text
  EXPECT_FALSE(plugin_.presenceKeyLoaded());
  EXPECT_EQ(host_.logLines().size(), logBefore + 2);
}

TEST_F(ClubsServiceTest, PresenceWithoutKeyIsTriedAgainLater) {
  Start();
  const std::string presence = TestKey::Get().Presence(8, "Club Eight", "EGT");
  Presence(8, "Eight", 12, "chat", 0, &presence);
  EXPECT_EQ(TakePublished(), Twice("/vaq-clubs-public/v1/clubs/public/8", 1));  // 2 + 0 + 1
  Value text;
  text.SetString(TestKey::Get().PipeJoinedPem());
  Deliver(kKeyEvent, kKeyPath, 1, text);
  Presence(8, "Eight", 12, "chat", 1, &presence);
  EXPECT_EQ(TakePublished(), Join({Twice("/vaq-clubs-public/v1/clubs/public/8/tag", 1),
                                   Twice("/vaq-clubs-public/v1/clubs/public/8", 1)}));
}

TEST_F(ClubsServiceTest, ClubRoomDeparturesTakeActiveMembersOffline) {
  ServeKey();
  resources_["/vaq-clubs/v1/clubs/membership"] = Membership(1, "Me", "", true, "abc", {7});
  Start();
  TakePublished();
  const Value nothing;
  Deliver(kConversationsEvent, "/vaq-chat/v1/conversations/abc/participants/7", 2, nothing);
  EXPECT_EQ(TakePublished(), Twice("/vaq-clubs-public/v1/clubs/public/7", 1));
  EXPECT_EQ(plugin_.GetClubsPublicData(7).value().availability, "offline");
  Deliver(kConversationsEvent, "/vaq-chat/v1/conversations/abc/participants/7", 2, nothing);
  EXPECT_TRUE(TakePublished().empty());  // already offline
  Deliver(kConversationsEvent, "/vaq-chat/v1/conversations/abc/participants/8", 2, nothing);
  Deliver(kConversationsEvent, "/vaq-chat/v1/conversations/xyz/participants/7", 2, nothing);
  Deliver(kFriendsEvent, "/vaq-chat/v1/friends/7", 2, nothing);  // a friend removal
  EXPECT_TRUE(TakePublished().empty());
}

TEST_F(ClubsServiceTest, LocalPlayerWhoDoesNotShareIsHidden) {
  ServeKey();
  resources_["/vaq-clubs/v1/clubs/membership"] = Membership(1, "Me", "", false, "abc", {});
  Start();
  // The membership at start: a PUT of the empty presence and a hidden tag.
  EXPECT_EQ(puts_, (std::vector<std::string>{""}));
  EXPECT_EQ(TakePublished(), Twice("/vaq-clubs-public/v1/clubs/public/1/tag", 1));
  EXPECT_EQ(plugin_.GetClubTag(1).value().summonerId, 1u);
  EXPECT_EQ(plugin_.GetClubTag(1).value().clubName, "");

  // Every presence event of the local player republishes the hidden tag.
  Presence(1, "Me", 5, "chat");
  EXPECT_EQ(TakePublished(), Join({Twice("/vaq-clubs-public/v1/clubs/public/1/tag", 1),
                                   Twice("/vaq-clubs-public/v1/clubs/public/1", 1)}));
  Presence(1, "Me", 5, "chat");
  EXPECT_EQ(TakePublished(), Join({Twice("/vaq-clubs-public/v1/clubs/public/1/tag", 1),
                                   Twice("/vaq-clubs-public/v1/clubs/public/1", 1)}));
  // Every membership event repeats the PUT and the tag.
  Deliver(kMembershipEvent, "/vaq-clubs/v1/clubs/membership", 1, Membership(1, "Me", "", false, "abc", {}));
  EXPECT_EQ(puts_.size(), 2u);
  EXPECT_EQ(TakePublished(), Twice("/vaq-clubs-public/v1/clubs/public/1/tag", 1));
  // A membership without a summonerId, or a Delete, changes nothing.
  Deliver(kMembershipEvent, "/vaq-clubs/v1/clubs/membership", 1, Membership(0, "", "", false, "abc", {}));
  Deliver(kMembershipEvent, "/vaq-clubs/v1/clubs/membership", 2, Value());
  EXPECT_EQ(puts_.size(), 2u);
}

TEST_F(ClubsServiceTest, LocalPlayerPresenceIsWrittenBackOnce) {
  ServeKey();
  const std::string mine = TestKey::Get().Presence(1, "My Club", "MYC");
  resources_["/vaq-clubs/v1/clubs/membership"] = Membership(1, "Me", mine, true, "abc", {});
  Start();
  EXPECT_EQ(puts_, (std::vector<std::string>{mine}));
  EXPECT_EQ(TakePublished(), Twice("/vaq-clubs-public/v1/clubs/public/1/tag", 0));
  Deliver(kMembershipEvent, "/vaq-clubs/v1/clubs/membership", 1, Membership(1, "Me", mine, true, "abc", {}));
  EXPECT_EQ(puts_.size(), 1u);  // the cached tag came from this very string
  EXPECT_TRUE(TakePublished().empty());
}

TEST_F(ClubsServiceTest, HiddenMarkerNeedsNoDecryption) {
  Start();
  const std::string hidden = "hidden";
  Presence(5, "Shy", 3, "chat", 0, &hidden);  // 2 + 1 + 1: the data event is a Create
  EXPECT_EQ(TakePublished(), Join({Twice("/vaq-clubs-public/v1/clubs/public/5/tag", 1),
                                   Twice("/vaq-clubs-public/v1/clubs/public/5", 0)}));
  Presence(5, "Shy", 3, "chat", 1, &hidden);  // 0 + 1 + 0
  EXPECT_EQ(TakePublished(), Join({Twice("/vaq-clubs-public/v1/clubs/public/5/tag", 1),
                                   Twice("/vaq-clubs-public/v1/clubs/public/5", 1)}));
  EXPECT_EQ(plugin_.GetClubTag(5).value().summonerId, 5u);
}

TEST_F(ClubsServiceTest, SessionIsRecorded) {
  Value session;
  session.Member("sessionState").SetString("connected");
  session.Member("sessionExpire").SetUnsigned(99);
  resources_["/vaq-chat/v1/session"] = session;
  Start();
  EXPECT_EQ(plugin_.sessionState(), "connected");
  EXPECT_EQ(plugin_.sessionExpire(), 99u);
  Deliver(kSessionEvent, "/vaq-chat/v1/session", 2, Value());
  EXPECT_EQ(plugin_.sessionState(), "disconnected");
  EXPECT_EQ(plugin_.sessionExpire(), 99u);
}

TEST_F(ClubsServiceTest, EndpointsAnswerFromTheCache) {
  Start();
  EXPECT_EQ(plugin_.GetClubTag(42).message(), "CLUB_TAG_NOT_FOUND");
  EXPECT_EQ(plugin_.GetClubTag(42).status(), 404);
  EXPECT_EQ(plugin_.GetClubsPublicData(42).message(), "CLUB_DATA_NOT_FOUND");
  EXPECT_TRUE(plugin_.GetClubsPublicDataByNames("a,b").value().empty());

  Presence(42, "Alice", 1, "chat");
  // An entry made by availability alone has the initial tag.
  EXPECT_EQ(plugin_.GetClubTag(42).value().summonerId, 0u);

  const std::string hidden = "hidden";
  Presence(43, "Bob", 1, "chat", 0, &hidden);
  Presence(44, "Alice Smith", 1, "chat", 0, &hidden);
  Presence(45, "Alice,Bob", 1, "chat", 0, &hidden);
  auto names = [&](const std::string& argument) {
    std::vector<std::string> found;
    const HandlerResult<std::vector<ClubsPublicData>> result = plugin_.GetClubsPublicDataByNames(argument);
    for (const ClubsPublicData& entry : result.value()) {
      found.push_back(entry.summonerName);
    }
    return found;
  };
  // Names come from presence events that resolved a tag.
  EXPECT_EQ(names(",,Bob,,Alice Smith,"), (std::vector<std::string>{"Bob", "Alice Smith"}));
  EXPECT_EQ(names("Alice%2CBob"), (std::vector<std::string>{"Bob"}));  // decoded again: two names
  EXPECT_EQ(names("Alice+Smith"), (std::vector<std::string>{"Alice Smith"}));
  EXPECT_EQ(names("bob"), (std::vector<std::string>{}));
  EXPECT_EQ(names("Bob,Bob"), (std::vector<std::string>{"Bob", "Bob"}));
  EXPECT_EQ(names(",,,"), (std::vector<std::string>{}));
}

TEST_F(ClubsServiceTest, RequestsReachTheEndpointsThroughTheDescription) {
  Start();
  const std::string hidden = "hidden";
  Presence(43, "Bob", 1, "chat", 0, &hidden);
  const ApiDescription* description = plugin_.apiDescription();
  ASSERT_EQ(description->endpointCount, 3u);
  auto call = [&](const char* path) {
    for (const ApiEndpointRecord* endpoint = description->endpoints; endpoint != nullptr; endpoint = endpoint->next) {
      HostRequest request{};
      request.method = kMethodGet;
      request.path = path;
      request.endpointUserData = endpoint->userData;
      HostResponse response{};
      endpoint->requestEntry(&response, &request);
      std::string outcome;
      if (response.failed) {
        outcome = std::to_string(response.status) + " " + response.error;
      } else {
        Value body;
        std::string error;
        HostValueToValue(response.body, body, "body", &error);
        outcome = body.Kind() == ValueKind::kCollection ? "list of " + std::to_string(body.Size())
                                                        : "id " + std::to_string(body.FindMember("summonerId").GetUnsigned());
      }
      response.release(&response);
      if (outcome != "404 Invalid function") return outcome;
    }
    return std::string("no endpoint");
  };
  EXPECT_EQ(call("/vaq-clubs-public/v1/clubs/public/43/tag"), "id 43");
  EXPECT_EQ(call("/vaq-clubs-public/v1/clubs/public/43"), "id 43");
  EXPECT_EQ(call("/vaq-clubs-public/v1/clubs/public/42/tag"), "404 CLUB_TAG_NOT_FOUND");
  EXPECT_EQ(call("/vaq-clubs-public/v1/clubs/public/42"), "404 CLUB_DATA_NOT_FOUND");
  EXPECT_EQ(call("/vaq-clubs-public/v1/clubs/public?summonerNames=Bob"), "list of 1");
  EXPECT_EQ(call("/vaq-clubs-public/v1/clubs/public?summonerNames="),
            "0 Expected value for argument 'summonerNames'.");
  EXPECT_EQ(call("/vaq-clubs-public/v1/clubs/public"), "0 A value for 'summonerNames' is required.");
  EXPECT_EQ(call("/vaq-clubs-public/v1/clubs/public/x1/tag"),
            "0 Value x1 for 'summonerId' of type uint64 is in an incorrect format");
}

TEST(ClubTextTest, SplitAnyAndBase64) {
  EXPECT_EQ(SplitAny("/vaq-chat/v1/friends/7", "/?#="), (std::vector<std::string>{"vaq-chat", "v1", "friends", "7"}));
  EXPECT_EQ(SplitAny(",,a,,b,", ","), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(SplitAny(",,,", ",").empty());
  EXPECT_TRUE(SplitAny("", ",").empty());
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"aGk=", {'h', 'i'}},          {"aGk", {'h', 'i'}},          {"aG", {'h'}},
      {"a", {}},                     {"aGVs", {'h', 'e', 'l'}},    {"aG\nVs", {'h'}},
      {"aGVs=bG8=", {'h', 'e', 'l'}}, {"", {}},                     {"+/+/", {0xFB, 0xFF, 0xBF}},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeBase64(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace vaq
