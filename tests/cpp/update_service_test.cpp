// The update service end to end against a loopback HTTPS server whose CA is made when the test
// runs: the check's answers and texts, the download's events, and the signature gate before install.
#include "updater/update_service.h"

#include <gtest/gtest.h>

#include "support/update_fixtures.h"

using namespace lexivo::testing;
using namespace lexivo::updater;
using nlohmann::json;

namespace {

// The path the default endpoint template turns into for this fixture: target linux, arch x86_64
// and current version 0.1.0 give /api/updates/linux-x86_64/0.1.0. offer() serves here unless given
// another path.
constexpr const char* kCheckPath = "/api/updates/linux-x86_64/0.1.0";
const std::string kTemplate = "/api/updates/{{target}}-{{arch}}/{{current_version}}";

class UpdateServiceTest : public ::testing::Test {
 protected:
  // Each test starts with an executable holding "old program" at the install target, so a failed
  // install can be detected by reading the target back unchanged. The release signing key is made
  // in the scratch folder.
  void SetUp() override {
    fs::create_directories(installed);
    writeFile(target, "old program");
    fs::permissions(target, static_cast<fs::perms>(0755));
    key = makeMinisignKey(scratch.path(), "release");
  }

  // Builds a fresh service on each call. An empty endpoint list means the templated endpoint on
  // the loopback server. A public key of "-" selects the fixture key, which leaves "" free for
  // testing an empty key. The service trusts only the loopback server's CA file. The install
  // callback always yields 126.
  std::unique_ptr<UpdateService> service(std::vector<std::string> endpoints = {}, const std::string& publicKey = "-") {
    if (endpoints.empty()) endpoints = {server.url(kTemplate)};
    ServiceOptions options;
    options.settings = {endpoints, publicKey == "-" ? key.publicKey : publicKey, "0.1.0", server.caFile().string()};
    options.platform = {"linux", "x86_64", "bin"};
    options.install = {target, target, [](const auto&) { return std::optional<int>(126); }};
    auto created = UpdateService::create(std::move(options));
    EXPECT_TRUE(created.ok()) << created.error();
    return std::move(created.value());
  }

  // Serves the release description as a 200 JSON answer, on the check path by default. The loop
  // tests re-offer on the same path before each check.
  void offer(const json& release, const std::string& path = kCheckPath) {
    server.serve(path, "200 OK", release.dump(), "Content-Type: application/json\r\n");
  }

  // A signed archive holding `program` as lexivo, served at /releases/<name>; its release description.
  json publish(const std::string& name, const std::string& program, const MinisignKey* signer = nullptr,
               const std::string& signedAs = "lexivo 0.2.0 linux-x86_64") {
    // The archive holds one executable entry named lexivo. The text given as signedAs goes into
    // the signature, and the service compares it against the offered version and platform. The
    // default "lexivo 0.2.0 linux-x86_64" matches the description returned below.
    const fs::path file = scratch / name;
    writeFile(file, makeTarGz({{ArchiveEntry::Kind::File, "lexivo", program, 0755}}));
    const std::string signature = signFile(signer ? *signer : key, file, false, signedAs);
    server.serve("/releases/" + name, "200 OK", readFile(file), "Content-Type: application/octet-stream\r\n");
    // The returned description uses the per-platform form, keyed by target-arch, rather than a
    // top-level url and signature.
    return {{"version", "0.2.0"},
            {"platforms", {{"linux-x86_64", {{"url", server.url("/releases/" + name)}, {"signature", signature}}}}}};
  }

  // Checks with no extra request headers.
  Outcome<std::optional<UpdateInfo>> check(UpdateService& updates) { return updates.check({}); }

  // Declaration order matters. Members are initialised in this order, and server, installed and
  // target are all built from scratch, so scratch must come first.
  ScratchFolder scratch{"update-service"};
  LoopbackHttpsServer server{scratch.path()};
  fs::path installed = scratch / "installed";
  fs::path target = installed / "lexivo";
  MinisignKey key;
};

}  // namespace

TEST_F(UpdateServiceTest, NoUpdateFor204OrAVersionNotNewer) {
  // A 204 answer means "no update" and gives an empty optional rather than an error.
  server.serve(kCheckPath, "204 No Content", "");
  auto answer = check(*service());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), std::nullopt);

  // A version only counts as an update when it is strictly newer. The same version, the same
  // version with a "v" prefix, an older one, and a prerelease of 0.1.0 (which ranks below 0.1.0)
  // all give no update.
  for (const char* version : {"0.1.0", "v0.1.0", "0.0.9", "0.1.0-rc.1"}) {
    offer({{"version", version}, {"url", "https://x/a"}, {"signature", "s"}});
    auto same = check(*service());
    ASSERT_TRUE(same.ok()) << same.error();
    EXPECT_EQ(same.value(), std::nullopt) << version;
  }
}

