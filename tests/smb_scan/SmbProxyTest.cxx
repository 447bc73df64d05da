#include "commands/smb_scan/ProxyRules.hxx"
#include "commands/smb_scan/RangeHeader.hxx"
#include "commands/smb_scan/RecentFiles.hxx"
#include "commands/smb_scan/Register.hxx"
#include "commands/smb_scan/SmbProxyRoutes.hxx"
#include "fs_scan/RunCommand.hxx"
#include "smb_scan/NetworkNamespaces.hxx"
#include "smb_scan/SmbFixture.hxx"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

using namespace korvel;
using namespace korvel::smb_scan;
using korvel::testing::SambaServer;
using korvel::testing::SmbFixture;
using korvel::testing::TestNetwork;
using shell::Json;
namespace fs = std::filesystem;

namespace {
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string capture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

struct Answer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool has(const std::string& name) const { return headers.count(name) > 0; }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// One request with curl; `options` go on its command line as they are.
Answer curl(const std::string& url, const std::string& options = "", const std::string& prefix = "") {
  static int n = 0;
  fs::path dir = fs::temp_directory_path() / ("korvel-curl-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path body = dir / ("body" + std::to_string(++n)), head = dir / ("head" + std::to_string(n));
  std::string code = capture(prefix + "curl -s --path-as-is --max-time 30 -o '" + body.string() + "' -D '" +
                             head.string() + "' -w '%{http_code}' " + options + " '" + url + "'");
  Answer a;
  a.status = std::atoi(code.c_str());
  std::istringstream h(slurp(head));
  for (std::string line; std::getline(h, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos || line.rfind("HTTP/", 0) == 0) continue;
    std::string name = line.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    a.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1) == std::string::npos
                                      ? line.size()
                                      : line.find_first_not_of(' ', colon + 1));
  }
  a.body = slurp(body);
  fs::remove(body);
  fs::remove(head);
  return a;
}

std::string sha256(const std::string& data) {
  fs::path p = fs::temp_directory_path() / ("korvel-sha-" + std::to_string(::getpid()));
  std::ofstream(p, std::ios::binary) << data;
  std::string out = capture("sha256sum '" + p.string() + "'");
  fs::remove(p);
  return out.substr(0, 64);
}

class SmbProxy : public ::testing::Test {
 protected:
  SmbProxy()
      : fx(SmbFixture::get()), state(SmbState::create()), runtime(4, 8), port(korvel::testing::freeLoopbackPort()) {
    korvel::testing::enterTestNetwork();
    registerSmbCommands(table, state);
    ::setenv("SMB_PROXY_PORT", std::to_string(port).c_str(), 1);
  }
  ~SmbProxy() override {
    run("stop_smb_proxy");
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("korvel-curl-" + std::to_string(::getpid())), ec);
    ::unsetenv("SMB_PROXY_PORT");
  }
  korvel::testing::CommandOutcome run(const std::string& name, Json args = Json::object()) {
    return korvel::testing::runCommand(table, runtime, name, std::move(args));
  }
  // The base URL; its last segment is the proxy's secret.
  std::string start() {
    auto r = run("start_smb_proxy");
    EXPECT_TRUE(r.ok) << r.value;
    if (!r.ok) return std::string();
    const std::string url = r.value.get<std::string>();
    secret = url.substr(url.rfind('/') + 1);
    return url;
  }
  void registerLibrary(const std::string& id, std::uint16_t smbPort, const std::string& share,
                       const std::string& user = "", const std::string& password = "") {
    ASSERT_TRUE(run("register_smb_credentials", {{"libraryId", id},
                                                 {"host", "127.0.0.1"},
                                                 {"port", smbPort},
                                                 {"share", share},
                                                 {"username", user},
                                                 {"password", password}})
                    .ok);
  }
  std::string local() const { return "http://127.0.0.1:" + std::to_string(port) + "/" + secret; }

  SmbFixture& fx;
  std::shared_ptr<SmbState> state;
  shell::Runtime runtime;
  shell::CommandTable table;
  std::uint16_t port;
  std::string secret;
};

std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + 7) % 251);
  return s;
}
}  // namespace

