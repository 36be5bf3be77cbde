/*
 * Tests the update check from its parts up to the background checker. Version comparison, manifest
 * parsing and address checks are tested as plain functions. Whole checks then run over real TLS
 * against a loopback server, with the running version at 0.0.3, and are judged by both the
 * returned outcome and the lines left in the log. The log has to be closed before its lines are
 * read. The last tests cover the checker's thread and the building of the manifest's address.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "log/log.h"
#include "updates/checker.h"
#include "updates/manifest.h"
#include "updates/tls_server.h"

namespace {

using testsupport::TlsServer;
using namespace updates;

// "notes" and "size" are extra keys the parser has to skip, nested values included. The Linux
// address can be replaced because these tests expect that entry to be the one for the running
// platform. The arguments are pasted in unescaped, so they must not hold quotes or backslashes.
std::string manifestJson(const std::string& version, const std::string& linux_url = "https://example.test/l.tgz") {
  return R"({"version": ")" + version + R"(", "released_at": "2026-01-02", "notes": [1, {"a": 2}],
  "platforms": {
    "macos": {"url": "https://example.test/m.dmg", "sha256": "aa"},
    "windows": {"url": "https://example.test/w.zip", "sha256": "bb"},
    "linux": {"url": ")" + linux_url + R"(", "sha256": "cc", "size": 12}
  }})";
}

TEST(VersionCompare, NumbersNotText) {
  struct Case {
    const char* candidate;
    bool newer;
  };
  // Parts are compared as numbers, with missing or empty ones as 0: "0.0.10" beats "0.0.3"
  // although it sorts lower as text, and "0..4" reads as 0.0.4. What follows a part's digits is
  // ignored, so "0.0.3-beta" equals 0.0.3 and "0.0.4rc" is newer. A number too large for 64 bits
  // does not come out as newer.
  const Case cases[] = {
      {"0.0.10", true},  {"0.0.3", false}, {"0.0.2", false},     {"0.0", false},
      {"0.0.3.1", true}, {"1", true},      {"0.0.3-beta", false}, {"v0.0.4", true},
      {"", false},       {"0.1", true},    {"0.0.3.0", false},   {"0.0.99999999999999999999999", false},
      {"0.0.4rc", true}, {"0..4", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isNewerVersion(c.candidate, "0.0.3"), c.newer) << c.candidate;
  // A part that starts with a letter counts as 0: "v9" is not newer than "0".
  EXPECT_FALSE(isNewerVersion("v9.0.3", "0.0.3"));
  EXPECT_FALSE(isNewerVersion("0.0.3", "0.0.10"));
  // The largest 64-bit value against the one below it: a signed type or a double would get this
  // wrong.
  EXPECT_TRUE(isNewerVersion("18446744073709551615", "18446744073709551614"));
}

// The second argument is the time of the last check and the third is now, in seconds. A day is
// 86,400, so a gap of 86,399 is still too short.
TEST(VersionCompare, AutomaticCheckIsDueOnceADay) {
  EXPECT_TRUE(automaticCheckDue(true, 0, 1'000'000));
  EXPECT_FALSE(automaticCheckDue(false, 0, 1'000'000));
  EXPECT_FALSE(automaticCheckDue(true, 1'000'000, 1'086'399));
  EXPECT_TRUE(automaticCheckDue(true, 1'000'000, 1'086'400));
  // The last check lies ahead of now, as after the clock was set back. An unsigned subtraction
  // would wrap to a huge gap and call the check due.
  EXPECT_FALSE(automaticCheckDue(true, 2'000'000, 1'000'000));  // in the future
  EXPECT_TRUE(automaticCheckDue(true, 2'000'000, 2'086'400));
}

TEST(Manifest, ParsesEveryRequiredKey) {
  const auto m = parseManifest(manifestJson("1.2.3"));
  ASSERT_TRUE(m) << errorName(m.error());
  EXPECT_EQ(m->version, "1.2.3");
  EXPECT_EQ(m->released_at, "2026-01-02");
  EXPECT_EQ(m->macos.url, "https://example.test/m.dmg");
  EXPECT_EQ(m->windows.sha256, "bb");
  // Holds on a Linux build, where forThisPlatform() gives the "linux" entry.
  EXPECT_EQ(m->forThisPlatform().url, "https://example.test/l.tgz");
  EXPECT_EQ(m->forThisPlatform().sha256, "cc");
}

TEST(Manifest, RejectsBrokenManifests) {
  struct Case {
    std::string text;
    Error error;
  };
  // A complete platforms entry, so the cases that use it are broken in one other place.
  const std::string p = R"("platforms": {"macos": {"url": "u", "sha256": "s"}, "windows": {"url": "u", "sha256": "s"},
                            "linux": {"url": "u", "sha256": "s"}})";
  // Bad syntax, a wrong type and text after the object give UnexpectedToken, while an absent key
  // gives MissingField, also inside a platform. A repeated key is refused even within "extra",
  // which the parser otherwise has no use for.
  const Case cases[] = {
      {"", Error::UnexpectedToken},
      {"not json", Error::UnexpectedToken},
      {"[]", Error::UnexpectedToken},
      {R"({"version": "1", "released_at": "x", )" + p + "} trailing", Error::UnexpectedToken},
      {R"({"version": 1, "released_at": "x", )" + p + "}", Error::UnexpectedToken},
      {R"({"version": "1", "released_at": "x", "platforms": []})", Error::UnexpectedToken},
      {R"({"released_at": "x", )" + p + "}", Error::MissingField},
      {R"({"version": "1", "released_at": "x"})", Error::MissingField},
      {R"({"version": "1", "released_at": "x", "platforms": {"macos": {"url": "u", "sha256": "s"},
          "windows": {"url": "u", "sha256": "s"}}})",
       Error::MissingField},
      {R"({"version": "1", "released_at": "x", "platforms": {"macos": {"url": "u"},
          "windows": {"url": "u", "sha256": "s"}, "linux": {"url": "u", "sha256": "s"}}})",
       Error::MissingField},
      {R"({"version": "1", "version": "1", "released_at": "x", )" + p + "}", Error::DuplicateField},
      {R"({"version": "1", "released_at": "x", "extra": {"k": 1, "k": 2}, )" + p + "}", Error::DuplicateField},
  };
  for (const auto& c : cases) {
    const auto m = parseManifest(c.text);
    // Stops here on success, because error() may not be read from a result that holds a value.
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error(), c.error) << c.text;
  }
}

TEST(Manifest, OnlyHttpsAddressesAreOffered) {
  EXPECT_TRUE(isHttpsUrl("https://example.test/x"));
  EXPECT_TRUE(isHttpsUrl("HTTPS://example.test"));
  // These lack the https scheme or a host, or contain a space. A leading space counts too: the
  // address is not trimmed first.
  for (const char* bad : {"http://example.test/x", "https://", "https:///path", "file:///etc/passwd",
                          "javascript:alert(1)", "https://a b", "", " https://example.test"}) {
    EXPECT_FALSE(isHttpsUrl(bad)) << bad;
  }
}

// The text in the gzip format, or else in the zlib format (HTTP's "deflate").
std::string compress(const std::string& text, bool gzip_format) {
  // Zeroed fields make zlib use its default allocator.
  z_stream z{};
  // 15 is the largest window, and adding 16 asks for a gzip header and trailer instead of the zlib
  // ones.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzip_format ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size, so the single deflate() call with Z_FINISH can
  // complete without a loop for more output.
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Cuts the unused tail, which would otherwise be sent as part of the body.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Runs checks against a loopback server with the log open in a scratch
// configuration home, and gives the log's "updates" lines.
class CheckAgainstServer : public ::testing::Test {
 protected:
  // home_ and xdg_ are constructed before SetUp, so the log opens in the scratch directory.
  void SetUp() override { logging::Logger::initGlobal(); }
  // Tests that read the log have closed it already, so this may be a second call.
  void TearDown() override { logging::Logger::deinitGlobal(); }

  // Naming the self-signed certificate as the CA file is what makes the server trusted. Inside the
  // fixture this member hides the free endpointFor() that takes a host, bucket and token.
  Endpoint endpointFor(const TlsServer& server) const {
    Endpoint e;
    e.request.url = server.url();
    e.request.ca_file = testsupport::TestCertificate::get().cert_file;
    // Generous: sanitizer builds on a loaded machine are slow.
    e.request.connect_timeout_ms = 15000;
    e.request.total_timeout_ms = 30000;
    return e;
  }

  // Call it after deinitGlobal(), so that the log is complete on disk. Each line is cut at its
  // first " [", which drops what stands before the level and leaves "[info] [updates] ...", so the
  // expected text holds nothing that varies between runs.
  std::vector<std::string> updateLines() const {
    std::vector<std::string> lines;
    std::istringstream in(testsupport::readAll(home_ / "mirvel/mirvel.log"));
    for (std::string line; std::getline(in, line);) {
      const auto at = line.find(" [updates] ");
      if (at != std::string::npos) lines.push_back(line.substr(line.find(" [") + 1));
    }
    return lines;
  }

  // Must stay above xdg_, whose initializer uses its path. Destruction runs the other way, so the
  // variable goes before the directory.
  testsupport::TempDir home_;
  testsupport::EnvVar xdg_{"XDG_CONFIG_HOME", home_.path()};
};

TEST_F(CheckAgainstServer, NewerEqualAndOlderVersions) {
  TlsServer server;
  const Endpoint endpoint = endpointFor(server);

  server.setResponse(200, manifestJson("0.0.10"), "Content-Type: application/json\r\n");
  auto outcome = runCheck(endpoint);
  EXPECT_EQ(outcome, UpdateOutcome(UpdateAvailable{"0.0.10", "2026-01-02", "https://example.test/l.tgz", "cc"}));
  // Taken now, as the next check overwrites it on the server.
  const std::string request = server.lastRequest();
  EXPECT_TRUE(request.starts_with("GET /v0/b/bucket/o/releases%2Flatest.json?alt=media&token=t HTTP/1.1\r\n"))
      << request;
  EXPECT_NE(request.find("Accept-Encoding: gzip, deflate, zstd\r\n"), std::string::npos) << request;

  server.setResponse(200, manifestJson("0.0.3"));
  EXPECT_EQ(runCheck(endpoint), UpdateOutcome(UpToDate{}));
  server.setResponse(200, manifestJson("0.0.2"));
  EXPECT_EQ(runCheck(endpoint), UpdateOutcome(UpToDate{}));

  // Compressed bodies are decoded.
  server.setResponse(200, compress(manifestJson("0.1.0"), true), "Content-Encoding: gzip\r\n");
  outcome = runCheck(endpoint);
  ASSERT_TRUE(std::holds_alternative<UpdateAvailable>(outcome));
  EXPECT_EQ(std::get<UpdateAvailable>(outcome).version, "0.1.0");
  server.setResponse(200, compress(manifestJson("0.1.1"), false), "Content-Encoding: deflate\r\n");
  outcome = runCheck(endpoint);
  ASSERT_TRUE(std::holds_alternative<UpdateAvailable>(outcome));
  EXPECT_EQ(std::get<UpdateAvailable>(outcome).version, "0.1.1");

  // The five checks above left one line each, compared here in the order they ran.
  logging::Logger::deinitGlobal();
  EXPECT_EQ(updateLines(), (std::vector<std::string>{
                               "[info] [updates] update available: running 0.0.3, latest 0.0.10",
                               "[info] [updates] up to date: running 0.0.3, latest 0.0.3",
                               "[info] [updates] up to date: running 0.0.3, latest 0.0.2",
                               "[info] [updates] update available: running 0.0.3, latest 0.1.0",
                               "[info] [updates] update available: running 0.0.3, latest 0.1.1",
                           }));
}

// Seven checks give eight log lines, because the 404 logs its status as well as the failure.
TEST_F(CheckAgainstServer, FailuresLeaveAFailedOutcomeAndLogLines) {
  TlsServer server;
  const Endpoint endpoint = endpointFor(server);

  server.setResponse(404, "not here");
  EXPECT_EQ(runCheck(endpoint), UpdateOutcome(CheckFailed{Error::HttpStatus}));
  server.setResponse(200, "{\"version\": ");
  EXPECT_EQ(runCheck(endpoint), UpdateOutcome(CheckFailed{Error::UnexpectedToken}));
  // Also lacks "released_at" and "platforms", yet the repeated key is what gets reported.
  server.setResponse(200, R"({"version": "9", "version": "9"})");
  EXPECT_EQ(runCheck(endpoint), UpdateOutcome(CheckFailed{Error::DuplicateField}));
  server.setResponse(200, R"({"version": "9", "released_at": "x", "platforms": {}})");
  EXPECT_EQ(runCheck(endpoint), UpdateOutcome(CheckFailed{Error::MissingField}));
  // A newer release whose download is not an https address is not offered.
  server.setResponse(200, manifestJson("9.0", "http://example.test/l.tgz"));
  EXPECT_EQ(runCheck(endpoint), UpdateOutcome(CheckFailed{Error::InvalidUrl}));

  // Without the test's CA the server is not trusted (system roots only).
  Endpoint untrusted = endpoint;
  untrusted.request.ca_file.clear();
  server.setResponse(200, manifestJson("9.0"));
  EXPECT_EQ(runCheck(untrusted), UpdateOutcome(CheckFailed{Error::TlsFailure}));

  // Plain http is refused before anything is sent.
  Endpoint plain = endpoint;
  plain.request.url = "http://127.0.0.1:1/latest.json";
  // InvalidUrl, and not a connection error, shows that the address itself was turned down.
  EXPECT_EQ(runCheck(plain), UpdateOutcome(CheckFailed{Error::InvalidUrl}));

  logging::Logger::deinitGlobal();
  EXPECT_EQ(updateLines(), (std::vector<std::string>{
                               "[warning] [updates] latest.json returned HTTP 404",
                               "[warning] [updates] update check failed: HttpStatus",
                               "[warning] [updates] update check failed: UnexpectedToken",
                               "[warning] [updates] update check failed: DuplicateField",
                               "[warning] [updates] update check failed: MissingField",
                               "[warning] [updates] update check failed: InvalidUrl",
                               "[warning] [updates] update check failed: TlsFailure",
                               "[warning] [updates] update check failed: InvalidUrl",
                           }));
}

TEST_F(CheckAgainstServer, ServerThatNeverAnswersTimesOut) {
  TlsServer server(TlsServer::Mode::silent);
  Endpoint endpoint = endpointFor(server);
  // Replaces the fixture's long limits, which would make this test take many seconds. The TCP
  // connection succeeds, so it is the unanswered TLS handshake that has to run into the limit.
  endpoint.request.connect_timeout_ms = 500;
  endpoint.request.total_timeout_ms = 1000;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runCheck(endpoint), UpdateOutcome(CheckFailed{Error::Timeout}));
  // Bounded by the time-outs, with a wide margin for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// Takes the outcome as soon as there is one, so the checker no longer holds it afterwards. It
// gives up after about 2000 * 10 ms = 20 s, which turns a stuck check into a failed test and not a
// hang.
std::optional<UpdateOutcome> waitForOutcome(Checker& checker) {
  for (int i = 0; i < 2000; ++i) {
    if (auto outcome = checker.takeOutcome()) return outcome;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

TEST_F(CheckAgainstServer, CheckerThreadHandsOverOneOutcome) {
  TlsServer server;
  server.setResponse(200, manifestJson("0.0.4"));
  Checker checker(endpointFor(server));
  EXPECT_EQ(checker.state(), UpdateCheckState::idle);
  EXPECT_FALSE(checker.takeOutcome());

  checker.checkAsync();
  checker.checkAsync();  // ignored while the first runs
  auto outcome = waitForOutcome(checker);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(std::get<UpdateAvailable>(*outcome).version, "0.0.4");
  EXPECT_EQ(checker.state(), UpdateCheckState::idle);
  // Taking an outcome empties the checker, so the same result is not handed over twice.
  EXPECT_FALSE(checker.takeOutcome());

  // A new check discards an outcome that was not taken.
  checker.checkAsync();
  while (checker.state() == UpdateCheckState::checking) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Changed only once the previous check is over, so that one saw 0.0.4. If its untaken outcome
  // survived the next checkAsync(), waitForOutcome() could return it in place of the 404.
  server.setResponse(404, "");
  checker.checkAsync();
  outcome = waitForOutcome(checker);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, UpdateOutcome(CheckFailed{Error::HttpStatus}));

  // Shutdown waits for a running check and drops its outcome.
  checker.checkAsync();
  checker.shutdown();
  // The check had a server ready to answer, so an empty result means that its outcome was dropped.
  EXPECT_FALSE(checker.takeOutcome());
}

// A default Endpoint has an empty address. The check ends inside checkAsync(): the state is idle
// straight afterwards, and a log line is the one trace it leaves, with no outcome to take.
TEST_F(CheckAgainstServer, WithoutAnUpdateServiceTheCheckIsSkipped) {
  Checker checker{Endpoint{}};
  checker.checkAsync();
  EXPECT_EQ(checker.state(), UpdateCheckState::idle);
  EXPECT_FALSE(checker.takeOutcome());
  logging::Logger::deinitGlobal();
  EXPECT_EQ(updateLines(),
            (std::vector<std::string>{"[info] [updates] update check skipped: no update service configured"}));
}

TEST(Endpoint, AddressOfTheManifest) {
  // The slash in "releases/latest.json" is sent as %2F, which keeps the name a single path
  // segment.
  EXPECT_EQ(endpointFor("storage.example.test", "my-bucket", "0f1e2d3c-aaaa-bbbb-cccc-0123456789ab").request.url,
            "https://storage.example.test/v0/b/my-bucket/o/releases%2Flatest.json?alt=media"
            "&token=0f1e2d3c-aaaa-bbbb-cccc-0123456789ab");
  // Bucket and token cannot change the address's shape.
  EXPECT_EQ(endpointFor("h.test", "a/b?c", "x&y=z#").request.url,
            "https://h.test/v0/b/a%2Fb%3Fc/o/releases%2Flatest.json?alt=media&token=x%26y%3Dz%23");
  // With the host, bucket or token missing, the address is left empty, the value that makes a
  // checker skip its check.
  EXPECT_TRUE(endpointFor("", "b", "t").request.url.empty());
  EXPECT_TRUE(endpointFor("h", "", "t").request.url.empty());
  EXPECT_TRUE(endpointFor("h", "b", "").request.url.empty());
}

}  // namespace
