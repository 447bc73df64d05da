/*
 * Runs the plugin's download and upload commands end to end: an HTTP peer serves or echoes bodies,
 * a test shell passes each call its JSON arguments, and the answer, the progress messages and the
 * files on disk are then checked. The plugin is built over a static scope that admits the local
 * data folder and a runtime scope that one test widens afterwards. Many download tests finish by
 * listing the target folder, because a forgotten temporary file shows there even when the target
 * itself is right.
 */
#include "PluginHarness.hxx"
#include "shell/plugins/UploadPlugin.hxx"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>
#include <sys/resource.h>
#include <thread>

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

// Byte i holds i % 251, so byte 250 is followed by 0 again and byte 300 is 49. The period does not
// divide a power-of-two block size, so a block of that kind lost or written twice changes the
// text. It has to match what the peer serves under /bytes/n.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}
// A file that cannot be opened reads as an empty string, so a missing target fails the comparison
// instead of throwing.
std::string fileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Directory iteration has no defined order, hence the sort. Names with a leading dot are listed
// too, which is what exposes leftover temporary files.
std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class UploadPluginTest : public ::testing::Test {
 protected:
  // The scope rule is added before the plugin is constructed, and the folder is created up front
  // because names() throws on a missing directory.
  UploadPluginTest() {
    fsScope.allow.push_back({{"path", "$APPLOCALDATA/**"}});
    tracks = t.paths().localData / "tracks";
    fs::create_directories(tracks);
    plugin = std::make_unique<shell::UploadPlugin>(fsScope, runtime);
  }
  // The channel number ends up in the onProgress string, and t.channel() with the same number
  // gives back the messages sent there.
  Answer download(const std::string& url, const fs::path& file, int channel = 1) {
    return t.call(*plugin, "download",
                  {{"id", 7},
                   {"url", url},
                   {"filePath", file.string()},
                   {"headers", Json::object()},
                   {"onProgress", "__CHANNEL__:" + std::to_string(channel)}});
  }

  // Entries of extra are written last, so they add to the defaults or replace them. Progress goes
  // to channel 2 on each call, so several uploads in one test collect their messages together.
  Answer upload(const std::string& url, const fs::path& file, Json extra = Json::object()) {
    Json args = {{"id", 9}, {"url", url}, {"filePath", file.string()}, {"onProgress", "__CHANNEL__:2"}};
    for (auto& [k, v] : extra.items()) args[k] = v;
    return t.call(*plugin, "upload", args);
  }

  // Members are destroyed in reverse order: the plugin goes before the scopes, the shell and the
  // peer it may still be using.
  HttpPeer peer;
  TestShell t;
  shell::ScopeLists fsScope;
  std::shared_ptr<shell::FsRuntimeScope> runtime = std::make_shared<shell::FsRuntimeScope>();
  std::unique_ptr<shell::UploadPlugin> plugin;
  fs::path tracks;
};

TEST_F(UploadPluginTest, DownloadWritesTheFileAndReportsProgress) {
  auto answer = download(peer.url("/bytes/300000"), tracks / "track-1");
  ASSERT_TRUE(answer.ok) << answer.text();
  EXPECT_EQ(fileText(tracks / "track-1"), pattern(300000));
  auto messages = t.channel(1)->messages();
  ASSERT_FALSE(messages.empty());
  std::uint64_t sum = 0;
  // Each message's progress is the increment since the one before, so the sum must equal the body
  // size; progressTotal is the running count.
  for (auto& m : messages) sum += m["progress"].get<std::uint64_t>();
  EXPECT_EQ(sum, 300000u);
  EXPECT_EQ(messages.back()["progressTotal"], 300000);
  EXPECT_EQ(messages.back()["total"], 300000);
  EXPECT_EQ(messages.back()["id"], 7);
  EXPECT_EQ(names(tracks), std::vector<std::string>{"track-1"});
}

TEST_F(UploadPluginTest, StartRemovesTemporaryFilesOfAnEarlierRunOnly) {
  // what a download killed with the process leaves: an empty temporary file beside the target
  auto covers = t.paths().localData / "covers";
  fs::create_directories(covers);
  // A name that is swept has a leading dot, the target's name, a dot, twelve lowercase hex digits
  // and .part. The file in covers has content and sits in another folder, so neither emptiness nor
  // the tracks folder is a condition.
  for (auto name : {".track-1.0123456789ab.part", ".track-2.ffffffffffff.part"}) std::ofstream(tracks / name);
  std::ofstream(covers / ".album-1.jpg.a1b2c3d4e5f6.part") << "half";
  // Near misses that must survive: no leading dot, no hex part, uppercase digits, and eleven
  // digits instead of twelve.
  for (auto name : {"track-3", "track.part", ".track-4.part", ".track-5.0123456789AB.part", ".x.0123456789a.part"})
    std::ofstream(tracks / name) << "kept";
  // The name fits the pattern exactly, but it is a directory and therefore stays.
  fs::create_directory(tracks / ".folder.0123456789ab.part");
  plugin->setup(t.shell());
  EXPECT_EQ(names(tracks),
            (std::vector<std::string>{".folder.0123456789ab.part", ".track-4.part", ".track-5.0123456789AB.part",
                                      ".x.0123456789a.part", "track-3", "track.part"}));
  EXPECT_TRUE(names(covers).empty());
  // a download of this run still writes and renames its own temporary file
  ASSERT_TRUE(download(peer.url("/bytes/1000"), tracks / "track-6").ok);
  EXPECT_EQ(fileText(tracks / "track-6"), pattern(1000));
}

