#include "vaq_host/soak.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

#include "rapidjson/document.h"
#include "vaq_host/club_model.h"
#include "vaq_host/club_resource_json.h"
#include "vaq_host/effect_check.h"
#include "vaq_host/endpoint_call.h"
#include "vaq_host/host_value_json.h"
#include "vaq_host/json_line.h"
#include "vaq_host/presence_keys.h"
#include "vaq_host/resource_event_name.h"

namespace vaq_host {

namespace {

using Allocator = rapidjson::Document::AllocatorType;

constexpr uint32_t kPluginHandle = 7;
constexpr uint32_t kGet = 2;
constexpr uint32_t kPut = 7;
constexpr int32_t kCreate = 0;
constexpr int32_t kUpdate = 1;
constexpr int32_t kDelete = 2;
constexpr int32_t kUnknownType = 3;

constexpr const char* kKeyPath = "/vaq-platform-config/v1/namespaces/Clubs/ClubPresenceDecryptionKey";
constexpr const char* kMembershipPath = "/vaq-clubs/v1/clubs/membership";
constexpr const char* kSessionPath = "/vaq-chat/v1/session";
constexpr const char* kMePath = "/vaq-chat/v1/me";
constexpr const char* kPublicPath = "/vaq-clubs-public/v1/clubs/public";
constexpr const char* kUnreadableKey = "-----BEGIN RSA PRIVATE KEY-----|bm90IGEga2V5|-----END RSA PRIVATE KEY-----";

// Presence strings: kClubs clubs, each with kVariants contents (the first
// without a summonerId), sealed under every key.
constexpr uint32_t kClubs = 8;
constexpr uint32_t kVariants = 4;
constexpr uint32_t kSharedNames = 8;
constexpr uint32_t kClubKeys = 6;
constexpr uint32_t kMaxClubs = 3;
constexpr uint32_t kMaxMembers = 20;
const char* const kAvailabilities[] = {"chat", "away", "dnd", "mobile", "offline"};

// splitmix64: the same sequence for a seed on every platform.
class SoakRandom {
 public:
  explicit SoakRandom(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t Below(uint64_t bound) { return bound == 0 ? 0 : Next() % bound; }
  // True `percent` times in a hundred.
  bool Percent(uint32_t percent) { return Below(100) < percent; }

 private:
  uint64_t state_;
};

// What a summoner (or the local player) sends as club presence.
enum class PresenceKind { kAbsent, kEmpty, kHidden, kCurrent, kStale, kBroken };

struct PresenceChoice {
  PresenceKind kind = PresenceKind::kAbsent;
  uint32_t club = 0;
  uint32_t variant = 0;
};

// The host's side of one summoner: what their chat presence says.
struct Summoner {
  int32_t icon = -1;
  std::string availability = "chat";
  PresenceChoice presence;
};

void VAQ_CDECL ReleaseServed(HostResponse* response) {
  FreeBuiltHostValue(&response->body);
  delete[] response->error;
  *response = HostResponse{};
}

char* CopyText(const char* text) {
  const size_t length = std::strlen(text);
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length + 1);
  return copy;
}

std::string Show(const rapidjson::Value& value) { return JsonText(value); }

// The variable the plug-in reads at load to fail some of its allocations
// (its testing facility); empty unsets it.
constexpr const char* kFailAllocationsVariable = "VAQ_FAIL_ALLOCATIONS";

void SetFailurePlan(const std::string& plan) {
#if defined(_WIN32)
  _putenv_s(kFailAllocationsVariable, plan.c_str());
#else
  if (plan.empty()) {
    unsetenv(kFailAllocationsVariable);
  } else {
    setenv(kFailAllocationsVariable, plan.c_str(), 1);
  }
#endif
}

// The summoner a publication of the plug-in is about: the number after
// the public path in its payload's "uri"; 0 when there is none.
uint64_t PublishedSummoner(const HostEvent& event) {
  if (event.payload.type != kHostStructure || event.payload.payload.structure.members == nullptr) return 0;
  const std::string prefix = std::string(kPublicPath) + "/";
  for (uint32_t i = 0; i < event.payload.payload.structure.count; ++i) {
    const HostMember& member = event.payload.payload.structure.members[i];
    if (member.name == nullptr || std::strcmp(member.name, "uri") != 0) continue;
    if ((member.value.type != kHostOwnedString && member.value.type != kHostBorrowedString) ||
        member.value.payload.string.text == nullptr) {
      return 0;
    }
    const std::string uri = member.value.payload.string.text;
    if (uri.rfind(prefix, 0) != 0) return 0;
    return std::strtoull(uri.c_str() + prefix.size(), nullptr, 10);
  }
  return 0;
}

// Loads and Inits tried under failing allocations before the run gives up.
constexpr uint32_t kSetupAttempts = 1000;
// Deliveries of a membership, key or session event before the run gives
// up.
constexpr uint32_t kRedeliveries = 100;

class Soak {
 public:
  Soak(const SoakOptions& options, const std::function<void(const std::string&)>& print)
      : options_(options), print_(print), random_(options.seed), summoners_(options.summoners + 3) {}