TEST_F(UpdateServiceTest, ANewerVersionIsKeptUnderAHandleWithItsDetails) {
  // The leading "v" is dropped in the reported version. notes, pub_date and the whole answer come
  // back as body, date and rawJson.
  json release = {{"version", "v0.2.0"},
                  {"notes", "Neue Decks"},
                  {"pub_date", "2025-05-01T08:00:00Z"},
                  {"platforms", {{"linux-x86_64", {{"url", "https://lexivo.app/a.tar.gz"}, {"signature", "c2ln"}}}}}};
  offer(release);
  auto updates = service();
  auto first = check(*updates);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first.value().has_value());
  // The handle is chosen by the service, so the expected JSON takes rid from the answer itself.
  EXPECT_EQ(first.value()->toJson(), json({{"rid", first.value()->rid},
                                           {"currentVersion", "0.1.0"},
                                           {"version", "0.2.0"},
                                           {"date", "2025-05-01T08:00:00Z"},
                                           {"body", "Neue Decks"},
                                           {"rawJson", release}}));
  // Every successful check registers a new handle, even when it finds the same release again.
  auto second = check(*updates);
  EXPECT_NE(second.value()->rid, first.value()->rid);
}

TEST_F(UpdateServiceTest, CheckFailuresRejectWithTheirTexts) {
  struct Case {
    json release;
    std::string error;
  };
  // The first case shows the lookup order for platform keys. The platform triple linux, x86_64,
  // bin is tried as "linux-x86_64-bin" and then "linux-x86_64", and only linux-aarch64 is offered.
  // The next two cases use the flat form, each missing one required field.
  const Case cases[] = {
      {{{"version", "0.2.0"}, {"platforms", {{"linux-aarch64", {{"url", "https://a"}, {"signature", "s"}}}}}},
       "None of the fallback platforms `[\"linux-x86_64-bin\", \"linux-x86_64\"]` were found in the response "
       "`platforms` object"},
      {{{"version", "0.2.0"}, {"signature", "s"}}, "the `url` field was not set on the updater response"},
      {{{"version", "0.2.0"}, {"url", "https://a"}}, "the `signature` field was not set on the updater response"},
  };
  for (const auto& c : cases) {
    offer(c.release);
    auto answer = check(*service());
    ASSERT_FALSE(answer.ok()) << c.release;
    EXPECT_EQ(answer.error(), c.error);
  }
}

// Answers far below the size limit that once ran the worker out of stack: the check answers (or
// fails with a text) and the test process is still there to read it.
TEST_F(UpdateServiceTest, HostileAnswersAreAnsweredNotCrashedOn) {
  // The pub_date carries a 40000-digit fractional second. It must be accepted and kept verbatim as
  // the update's date.
  const std::string longFraction = "2025-05-01T08:00:00." + std::string(40000, '1') + "Z";
  offer({{"version", "0.2.0"}, {"pub_date", longFraction}, {"url", "https://a"}, {"signature", "s"}});
  auto dated = check(*service());
  // Only the first 200 characters of an error are printed, so a failure message does not echo the
  // huge input.
  ASSERT_TRUE(dated.ok()) << dated.error().substr(0, 200);
  EXPECT_EQ(dated.value()->date, longFraction);

  // 400000 nested arrays under an extra key must be refused by the depth limit with a text, not by
  // exhausting the stack.
  const std::string deep = R"({"version":"0.2.0","url":"https://a","signature":"s","x":)" + std::string(400000, '[') +
                           std::string(400000, ']') + "}";
  server.serve(kCheckPath, "200 OK", deep, "Content-Type: application/json\r\n");
  auto nested = check(*service());
  ASSERT_FALSE(nested.ok());
  EXPECT_EQ(nested.error(), "the update server's answer nests deeper than 32 levels");
}

TEST_F(UpdateServiceTest, MovesOnToTheNextEndpointAndReportsTheLastFailure) {
  // Endpoints are tried in order. A 503 and a 200 whose body is HTML are both skipped, and the
  // third endpoint's valid answer wins.
  server.serve("/down", "503 Service Unavailable", "busy");
  server.serve("/html", "200 OK", "<html>maintenance</html>");
  offer({{"version", "0.2.0"}, {"url", "https://a"}, {"signature", "s"}}, "/good");
  auto recovered = check(*service({server.url("/down"), server.url("/html"), server.url("/good")}));
  ASSERT_TRUE(recovered.ok()) << recovered.error();
  EXPECT_EQ(recovered.value()->version, "0.2.0");

  // When every endpoint fails, the reported text depends on the last one tried. A non-success
  // status gives the generic text, a body that is not JSON gives the JSON text, and a connection
  // failure gives the request error for that URL.
  auto allNonSuccess = check(*service({server.url("/html"), server.url("/down")}));
  EXPECT_EQ(allNonSuccess.error(), "Could not fetch a valid release JSON from the remote");
  auto lastInvalid = check(*service({server.url("/down"), server.url("/html")}));
  EXPECT_EQ(lastInvalid.error(), "the update server's answer is not valid JSON");
  // Port 1 on loopback is expected to refuse the connection here.
  auto lastUnreachable = check(*service({server.url("/down"), "https://127.0.0.1:1/none"}));
  ASSERT_FALSE(lastUnreachable.ok());
  EXPECT_TRUE(lastUnreachable.error().starts_with("error sending request for url (https://127.0.0.1:1/none): "))
      << lastUnreachable.error();
}