TEST(SmbProxyRules, RangeHeaderIsReadByAStrictRule) {
  using R = std::optional<RequestedRange>;
  const std::uint64_t max = 18446744073709551615ull;
  struct Case {
    std::optional<std::string> header;
    R range;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"bytes=0-0", RequestedRange{0, 0}},
      {"bytes=100-", RequestedRange{100, std::nullopt}},
      {"bytes=100-199", RequestedRange{100, 199}},
      // not one range of the strict form: read as no range at all
      {"bytes=5", std::nullopt},
      {"bytes=+5-+9", std::nullopt},
      {"bytes=+5-9", std::nullopt},
      {"bytes=5-+9", std::nullopt},
      {"bytes=-5-10", std::nullopt},
      {"bytes=0-10-20", std::nullopt},
      {"bytes=0-1,5-6", std::nullopt},
      {"bytes=0-1,", std::nullopt},
      {"bytes=-5,", std::nullopt},
      {"bytes=0-x", std::nullopt},
      {"bytes=0x10-", std::nullopt},
      {"bytes=18446744073709551615-", RequestedRange{max, std::nullopt}},
      {"bytes=0-18446744073709551616", RequestedRange{0, std::nullopt}},
      {"bytes=18446744073709551616-", std::nullopt},
      {"bytes=-500", RequestedRange{0, std::nullopt, 500}},
      {"bytes=-0", RequestedRange{0, std::nullopt, 0}},
      {"bytes=-", std::nullopt},
      {"bytes=-+5", std::nullopt},
      {"bytes=-18446744073709551616", std::nullopt},
      {"Bytes=0-1", std::nullopt},
      {"bytes =0-1", std::nullopt},
      {"bytes= 0-1", std::nullopt},
      {"bytes=0 -1", std::nullopt},
      {"bytes=++5-", std::nullopt},
      {"bytes=0-\t1", std::nullopt},
      {"bytes=0-1\x7F", std::nullopt},
      {"bytes=0-1\xC3\xA9", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> v;
    if (c.header) v = *c.header;
    EXPECT_EQ(parseRangeHeader(v), c.range) << c.header.value_or("(none)");
  }
}

TEST(SmbProxyRules, PeersWithTheSecretAreTrustedForAWhileAndFew) {
  using korvel::smb_scan::TrustedPeers;
  TrustedPeers peers;
  const auto at = TrustedPeers::Clock::now();
  const auto renderer = boost::asio::ip::make_address("192.168.1.50");
  EXPECT_FALSE(peers.trusted(renderer, at));
  peers.vouch(renderer, at);
  EXPECT_TRUE(peers.trusted(renderer, at + TrustedPeers::kLasts));
  EXPECT_FALSE(peers.trusted(renderer, at + TrustedPeers::kLasts + std::chrono::seconds(1)));
  EXPECT_FALSE(peers.trusted(boost::asio::ip::make_address("192.168.1.51"), at));
  for (int i = 1; i <= 40; ++i)
    peers.vouch(boost::asio::ip::make_address("10.0.0." + std::to_string(i)), at + std::chrono::seconds(i));
  EXPECT_FALSE(peers.trusted(renderer, at + std::chrono::minutes(1))) << "the oldest was dropped";
  EXPECT_TRUE(peers.trusted(boost::asio::ip::make_address("10.0.0.40"), at + std::chrono::minutes(1)));
}

