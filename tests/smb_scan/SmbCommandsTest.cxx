/*
 * Tests the SMB commands against real Samba servers, from sorting error texts and parsing UNC
 * paths up to whole scans. The plain tests call single functions, while the SmbCommands tests send
 * JSON arguments through a command table, as a caller of the commands would, and compare the JSON
 * that comes back. The commands share one SmbState: scans and registrations store credentials in
 * it, and the tests read them back to see what a success or a failure left behind. The servers
 * come from a shared fixture, but each test starts with a new state.
 */
#include "commands/smb_scan/Connectivity.hxx"
#include "commands/smb_scan/Register.hxx"
#include "commands/smb_scan/UncPath.hxx"
#include "wrap/smbclient/SmbLibrary.hxx"
#include "fs_scan/RunCommand.hxx"
#include "base/Log.hxx"
#include "smb_scan/SmbFixture.hxx"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <cerrno>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace korvel;
using namespace korvel::smb_scan;
using korvel::testing::SambaServer;
using korvel::testing::SmbFixture;
using shell::Json;

namespace {
// The state and the command table are built anew for each test, so credentials stored by one test
// cannot show up in another's counts. Server settings do carry over, because fx refers to the
// shared fixture.
class SmbCommands : public ::testing::Test {
 protected:
  SmbCommands() : fx(SmbFixture::get()), state(SmbState::create()), runtime(2, 4) { registerSmbCommands(table, state); }
  korvel::testing::CommandOutcome run(const std::string& name, Json args) {
    return korvel::testing::runCommand(table, runtime, name, std::move(args));
  }
  // The map's lock is awaited, so it can be taken only in a coroutine. That runs on the runtime's
  // io context and copies the map while holding the lock, and f.get() blocks the test thread until
  // the copy is there. Passing the lambda itself, not its awaitable, lets co_spawn keep the
  // captured state alive while the coroutine runs.
  CredentialsMap credentials() {
    auto f = boost::asio::co_spawn(
        runtime.io(),
        [s = state]() -> boost::asio::awaitable<CredentialsMap> { co_return *co_await s->credentials->lock(); },
        boost::asio::use_future);
    return f.get();
  }
  // An empty user and password ask for a guest scan. The host comes last with a default because a
  // single case needs another one.
  Json scanArgs(const std::string& id, std::uint16_t port, const std::string& share, const std::string& user,
                const std::string& password, const std::string& host = "127.0.0.1") {
    return {{"libraryId", id}, {"host", host},     {"port", port},
            {"share", share},  {"username", user}, {"password", password}};
  }

  SmbFixture& fx;
  std::shared_ptr<SmbState> state;
  shell::Runtime runtime;
  shell::CommandTable table;
};

// A scan's folders as {id: (title, path, [item ids])}; checks that each item's title is the
// last name of its id and that id and path agree.
std::map<std::string, std::tuple<std::string, std::string, std::set<std::string>>> foldersOf(const Json& result) {
  std::map<std::string, std::tuple<std::string, std::string, std::set<std::string>>> out;
  for (const auto& f : result.at("folders")) {
    std::set<std::string> items;
    for (const auto& i : f.at("items")) {
      EXPECT_EQ(i.at("id"), i.at("path"));
      std::string id = i.at("id");
      // For Rock/b.flac the last slash is at 4, so the title has to be the text from 5 on, b.flac.
      // An id without a slash, such as a.mp3, is its own title.
      EXPECT_EQ(id.substr(id.rfind('/') == std::string::npos ? 0 : id.rfind('/') + 1),
                i.at("title").get<std::string>());
      // A set makes the comparison independent of the order in which the server lists files, which
      // the tests do not fix.
      items.insert(id);
    }
    out[f.at("id")] = {f.at("title"), f.at("path"), items};
  }
  return out;
}
}  // namespace

