// Tracks at http addresses, served by a python3 http.server child bound to 127.0.0.1, and the
// libcurl wrapper underneath.
#include "AudioFixtures.hxx"
#include "PlayerHarness.hxx"

#include "commands/player/TrackDecode.hxx"
#include "commands/player/TrackFetch.hxx"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include "wrap/curl/CurlEasy.hxx"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvel::player::test {
namespace {

// python3 -m http.server on a free loopback port, serving `folder`; ended by its pid.
class LocalHttpServer {
 public:
  // The port is picked before the fork so that parent and child both know it. The constructor then
  // polls, for about a minute at most, until the server accepts connections, because python3 needs
  // time to start and an earlier request would be refused.
  explicit LocalHttpServer(const std::filesystem::path& folder) {
    port_ = freePort();
    pid_ = fork();
    if (pid_ == 0) {
      freopen("/dev/null", "w", stderr);
      std::string port = std::to_string(port_);
      execlp("python3", "python3", "-m", "http.server", port.c_str(), "--bind", "127.0.0.1", "--directory",
             folder.c_str(), static_cast<char*>(nullptr));
      // Reached when execlp fails; _exit ends the child without running the exit handlers it
      // inherited from the test process.
      _exit(127);
    }
    for (int i = 0; i < 6000 && !accepting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~LocalHttpServer() {
    kill(pid_, SIGTERM);
    // Reaps the child, so the server is gone before the fixture removes the folder it serves.
    waitpid(pid_, nullptr, 0);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + path; }
  // Binding with port 0 lets the kernel choose a free port, which getsockname then reads back.
  // After the close nothing listens there, so the failure test also uses this to get an address
  // that refuses connections.
  static int freePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
  }

 private:
  // Each attempt uses a new socket, as one whose connect failed is not reliably reusable.
  bool accepting() const {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
  }
  int port_ = 0;
  pid_t pid_ = -1;
};

// Member order matters: destruction runs in reverse, so the sink and the player go first, then the
// server, and the folder held by fixtures_ last.
class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = fixtures_.tracks(allFormats()[1]);
    std::ofstream(fixtures_.folder() / "empty.flac");
    std::filesystem::create_directory(fixtures_.folder() / "sub");
    // http.server answers "sub" with a redirect to "sub/" and serves this index there, which the
    // redirect test relies on.
    std::ofstream(fixtures_.folder() / "sub" / "index.html") << "inside";
    server_ = std::make_unique<LocalHttpServer>(fixtures_.folder());
    sink_ = std::make_shared<AudioSink>(kRate, kChannels);
    // The player gets a sink that the test also holds, so a test can count the queued sources and
    // render their samples itself.
    h_.state().withPlayer([&](AudioPlayer& p) { p.sink = sink_; });
  }
  AudioFixtures fixtures_;
  std::vector<std::filesystem::path> files_;
  std::unique_ptr<LocalHttpServer> server_;
  PlayerHarness h_;
  std::shared_ptr<AudioSink> sink_;
};

TEST_F(FetchTest, DownloadsWholeTrackAndPlaysIt) {
  std::string url = server_->url("Flac0.flac");
  // Capturing has to start before the load, since the log lines are part of what is checked.
  testing::internal::CaptureStdout();
  h_.call("load", {{"path", url}, {"id", "1"}});
  std::string out = testing::internal::GetCapturedStdout();
  auto size = std::filesystem::file_size(files_[0]);
  EXPECT_NE(out.find("PLAYER | Fetch | " + url + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("PLAYER | Fetched | " + std::to_string(size) + " bytes | " + url + "\n"), std::string::npos);
  EXPECT_NE(out.find("PLAYER | Load | " + url + " | fetched: true\n"), std::string::npos);
  EXPECT_EQ(sink_->length(), 1u);
  std::vector<float> block(fixtures_.trackFrames()[0] * kChannels);
  // Renders exactly the first track, 14411 frames by default; FLAC is lossless, so the samples
  // must equal the start of the signal.
  sink_->render(block.data(), fixtures_.trackFrames()[0]);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), fixtures_.signal().begin()));
  // A seekable in-memory source: seeking works on a downloaded track too.
  EXPECT_TRUE(h_.call("seek", {{"position", 0.1}}).is_null());
}