TEST(SmbProxyRules, MimeTypesPeersAndPaths) {
  struct Mime {
    const char* path;
    const char* type;
  } mimes[] = {{"Music/A/01.FLAC", "audio/flac"},
               {"x.M4A", "audio/mp4"},
               {"x.aac", "audio/mp4"},
               {"song.mp3.bak", "application/octet-stream"},
               {"Albums/Vol.2/track", "application/octet-stream"},
               {"flac", "audio/flac"},
               {"a.wv", "audio/x-wavpack"},
               {"a.ogg", "audio/ogg"},
               {"a.wav", "audio/wav"},
               {"a.wma", "audio/x-ms-wma"},
               {"a.ape", "audio/x-ape"},
               {"a.opus", "audio/opus"},
               {"a.mp3", "audio/mpeg"}};
  for (const auto& m : mimes) EXPECT_EQ(mimeForExtension(m.path), m.type) << m.path;

  struct Peer {
    const char* address;
    bool local;
  } peers[] = {{"127.0.0.1", true},
               {"127.8.9.10", true},
               {"10.1.2.3", true},
               {"172.16.0.1", true},
               {"172.31.255.255", true},
               {"172.32.0.1", false},
               {"172.15.0.1", false},
               {"192.168.1.7", true},
               {"169.254.3.4", true},
               {"100.64.0.7", false},
               {"203.0.113.2", false},
               {"8.8.8.8", false},
               {"::1", true},
               {"fe80::1", true},
               {"fd00::5", true},
               {"2001:db8::1", false},
               {"::ffff:192.168.1.2", true},
               {"::ffff:8.8.8.8", false}};
  for (const auto& p : peers)
    EXPECT_EQ(smbProxyPeerFilter(boost::asio::ip::make_address(p.address)), p.local) << p.address;

  // Only names of this computer: "localhost" and IP literals of its interfaces or loopback.
  const std::vector<boost::asio::ip::address> local = {boost::asio::ip::make_address("192.168.1.30"),
                                                       boost::asio::ip::make_address("fd00::7")};
  struct Host {
    const char* host;
    bool ours;
  } hosts[] = {{"localhost", true},
               {"LocalHost:41236", true},
               {"127.0.0.1:41236", true},
               {"127.9.9.9", true},
               {"192.168.1.30:41236", true},
               {"[fd00::7]:41236", true},
               {"[::1]", true},
               {"192.168.1.31:41236", false},
               {"rebind.example:41236", false},
               {"localhost.example", false},
               {"", false},
               {"[fd00::7", false},
               {"[fd00::7]x", false},
               {"192.168.1.30.nip.io", false}};
  for (const auto& h : hosts) EXPECT_EQ(hostNamesThisComputer(h.host, local), h.ours) << h.host;

  struct Path {
    std::string path;
    bool safe;
  } paths[] = {{"Music/AC DC/01 #1.flac", true},
               {"a..b/c.mp3", true},
               {".hidden/x.mp3", true},
               {"../x.mp3", false},
               {"a/../x.mp3", false},
               {"./x.mp3", false},
               {"a/.", false},
               {"..", false},
               {"a\\b.mp3", false},
               {"a:stream", false},
               {std::string("a\0b", 3), false}};
  for (const auto& p : paths) EXPECT_EQ(isSafeSharePath(p.path), p.safe) << p.path;
}