  SoakReport Run() {
    const auto start = std::chrono::steady_clock::now();
    Print(JsonLine()
              .Text("soak", "start")
              .Text("plugin", options_.pluginPath)
              .Unsigned("seed", options_.seed)
              .Unsigned("operations", options_.operations)
              .Unsigned("summoners", options_.summoners)
              .Unsigned("keys", options_.keys)
              .Number("keyBits", options_.keyBits)
              .Unsigned("failAllocations", options_.failAllocations)
              .str());
    if (Prepare() && Start()) {
      phase_ = "warm-up";
      WarmUp();
      if (ok()) Checkpoint();
      const uint64_t total = options_.operations;
      const uint32_t checkpoints = std::max<uint32_t>(options_.checkpoints, 1);
      // Eight key changes in a run: each makes every summoner's next club
      // presence a new string, which costs a decryption.
      const uint64_t keyInterval = std::max<uint64_t>(total / 8, 500);
      uint32_t taken = 0;
      for (done_ = 0; done_ < total && ok();) {
        phase_.clear();
        scratch_.Clear();
        if (done_ % keyInterval == keyInterval / 2) {
          KeyChange();
        } else {
          Mixed();
        }
        ++done_;
        if (ok() && taken + 1 < checkpoints && done_ == total * (taken + 1) / checkpoints) {
          ++taken;
          Checkpoint();
        }
      }
      report_.operationsDone = done_;
      if (ok()) Checkpoint();
    }
    report_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Finish();
    return std::move(report_);
  }

 private:
  bool ok() const { return report_.failure.empty(); }
  bool faults() const { return options_.failAllocations > 0; }
  // A summoner whose event was dropped: the plug-in's state of them is no
  // longer the model's.
  void SetAside(uint64_t id) {
    if (setAside_.insert(id).second) ++report_.faults.setAside;
  }
  bool setAside(uint64_t id) const { return setAside_.count(id) > 0; }
  // Whether `text` (a uri, a log line) names a summoner set aside, in a
  // public path or after "summoner ".
  bool AboutSetAside(const std::string& text) const {
    if (setAside_.empty()) return false;
    for (const char* marker : {"summoner ", "/clubs/public/"}) {
      for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        const char* digits = text.c_str() + at + std::strlen(marker);
        if (*digits >= '0' && *digits <= '9' && setAside(std::strtoull(digits, nullptr, 10))) return true;
      }
    }
    return false;
  }
  // The local player's own presence PUTs are not checked once they are
  // set aside.
  bool putsUnchecked() const { return faults() && setAside(model_.membership().summonerId); }
  // Where the run is, for messages.
  std::string Where() const { return phase_.empty() ? "operation " + std::to_string(done_ + 1) : phase_; }
  void Print(const std::string& line) const {
    if (print_) print_(line);
  }

  void Fail(const std::string& message) {
    if (!ok()) return;
    report_.failure = message;
    Print(JsonLine().Text("failure", message).str());
  }

  // --- set-up --------------------------------------------------------------

  // The keys and every presence string the run uses, told to the model.
  bool Prepare() {
    std::string error;
    if (options_.keys < 2) {
      Fail("the soak needs at least two keys");
      return false;
    }
    if (!keys_.Generate(options_.keys, options_.keyBits, &error)) {
      Fail(error);
      return false;
    }
    pool_.assign(options_.keys, std::vector<std::vector<std::string>>(kClubs, std::vector<std::string>(kVariants)));
    broken_.assign(options_.keys, {});
    const uint64_t contentIds[kVariants] = {0, 2, 3, options_.summoners};
    for (uint32_t key = 0; key < options_.keys; ++key) {
      for (uint32_t club = 0; club < kClubs; ++club) {
        for (uint32_t variant = 0; variant < kVariants; ++variant) {
          ClubContents contents{"Club " + std::to_string(club), "C" + std::to_string(club), contentIds[variant]};
          std::string json = R"({"name":")" + contents.name + R"(","tag":")" + contents.tag + "\"";
          if (variant != 0) json += ",\"summonerId\":" + std::to_string(contents.summonerId);
          json += "}";
          std::string& presence = pool_[key][club][variant];
          if (!keys_.Seal(key, json, &presence, &error)) {
            Fail("sealing " + json + ": " + error);
            return false;
          }
          model_.AddSealed(presence, static_cast<int>(key), contents);
        }
      }
      // Strings that never give a club: plaintexts that are no club record
      // (sealed, so they decrypt), then texts that do not decrypt at all.
      for (const char* plain : {"[1,2]", "not json"}) {
        std::string presence;
        if (!keys_.Seal(key, plain, &presence, &error)) {
          Fail(error);
          return false;
        }
        model_.AddSealed(presence, static_cast<int>(key), std::nullopt);
        broken_[key].push_back(presence);
      }
      std::string cut = pool_[key][0][1];
      cut[cut.size() / 2] = '\n';  // the Base64 text ends at the line break
      broken_[key].push_back(cut);
      broken_[key].push_back("!!!!");
      broken_[key].push_back("bm90IGEgY2x1Yg==");
    }
    // Each summoner's own presence under key 0, for the states that must
    // be the same at every checkpoint: a presence resolves only for the
    // summoner it names.
    canonical_.assign(options_.summoners + 3, std::string());
    for (uint64_t id = 1; id < canonical_.size(); ++id) {
      const ClubContents contents{"Club 0", "C0", id};
      const std::string json = R"({"name":"Club 0","tag":"C0","summonerId":)" + std::to_string(id) + "}";
      if (!keys_.Seal(0, json, &canonical_[id], &error)) {
        Fail("sealing " + json + ": " + error);
        return false;
      }
      model_.AddSealed(canonical_[id], 0, contents);
    }
    return true;
  }