TEST_F(FetchTest, FailuresOfTheServerAndTheNetwork) {
  std::string missing = server_->url("missing.flac");
  testing::internal::CaptureStderr();
  EXPECT_EQ(h_.failure("load", {{"path", missing}, {"id", "1"}}), "HTTP 404 Not Found for " + missing);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("PLAYER | HTTP 404 Not Found | " + missing), std::string::npos);

  std::string empty = server_->url("empty.flac");
  testing::internal::CaptureStdout();
  // An empty body is a successful download of 0 bytes, so the failure comes from the decoder and
  // not from the network.
  EXPECT_TRUE(h_.failure("load_next", {{"path", empty}, {"id", "1"}}).starts_with("Decode error: "));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("PLAYER | Fetched | 0 bytes | " + empty), std::string::npos);

  std::string closed = "http://127.0.0.1:" + std::to_string(LocalHttpServer::freePort()) + "/a.flac";
  EXPECT_TRUE(h_.failure("load", {{"path", closed}, {"id", "1"}}).starts_with("Network error: "));
  // The scheme matches but no host follows, so this is treated as a download and fails there, not
  // as a missing file.
  EXPECT_TRUE(h_.failure("load", {{"path", "http://"}, {"id", "1"}}).starts_with("Network error: "));
  // Only the lower-case scheme is downloaded; anything else is a path.
  EXPECT_EQ(h_.failure("load", {{"path", "HTTP://127.0.0.1/a.flac"}, {"id", "1"}}),
            "File error: No such file or directory");
  // A path shorter than the scheme must pass the prefix check without being taken for an address.
  EXPECT_EQ(h_.failure("load", {{"path", "ht"}, {"id", "1"}}), "File error: No such file or directory");
  EXPECT_EQ(sink_->length(), 0u);  // nothing was appended by any failure
}

// A body beyond the memory cap goes to an unnamed temporary file and still plays from there.
TEST_F(FetchTest, LargeDownloadsAreSpooledToDisk) {
  const auto big = fixtures_.folder() / "big.wav";
  // 200 s at 44100 Hz with 4 bytes a frame is about 35.3 million bytes; the assertion below
  // confirms that this exceeds the memory cap.
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + big.string() + "' synth 200 sine 440 2>/dev/null").c_str()),
            0);
  ASSERT_GT(std::filesystem::file_size(big), kMemoryCap);
  shell::Runtime runtime(1, 2);
  // One body on each side of the cap: the WAV must end up in a file source, the short FLAC must
  // not.
  for (const auto& [name, onDisk] : {std::pair{std::string("big.wav"), true}, {files_[0].filename().string(), false}}) {
    // The coroutine runs on the runtime while get() blocks this thread and rethrows a failure.
    auto fetched =
        boost::asio::co_spawn(runtime.io(), fetchTrackSource(runtime, server_->url(name)), boost::asio::use_future)
            .get();
    ASSERT_TRUE(fetched) << name;
    EXPECT_EQ(dynamic_cast<ffmpeg::FileByteSource*>(fetched.get()) != nullptr, onDisk) << name;
    EXPECT_EQ(static_cast<std::uintmax_t>(fetched->size()), std::filesystem::file_size(fixtures_.folder() / name));
    // Decoding takes over the source, so this comes after the checks that still read it.
    if (onDisk) EXPECT_TRUE(decodeTrackBlocking(std::move(fetched), "", 0.0f, 1.0f).duration.has_value());
  }
}