TEST_F(SmbProxy, PortTextIsUsedStrictlyAndStartStopFollowTheTaskSlot) {
  for (const char* bad : {"abc", "70000", " 8099", "", "-1"}) {
    ::setenv("SMB_PROXY_PORT", bad, 1);
    auto r = run("start_smb_proxy");
    ASSERT_FALSE(r.ok) << bad;
    EXPECT_EQ(r.value["message"].get<std::string>().rfind("Failed to bind proxy: ", 0), 0u) << r.value;
    EXPECT_EQ(r.value["context"], "smb_scan");
  }
  ::setenv("SMB_PROXY_PORT", "\xFF", 1);  // not UTF-8: the default port
  const std::string defaultUrl = start();
  EXPECT_EQ(defaultUrl, std::string("http://") + TestNetwork::kLanAddress + ":41236/" + secret);
  EXPECT_EQ(secret.size(), 32u);  // 128 bits in hex
  EXPECT_EQ(curl("http://127.0.0.1:41236/" + secret + "/health").body, "ok");
  EXPECT_EQ(run("stop_smb_proxy").value, true);

  ::setenv("SMB_PROXY_PORT", std::to_string(port).c_str(), 1);
  registerLibrary("Early", fx.a().port(), "music");  // registered before the proxy runs
  const std::string url = std::string("http://") + TestNetwork::kLanAddress + ":" + std::to_string(port) + "/" + secret;
  EXPECT_EQ(start(), url);  // the lowest 192.168 address, before 172.16/12 and 10/8 ones
  EXPECT_EQ(start(), url);  // running: nothing is bound again
  EXPECT_EQ(curl(local() + "/health").status, 200);
  EXPECT_EQ(run("stop_smb_proxy").value, true);
  EXPECT_EQ(run("stop_smb_proxy").value, false);
  EXPECT_EQ(curl(local() + "/health").status, 0);  // closed
  EXPECT_EQ(start(), url);
  EXPECT_EQ(curl(local() + "/health").status, 200);
  EXPECT_EQ(curl(local() + "/smb/Early").body, R"({"library_id":"Early","status":"ok"})");
  EXPECT_EQ(run("stop_smb_proxy").value, true);

  // The port taken by someone else, then free again.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // the proxy's closed connections may still hold the port in TIME_WAIT, as they would its own bind
  int reuse = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
  ::listen(s, 1);
  auto taken = run("start_smb_proxy");
  EXPECT_FALSE(taken.ok);
  EXPECT_EQ(taken.value["message"].get<std::string>().rfind("Failed to bind proxy: ", 0), 0u) << taken.value;
  ::close(s);
  EXPECT_EQ(start(), url);

  // The default port held by another program: the proxy takes one the system picks and says so.
  EXPECT_EQ(run("stop_smb_proxy").value, true);
  ::unsetenv("SMB_PROXY_PORT");
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  a.sin_port = htons(41236);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::listen(holder, 1);
  const std::string moved = start();
  const auto colon = moved.rfind(':');
  const std::string movedPort = moved.substr(colon + 1, moved.find('/', colon) - colon - 1);
  EXPECT_NE(movedPort, "41236") << moved;
  EXPECT_EQ(curl("http://127.0.0.1:" + movedPort + "/" + secret + "/health").body, "ok");
  EXPECT_EQ(start(), moved);  // running: the port it took
  ::close(holder);
}

TEST_F(SmbProxy, HealthStatusAndRouterAnswers) {
  start();
  registerLibrary("Lib", fx.a().port(), "music");
  struct Case {
    std::string path, options;
    int status;
    std::string body;
  } cases[] = {
      {"/health", "", 200, "ok"},
      {"/health", "-X POST", 405, ""},
      {"/nowhere", "", 404, ""},
      {"/smb/Lib", "", 200, R"({"library_id":"Lib","status":"ok"})"},  // no host, no share
      {"/smb/lib", "", 200, R"({"library_id":"lib","status":"unknown"})"},
      {"/smb/L%C3%A9", "", 200, "{\"library_id\":\"L\xC3\xA9\",\"status\":\"unknown\"}"},
      {"/smb/L%FF", "", 400, ""},
      {"/smb/Lib", "-X DELETE", 405, ""},
  };
  for (const auto& c : cases) {
    auto a = curl(local() + c.path, c.options);
    EXPECT_EQ(a.status, c.status) << c.path << " " << c.options;
    if (c.status != 400) {
      EXPECT_EQ(a.body, c.body) << c.path;
    }
  }
  auto h = curl(local() + "/health");
  EXPECT_EQ(h.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_FALSE(h.has("access-control-allow-origin"));
  EXPECT_EQ(curl(local() + "/smb/Lib").header("content-type"), "application/json");
  auto head = curl(local() + "/health", "-I");  // curl writes a HEAD answer's header as its output
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body.size(), head.body.find("\r\n\r\n") + 4) << "a body came after the header";
}