  // Loads the plug-in and initialises it with key 0 served. Under failing
  // allocations a load or Init that fails (or drops anything) is retried
  // with the next seed of the plan.
  bool Start() {
    RecordingHost& host = session_.host();
    host.SetRequestHandler([this](HostResponse* response, const HostRequest* request) { Serve(response, request); });
    host.SetPublishObserver([this](const HostEvent& event) {
      // A publication put off by a failure may come with a later event:
      // about a summoner set aside, it is not checked.
      if (faults() && !setAside_.empty() && setAside(PublishedSummoner(event))) return;
      check_.Published(event);
    });
    host.SetLogObserver([this](const RecordingHost::LogLine& line) {
      if (faults() && line.level == 2 &&
          (line.message.find("Dropped ") != std::string::npos ||
           line.message.find(": Delayed the publication of ") != std::string::npos)) {
        dropped_ = true;
        return;
      }
      if (faults() && AboutSetAside(line.message)) return;
      check_.Logged(line.message);
    });
    for (uint32_t attempt = 0;; ++attempt) {
      if (faults()) {
        if (attempt == kSetupAttempts) {
          Fail("no load and Init of " + std::to_string(kSetupAttempts) + " went through with one in " +
               std::to_string(options_.failAllocations) + " allocations failing");
          return false;
        }
        SetFailurePlan("one-in:" + std::to_string(options_.failAllocations) + ":" +
                       std::to_string(options_.seed * kSetupAttempts + attempt));
      }
      if (!session_.Load(options_.pluginPath, options_.version)) {
        // The library opened, and its export filled in nothing: a load
        // that failed.
        if (faults() && session_.error().rfind("the load export", 0) == 0) {
          ++report_.faults.failedSetups;
          continue;
        }
        Fail("the plug-in did not load: " + session_.error());
        return false;
      }
      // Init fetches the key (served: key 0), the membership (none yet) and
      // the session.
      servedKey_ = 0;
      Begin(model_.OnDecryptionKey(0, false));
      phase_ = "Init";
      const bool initialised = session_.Init(kPluginHandle);
      if (faults() && (!initialised || dropped_ || !check_.Difference().empty())) {
        ++report_.faults.failedSetups;
        session_.Shutdown();
        continue;
      }
      if (!initialised) {
        Fail("Init failed");
        return false;
      }
      return Verify("Init");
    }
  }

  // Every summoner, and the two local players from outside the range, gets
  // an entry; the first membership names a local player without an entry,
  // with a presence that names another summoner: it gives no tag.
  void WarmUp() {
    ModelMembership first;
    first.summonerId = options_.summoners + 1;
    first.summonerName = "Me" + std::to_string(first.summonerId);
    first.presence = pool_[servedKey_][1][2];
    first.shareClubAffiliation = true;
    DeliverMembership(kUpdate, first, "warm-up membership");
    for (uint64_t id = 1; id <= options_.summoners + 2 && ok(); ++id) {
      scratch_.Clear();
      DeliverPresence(kUpdate, FriendPath(id), id, SummonerName(id), summoners_[id].icon, summoners_[id].availability,
                      Canonical(id), "warm-up presence");
    }
    report_.setupEvents += options_.summoners + 3;
  }

  // --- the mixed operations ------------------------------------------------

  void Mixed() {
    const uint64_t draw = random_.Below(10000);
    if (draw < 5400) return Presence();
    if (draw < 5800) return Departure();
    if (draw < 5900) return FriendRemoval();
    if (draw < 6050) return Membership();
    if (draw < 6150) return Session();
    if (draw < 7990) return ReadTag(RandomReadId(), "readTag");
    if (draw < 9790) return ReadData(RandomReadId(), "readData");
    // The names endpoint walks the whole cache for every name.
    if (draw < 9800) return ReadNames();
    return ReadUnknown();
  }

  void Count(const char* kind) { ++report_.operations[kind]; }

  uint64_t RandomSummoner() { return 1 + random_.Below(options_.summoners); }
  // Mostly cached summoners, sometimes an id never seen (0, or one past
  // the local players).
  uint64_t RandomReadId() { return random_.Below(options_.summoners + 4); }

  static std::string SummonerName(uint64_t id) { return "Summoner" + std::to_string(id); }
  // The summoner's own presence under key 0 (none for an id out of range).
  const std::string& Canonical(uint64_t id) const { return canonical_[id < canonical_.size() ? id : 0]; }
  static std::string FriendPath(uint64_t id) { return "/vaq-chat/v1/friends/" + std::to_string(id); }
  static std::string ParticipantPath(const std::string& conversation, uint64_t id) {
    return "/vaq-chat/v1/conversations/" + conversation + "/participants/" + std::to_string(id);
  }
  std::string RandomClubKey() { return "club-" + std::to_string(random_.Below(kClubKeys)); }

  PresenceChoice RandomChoice(uint32_t absent, uint32_t empty, uint32_t hidden, uint32_t current, uint32_t stale) {
    PresenceChoice choice;
    choice.club = static_cast<uint32_t>(random_.Below(kClubs));
    choice.variant = static_cast<uint32_t>(random_.Below(kVariants));
    const uint64_t draw = random_.Below(100);
    if (draw < absent) {
      choice.kind = PresenceKind::kAbsent;
    } else if (draw < absent + empty) {
      choice.kind = PresenceKind::kEmpty;
    } else if (draw < absent + empty + hidden) {
      choice.kind = PresenceKind::kHidden;
    } else if (draw < absent + empty + hidden + current) {
      choice.kind = PresenceKind::kCurrent;
    } else if (draw < absent + empty + hidden + current + stale) {
      choice.kind = PresenceKind::kStale;
    } else {
      choice.kind = PresenceKind::kBroken;
    }
    return choice;
  }

  // The string a choice stands for now: a club presence is sealed under
  // the key the host serves (as the platform seals it), a stale one under
  // another key.
  std::optional<std::string> Materialise(const PresenceChoice& choice) const {
    switch (choice.kind) {
      case PresenceKind::kAbsent:
        return std::nullopt;
      case PresenceKind::kEmpty:
        return std::string();
      case PresenceKind::kHidden:
        return std::string("hidden");
      case PresenceKind::kCurrent:
        return pool_[servedKey_][choice.club][choice.variant];
      case PresenceKind::kStale: {
        const size_t other = (servedKey_ + 1 + choice.club % (options_.keys - 1)) % options_.keys;
        return pool_[other][choice.club][choice.variant];
      }
      case PresenceKind::kBroken:
        return broken_[servedKey_][(choice.club + choice.variant) % broken_[servedKey_].size()];
    }
    return std::nullopt;
  }