TEST(SmbErrorClassification, TextsSortIntoTheFourCodesInRowOrder) {
  // Rows are tried in the order invalid address, share not found, credentials. A text that matches
  // none of them, the empty one included, ends as network_unreachable. Names and hexadecimal codes
  // match in any case, and a text needs just one of the two.
  struct Case {
    const char* message;
    const char* code;
  } cases[] = {
      {"Invalid UNC path: the host name contains a blank", "invalid_address"},
      {"SMB connect failed: Invalid Parameter (0xc000000d)", "invalid_address"},
      {"SMB connect failed: Bad Network Name (0xc00000cc)", "share_not_found"},
      {"bad network name", "share_not_found"},
      {"SMB connect failed: Logon Failure (0xc000006d)", "credentials_required"},
      {"x Access Denied (0xc0000022)", "credentials_required"},
      {"the SSPI layer failed", "credentials_required"},
      {"Logon Failure 0XC00000CC", "share_not_found"},  // the earlier row wins
      {"0xC000006D and BAD NETWORK NAME", "share_not_found"},
      {"Acce\xC5\xBFs denied", "credentials_required"},  // long s upper-cases to S
      {"logon fa\xC4\xB1lure", "credentials_required"},  // dotless i upper-cases to I
      {"SMB connect failed: Connection refused (os error 111)", "network_unreachable"},
      {"", "network_unreachable"},
  };
  for (const auto& c : cases) EXPECT_EQ(classifySmbError(c.message), c.code) << c.message;
}

TEST(SmbUncPath, RefusesWhatCannotNameAShare) {
  for (const char* bad : {"\\\\\\music", "\\\\host\\", "\\\\host", "\\\\my host\\music", "\\\\h/x\\music",
                          "\\\\h@x\\music", "\\\\host\\mu/sic", "//host/music", "\\\\host\\mu\tsic"})
    EXPECT_THROW(UncPath::parse(bad), InvalidUncPath) << bad;
  // A blank is refused in the host but allowed in the share. The display form keeps it and turns
  // the path's slash into a backslash, while the URL form writes %20 and keeps the slash.
  auto p = UncPath::parse("\\\\nas\\My Music").withPath("Rock/Live");
  EXPECT_EQ(p.display(), "\\\\nas\\My Music\\Rock\\Live");
  EXPECT_EQ(p.url(), "smb://nas/My%20Music/Rock/Live");
}

// libsmbclient is loaded on first use: a library that cannot be loaded, or that lacks a function,
// is an SmbError naming the loader's reason, not worth a reconnect; the installed one loads whole.
TEST(SmbLibraryLoad, AMissingLibraryIsAnSmbErrorAndTheInstalledOneResolvesEveryFunction) {
  // The two names fail at different stages: the first library does not exist, while libc loads but
  // has none of the smbc functions. Both have to end in the same kind of error.
  for (const char* soname : {"libkorvel-no-such-smbclient.so.0", "libc.so.6"}) {
    try {
      smb::loadSmbLibrary(soname);
      ADD_FAILURE() << soname << " loaded";
    } catch (const smb::SmbError& e) {
      std::string text = e.what();
      EXPECT_EQ(text.rfind("SMB support is unavailable: ", 0), 0u) << text;
      // The prefix alone is not enough; the loader's reason has to follow it.
      EXPECT_GT(text.size(), std::string("SMB support is unavailable: ").size()) << text;
      EXPECT_NE(text.find(soname), std::string::npos) << text;
      EXPECT_EQ(e.errnum(), ENOSYS);
      EXPECT_FALSE(e.connectionLost());
      // No row of the classification matches this text, so a missing library is reported like an
      // unreachable server.
      EXPECT_EQ(classifySmbError("SMB connect failed: " + text), "network_unreachable");
    }
  }
  const smb::SmbLibrary& lib = smb::smbLibrary();
  EXPECT_EQ(std::string(smb::smbLibrarySoname()).rfind("libsmbclient.so", 0), 0u) << smb::smbLibrarySoname();
  EXPECT_NE(lib.smbc_new_context, nullptr);
  EXPECT_NE(lib.smbc_getFunctionClose, nullptr);
  EXPECT_EQ(&smb::smbLibrary(), &lib);  // loaded once
}