TEST_F(SmbProxy, FileRouteAnswersWholeFilesAndRanges) {
  const fs::path files = fx.scratch() / "files";
  const std::string k = pattern(1000);
  std::ofstream(files / "k.mp3", std::ios::binary) << k;
  std::ofstream(files / "empty.wav", std::ios::binary);
  fs::create_directories(files / "Music/AC DC");
  std::ofstream(files / "Music/AC DC/01 #1.flac", std::ios::binary) << pattern(1234567);
  korvel::testing::shell("chmod -R a+rX '" + files.string() + "'");
  start();
  registerLibrary("L", fx.a().port(), "files");
  const std::string base = local() + "/smb/L/";

  struct Case {
    std::string range;  // empty: no Range header
    int status;
    std::string contentRange;
    std::size_t from, length;
  } cases[] = {
      {"", 200, "", 0, 1000},
      {"bytes=0-0", 206, "bytes 0-0/1000", 0, 1},
      {"bytes=100-", 206, "bytes 100-999/1000", 100, 900},
      {"bytes=100-199", 206, "bytes 100-199/1000", 100, 100},
      {"bytes=0-999999", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=1000-", 416, "bytes */1000", 0, 0},  // starts at the size: nothing to send
      {"bytes=999-", 206, "bytes 999-999/1000", 999, 1},
      {"bytes=-500", 206, "bytes 500-999/1000", 500, 500},  // the last 500 bytes
      {"bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=-0", 416, "bytes */1000", 0, 0},
      // malformed: answered as without a range, the whole file
      {"bytes=5", 200, "", 0, 1000},
      {"bytes=+5-+9", 200, "", 0, 1000},
      {"bytes=-5-10", 200, "", 0, 1000},
      {"bytes=0-10-20", 200, "", 0, 1000},
      {"bytes=0-1,5-6", 200, "", 0, 1000},
      {"Bytes=0-1", 200, "", 0, 1000},
      {"bytes= 0-1", 200, "", 0, 1000},
      {"bytes=18446744073709551616-", 200, "", 0, 1000},
      {"bytes=0-18446744073709551616", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=2000-", 416, "bytes */1000", 0, 0},
      {"bytes=500-100", 416, "bytes */1000", 0, 0},
  };
  for (const auto& c : cases) {
    auto a = curl(base + "k.mp3", c.range.empty() ? "" : "-H 'Range: " + c.range + "'");
    ASSERT_EQ(a.status, c.status) << c.range;
    EXPECT_EQ(a.header("content-range"), c.contentRange) << c.range;
    EXPECT_EQ(a.header("content-length"), std::to_string(c.length)) << c.range;
    EXPECT_EQ(a.body, k.substr(c.from, c.length)) << c.range;
    EXPECT_EQ(a.has("accept-ranges"), c.status == 200) << c.range;
    if (c.status != 416) {
      EXPECT_EQ(a.header("content-type"), "audio/mpeg");
    }
  }
  auto probe = curl(base + "Music/AC%20DC/01%20%231.flac", "-r 0-0");
  EXPECT_EQ(probe.status, 206);
  EXPECT_EQ(probe.header("content-range"), "bytes 0-0/1234567");
  EXPECT_EQ(probe.header("content-type"), "audio/flac");
  EXPECT_EQ(probe.body.size(), 1u);
  EXPECT_EQ(curl(base + "Music%2FAC%20DC%2F01%20%231.flac").body.size(), 1234567u);
  auto two = curl(base + "k.mp3", "-r 0-1,5-6");
  EXPECT_EQ(two.status, 200);
  EXPECT_EQ(two.body, k);

  for (const char* range : {"", "bytes=0-0", "bytes=5-"}) {
    auto e = curl(base + "empty.wav", *range ? std::string("-H 'Range: ") + range + "'" : "");
    EXPECT_EQ(e.status, 200) << range;
    EXPECT_EQ(e.header("content-length"), "0");
    EXPECT_EQ(e.body, "");
  }
  auto head = curl(base + "k.mp3", "-I");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), "1000");
  EXPECT_EQ(head.body.size(), head.body.find("\r\n\r\n") + 4) << "a body came after the header";
  EXPECT_EQ(curl(base + "k.mp3", "-X POST").status, 405);
}