  void Presence() {
    Count("presence");
    const uint64_t id = RandomSummoner();
    Summoner& summoner = summoners_[id];
    const uint64_t typeDraw = random_.Below(100);
    const int32_t type = typeDraw < 1 ? kUnknownType : typeDraw < 21 ? kCreate : kUpdate;
    const std::string path = random_.Percent(70) ? FriendPath(id) : ParticipantPath(RandomClubKey(), id);
    const uint64_t nameDraw = random_.Below(100);
    const std::string name = nameDraw < 94   ? SummonerName(id)
                             : nameDraw < 99 ? "Shared" + std::to_string(random_.Below(kSharedNames))
                                             : "summoner" + std::to_string(id);
    if (random_.Percent(30)) summoner.icon = static_cast<int32_t>(random_.Below(42)) - 1;
    if (random_.Percent(40)) summoner.availability = kAvailabilities[random_.Below(5)];
    // A presence that gives no club is soon replaced (each sending of it
    // costs the plug-in a decryption attempt).
    const bool failing =
        summoner.presence.kind == PresenceKind::kStale || summoner.presence.kind == PresenceKind::kBroken;
    if (random_.Percent(failing ? 50 : 12)) summoner.presence = RandomChoice(8, 6, 4, 70, 6);
    DeliverPresence(type, path, id, name, summoner.icon, summoner.availability, Materialise(summoner.presence),
                    "presence");
  }

  // A participant leaves a club room: mostly a member of one of the
  // membership's clubs.
  void Departure() {
    Count("departure");
    const auto& clubs = model_.membership().activeClubs;
    std::string conversation;
    uint64_t id;
    if (!clubs.empty() && random_.Percent(80)) {
      const ModelClub& club = clubs[random_.Below(clubs.size())];
      conversation = club.key;
      id = !club.activeMembers.empty() && random_.Percent(70)
               ? club.activeMembers[random_.Below(club.activeMembers.size())]
               : RandomSummoner();
    } else {
      conversation = RandomClubKey();
      id = RandomSummoner();
    }
    const std::string path = ParticipantPath(conversation, id);
    Begin(model_.OnUserPresence(kDelete, path, id, "", 0, "", std::nullopt));
    Deliver(path, kDelete, rapidjson::Value());
    if (!setAside(id) && !Verify("departure " + path + " (summoner " + std::to_string(id) + ")") && dropped_) {
      SetAside(id);
    }
  }

  void FriendRemoval() {
    Count("friendRemoval");
    const uint64_t id = RandomSummoner();
    const std::string path = FriendPath(id);
    Begin(model_.OnUserPresence(kDelete, path, id, "", 0, "", std::nullopt));
    Deliver(path, kDelete, rapidjson::Value());
    if (!setAside(id) && !Verify("friend removal " + path + " (summoner " + std::to_string(id) + ")") && dropped_) {
      SetAside(id);
    }
  }

  void Membership() {
    Count("membership");
    const uint64_t typeDraw = random_.Below(100);
    const int32_t type = typeDraw < 5 ? kDelete : typeDraw < 30 ? kCreate : kUpdate;
    ModelMembership membership;
    const uint64_t who = random_.Below(20);
    membership.summonerId = who == 0 ? 0 : who < 8 ? 1 : options_.summoners + (who < 14 ? 1 : 2);
    membership.summonerName = "Me" + std::to_string(membership.summonerId);
    membership.presence = Materialise(RandomChoice(0, 30, 5, 50, 5)).value_or("");
    membership.shareClubAffiliation = random_.Percent(50);
    const uint64_t clubs = random_.Below(kMaxClubs + 1);
    for (uint64_t i = 0; i < clubs; ++i) {
      ModelClub club;
      club.key = RandomClubKey();
      const uint64_t members = random_.Below(kMaxMembers + 1);
      for (uint64_t m = 0; m < members; ++m) club.activeMembers.push_back(RandomSummoner());
      membership.activeClubs.push_back(std::move(club));
    }
    DeliverMembership(type, membership, "membership");
  }

  void Session() {
    Count("session");
    const uint64_t draw = random_.Below(100);
    const int32_t type = draw < 20 ? kDelete : draw < 40 ? kCreate : kUpdate;
    DeliverSession(type, draw % 2 == 0 ? "connected" : "expired", static_cast<uint32_t>(random_.Next()));
  }

  // The key resource changes: in turn to one of the host's keys, to
  // nothing (a Delete), to another key, to an empty text, to another key, to
  // a text that is no key, and so on: a run of eight changes sees each.
  void KeyChange() {
    const uint64_t turn = report_.operations["key"]++;
    if (turn % 2 == 0) {
      DeliverKey(static_cast<uint32_t>(random_.Below(options_.keys)));
      return;
    }
    rapidjson::Document data(&scratch_);
    int32_t type = kUpdate;
    bool unreadable = false;
    if (turn % 6 == 1) {
      type = kDelete;
    } else if (turn % 6 == 3) {
      data.SetString("");
    } else {
      data.SetString(rapidjson::StringRef(kUnreadableKey));
      unreadable = true;
    }
    Begin(model_.OnDecryptionKey(ClubModel::kNoKey, unreadable));
    Deliver(kKeyPath, type, data);
    const std::string what = "key " + EventTypeName(type) + (unreadable ? " (unreadable text)" : "");
    if (!Verify(what) && dropped_) Redeliver(kKeyPath, type, data, what);
  }

