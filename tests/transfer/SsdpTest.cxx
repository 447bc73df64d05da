// The M-SEARCH responder against an in-process UDP peer and GSSDP's resource browser, and the
// root-device search against MiniDLNA and gmediarender, all inside the tests' home network.
#include "Harness.hxx"
#include "HomeNetwork.hxx"
#include "commands/ssdp_raw/SsdpSearch.hxx"
#include "commands/ssdp_raw/SsdpAnswer.hxx"
#include "commands/transfer/MSearchResponder.hxx"
#include "commands/transfer/SenderRateLimit.hxx"

#include <boost/asio/ip/multicast.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>

namespace korvel::testing {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::ip::udp;

// A program started inside the peer namespace, ended by its pid when the test ends.
class PeerProcess {
 public:
  PeerProcess(std::vector<std::string> args, const std::string& logFile) {
    std::vector<std::string> all = {"ip", "netns", "exec", peerNamespace()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&pid_, "ip", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~PeerProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Waits (at most 10 s) until the peer namespace has a UDP socket on port 1900 of `program`.
bool waitForSsdpSocket(const std::string& program) {
  for (int i = 0; i < 100; ++i) {
    const auto [status, out] = runCommand("ip netns exec " + peerNamespace() + " ss -Hlnup 'sport = :1900'");
    if (out.find("\"" + program) != std::string::npos) return true;
    ::usleep(100000);
  }
  return false;
}

// A UDP socket of the test in the home namespace.
class Probe {
 public:
  explicit Probe(const char* from = kHomeAddress) : socket_(io_, udp::endpoint(asio::ip::make_address_v4(from), 0)) {}
  void send(const std::string& datagram, const udp::endpoint& to) { socket_.send_to(asio::buffer(datagram), to); }
  // Every datagram that arrives until `quiet` passes without one.
  std::vector<std::string> receiveAll(std::chrono::milliseconds quiet) {
    std::vector<std::string> datagrams;
    timeval tv{static_cast<time_t>(quiet.count() / 1000), static_cast<suseconds_t>(quiet.count() % 1000 * 1000)};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buffer[4096];
    for (;;) {
      const auto n = ::recv(socket_.native_handle(), buffer, sizeof buffer, 0);
      if (n <= 0) break;
      datagrams.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    return datagrams;
  }

 private:
  asio::io_context io_;
  udp::socket socket_;
};

const udp::endpoint kResponder(asio::ip::make_address_v4(kHomeAddress), 1900);

std::string search(const std::string& target) {
  return "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: " + target +
         "\r\n\r\n";
}

// Whether a peer's device answers a search for root devices sent to the peer's address with a
// location ending in `locationEnd`, asked once a second for up to 60 s.
bool answersSearch(const std::string& locationEnd) {
  Probe probe;
  const udp::endpoint peer(asio::ip::make_address_v4(kPeerAddress), 1900);
  for (int i = 0; i < 60; ++i) {
    probe.send(search("upnp:rootdevice"), peer);
    for (const auto& reply : probe.receiveAll(std::chrono::milliseconds(1000)))
      if (reply.find(locationEnd) != std::string::npos) return true;
  }
  return false;
}

class SsdpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(insideHome());
    folder_ = fs::temp_directory_path() / ("korvel-ssdp-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    harness_.reset();
    fs::remove_all(folder_);
  }
  // Starts the export server and answers its code; the responder has bound once a reply comes.
  std::string startExport() {
    const auto answer = Json::parse(
        harness_->call("start_export_server", {{"fullPath", (folder_ / "sync.json").string()}}).get<std::string>());
    return answer.at("code").get<std::string>();
  }
  // The reply names the location only: the pairing code never travels in it.
  std::string expectedReply(const std::string& uuid) {
    return std::string("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=60\r\nLOCATION: http://") + kHomeAddress +
           ":41235/download/db\r\nST: urn:korvel-org:service:export:1\r\nUSN: uuid:" + uuid +
           "::urn:korvel-org:service:export:1\r\nEXT:\r\n\r\n";
  }
  // The one reply to a search for the export service, sent once the responder is up.
  std::string replyTo(const std::string& datagram) {
    Probe probe;
    for (int attempt = 0; attempt < 20; ++attempt) {
      probe.send(datagram, kResponder);
      auto replies = probe.receiveAll(std::chrono::milliseconds(200));
      if (!replies.empty()) return replies.front();
    }
    return "";
  }
  static std::string uuidOf(const std::string& reply) {
    std::smatch m;
    std::regex_search(reply, m, std::regex("USN: uuid:([0-9a-f-]{36})::"));
    return m.size() > 1 ? m[1].str() : "";
  }

  std::unique_ptr<Harness> harness_ = std::make_unique<Harness>();
  fs::path folder_;
};

TEST_F(SsdpTest, ResponderAnswersExactlyTheExportSearches) {
  ::testing::internal::CaptureStdout();
  const auto code = startExport();
  const auto first = replyTo(search("urn:korvel-org:service:export:1"));
  const auto out = ::testing::internal::GetCapturedStdout();
  const auto uuid = uuidOf(first);
  ASSERT_TRUE(std::regex_match(uuid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << first;
  EXPECT_EQ(first, expectedReply(uuid));
  EXPECT_EQ(first.find(code), std::string::npos) << "the pairing code is never in an answer";
  EXPECT_NE(out.find("MSearch: listening on 0.0.0.0:1900\n"), std::string::npos);
  EXPECT_EQ(out.find(code), std::string::npos) << "the pairing code is never printed";

  // Datagrams that must go unanswered, then two that must be answered: exactly two replies.
  const std::vector<std::string> ignored = {
      search("upnp:rootdevice"),
      "NOTIFY * HTTP/1.1\r\nNT: urn:korvel-org:service:export:1\r\n\r\n",
      "m-search * HTTP/1.1\r\nST: ssdp:all\r\n\r\n",
      "M-SEARC",
      "M-SEARCH * HTTP/1.1\r\nST: urn:korvel-org:service:export:1\r\nX: \xFF\r\n\r\n",
      "M-SEARCH * HTTP/1.1\r\nST: URN:KORVEL-ORG:SERVICE:EXPORT:1\r\n\r\n",
  };
  Probe probe;
  for (const auto& datagram : ignored) probe.send(datagram, kResponder);
  probe.send(search("ssdp:all"), kResponder);
  probe.send("M-SEARCH * HTTP/1.1\r\nX-NOTE: ssdp:all urn:korvel-org:service:export:1\r\n\r\n", kResponder);
  const auto replies = probe.receiveAll(std::chrono::milliseconds(2000));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], first);
  EXPECT_EQ(replies[1], first);
}

TEST_F(SsdpTest, GssdpClientFindsTheExportService) {
  const auto code = startExport();
  const auto uuid = uuidOf(replyTo(search("ssdp:all")));
  const auto [status, out] =
      runCommand("ip netns exec " + peerNamespace() + " /usr/bin/python3 " +
                 KORVEL_TRANSFER_TEST_DIR "/gssdp_find.py " + kPeerInterface + " urn:korvel-org:service:export:1 8");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("USN uuid:" + uuid + "::urn:korvel-org:service:export:1\n"), std::string::npos) << out;
  EXPECT_NE(out.find(std::string("LOCATION http://") + kHomeAddress + ":41235/download/db\n"), std::string::npos)
      << out;
}

TEST_F(SsdpTest, StopSilencesAndRestartRenews) {
  const auto code = startExport();
  const auto before = replyTo(search("ssdp:all"));
  ASSERT_FALSE(before.empty());
  // A second start of this process replaces the running server and responder on the same port.
  harness_->call("start_export_server", {{"fullPath", (folder_ / "sync.json").string()}});
  const auto replaced = replyTo(search("ssdp:all"));
  ASSERT_FALSE(replaced.empty());
  EXPECT_NE(uuidOf(replaced), uuidOf(before));
  EXPECT_EQ(replaced, expectedReply(uuidOf(replaced)));

  harness_->call("stop_export_server");
  Probe probe;
  ::usleep(200000);  // the responder closes on its own strand
  probe.send(search("ssdp:all"), kResponder);
  EXPECT_TRUE(probe.receiveAll(std::chrono::milliseconds(500)).empty());

  const auto code2 = startExport();
  const auto after = replyTo(search("ssdp:all"));
  ASSERT_FALSE(after.empty());
  EXPECT_NE(uuidOf(after), uuidOf(before));
  EXPECT_EQ(after, expectedReply(uuidOf(after)));
}

// What a device on the network learns by searching: where the export is, never its code; a
// sender outside the local network learns nothing, and a flood of searches gets a trickle.
TEST_F(SsdpTest, AttackersGetNoCodeAndNoFlood) {
  const auto code = startExport();
  ASSERT_FALSE(replyTo(search("ssdp:all")).empty());
  Probe attacker(kHomePublic);
  attacker.send(search("ssdp:all"), kResponder);
  attacker.send(search("urn:korvel-org:service:export:1"), kResponder);
  EXPECT_TRUE(attacker.receiveAll(std::chrono::milliseconds(500)).empty()) << "a public sender was answered";

  // From the peer's private address, with the answers captured there.
  const auto [status, out] =
      runCommand("ip netns exec " + peerNamespace() +
                 " python3 -c \"import socket,time\n"
                 "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.bind(('" +
                 std::string(kPeerAddress) +
                 "',0)); "
                 "s.settimeout(1.0)\n"
                 "t0=time.monotonic()\n"
                 "for i in range(40): s.sendto(b'M-SEARCH * HTTP/1.1\\r\\nST: ssdp:all\\r\\n\\r\\n',('" +
                 std::string(kHomeAddress) +
                 "',1900))\n"
                 "sent=time.monotonic()-t0\n"
                 "n=0\n"
                 "try:\n"
                 "  while True:\n"
                 "    d=s.recv(4096); n+=1\n"
                 "    assert b'X-KORVEL-CODE' not in d and b'" +
                 code +
                 "' not in d\n"
                 "except socket.timeout: pass\n"
                 "print(n, int(sent))\"");
  ASSERT_EQ(status, 0) << out;
  int answered = 0, seconds = 0;
  std::istringstream(out) >> answered >> seconds;
  EXPECT_GE(answered, 1);
  // Three answers per one-second window; the 40 searches span seconds + 1 windows at most.
  EXPECT_LE(answered, 3 * (seconds + 2)) << out;
}

TEST(SsdpHelpers, AnswersPerSenderArePaced) {
  transfer::SenderRateLimit limit;
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  const auto a = asio::ip::make_address("192.168.1.5"), b = asio::ip::make_address("192.168.1.6");
  int allowed = 0;
  for (int i = 0; i < 10; ++i) allowed += limit.allow(a, t0 + std::chrono::milliseconds(i * 10));
  EXPECT_EQ(allowed, 3);
  EXPECT_TRUE(limit.allow(b, t0));  // another sender has a window of its own
  EXPECT_FALSE(limit.allow(a, t0 + std::chrono::milliseconds(999)));
  EXPECT_TRUE(limit.allow(a, t0 + std::chrono::milliseconds(1000)));
  // A flood of forged senders does not grow the table beyond its bound, nor get answered.
  for (unsigned i = 0; i < 5000; ++i)
    limit.allow(asio::ip::address_v4(0x0A000000u + i), t0 + std::chrono::milliseconds(1000));
  EXPECT_FALSE(limit.allow(asio::ip::make_address("10.255.0.1"), t0 + std::chrono::milliseconds(1001)));
  EXPECT_TRUE(limit.allow(asio::ip::make_address("10.255.0.1"), t0 + std::chrono::seconds(3)));

  for (const auto& [sender, answered] : std::vector<std::pair<const char*, bool>>{{"192.168.0.9", true},
                                                                                  {"10.0.0.1", true},
                                                                                  {"127.0.0.1", true},
                                                                                  {"169.254.1.1", true},
                                                                                  {"203.0.113.20", false},
                                                                                  {"8.8.8.8", false},
                                                                                  {"::ffff:192.168.0.9", true},
                                                                                  {"2001:db8::1", false}})
    EXPECT_EQ(transfer::MSearchResponder::answersSender(asio::ip::make_address(sender)), answered) << sender;
}

TEST_F(SsdpTest, SearchReportsMiniDlnaAndGmediarender) {
  for (const auto* dir : {"media", "db", "log"}) fs::create_directories(folder_ / "minidlna" / dir);
  const auto conf = folder_ / "minidlna" / "minidlna.conf";
  std::ofstream(conf) << "media_dir=" << (folder_ / "minidlna" / "media").string() << "\n"
                      << "db_dir=" << (folder_ / "minidlna" / "db").string() << "\n"
                      << "log_dir=" << (folder_ / "minidlna" / "log").string() << "\n"
                      << "network_interface=" << kPeerInterface << "\nport=8200\nfriendly_name=Korvel Test Server\n"
                      << "inotify=no\n";
  PeerProcess minidlna({"minidlnad", "-f", conf.string(), "-P", (folder_ / "minidlna.pid").string(), "-S"},
                       (folder_ / "minidlna.out").string());
  PeerProcess renderer(
      {"gmediarender", "-I", kPeerInterface, "-f", "Korvel Test Renderer", "--gstout-audiopipe=fakesink sync=true"},
      (folder_ / "gmediarender.out").string());
  ASSERT_TRUE(waitForSsdpSocket("minidlnad"));
  ASSERT_TRUE(waitForSsdpSocket("gmediarender"));
  // The renderer binds its SSDP socket before its device is registered; until then it answers no
  // search. Asked directly until it answers, so the scan below never races its start.
  ASSERT_TRUE(answersSearch("/description.xml"));

  ::testing::internal::CaptureStdout();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(harness_->call("start_ssdp_raw_scan").is_null());
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const auto out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, std::string("Multicast: Binding to local interface ") + kHomeAddress + ":0\n");
  EXPECT_GE(elapsed, std::chrono::milliseconds(4900));  // the window is 5 s from the send

  std::set<std::string> locations;
  for (const auto& [name, payload] : harness_->events.all()) {
    ASSERT_EQ(name, "ssdp-response");
    ASSERT_TRUE(payload.is_string());
    const auto text = payload.get<std::string>();
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\{"location":"[^"]+","search_target":"upnp:rootdevice",)"
                                                  R"("server":"[^"]*","usn":"uuid:[^"]+::upnp:rootdevice"\})")))
        << text;
    locations.insert(Json::parse(text).at("location").get<std::string>());
  }
  EXPECT_TRUE(locations.count(std::string("http://") + kPeerAddress + ":8200/rootDesc.xml")) << out;
  EXPECT_TRUE(std::any_of(locations.begin(), locations.end(), [](const std::string& l) {
    return l.starts_with(std::string("http://") + kPeerAddress + ":") && l.ends_with("/description.xml");
  }));
}