TEST_F(UpdateServiceTest, TheServerMustProveItsIdentity) {
  offer({{"version", "0.2.0"}, {"url", "https://a"}, {"signature", "s"}});
  // A certificate for another host name, and a CA the client does not trust.
  ScratchFolder other("update-service-other");
  // This server's certificate names updates.example, but the client reaches it as 127.0.0.1. Even
  // with this server's own CA trusted, the name check has to fail.
  LoopbackHttpsServer wrongName(other.path(), "DNS:updates.example");
  wrongName.serve(kCheckPath, "200 OK", "{}");
  ServiceOptions options;
  options.settings = {{wrongName.url(kTemplate)}, key.publicKey, "0.1.0", wrongName.caFile().string()};
  options.platform = {"linux", "x86_64", "bin"};
  // These options carry no install settings, because only check is exercised.
  auto answer = UpdateService::create(options).value()->check({});
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().starts_with("error sending request for url")) << answer.error();
  EXPECT_NE(answer.error().find("host name"), std::string::npos) << answer.error();

  // The fixture's service trusts only the fixture server's CA, so it rejects this server's
  // certificate regardless of name.
  auto untrusted = check(*service({wrongName.url(kTemplate)}));  // our CA, their certificate
  ASSERT_FALSE(untrusted.ok());
  EXPECT_TRUE(untrusted.error().starts_with("error sending request for url")) << untrusted.error();

  // No way around HTTPS: neither in the configuration nor through a redirect.
  options.settings.endpoints = {"http://127.0.0.1/api"};
  auto insecure = UpdateService::create(options);
  ASSERT_FALSE(insecure.ok());
  EXPECT_EQ(insecure.error(), "The configured updater endpoint must use a secure protocol like `https`.");
  // An https endpoint that redirects to http must fail at request time rather than follow the
  // redirect.
  server.serve("/moved", "302 Found", "", "Location: http://127.0.0.1:1/api\r\n");
  auto redirected = check(*service({server.url("/moved")}));
  ASSERT_FALSE(redirected.ok());
  EXPECT_TRUE(redirected.error().starts_with("error sending request for url")) << redirected.error();
}

TEST_F(UpdateServiceTest, InstallsASignedReleaseReportingProgressInOrder) {
  std::string program = "#!/bin/sh\necho 'Lexivo 0.2.0'\n";
  // The padding makes the download arrive as more than one progress event.
  program += std::string(300000, '#');  // several pieces on the wire
  offer(publish("lexivo-0.2.0.tar.gz", program));
  auto updates = service();
  auto update = check(*updates);
  ASSERT_TRUE(update.ok() && update.value()) << update.error();

  std::vector<DownloadEvent> events;
  auto failure = updates->downloadAndInstall(update.value()->rid, [&](const DownloadEvent& e) { events.push_back(e); });
  ASSERT_EQ(failure, std::nullopt);
  EXPECT_EQ(readFile(target), program);

  // Expected event order: one Started event carrying the archive's byte length, then only Progress
  // events, then one Finished event. The Progress chunk lengths must add up to the archive size.
  ASSERT_GE(events.size(), 3u);
  const std::uint64_t archiveSize = readFile(scratch / "lexivo-0.2.0.tar.gz").size();
  EXPECT_EQ(events.front().toJson(), json({{"event", "Started"}, {"data", {{"contentLength", archiveSize}}}}));
  EXPECT_EQ(events.back().toJson(), json({{"event", "Finished"}}));
  std::uint64_t received = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, DownloadEvent::Kind::Progress);
    received += events[i].chunkLength;
  }
  EXPECT_EQ(received, archiveSize);

  // Installed: the handle is used up.
  EXPECT_EQ(updates->downloadAndInstall(update.value()->rid, nullptr),
            "there is no pending update with the handle " + std::to_string(update.value()->rid));
}