  void ReadUnknown() {
    Count("readUnknown");
    const uint64_t id = 1000000000000ull + random_.Below(1000000);
    if (random_.Percent(50)) {
      ReadTag(id, nullptr);
    } else {
      ReadData(id, nullptr);
    }
  }

  // --- delivering ----------------------------------------------------------

  void Deliver(const std::string& path, int32_t type, const rapidjson::Value& data) {
    rapidjson::Document payload(&scratch_);
    payload.SetObject();
    Allocator& allocator = payload.GetAllocator();
    payload.AddMember("uri", rapidjson::Value(path.c_str(), allocator), allocator);
    payload.AddMember("eventType", type, allocator);
    payload.AddMember("data", rapidjson::Value(data, allocator), allocator);
    HostValue value{};
    BuildHostValue(payload, &value);
    const std::string name = ResourceEventName(path);
    if (!session_.host().Deliver(name, value)) Fail("the plug-in has no subscription for " + name);
    FreeBuiltHostValue(&value);
    ++report_.eventsDelivered;
  }

  void DeliverPresence(int32_t type, const std::string& path, uint64_t id, const std::string& name, int32_t icon,
                       const std::string& availability, const std::optional<std::string>& presence, const char* what) {
    Begin(model_.OnUserPresence(type, path, id, name, icon, availability, presence));
    Deliver(path, type, UserResourceJson(id, name, icon, availability, presence, scratch_));
    // The events of a summoner set aside are not checked.
    if (!setAside(id) &&
        !Verify(std::string(what) + " " + EventTypeName(type) + " " + path + " (summoner " + std::to_string(id) + ")") &&
        dropped_) {
      SetAside(id);
    }
  }

  void DeliverMembership(int32_t type, const ModelMembership& membership, const char* what) {
    const uint64_t previous = model_.membership().summonerId;
    Begin(model_.OnMembership(type, membership));
    rapidjson::Value data;
    if (type != kDelete) data = MembershipJson(membership, scratch_);
    Deliver(kMembershipPath, type, data);
    const std::string described =
        std::string(what) + " " + EventTypeName(type) + " (local player " + std::to_string(membership.summonerId) + ")";
    if (!Verify(described) && dropped_) {
      // The local players' entries are the membership's to change.
      SetAside(previous);
      SetAside(membership.summonerId);
      Redeliver(kMembershipPath, type, data, described);
    }
  }

  void DeliverSession(int32_t type, const char* state, uint32_t expire) {
    Begin(ExpectedEffects{});
    rapidjson::Value data;
    if (type != kDelete) data = SessionJson(state, expire, scratch_);
    Deliver(kSessionPath, type, data);
    if (!Verify("session " + EventTypeName(type)) && dropped_) {
      Redeliver(kSessionPath, type, data, "session " + EventTypeName(type));
    }
  }

  void DeliverKey(uint32_t key) {
    servedKey_ = key;
    Begin(model_.OnDecryptionKey(static_cast<int>(key), false));
    rapidjson::Document data(&scratch_);
    data.SetString(keys_.KeyText(key).c_str(), data.GetAllocator());
    Deliver(kKeyPath, kUpdate, data);
    const std::string what = "key Update (host key " + std::to_string(key) + ")";
    if (!Verify(what) && dropped_) Redeliver(kKeyPath, kUpdate, data, what);
  }

  // --- what the plug-in does in return --------------------------------------

  void Begin(ExpectedEffects effects) {
    dropped_ = false;
    if (faults()) {
      // What concerns a summoner set aside is not checked, on either side
      // (the observers skip it too): a publication or log line put off by a
      // failure may come with any later event.
      std::erase_if(effects.events, [this](const ExpectedEvent& event) { return AboutSetAside(event.uri); });
      std::erase_if(effects.warnings, [this](const std::string& line) { return AboutSetAside(line); });
      if (putsUnchecked()) effects.ownPresencePut.reset();
    }
    check_.Begin(std::move(effects));
  }

  // After an event: everything expected came, nothing else did. An event
  // the plug-in dropped (under failing allocations) is not checked: false,
  // and the caller sets aside what it concerned.
  bool Verify(const std::string& what) {
    if (!ok()) return false;
    if (dropped_) {
      ++report_.faults.failedOperations;
      return false;
    }
    const std::string difference = check_.Difference();
    if (difference.empty()) return true;
    Fail(Where() + " (" + what + "): " + difference);
    return false;
  }

  // Delivers a dropped membership, key or session event again, unchecked,
  // until it goes through: the plug-in then holds what the model holds.
  void Redeliver(const std::string& path, int32_t type, const rapidjson::Value& data, const std::string& what) {
    for (uint32_t attempt = 0; attempt < kRedeliveries && ok(); ++attempt) {
      Begin(ExpectedEffects{});
      Deliver(path, type, data);
      ++report_.faults.redeliveries;
      if (!dropped_) {
        Begin(ExpectedEffects{});
        return;
      }
    }
    Fail(Where() + " (" + what + "): dropped " + std::to_string(kRedeliveries) + " times in a row");
  }