// An answer longer than any track is stopped at the cap, in memory and on disk alike.
TEST_F(FetchTest, DownloadsPastTheTrackCapFail) {
  const auto big = fixtures_.folder() / "long.wav";
  // 250 s make about 44.1 million bytes, or 42 MiB, which is more than both caps below.
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + big.string() + "' synth 250 sine 440 2>/dev/null").c_str()),
            0);
  shell::Runtime runtime(1, 2);
  // The 1 MiB cap is passed while the body is still in memory. The 40 MiB cap lies above the
  // memory cap, so there the transfer is stopped after it has moved to disk.
  for (std::uint64_t cap : {std::uint64_t{1} << 20, std::uint64_t{40} << 20}) {
    auto fetch = boost::asio::co_spawn(runtime.io(), fetchTrackSource(runtime, server_->url("long.wav"), cap),
                                       boost::asio::use_future);
    try {
      fetch.get();
      ADD_FAILURE() << "a body past the cap was taken";
    } catch (const shell::CommandFailure& e) {
      EXPECT_EQ(std::string(e.what()),
                "Download error: the track is larger than " + std::to_string(cap >> 20) + " MiB");
    }
  }
}

// The path segment in front of /smb/ is replaced by an ellipsis. An address whose path already
// starts with /smb/, one without that part and a plain file path stay as they are.
TEST(PrintableAddress, LeavesOutTheProxySecret) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://192.168.1.2:41236/0123abcd/smb/L/a%20b.flac", "http://192.168.1.2:41236/\u2026/smb/L/a%20b.flac"},
      {"http://h/Music/a.flac", "http://h/Music/a.flac"},
      {"http://h/smb/L/a.flac", "http://h/smb/L/a.flac"},
      {"/home/u/a.flac", "/home/u/a.flac"},
  };
  for (const auto& [address, shown] : cases) EXPECT_EQ(printableAddress(address), shown);
}

TEST(StatusText, NumberAndReason) {
  EXPECT_EQ(statusText(404), "404 Not Found");
  EXPECT_EQ(statusText(503), "503 Service Unavailable");
  // 299 lies in the success range but has no registered reason, and 1000 is no valid status; both
  // get the placeholder text.
  EXPECT_EQ(statusText(299), "299 <unknown status code>");
  EXPECT_EQ(statusText(1000), "1000 <unknown status code>");
}

TEST_F(FetchTest, CurlWrapperRedirectsAndProtocols) {
  std::string body;
  curl::Easy easy;
  easy.url(server_->url("sub")).followRedirects(true).header("X-Test: 1");
  // Returning true lets the transfer go on; body is captured by reference and must outlive
  // perform().
  easy.onWrite([&](std::string_view chunk) {
    body.append(chunk);
    return true;
  });
  easy.perform();
  EXPECT_EQ(easy.responseCode(), 200);
  EXPECT_EQ(body, "inside");

  curl::Easy stay;
  stay.url(server_->url("sub")).followRedirects(false);
  stay.perform();
  // Without following, the redirect itself is the result, and perform() does not throw for it.
  EXPECT_EQ(stay.responseCode(), 301);

  curl::Easy post;
  // The trailing slash addresses the folder directly, so the answer concerns the method and not a
  // redirect.
  post.url(server_->url("sub/")).method("POST").body("x=1").connectTimeout(std::chrono::milliseconds(2000));
  post.perform();
  EXPECT_EQ(post.responseCode(), 501);  // http.server has no POST

  curl::Easy file;
  // libcurl can read file addresses itself, so the exception shows that the wrapper does not let
  // them through.
  file.url("file:///etc/hostname");
  EXPECT_THROW(file.perform(), curl::CurlError);

  curl::Easy aborted;
  // Refusing the first chunk ends the transfer with an error, and abortedByCallback() tells this
  // deliberate stop from a network failure.
  aborted.url(server_->url("Flac0.flac")).onWrite([](std::string_view) { return false; });
  try {
    aborted.perform();
    ADD_FAILURE() << "the transfer was not stopped";
  } catch (const curl::CurlError& e) {
    EXPECT_TRUE(e.abortedByCallback());
  }
}

}  // namespace
}  // namespace korvel::player::test