// The search for export servers finds the other computer's and leaves out this computer's own
// (whose responder answers the same search); the answers carry no code.
TEST_F(SsdpTest, ServerSearchFindsOtherExportServersOnly) {
  startExport();
  // An export server's answer from the peer's address, to each search for the export service.
  const std::string answerer = std::string(R"(
import socket
peer = ')") + kPeerAddress + R"('
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('', 1900))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton('239.255.255.250') + socket.inet_aton(peer))
while True:
    data, sender = s.recvfrom(2048)
    if b'urn:korvel-org:service:export:1' in data:
        s.sendto(('HTTP/1.1 200 OK\r\nLOCATION: http://%s:41235/download/db\r\n'
                  'ST: urn:korvel-org:service:export:1\r\n\r\n' % peer).encode(), sender)
)";
  PeerProcess device({"python3", "-c", answerer}, (folder_ / "answerer.out").string());
  ASSERT_TRUE(waitForSsdpSocket("python3"));

  // Two searches in a row: the second finds the same, and the program lives on after both.
  for (int round = 0; round < 2; ++round) {
    harness_->events.clear();
    EXPECT_TRUE(harness_->call("start_korvel_server_scan").is_null());
    std::vector<std::pair<std::string, shell::Json>> found;
    for (const auto& event : harness_->events.all())
      if (event.first == "korvel-server-found") found.push_back(event);
    ASSERT_EQ(found.size(), 1u) << "round " << round;
    EXPECT_EQ(found[0].second,
              (shell::Json{{"location", std::string("http://") + kPeerAddress + ":41235/download/db"}, {"code", ""}}));
  }
}