  // The host's resources: the key it serves now, the session; no
  // membership. The plug-in's PUT of its own presence is recorded.
  void Serve(HostResponse* response, const HostRequest* request) {
    response->release = &ReleaseServed;
    const std::string path = request->path == nullptr ? "" : request->path;
    if (request->method == kPut && path == kMePath) {
      std::string presence = "<no clubsData>";
      if (request->typedArgumentCount == 1 && request->typedArguments != nullptr) {
        rapidjson::Document body(&scratch_);
        ReadHostValue(request->typedArguments[0].value, &body, body.GetAllocator());
        if (body.IsObject() && body.HasMember("vaq") && body["vaq"].IsObject() && body["vaq"].HasMember("clubsData") &&
            body["vaq"]["clubsData"].IsString()) {
          presence = body["vaq"]["clubsData"].GetString();
        }
      }
      if (!putsUnchecked()) check_.OwnPresencePut(presence);
      response->status = 200;
      return;
    }
    if (request->method == kGet && path == kKeyPath) {
      rapidjson::Document body(&scratch_);
      body.SetString(keys_.KeyText(servedKey_).c_str(), body.GetAllocator());
      BuildHostValue(body, &response->body);
      response->status = 200;
      return;
    }
    if (request->method == kGet && path == kSessionPath) {
      BuildHostValue(SessionJson("connected", 0, scratch_), &response->body);
      response->status = 200;
      return;
    }
    if (request->method != kGet || path != kMembershipPath) {
      check_.Unexpected("unexpected request " + std::to_string(request->method) + " " + path);
    }
    response->error = CopyText("RESOURCE_NOT_FOUND");
    response->failed = 1;
    response->status = 404;
  }

  // --- reads -----------------------------------------------------------------

  EndpointAnswer Call(const std::string& path) {
    ++report_.endpointCalls;
    dropped_ = false;
    return CallEndpoint(session_.loadInfo().description, "GET", path, nullptr, &session_.host());
  }

  // Under failing allocations: a call the plug-in could not answer (status
  // 500, with its ERROR line), which is not compared.
  bool FailedRead(const EndpointAnswer& answer) {
    if (!faults() || !answer.response.IsObject()) return false;
    const auto status = answer.response.FindMember("status");
    if (status == answer.response.MemberEnd() || !status->value.IsInt() || status->value.GetInt() != 500) return false;
    if (!dropped_) {
      Fail(Where() + ": status 500 without an ERROR line: " + Show(answer.response));
      return true;
    }
    ++report_.faults.failedReads;
    return true;
  }

  // `kind` counts the read as a mixed operation (null: counted by the caller
  // or part of a checkpoint).
  void ReadTag(uint64_t id, const char* kind) {
    if (kind != nullptr) Count(kind);
    const std::string path = std::string(kPublicPath) + "/" + std::to_string(id) + "/tag";
    EndpointAnswer answer = Call(path);
    if (FailedRead(answer) || setAside(id)) return;
    rapidjson::Document want(&scratch_);
    want.SetObject();
    Allocator& allocator = want.GetAllocator();
    if (const ModelEntry* entry = model_.Find(id)) {
      want.AddMember("status", 0, allocator);  // no status set: a plain success
      want.AddMember("body", ClubModel::TagJson(entry->tag, allocator), allocator);
    } else {
      want.AddMember("status", 404, allocator);
      want.AddMember("error", "CLUB_TAG_NOT_FOUND", allocator);
    }
    if (answer.response != want) Mismatch("GET " + path, "summoner " + std::to_string(id) + " tag", want, answer);
  }

  void ReadData(uint64_t id, const char* kind) {
    if (kind != nullptr) Count(kind);
    const std::string path = std::string(kPublicPath) + "/" + std::to_string(id);
    EndpointAnswer answer = Call(path);
    if (FailedRead(answer) || setAside(id)) return;
    rapidjson::Document want(&scratch_);
    want.SetObject();
    Allocator& allocator = want.GetAllocator();
    if (const ModelEntry* entry = model_.Find(id)) {
      want.AddMember("status", 0, allocator);  // no status set: a plain success
      want.AddMember("body", ClubModel::EntryJson(*entry, allocator), allocator);
    } else {
      want.AddMember("status", 404, allocator);
      want.AddMember("error", "CLUB_DATA_NOT_FOUND", allocator);
    }
    if (answer.response != want) Mismatch("GET " + path, "summoner " + std::to_string(id) + " data", want, answer);
  }

  void ReadNames() {
    Count("readNames");
    std::string names;
    const uint64_t pieces = 1 + random_.Below(3);
    for (uint64_t i = 0; i < pieces; ++i) {
      const uint64_t draw = random_.Below(100);
      if (draw < 10) names += ",";  // an empty piece
      if (!names.empty() && names.back() != ',') names += ",";
      if (draw < 60) {
        names += SummonerName(RandomSummoner());
      } else if (draw < 90) {
        names += "Shared" + std::to_string(random_.Below(kSharedNames));
      } else {
        names += "Nobody";
      }
    }
    CheckNames(names);
  }