TEST_F(UpdateServiceTest, NothingIsInstalledUnlessTheSignatureHolds) {
  // Every case must pass the check, because the signature is not verified then. Each must fail at
  // install with its own text and leave the old program in place.
  MinisignKey otherKey = makeMinisignKey(scratch.path(), "other");
  json release = publish("good.tar.gz", "new program");
  const std::string goodSignature = release["platforms"]["linux-x86_64"]["signature"];
  json tampered = release;
  // The good archive's bytes with one extra byte appended, offered under the good archive's
  // signature.
  server.serve("/releases/tampered.tar.gz", "200 OK", readFile(scratch / "good.tar.gz") + "x");
  tampered["platforms"]["linux-x86_64"]["url"] = server.url("/releases/tampered.tar.gz");
  json otherSigner = publish("other.tar.gz", "new program", &otherKey);
  json malformed = release;
  // A signature that base64-decodes to nothing but an untrusted comment line.
  malformed["platforms"]["linux-x86_64"]["signature"] = base64("untrusted comment: nothing\n");

  struct Case {
    const char* what;
    json release;
    std::string publicKey;
    std::string error;
  };
  // Signed, but as another release: an old one offered as new, another processor's, or one whose
  // signature names no release at all.
  json replayed = publish("old.tar.gz", "old signed program", nullptr, "lexivo 0.1.5 linux-x86_64");
  json otherArch = publish("arm.tar.gz", "arm program", nullptr, "lexivo 0.2.0 linux-aarch64");
  // The signed text here is not in the name, version and platform form, and the error quotes it
  // whole.
  json unnamed = publish("unnamed.tar.gz", "new program", nullptr, "timestamp:1700000000\tfile:unnamed.tar.gz");
  const std::string offered = "\"lexivo 0.2.0 linux-x86_64\"";

  // The public key "-" selects the fixture key. "" tests an empty key, and "AAAA" tests a key that
  // does not decode.
  const Case cases[] = {
      {"tampered archive", tampered, "-", "the update's signature does not match the downloaded file"},
      {"an older release offered as 0.2.0", replayed, "-",
       "the update's signature is for \"lexivo 0.1.5 linux-x86_64\", not for the offered " + offered},
      {"another processor's release", otherArch, "-",
       "the update's signature is for \"lexivo 0.2.0 linux-aarch64\", not for the offered " + offered},
      {"a signature that names no release", unnamed, "-",
       "the update's signature is for \"timestamp:1700000000\tfile:unnamed.tar.gz\", not for the offered " + offered},
      {"signed with another key", otherSigner, "-", "the update was signed with another key"},
      {"malformed signature", malformed, "-", "the update's signature could not be decoded"},
      {"empty public key", release, "", "no public key is configured for updates"},
      {"invalid public key", release, "AAAA", "the configured update public key could not be decoded"},
  };
  for (const auto& c : cases) {
    offer(c.release);
    auto updates = service({}, c.publicKey);
    auto update = check(*updates);
    ASSERT_TRUE(update.ok() && update.value()) << c.what << ": " << update.error();
    EXPECT_EQ(updates->downloadAndInstall(update.value()->rid, nullptr), std::optional<std::string>(c.error)) << c.what;
    EXPECT_EQ(readFile(target), "old program") << c.what;
  }
}

TEST_F(UpdateServiceTest, ADownloadWithAFailureStatusRejectsWithoutEvents) {
  // A flat release description whose download answers 404.
  json release = {{"version", "0.2.0"}, {"url", server.url("/releases/gone.tar.gz")}, {"signature", "c2ln"}};
  server.serve("/releases/gone.tar.gz", "404 Not Found", "gone");
  offer(release);
  auto updates = service();
  auto update = check(*updates);
  std::vector<DownloadEvent> events;
  // A failed download status ends the install before any Started event is sent.
  EXPECT_EQ(updates->downloadAndInstall(update.value()->rid, [&](const DownloadEvent& e) { events.push_back(e); }),
            "Download request failed with status: 404");
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(readFile(target), "old program");
}

TEST_F(UpdateServiceTest, AnArchiveWithoutTheProgramInstallsNothing) {
  const fs::path file = scratch / "empty.tar.gz";
  // A correctly signed archive whose only entry is not the program.
  writeFile(file, makeTarGz({{ArchiveEntry::Kind::File, "README", "no program here"}}));
  offer({{"version", "0.2.0"}, {"url", server.url("/releases/empty.tar.gz")}, {"signature", signFile(key, file)}});
  server.serve("/releases/empty.tar.gz", "200 OK", readFile(file));
  auto updates = service();
  auto update = check(*updates);
  EXPECT_EQ(updates->downloadAndInstall(update.value()->rid, nullptr),
            "the update archive holds no program file `lexivo`");
  EXPECT_EQ(readFile(target), "old program");
}