// Requests of a file in quick succession, which may share one open of it, answer as ever; a file
// replaced on the share after its last request is opened anew once the kept one has gone idle:
// its new bytes and its new size.
TEST_F(SmbProxy, FileReplacedOnTheShareIsServedAnewAfterItsKeptOpenGoesIdle) {
  const fs::path files = fx.scratch() / "files";
  std::ofstream(files / "r.mp3", std::ios::binary) << "first version";
  korvel::testing::shell("chmod a+r '" + (files / "r.mp3").string() + "'");
  start();
  registerLibrary("R", fx.a().port(), "files");
  const std::string url = local() + "/smb/R/r.mp3";
  struct Case {
    const char* range;
    const char* contentRange;
    const char* body;
  } before[] = {
      {"0-4", "bytes 0-4/13", "first"}, {"-7", "bytes 6-12/13", "version"}, {"6-", "bytes 6-12/13", "version"}};
  for (const auto& c : before) {
    auto a = curl(url, std::string("-H 'Range: bytes=") + c.range + "'");
    EXPECT_EQ(a.status, 206) << c.range;
    EXPECT_EQ(a.header("content-range"), c.contentRange) << c.range;
    EXPECT_EQ(a.body, c.body) << c.range;
  }
  // replaced, not rewritten: a handle opened before still reads the old file
  std::ofstream(files / "r.tmp", std::ios::binary) << "second, longer version";
  korvel::testing::shell("chmod a+r '" + (files / "r.tmp").string() + "'");
  fs::rename(files / "r.tmp", files / "r.mp3");
  std::this_thread::sleep_for(kRecentFileIdle + std::chrono::milliseconds(100));
  auto tail = curl(url, "-H 'Range: bytes=-7'");
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.header("content-range"), "bytes 15-21/22");
  EXPECT_EQ(tail.body, "version");
  EXPECT_EQ(curl(url).body, "second, longer version");
}

TEST_F(SmbProxy, FileRouteRefusalsAndFailures) {
  std::ofstream(fx.scratch() / "files/k.mp3") << "abc";
  fs::create_directories(fx.scratch() / "files/folder");
  fs::create_directories(fx.scratch() / "files/folder.flac");
  korvel::testing::shell("chmod -R a+rX '" + (fx.scratch() / "files").string() + "'");
  start();
  registerLibrary("L", fx.a().port(), "files");
  registerLibrary("Down", korvel::testing::freeLoopbackPort(), "files");
  struct Case {
    std::string path;
    int status;
    std::string bodyPrefix;
  } cases[] = {
      {"/smb/L/k.mp3", 200, "abc"},
      {"/smb/Nope/k.mp3", 404, "Unknown library"},
      {"/smb/L/missing.mp3", 404, "File not found: Object Name Not Found (0xc0000034)"},
      {"/smb/L/folder.flac", 404, "File not found: "},
      {"/smb/L/folder", 403, "Not an audio file"},
      {"/smb/L/../k.mp3", 400, "Invalid path"},
      {"/smb/L/a/../k.mp3", 400, "Invalid path"},
      {"/smb/L/./k.mp3", 400, "Invalid path"},
      {"/smb/L/a/%2E%2E/k.mp3", 400, "Invalid path"},
      {"/smb/L/k%5Cx.mp3", 400, "Invalid path"},
      {"/smb/L/k.mp3%3Astream", 400, "Invalid path"},
      {"/smb/L/k%00.mp3", 400, "Invalid path"},
      {"/smb/L/k%FF.mp3", 400, ""},
      {"/smb/L/folder/notes.txt", 403, "Not an audio file"},
      {"/smb/L/k.mp3.bak", 403, "Not an audio file"},
      {"/smb/Down/k.mp3", 500, "All anonymous SMB connect attempts failed. Last error: "},
      {"/smb/Down/k.mp3", 500, "All anonymous SMB connect attempts failed. Last error: "},  // tried again
  };
  for (const auto& c : cases) {
    auto a = curl(local() + c.path);
    EXPECT_EQ(a.status, c.status) << c.path;
    EXPECT_EQ(a.body.rfind(c.bodyPrefix, 0), 0u) << c.path << ": " << a.body;
  }
}

// Here, in the test network, no name server answers: a host name that does not resolve.
TEST_F(SmbProxy, ConnectivityOfAnUnknownHostIsANetworkFailure) {
  for (Json args : {Json{{"host", "no-such-host.invalid"}, {"share", "music"}},
                    Json{{"host", "no-such-host.invalid"}, {"share", "music"}, {"username", "u"}, {"password", "p"}}}) {
    auto r = run("check_smb_connectivity", args);
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(r.value, (Json{{"status", "error"}, {"code", "network_unreachable"}, {"access", nullptr}})) << args;
  }
}