  void CheckNames(const std::string& names) {
    const std::string path = std::string(kPublicPath) + "?summonerNames=" + names;
    EndpointAnswer answer = Call(path);
    if (FailedRead(answer)) return;
    auto groups = model_.EntriesNamed(names);
    if (!setAside_.empty()) {
      // Summoners set aside are compared on neither side.
      for (auto& group : groups) {
        std::erase_if(group, [this](const ModelEntry* entry) { return setAside(entry->summonerId); });
      }
      if (answer.response.IsObject() && answer.response.HasMember("body") && answer.response["body"].IsArray()) {
        rapidjson::Value& body = answer.response["body"];
        for (rapidjson::SizeType i = body.Size(); i-- > 0;) {
          const rapidjson::Value& entry = body[i];
          if (entry.IsObject() && entry.HasMember("summonerId") && entry["summonerId"].IsUint64() &&
              setAside(entry["summonerId"].GetUint64())) {
            body.Erase(body.Begin() + i);
          }
        }
      }
    }
    rapidjson::Document want(&scratch_);
    want.SetObject();
    Allocator& allocator = want.GetAllocator();
    want.AddMember("status", 0, allocator);  // no status set: a plain success
    rapidjson::Value body(rapidjson::kArrayType);
    for (const auto& group : groups) {
      for (const ModelEntry* entry : group) body.PushBack(ClubModel::EntryJson(*entry, allocator), allocator);
    }
    want.AddMember("body", body, allocator);
    // Within the entries of one name the cache's order carries no meaning:
    // compare each name's entries in summonerId order.
    const rapidjson::Value* actualBody = nullptr;
    if (answer.response.IsObject() && answer.response.HasMember("body") && answer.response["body"].IsArray()) {
      actualBody = &answer.response["body"];
    }
    bool same = actualBody != nullptr && answer.response["status"] == want["status"] &&
                actualBody->Size() == want["body"].Size();
    size_t at = 0;
    for (const auto& group : groups) {
      if (!same) break;
      std::vector<const rapidjson::Value*> slice;
      for (size_t i = 0; i < group.size(); ++i)
        slice.push_back(&(*actualBody)[static_cast<rapidjson::SizeType>(at + i)]);
      std::stable_sort(slice.begin(), slice.end(), [](const rapidjson::Value* a, const rapidjson::Value* b) {
        const bool aId = a->IsObject() && a->HasMember("summonerId") && (*a)["summonerId"].IsUint64();
        const bool bId = b->IsObject() && b->HasMember("summonerId") && (*b)["summonerId"].IsUint64();
        if (!aId || !bId) return aId < bId;
        return (*a)["summonerId"].GetUint64() < (*b)["summonerId"].GetUint64();
      });
      for (size_t i = 0; i < group.size() && same; ++i)
        same = *slice[i] == want["body"][static_cast<rapidjson::SizeType>(at + i)];
      at += group.size();
    }
    if (!same) Mismatch("GET " + path, "summoners named " + names, want, answer);
  }

  void Mismatch(const std::string& call, const std::string& subject, const rapidjson::Value& want,
                const EndpointAnswer& answer) {
    Fail(Where() + " (" + call + "): " + subject + ": expected " + Show(want) + ", the plug-in answered " +
         Show(answer.response));
  }

  // --- checkpoints -----------------------------------------------------------

  void Checkpoint() {
    phase_ = "checkpoint " + std::to_string(report_.checkpoints.size()) + " after operation " + std::to_string(done_);
    // The whole state, as the endpoints tell it.
    for (uint64_t id = 0; id <= options_.summoners + 3 && ok(); ++id) {
      scratch_.Clear();
      ReadTag(id, nullptr);
      ReadData(id, nullptr);
    }
    for (uint32_t shared = 0; shared < kSharedNames && ok(); ++shared) CheckNames("Shared" + std::to_string(shared));
    if (!ok()) return;
    if (model_.cache().size() != options_.summoners + 2) {
      Fail("the cache should hold " + std::to_string(options_.summoners + 2) + " entries, the model holds " +
           std::to_string(model_.cache().size()));
      return;
    }

    // One canonical state: key 0, a membership of the largest shape the
    // run uses, every entry with the same presence, availability and icon,
    // the same session.
    const uint64_t eventsBefore = report_.eventsDelivered;
    DeliverKey(0);
    ModelMembership membership;
    membership.summonerId = 1;
    membership.summonerName = "Me1";
    membership.presence = Canonical(membership.summonerId);
    for (uint32_t i = 0; i < kMaxClubs; ++i) {
      ModelClub club{"club-" + std::to_string(i), {}};
      for (uint32_t m = 0; m < kMaxMembers; ++m)
        club.activeMembers.push_back(1 + (i * kMaxMembers + m) % options_.summoners);
      membership.activeClubs.push_back(std::move(club));
    }
    DeliverMembership(kUpdate, membership, "checkpoint membership");
    std::vector<uint64_t> ids;
    for (const auto& entry : model_.cache()) ids.push_back(entry.first);
    for (uint64_t id : ids) {
      if (!ok()) break;
      scratch_.Clear();
      Summoner& summoner = summoners_[std::min<uint64_t>(id, summoners_.size() - 1)];
      summoner.icon = 1;
      summoner.availability = "chat";
      summoner.presence = PresenceChoice{PresenceKind::kCurrent, 0, 1};
      DeliverPresence(kUpdate, FriendPath(id), id, SummonerName(id), 1, "chat", Canonical(id), "checkpoint presence");
    }
    DeliverSession(kUpdate, "connected", 0);
    report_.setupEvents += report_.eventsDelivered - eventsBefore;
    if (!ok()) return;

    const PluginMemoryStats stats = session_.MemoryStats();
    SoakCheckpoint checkpoint;
    checkpoint.operation = done_;
    checkpoint.cacheEntries = model_.cache().size();
    checkpoint.liveBytes = static_cast<int64_t>(stats.bytesAllocated - stats.bytesFreed);
    checkpoint.liveBlocks = static_cast<int64_t>(stats.allocationCount - stats.freeCount);
    report_.checkpoints.push_back(checkpoint);
    Print(JsonLine()
              .Unsigned("checkpoint", report_.checkpoints.size() - 1)
              .Unsigned("operation", checkpoint.operation)
              .Unsigned("cacheEntries", checkpoint.cacheEntries)
              .Number("liveBytes", checkpoint.liveBytes)
              .Number("liveBlocks", checkpoint.liveBlocks)
              .str());
    const SoakCheckpoint& first = report_.checkpoints.front();
    const int64_t growth = checkpoint.liveBytes - first.liveBytes;
    const std::string which = "checkpoint " + std::to_string(report_.checkpoints.size() - 1) + " after operation " +
                              std::to_string(checkpoint.operation) + ": ";
    if (faults()) {
      // Summoners set aside keep states of their own: the live blocks are
      // not those of checkpoint 0.
    } else if (checkpoint.liveBlocks != first.liveBlocks) {
      Fail(which + std::to_string(checkpoint.liveBlocks) +
           " live blocks with the same cache as checkpoint 0, which had " + std::to_string(first.liveBlocks));
    } else if (growth > kCheckpointSlackBytes || growth < -kCheckpointSlackBytes) {
      Fail(which + std::to_string(checkpoint.liveBytes) +
           " live bytes with the same cache as checkpoint 0, which had " + std::to_string(first.liveBytes) +
           " (allowed: " + std::to_string(kCheckpointSlackBytes) + " either way)");
    }
  }