TEST_F(UploadPluginTest, ADownloadPastItsCapIsStoppedAndLeavesNoFile) {
  // The cap is 1 << 20, which is the 1048576 quoted in the error text.
  auto answer = t.call(*plugin, "download",
                       {{"id", 7},
                        {"url", peer.url("/stream")},
                        {"filePath", (tracks / "endless").string()},
                        {"maxBytes", 1 << 20},
                        {"onProgress", "__CHANNEL__:1"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text(), "download of " + peer.url("/stream") + " failed: the answer is larger than 1048576 bytes");
  EXPECT_TRUE(names(tracks).empty()) << "neither the file nor its temporary file";
  // A body of exactly maxBytes is still accepted: 1000 bytes against a cap of 1000. Only a larger
  // one fails.
  auto small = t.call(*plugin, "download",
                      {{"url", peer.url("/bytes/1000")},
                       {"filePath", (tracks / "small").string()},
                       {"maxBytes", 1000},
                       {"onProgress", "__CHANNEL__:2"}});
  ASSERT_TRUE(small.ok) << small.text();
  EXPECT_EQ(fileText(tracks / "small"), pattern(1000));
}

TEST_F(UploadPluginTest, FailedDownloadsLeaveNoFileAndKeepTheEarlierOne) {
  std::ofstream(tracks / "kept") << "earlier copy";
  struct Case {
    std::string url;
    std::string phrase;
  } cases[] = {{peer.url("/status/404"), "HTTP 404"},
               {peer.url("/status/500"), "HTTP 500"},
               {peer.url("/redirect/1"), ""},  // followed to /echo: a 200, so it succeeds below
               {peer.url("/truncated"), "error sending request"},
               {"http://127.0.0.1:" + std::to_string(closedPort()) + "/", "connection refused"}};
  for (auto& c : cases) {
    auto answer = download(c.url, tracks / "kept");
    // An empty phrase marks the case that is expected to succeed. It replaces the file, so the
    // earlier text is put back for the cases that follow.
    if (c.phrase.empty()) {
      EXPECT_TRUE(answer.ok) << c.url << ": " << answer.text();
      std::ofstream(tracks / "kept") << "earlier copy";
      continue;
    }
    EXPECT_FALSE(answer.ok) << c.url;
    EXPECT_NE(answer.text().find(c.phrase), std::string::npos) << c.url << ": " << answer.text();
    EXPECT_EQ(fileText(tracks / "kept"), "earlier copy") << c.url;
    EXPECT_EQ(names(tracks), std::vector<std::string>{"kept"}) << c.url;
  }
  // The same cut-off body without an earlier file: the target must not appear at all.
  auto fresh = download(peer.url("/truncated"), tracks / "new");
  EXPECT_FALSE(fresh.ok);
  EXPECT_FALSE(fs::exists(tracks / "new"));
}

// A disk that fills up mid-body (here a file-size limit of this process, which fails the write
// the same way) fails the download with the system's reason and leaves no partial file.
TEST_F(UploadPluginTest, AWriteThatFailsMidBodyLeavesNoFile) {
  std::ofstream(tracks / "kept") << "earlier copy";
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default SIGXFSZ ends the process. With the signal ignored, the write past the limit returns
  // an error instead, which is the "File too large" expected below.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = before;
  // Only the soft limit is lowered, so the process may raise it again without privileges. At
  // 100000 bytes, a body of 300000 fails about a third of the way through.
  limited.rlim_cur = 100000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto answer = download(peer.url("/bytes/300000"), tracks / "kept");
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.text().find("failed to write " + (tracks / "kept").string() + ": File too large"), std::string::npos)
      << answer.text();
  EXPECT_EQ(fileText(tracks / "kept"), "earlier copy");
  EXPECT_EQ(names(tracks), std::vector<std::string>{"kept"});
}

TEST_F(UploadPluginTest, TheTargetMustLieInTheFileSystemScope) {
  auto outside = t.root() / "outside";
  fs::create_directories(outside);
  auto refused = download(peer.url("/bytes/10"), outside / "x");
  EXPECT_EQ(refused.text(), "forbidden path: " + (outside / "x").string());
  EXPECT_FALSE(fs::exists(outside / "x"));
  // As text this path begins inside the permitted folder, so a plain prefix comparison would
  // accept it; the parent steps have to count.
  EXPECT_FALSE(download(peer.url("/bytes/10"), tracks / ".." / ".." / ".." / "outside" / "y").ok);
  EXPECT_FALSE(download("file:///etc/hostname", tracks / "z").ok);
  EXPECT_FALSE(fs::exists(tracks / "z"));
  // The fixture shares this scope object with the plugin, so the target refused above is accepted
  // without building a new plugin.
  runtime->allow(outside, true);
  EXPECT_TRUE(download(peer.url("/bytes/10"), outside / "x").ok);
}

TEST_F(UploadPluginTest, AnInterruptedDownloadLeavesNoFile) {
  // The call blocks until the download ends, so it runs on a second thread while this one destroys
  // the plugin.
  auto result = std::async(std::launch::async, [&] { return download(peer.url("/slow/400000"), tracks / "slow"); });
  // Wait until the transfer is under way, then end the plugin as the program's exit does.
  for (int i = 0; i < 1200 && t.channel(1)->messages().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The polling gives up after 1200 rounds of 50 ms, one minute. Without a message there is no
  // proof that the transfer had begun.
  ASSERT_FALSE(t.channel(1)->messages().empty());
  // Destruction must also complete the pending call with an error, or result.get() below would
  // wait for the transfer to finish.
  plugin.reset();
  auto answer = result.get();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text(), "Request cancelled");
  EXPECT_TRUE(names(tracks).empty());
}

TEST_F(UploadPluginTest, UploadSendsTheFileAsTheBodyAndAnswersTheReply) {
  std::string content(300000, ' ');
  // Letters rather than pattern(): the peer returns the body inside JSON text, where bytes from
  // 128 upwards would not form valid UTF-8.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  std::ofstream(tracks / "backup.json", std::ios::binary) << content;
  struct Case {
    Json extra;
    std::string method;
  } cases[] = {{Json::object(), "POST"}, {{{"method", "PUT"}, {"headers", {{"X-Kind", "backup"}}}}, "PUT"}};
  for (auto& c : cases) {
    auto answer = upload(peer.url("/echo"), tracks / "backup.json", c.extra);
    ASSERT_TRUE(answer.ok) << answer.text();
    // The answer's value is the reply body as a string, so the peer's JSON needs a second parse.
    auto echo = Json::parse(answer.value.get<std::string>());
    EXPECT_EQ(echo["method"], c.method);
    EXPECT_EQ(echo["headers"]["content-length"], "300000");
    EXPECT_EQ(echo["body"], content);
    if (c.method == "PUT") EXPECT_EQ(echo["headers"]["x-kind"], "backup");
  }
  // Both uploads reported to channel 2, giving 2 * 300000 for the sum, while total in the last
  // message covers one upload only.
  std::uint64_t sent = 0;
  auto messages = t.channel(2)->messages();
  for (auto& m : messages) sent += m["progress"].get<std::uint64_t>();
  EXPECT_EQ(sent, 600000u) << "every byte of both uploads is counted once";
  EXPECT_EQ(messages.back()["total"], 300000);
  EXPECT_EQ(messages.back()["id"], 9);
}

TEST_F(UploadPluginTest, FailedUploadsSayWhy) {
  std::ofstream(tracks / "f") << "x";
  auto outside = t.root() / "outside";
  fs::create_directories(outside);
  // The file exists and is readable, so the refusal expected for it comes from the scope and not
  // from a failed open.
  std::ofstream(outside / "secret") << "secret";
  struct Case {
    std::string url;
    fs::path file;
    Json extra;
    std::string phrase;
  } cases[] = {{peer.url("/status/500"), tracks / "f", Json::object(), "HTTP 500"},
               {peer.url("/echo"), tracks / "missing", Json::object(), "failed to open"},
               {peer.url("/echo"), tracks, Json::object(), "not a file"},
               {peer.url("/echo"), outside / "secret", Json::object(), "forbidden path"},
               {peer.url("/echo"), tracks / "f", {{"method", "DELETE"}}, "POST, PUT or PATCH"},
               {"file:///etc/hostname", tracks / "f", Json::object(), "only http and https"}};
  for (auto& c : cases) {
    auto answer = upload(c.url, c.file, c.extra);
    EXPECT_FALSE(answer.ok) << c.url;
    EXPECT_NE(answer.text().find(c.phrase), std::string::npos) << c.url << ": " << answer.text();
  }
}

}  // namespace
}  // namespace korvel::test