// A share that needs a user when none was given is a successful answer, connectivityOk with
// credentials_required. The same code comes as connectivityError when a user was given and
// refused. Server a offers guest and user shares; server b requires signing and turns guests away.
TEST_F(SmbCommands, ConnectivityCodesComeFromTheRealServer) {
  const auto a = fx.a().port(), b = fx.b().port();
  const std::string pw = SambaServer::kPassword, user = SambaServer::kUser;
  // A password without a user name still counts as no user, but a name made of blanks counts as
  // one and is refused by the server. Null for both behaves like leaving them out.
  struct Case {
    const char* what;
    Json args;
    Json answer;
  } cases[] = {
      {"guest share, no user", {{"host", "127.0.0.1"}, {"share", "music"}, {"port", a}}, connectivityOk("anonymous")},
      {"null user and password",
       {{"host", "127.0.0.1"}, {"share", "music"}, {"port", a}, {"username", nullptr}, {"password", nullptr}},
       connectivityOk("anonymous")},
      {"user share, user",
       {{"host", "127.0.0.1"}, {"share", "members"}, {"port", a}, {"username", user}, {"password", pw}},
       connectivityOk("authenticated")},
      {"encrypted share, user",
       {{"host", "127.0.0.1"}, {"share", "sealed"}, {"port", a}, {"username", user}, {"password", pw}},
       connectivityOk("authenticated")},
      {"mandatory signing, user",
       {{"host", "127.0.0.1"}, {"share", "music"}, {"port", b}, {"username", user}, {"password", pw}},
       connectivityOk("authenticated")},
      {"user share, no user",
       {{"host", "127.0.0.1"}, {"share", "members"}, {"port", a}, {"password", pw}},
       connectivityOk("credentials_required")},
      {"server refusing guests",
       {{"host", "127.0.0.1"}, {"share", "music"}, {"port", b}},
       connectivityOk("credentials_required")},
      {"wrong password",
       {{"host", "127.0.0.1"}, {"share", "members"}, {"port", a}, {"username", user}, {"password", "wrong"}},
       connectivityError("credentials_required")},
      {"blank user name is a user name",
       {{"host", "127.0.0.1"}, {"share", "members"}, {"port", a}, {"username", "  "}, {"password", pw}},
       connectivityError("credentials_required")},
      {"unknown share",
       {{"host", "127.0.0.1"}, {"share", "nosuch"}, {"port", a}},
       connectivityError("share_not_found")},
      {"unknown share, user",
       {{"host", "127.0.0.1"}, {"share", "nosuch"}, {"port", a}, {"username", user}, {"password", pw}},
       connectivityError("share_not_found")},
      {"host with a blank",
       {{"host", "my nas"}, {"share", "music"}, {"port", a}},
       connectivityError("invalid_address")},
      {"empty host, user",
       {{"host", ""}, {"share", "music"}, {"username", user}, {"password", pw}},
       connectivityError("invalid_address")},
      {"nothing listening",
       {{"host", "127.0.0.1"}, {"share", "music"}, {"port", korvel::testing::freeLoopbackPort()}},
       connectivityError("network_unreachable")},
  };
  for (const auto& c : cases) {
    auto r = run("check_smb_connectivity", c.args);
    // The command itself succeeds in every row; a connection that fails is told in the answer's
    // value, not by a failed command.
    ASSERT_TRUE(r.ok) << c.what << ": " << r.value;
    EXPECT_EQ(r.value, c.answer) << c.what;
  }
  // A port above 65535, a negative one, a fraction and a string are all rejected as arguments. The
  // command then fails with a plain text that names the field.
  for (Json port : {Json(70000), Json(-1), Json(44.5), Json("445")}) {
    auto r = run("check_smb_connectivity", {{"host", "127.0.0.1"}, {"share", "music"}, {"port", port}});
    EXPECT_FALSE(r.ok) << port;
    EXPECT_NE(r.value.get<std::string>().find("`port`"), std::string::npos) << r.value;
  }
}