  // --- the end -----------------------------------------------------------------

  void Finish() {
    if (session_.loaded()) {
      report_.responses = session_.host().responseCounts();
      session_.Shutdown();
      report_.shutDown = true;
      report_.afterShutdown = session_.MemoryStats();
      report_.liveBytesAfterShutdown =
          static_cast<int64_t>(report_.afterShutdown.bytesAllocated - report_.afterShutdown.bytesFreed);
      // Shutdown answers no request, so the counts stand.
      const RecordingHost::ResponseCounts& responses = report_.responses;
      if (responses.given != responses.releasedByPlugin) {
        Fail("the plug-in released " + std::to_string(responses.releasedByPlugin) + " of the " +
             std::to_string(responses.given) + " response records the host gave it");
      }
      if (responses.received != responses.releasedByHost) {
        Fail("the host released " + std::to_string(responses.releasedByHost) + " of the " +
             std::to_string(responses.received) + " response records the plug-in filled");
      }
      if (report_.liveBytesAfterShutdown != kLiveBytesAfterShutdown) {
        Fail(std::to_string(report_.liveBytesAfterShutdown) + " live bytes after Shutdown (" +
             std::to_string(report_.afterShutdown.allocationCount - report_.afterShutdown.freeCount) +
             " blocks); expected " + std::to_string(kLiveBytesAfterShutdown));
      }
    }
    SetFailurePlan("");
    report_.faults.allocations = report_.afterShutdown.allocationCount;
    report_.ok = ok();
    report_.decryptions = model_.decryptions();
    report_.publications = check_.publications();
    JsonLine operations;
    for (const auto& [kind, count] : report_.operations) operations.Unsigned(kind, count);
    operations.Unsigned("total", report_.operationsDone);
    const double seconds = report_.seconds > 0 ? report_.seconds : 1e-9;
    Print(JsonLine()
              .Text("summary", report_.ok ? "ok" : "failed")
              .Unsigned("seed", options_.seed)
              .Raw("operations", operations.str())
              .Unsigned("setupEvents", report_.setupEvents)
              .Unsigned("eventsDelivered", report_.eventsDelivered)
              .Unsigned("endpointCalls", report_.endpointCalls)
              .Unsigned("publications", report_.publications)
              .Unsigned("decryptions", report_.decryptions)
              .Unsigned("milliseconds", static_cast<uint64_t>(report_.seconds * 1000))
              .Unsigned("operationsPerSecond", static_cast<uint64_t>(report_.operationsDone / seconds))
              .Unsigned("eventsPerSecond", static_cast<uint64_t>(report_.eventsDelivered / seconds))
              .Raw("responseRecords", JsonLine()
                                          .Unsigned("given", report_.responses.given)
                                          .Unsigned("releasedByPlugin", report_.responses.releasedByPlugin)
                                          .Unsigned("received", report_.responses.received)
                                          .Unsigned("releasedByHost", report_.responses.releasedByHost)
                                          .str())
              .Number("liveBytesAfterShutdown", report_.liveBytesAfterShutdown)
              .Unsigned("peakLiveBytes", report_.afterShutdown.peakLiveBytes)
              .Raw("faults", JsonLine()
                                 .Unsigned("failAllocations", options_.failAllocations)
                                 .Unsigned("allocations", report_.faults.allocations)
                                 .Unsigned("failedSetups", report_.faults.failedSetups)
                                 .Unsigned("failedOperations", report_.faults.failedOperations)
                                 .Unsigned("redeliveries", report_.faults.redeliveries)
                                 .Unsigned("failedReads", report_.faults.failedReads)
                                 .Unsigned("setAside", report_.faults.setAside)
                                 .str())
              .str());
  }

  const SoakOptions& options_;
  const std::function<void(const std::string&)>& print_;
  SoakRandom random_;
  PresenceKeys keys_;
  // pool_[key][club][variant]: club presences sealed under each key;
  // broken_[key]: strings that never give a club.
  std::vector<std::vector<std::vector<std::string>>> pool_;
  std::vector<std::vector<std::string>> broken_;
  std::vector<std::string> canonical_;  // by summonerId
  uint32_t servedKey_ = 0;
  std::vector<Summoner> summoners_;
  ClubModel model_;
  HostSession session_;
  uint64_t done_ = 0;  // mixed operations done
  std::string phase_;  // "warm-up", "checkpoint n ...", or empty during the mixed operations
  // Under failing allocations: the plug-in logged "Dropped ..." since the
  // last event or call began, and the summoners set aside.
  bool dropped_ = false;
  std::set<uint64_t> setAside_;

  // The host's JSON of one operation: no heap call per document (a
  // document's own allocator takes 64 KiB from the heap at once).
  std::vector<char> scratchBuffer_ = std::vector<char>(256 * 1024);
  rapidjson::MemoryPoolAllocator<> scratch_{scratchBuffer_.data(), scratchBuffer_.size()};

  EffectCheck check_{&scratch_};
  SoakReport report_;
};

}  // namespace

SoakReport RunSoak(const SoakOptions& options, const std::function<void(const std::string&)>& print) {
  Soak soak(options, print);
  return soak.Run();
}

}  // namespace vaq_host