// What an attacker on the network, or a web page after a DNS rebinding, could try.
TEST_F(SmbProxy, RefusesEveryoneWithoutTheSecretAndForeignPeersAtAccept) {
  std::ofstream(fx.scratch() / "files/k.mp3") << "abc";
  std::ofstream(fx.scratch() / "files/private.txt") << "secret notes";
  korvel::testing::shell("chmod -R a+rX '" + (fx.scratch() / "files").string() + "'");
  start();
  registerLibrary("L", fx.a().port(), "files");
  // No server listens here: a 403 rather than a connect failure shows that no SMB call was made.
  registerLibrary("Down", korvel::testing::freeLoopbackPort(), "files");
  const auto& net = korvel::testing::enterTestNetwork();
  const std::string peer = "ip netns exec " + net.peer + " ";
  const std::string p = std::to_string(port);
  const std::string lan = std::string("http://") + TestNetwork::kLanAddress + ":" + p;
  const std::string fromLan = std::string("--interface ") + TestNetwork::kPeerLan;
  const std::string wrong = std::string(32, '0');
  struct Case {
    std::string url, options, prefix;
    int status;
    std::string body;
  } cases[] = {
      {lan + "/" + secret + "/smb/L/k.mp3", fromLan, peer, 200, "abc"},
      {lan + "/smb/L/k.mp3", fromLan, peer, 404, ""},  // the address a computable identifier gave before
      {lan + "/" + wrong + "/smb/L/k.mp3", fromLan, peer, 403, "Forbidden"},
      {lan + "/" + wrong + "/smb/Down/k.mp3", fromLan, peer, 403, "Forbidden"},
      {lan + "/" + secret.substr(0, 31) + "/smb/L/k.mp3", fromLan, peer, 403, "Forbidden"},
      {lan + "/" + wrong + "/health", fromLan, peer, 403, "Forbidden"},
      {lan + "/" + wrong + "/smb/L", fromLan, peer, 403, "Forbidden"},
      {lan + "/" + secret + "/smb/L/private.txt", fromLan, peer, 403, "Not an audio file"},
      // A page whose host name was rebound to this computer still sends its own name as Host.
      {"http://rebind.example:" + p + "/" + secret + "/smb/L/k.mp3", "--resolve rebind.example:" + p + ":127.0.0.1", "",
       403, "Forbidden"},
      {local() + "/smb/L/k.mp3", "-H 'Host: rebind.example'", "", 403, "Forbidden"},
      {"http://localhost:" + p + "/" + secret + "/smb/L/k.mp3", "--resolve localhost:" + p + ":127.0.0.1", "", 200,
       "abc"},
      // A public peer is cut off at accept: no answer at all, not even a refusal.
      {std::string("http://") + TestNetwork::kHomePublic + ":" + p + "/" + secret + "/health",
       std::string("--interface ") + TestNetwork::kPeerPublic, peer, 0, ""},
  };
  for (const auto& c : cases) {
    auto a = curl(c.url, c.options, c.prefix);
    EXPECT_EQ(a.status, c.status) << c.url << " " << c.options;
    EXPECT_EQ(a.body, c.body) << c.url << " " << c.options;
  }
}

// 2,000 connections held open by one peer neither use up the process's descriptors nor keep the
// proxy from answering this computer. (With a limit of 1,024 descriptors, an unbounded server
// runs out and answers nobody.)
TEST_F(SmbProxy, IdleConnectionsOfAPeerLeaveTheProxyAnswering) {
  rlimit old{};
  ::getrlimit(RLIMIT_NOFILE, &old);
  rlimit low = old;
  low.rlim_cur = std::min<rlim_t>(old.rlim_max, 1024);
  ::setrlimit(RLIMIT_NOFILE, &low);
  start();
  const auto& net = korvel::testing::enterTestNetwork();
  const fs::path ready = fs::temp_directory_path() / ("korvel-idle-" + std::to_string(::getpid()));
  fs::remove(ready);
  // The attacker opens 2,000 connections (sending nothing) and holds them until it is ended.
  const std::string script =
      "import socket,sys,time\n"
      "held=[]\n"
      "for i in range(2000):\n"
      "  s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
      "  s.bind(('" +
      std::string(TestNetwork::kPeerLan) + "',0)); s.connect(('" + TestNetwork::kLanAddress + "'," +
      std::to_string(port) +
      ")); held.append(s)\n"
      "open(sys.argv[1],'w').close()\n"
      "time.sleep(120)\n";
  const fs::path scriptFile = ready.string() + ".py";
  std::ofstream(scriptFile) << script;
  korvel::testing::shell("ip netns exec " + net.peer + " sh -c 'ulimit -n 4096; exec python3 " + scriptFile.string() +
                         " " + ready.string() + "' >/dev/null 2>&1 & echo $! > " + ready.string() + ".pid");
  for (int i = 0; i < 600 && !fs::exists(ready); ++i) ::usleep(100'000);
  ASSERT_TRUE(fs::exists(ready)) << "the attacker did not get its connections open";
  const auto answer = curl(local() + "/health");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "ok");
  korvel::testing::shell("kill $(cat " + ready.string() + ".pid)");
  fs::remove(ready);
  fs::remove(scriptFile);
  fs::remove(ready.string() + ".pid");
  ::setrlimit(RLIMIT_NOFILE, &old);
}