// A device of the test's own that answers the search with the datagrams of a table.
TEST_F(SsdpTest, SearchParsesAnswersAsTheyCome) {
  asio::io_context io;
  udp::socket device(io);
  device.open(udp::v4());
  device.set_option(udp::socket::reuse_address(true));
  device.bind(udp::endpoint(asio::ip::address_v4::any(), 1900));
  device.set_option(asio::ip::multicast::join_group(asio::ip::make_address_v4("239.255.255.250"),
                                                    asio::ip::make_address_v4(kHomeAddress)));
  const std::vector<std::string> answers = {
      "HTTP/1.1 200 OK\r\nlocation : http://192.168.60.10:8080/a.xml \r\nSt:upnp:rootdevice\r\n\r\n",
      // Descriptions elsewhere than at the sender are dropped: another host, a name.
      "HTTP/1.1 200 OK\r\nLOCATION: http://192.168.60.30:8080/a.xml\r\n\r\n",
      "HTTP/1.1 200 OK\r\nLOCATION: http://router.example/a.xml\r\n\r\n",
      "HTTP/1.1 200 OK\r\nLOCATION: http://192.168.60.10@203.0.113.7/a.xml\r\n\r\n",
      "HTTP/1.1 200 OK\r\nLOCATION: http://192.168.60.10/1\r\nLOCATION: http://192.168.60.10/2\r\nUSN: "
      "u\"q\\\r\nSERVER: s\r\n\r\n",
      "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nUSN: no-location\r\n\r\n",
      "HTTP/1.1 200 OK\r\nLOCATION:   \r\n\r\n",
      "HTTP/1.1 200 OK\nLOCATION: http://192.168.60.10/lf-only/\n\n",
      "HTTP/1.1 200 OK\r\nLOCATION: http://192.168.60.10/\xFF\r\n\r\n",
      "HTTP/1.1 200 OK\r\n\xC2\xA0Location\xE2\x80\x83: http://192.168.60.10/unicode-blanks\xC2\xA0\r\n\r\n",
      "HTTP/1.1 200 OK\r\nLOCATION: http://192.168.60.10/1\r\nLOCATION: http://192.168.60.10/2\r\nUSN: "
      "u\"q\\\r\nSERVER: s\r\n\r\n",
  };
  std::string searchSeen;
  std::thread responder([&] {
    char buffer[2048];
    udp::endpoint from;
    const auto n = device.receive_from(asio::buffer(buffer), from);
    searchSeen.assign(buffer, n);
    for (const auto& answer : answers) device.send_to(asio::buffer(answer), from);
  });
  EXPECT_TRUE(harness_->call("start_ssdp_raw_scan").is_null());
  responder.join();
  EXPECT_EQ(searchSeen, std::string(ssdp_raw::kRootDeviceSearch));
  EXPECT_EQ(searchSeen.size(), 101u);

  std::vector<std::string> payloads;
  for (const auto& [name, payload] : harness_->events.all()) payloads.push_back(payload.get<std::string>());
  const std::string second = R"({"location":"http://192.168.60.10/2","search_target":"","server":"s","usn":"u\"q\\"})";
  EXPECT_EQ(
      payloads,
      (std::vector<std::string>{
          R"({"location":"http://192.168.60.10:8080/a.xml","search_target":"upnp:rootdevice","server":"","usn":""})",
          second, R"({"location":"http://192.168.60.10/unicode-blanks","search_target":"","server":"","usn":""})",
          second}));
}

TEST(SsdpHelpers, ResponderMatchingAndAnswerParsing) {
  using transfer::MSearchResponder;
  EXPECT_TRUE(MSearchResponder::matches("M-SEARCHssdp:all"));
  EXPECT_FALSE(MSearchResponder::matches("M-SEARCH"));
  EXPECT_FALSE(MSearchResponder::matches("M-SEARC"));
  const auto answer = ssdp_raw::parseSsdpAnswer("HTTP/1.1 200 OK\r\nLOCATION: http://h:80/d.xml\r\nX: a:b\r\n");
  EXPECT_EQ(answer.location, "http://h:80/d.xml");
  EXPECT_EQ(ssdp_raw::trimUnicodeSpace("\t\xE3\x80\x80 x y \xE2\x80\xA8"), "x y");
}

}  // namespace
}  // namespace korvel::testing