TEST_F(SmbCommands, GuestAndUserScansOfTheSameTreeAgreeAndRegisterTheLibrary) {
  const std::string base = "smb://127.0.0.1/";
  using Folders = decltype(foldersOf(Json()));
  // The share's root has the title and path of a single dot, while other folders have a path
  // relative to the share. Item ids are relative too, but folder ids are full URLs without the
  // port, although the servers do not use the standard one. The files named flac and .mp3 count as
  // audio, and live.mp3 is a folder in spite of its name.
  auto expected = [&](const std::string& share) {
    std::string b = base + share;
    return Folders{
        {b, {".", ".", {"a.mp3", "flac", ".mp3"}}},
        {b + "/Rock", {"Rock", "Rock", {"Rock/b.flac"}}},
        {b + "/Rock/Live", {"Live", "Rock/Live", {"Rock/Live/c.ogg"}}},
        {b + "/Caf\xC3\xA9", {"Caf\xC3\xA9", "Caf\xC3\xA9", {"Caf\xC3\xA9/d\xC3\xA9j\xC3\xA0.mp3"}}},
        {b + "/live.mp3", {"live.mp3", "live.mp3", {"live.mp3/e.mp3"}}},
    };
  };
  auto guest = run("scan_smb_share", scanArgs("G", fx.a().port(), "music", "", ""));
  ASSERT_TRUE(guest.ok) << guest.value;
  EXPECT_EQ(foldersOf(guest.value), expected("music"));
  auto user =
      run("scan_smb_share", scanArgs("U", fx.a().port(), "members", SambaServer::kUser, SambaServer::kPassword));
  ASSERT_TRUE(user.ok) << user.value;
  EXPECT_EQ(foldersOf(user.value), expected("members"));
  auto signedScan =
      run("scan_smb_share", scanArgs("S", fx.b().port(), "music", SambaServer::kUser, SambaServer::kPassword));
  ASSERT_TRUE(signedScan.ok) << signedScan.value;
  // Just the number of folders is compared here, the same five as in the lists above; what matters
  // is that a scan over a signed connection gets through.
  EXPECT_EQ(foldersOf(signedScan.value).size(), 5u);

  auto creds = credentials();
  // Each successful scan has registered its library under its own id, the guest scan included, so
  // three scans leave three entries.
  ASSERT_EQ(creds.size(), 3u);
  EXPECT_EQ(creds["U"].username, SambaServer::kUser);
  EXPECT_EQ(creds["U"].password, SambaServer::kPassword);
  EXPECT_EQ(creds["U"].port, fx.a().port());
  EXPECT_EQ(creds["G"].share, "music");
}