// The interface reads tags through the address the start answers, this computer's own LAN
// address, many files at once: there it has the places it has at loopback, not the 16 of a peer
// on the network, even before any of its requests proved the secret.
TEST_F(SmbProxy, ThisComputerAtItsOwnLanAddressHasTheLoopbackPlaces) {
  start();
  korvel::testing::enterTestNetwork();
  sockaddr_in proxy{};
  proxy.sin_family = AF_INET;
  proxy.sin_port = htons(port);
  ::inet_pton(AF_INET, TestNetwork::kLanAddress, &proxy.sin_addr);
  std::vector<int> held;
  for (int i = 0; i < 24; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    held.push_back(fd);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&proxy), sizeof proxy), 0) << std::strerror(errno);
  }
  const auto answer =
      curl(std::string("http://") + TestNetwork::kLanAddress + ":" + std::to_string(port) + "/" + secret + "/health");
  for (int fd : held) ::close(fd);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "ok");
}

// The cached client goes on serving after new credentials, and a server restart between two
// requests is mended by one reconnection.
TEST_F(SmbProxy, CachedClientSurvivesNewCredentialsAndReconnectsAfterServerRestart) {
  std::ofstream(fx.scratch() / "files/k.mp3") << "abc";
  start();
  registerLibrary("U", fx.a().port(), "members", SambaServer::kUser, SambaServer::kPassword);
  std::ofstream(fx.music() / "u.mp3") << "user file";
  korvel::testing::shell("chmod a+r '" + (fx.music() / "u.mp3").string() + "'");
  EXPECT_EQ(curl(local() + "/smb/U/u.mp3").body, "user file");
  registerLibrary("U", fx.a().port(), "members", SambaServer::kUser, "wrong");
  EXPECT_EQ(curl(local() + "/smb/U/u.mp3").body, "user file");  // the old logon goes on

  registerLibrary("G", fx.a().port(), "files");
  EXPECT_EQ(curl(local() + "/smb/G/k.mp3").body, "abc");
  fx.a().stop();
  fx.a().start();
  auto again = curl(local() + "/smb/G/k.mp3");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, "abc");
}

TEST_F(SmbProxy, LargeFileIsServedWholeAndInRangesUnchanged) {
  const fs::path big = fx.scratch() / "files/big.flac";
  korvel::testing::writePatternFile(big, 50u << 20);
  korvel::testing::shell("chmod a+r '" + big.string() + "'");
  const std::string original = slurp(big);
  start();
  registerLibrary("L", fx.a().port(), "files");
  const std::string url = local() + "/smb/L/big.flac";
  auto whole = curl(url);
  ASSERT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body.size(), original.size());
  EXPECT_EQ(sha256(whole.body), sha256(original));
  std::string pieces;
  const std::size_t cut1 = 7'000'003, cut2 = 31'457'280;
  pieces += curl(url, "-r 0-" + std::to_string(cut1 - 1)).body;
  pieces += curl(url, "-r " + std::to_string(cut1) + "-" + std::to_string(cut2 - 1)).body;
  pieces += curl(url, "-r " + std::to_string(cut2) + "-").body;
  EXPECT_EQ(sha256(pieces), sha256(original));
  fs::remove(big);
}