TEST_F(SmbCommands, FailedScansAnswerTheErrorRecordAndKeepTheEarlierRegistration) {
  // This success is the registration that the failing scans below, which use the same id, must not
  // replace.
  ASSERT_TRUE(run("scan_smb_share", scanArgs("L", fx.a().port(), "music", "", "")).ok);
  struct Case {
    const char* what;
    Json args;
    std::string message;  // a prefix
  } cases[] = {
      // a share whose root the user may not open fails as a whole, already at the connection
      {"unreadable root", scanArgs("L", fx.a().port(), "shut", "", ""),
       "All anonymous SMB connect attempts failed. Last error: Access Denied (0xc0000022)"},
      {"guest refused", scanArgs("L", fx.b().port(), "music", "", ""),
       "All anonymous SMB connect attempts failed. Last error: "},
      {"wrong password", scanArgs("L", fx.a().port(), "members", SambaServer::kUser, "wrong"), "SMB connect failed: "},
      {"host with a blank", scanArgs("L", fx.a().port(), "music", "", "", "my nas"), "Invalid UNC path: "},
  };
  for (const auto& c : cases) {
    auto r = run("scan_smb_share", c.args);
    ASSERT_FALSE(r.ok) << c.what;
    ASSERT_TRUE(r.value.is_object()) << c.what << ": " << r.value;
    // The error record has exactly context, source and message. The size check catches a field
    // added beside them.
    EXPECT_EQ(r.value.size(), 3u);
    EXPECT_EQ(r.value["context"], "smb_scan");
    EXPECT_EQ(r.value["source"], "native");
    EXPECT_EQ(r.value["message"].get<std::string>().rfind(c.message, 0), 0u) << c.what << ": " << r.value;
  }
  // The failures used another share, another port or another host under the id L. Finding music
  // and the port of server a shows that nothing from them was stored.
  auto creds = credentials();
  ASSERT_EQ(creds.size(), 1u);
  EXPECT_EQ(creds["L"].share, "music");
  EXPECT_EQ(creds["L"].port, fx.a().port());

  // A port out of range is caught while the arguments are read, before any scan. The answer is
  // therefore a plain string and not the error record, and X is never registered.
  auto badPort =
      run("scan_smb_share",
          {{"libraryId", "X"}, {"host", "h"}, {"port", 70000}, {"share", "s"}, {"username", ""}, {"password", ""}});
  EXPECT_FALSE(badPort.ok);
  EXPECT_TRUE(badPort.value.is_string());
  EXPECT_EQ(credentials().count("X"), 0u);
}

TEST_F(SmbCommands, AnUnreadableSubfolderIsListedAsAProblemWhileTheRestOfTheShareIsRead) {
  const std::string base = "smb://127.0.0.1/locked";
  using Folders = decltype(foldersOf(Json()));
  auto r = run("scan_smb_share", scanArgs("P", fx.a().port(), "locked", "", ""));
  ASSERT_TRUE(r.ok) << r.value;
  // The refused folder is missing from the folders altogether rather than present with no items.
  // The sibling open and the file inside it are still read.
  EXPECT_EQ(foldersOf(r.value),
            (Folders{{base, {".", ".", {"ok.mp3"}}}, {base + "/open", {"open", "open", {"open/after.mp3"}}}}));
  // the refused folder once, nothing below it
  const Json refused = {{"path", "private"},
                        {"message", "Failed to open directory 'private': Access Denied (0xc0000022)"}};
  // The path is relative to the share, like a folder's path, and not a URL. Comparing the whole
  // array also excludes a second entry for the same folder.
  EXPECT_EQ(r.value.at("problems"), Json::array({refused}));
  // A scan with problems still counts as a success, so it registers the library.
  EXPECT_EQ(credentials().count("P"), 1u);
  auto clean = run("scan_smb_share", scanArgs("G", fx.a().port(), "music", "", ""));
  ASSERT_TRUE(clean.ok) << clean.value;
  // A scan without problems answers an empty array, so readers can rely on the field being there.
  EXPECT_EQ(clean.value.at("problems"), Json::array());
}

TEST_F(SmbCommands, RegisterReplacesStoresPortsAsGivenAndRejectsBadArguments) {
  auto reg = [&](Json args) { return run("register_smb_credentials", std::move(args)); };
  auto r1 = reg(
      {{"libraryId", "lib"}, {"host", "h1"}, {"port", 445}, {"share", "s1"}, {"username", "u1"}, {"password", "p1"}});
  ASSERT_TRUE(r1.ok);
  EXPECT_TRUE(r1.value.is_null());
  // The second registration leaves the port out. It replaces the whole entry and is not merged
  // into it, so the 445 from the first must not survive, as the check for lib's port below shows.
  ASSERT_TRUE(reg({{"libraryId", "lib"}, {"host", "h2"}, {"share", "s2"}, {"username", "u2"}, {"password", "p2"}}).ok);
  // Ids are case-sensitive, so LIB is an entry beside lib. Port 0 is stored as a given value and
  // differs from having no port.
  ASSERT_TRUE(
      reg({{"libraryId", "LIB"}, {"host", ""}, {"port", 0}, {"share", ""}, {"username", ""}, {"password", ""}}).ok);
  // An empty id is accepted as a key of its own, and a null port means the same as a missing one.
  ASSERT_TRUE(
      reg({{"libraryId", ""}, {"host", "h"}, {"port", nullptr}, {"share", "s"}, {"username", ""}, {"password", ""}})
          .ok);
  // The rejected calls have a port as a string, a negative port, 65536 (one more than 16 bits
  // hold) and no username. Each aims at lib with host h3, so finding h2 afterwards proves that
  // none of them changed the entry.
  for (Json bad :
       {Json{{"libraryId", "lib"}, {"host", "h3"}, {"port", "445"}, {"share", "s"}, {"username", ""}, {"password", ""}},
        Json{{"libraryId", "lib"}, {"host", "h3"}, {"port", -1}, {"share", "s"}, {"username", ""}, {"password", ""}},
        Json{{"libraryId", "lib"}, {"host", "h3"}, {"port", 65536}, {"share", "s"}, {"username", ""}, {"password", ""}},
        Json{{"libraryId", "lib"}, {"host", "h3"}, {"share", "s"}, {"password", ""}}}) {
    auto r = reg(bad);
    EXPECT_FALSE(r.ok) << bad;
  }
  auto creds = credentials();
  ASSERT_EQ(creds.size(), 3u);
  EXPECT_EQ(creds["lib"].host, "h2");
  EXPECT_EQ(creds["lib"].password, "p2");
  EXPECT_FALSE(creds["lib"].port.has_value());
  EXPECT_EQ(creds["LIB"].port, std::optional<std::uint16_t>(0));
  EXPECT_FALSE(creds[""].port.has_value());
}

TEST_F(SmbCommands, DebugLinesNameUserAndShareButNeverThePassword) {
  auto logFile = fx.scratch() / "debug.log";
  // Logging is global to the process, so this redirects the lines of all commands run below to a
  // file of the test's own, at debug level.
  log::initWith(log::LevelFilter(log::Level::Debug), std::make_unique<log::RotatingFile>(logFile, 1 << 20), false);
  const std::string secret = SambaServer::kPassword;
  run("register_smb_credentials", {{"libraryId", "lib"},
                                   {"host", "127.0.0.1"},
                                   {"share", "members"},
                                   {"username", SambaServer::kUser},
                                   {"password", secret}});
  run("scan_smb_share", scanArgs("lib", fx.a().port(), "members", SambaServer::kUser, secret));
  // The wrong password is the real one with a letter added, so a line that printed it would
  // contain the real one and be caught by the same search.
  run("check_smb_connectivity", {{"host", "127.0.0.1"},
                                 {"share", "members"},
                                 {"port", fx.a().port()},
                                 {"username", SambaServer::kUser},
                                 {"password", secret + "x"}});
  // With a password but no user name the command takes the guest path, which produces the guest
  // and anonymous lines looked for below. It shows that an unused password is not logged either.
  run("check_smb_connectivity",
      {{"host", "127.0.0.1"}, {"share", "members"}, {"port", fx.a().port()}, {"password", secret}});
  // Puts the standard level back and lets go of the file, so that later tests do not write to it.
  log::initWith(log::LevelFilter::standard(), nullptr, false);
  std::ifstream in(logFile);
  std::stringstream text;
  text << in.rdbuf();
  const std::string lines = text.str();
  EXPECT_NE(lines.find("SMB PROXY | Register | library_id=lib share=members"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Attempting share_connect to \\\\127.0.0.1\\members with username 'daemon'"), std::string::npos);
  EXPECT_NE(lines.find("SMB connect_smb: Attempting Guest..."), std::string::npos);
  EXPECT_NE(lines.find("Anonymous failed: "), std::string::npos);
  // The searches above have to succeed first: they show that the log was really written, without
  // which a missing password would prove nothing.
  EXPECT_EQ(lines.find(secret), std::string::npos) << lines;
}
