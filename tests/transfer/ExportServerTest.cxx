// The export server against curl as the peer, with the interface's two event handlers played by
// the test through the native command layer.
#include "Harness.hxx"
#include "HomeNetwork.hxx"
#include "commands/transfer/ExportServer.hxx"
#include "commands/transfer/ExportCommands.hxx"
#include "commands/transfer/PairingCode.hxx"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <thread>

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;

// One finished curl request. A status of 0 means that no HTTP answer arrived: curl then reports
// 000, which atoi turns into 0. StartStartStopStart relies on this to see that the server is gone.
struct CurlReply {
  int status = 0;
  std::string contentType;
  std::string body;
  // The raw header block as curl dumps it, status line and CRLF line ends included, so the tests
  // search it for text such as "Retry-After: 5\r\n".
  std::string headers;
};

// Runs a server in a folder of the test's own and plays both of its partners. curl() is the peer
// on the network; interfaceAnswers() and answerExport() stand for the interface, which hears
// events and replies through commands. A test that sets up its own event handling must install it
// before the request that raises the event.
class ExportServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here ends SetUp, and gtest then skips the test body, so no server is started
    // outside the home network.
    ASSERT_TRUE(insideHome());
    // Process id and test name together keep test binaries that run side by side out of each
    // other's files.
    folder_ = fs::temp_directory_path() / ("korvel-export-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    exportFile_ = folder_ / "sync-database.json";
    start();
  }
  void TearDown() override {
    // The harness goes before the folder, because the work it runs writes there. It needs the
    // explicit reset: as the first declared member it would otherwise be destroyed last, after the
    // paths and strings its handlers use.
    harness_.reset();
    fs::remove_all(folder_);
  }

  // Starts the server and refreshes code_ and url_. A curl argument built before this call still
  // carries the earlier code, so build such strings afterwards. The unparsed answer is returned
  // for the test that compares its exact text.
  Json start() {
    const auto answer = harness_->call("start_export_server", {{"fullPath", exportFile_.string()}});
    // The command answers with a JSON string whose text is itself a JSON document, hence the
    // second parse.
    const auto parsed = Json::parse(answer.get<std::string>());
    code_ = parsed.at("code").get<std::string>();
    url_ = parsed.at("url").get<std::string>();
    return answer;
  }
  // Holds only while the server has its usual port. APortTakenElsewhereMovesTheServer has to take
  // the address from url_ instead.
  std::string base() const { return std::string("http://") + kHomeAddress + ":41235"; }

  // One curl request; `args` go after the fixed options.
  CurlReply curl(const std::string& args) {
    const auto bodyFile = folder_ / ("reply-" + std::to_string(++requests_));
    const auto headerFile = folder_ / ("headers-" + std::to_string(requests_));
    // The body and the headers go to files, so the output holds nothing but the -w text, such as
    // "200 application/json". The time limit of 30 s has to stay above the server waits that a
    // test lets run out, or the status would be 0 instead of the server's answer. The arguments
    // pass through a shell, so callers put an address with a query in single quotes.
    const auto [status, output] = runCommand("curl -sS --max-time 30 -o " + bodyFile.string() + " -D " +
                                             headerFile.string() + " -w '%{http_code} %{content_type}' " + args);
    CurlReply reply;
    // The split is at the first blank only, since a content type may hold blanks itself: "403
    // text/plain; charset=utf-8" gives 403 and the whole rest. An answer without a content type
    // leaves an empty string.
    const auto blank = output.find(' ');
    reply.status = std::atoi(output.substr(0, blank).c_str());
    if (blank != std::string::npos) reply.contentType = output.substr(blank + 1);
    // If curl wrote no body file, the stream does not open, the iterators yield nothing and the
    // body is empty, which is what the 405 and 404 rows expect.
    std::ifstream in(bodyFile, std::ios::binary);
    reply.body.assign(std::istreambuf_iterator<char>(in), {});
    std::ifstream headers(headerFile, std::ios::binary);
    reply.headers.assign(std::istreambuf_iterator<char>(headers), {});
    return reply;
  }
  // The stream is a temporary that closes at the end of its statement, so the content is on disk
  // before the path is handed to curl.
  std::string writeFile(const std::string& name, const std::string& content) {
    const auto path = folder_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  // The interface answering an export request: writes the document to the request's own file
  // ("" writes none) and notifies for the request.
  void answerExport(const Json& request, const std::string& text) {
    // The path comes from the request and not from exportFile_, because every export request names
    // a file of its own.
    const auto path = request.at("fullPath").get<std::string>();
    if (!text.empty()) std::ofstream(path, std::ios::binary) << text;
    // Notify only after the write. The temporary stream above has closed the file by now, so the
    // server cannot read half a document when the command reaches it.
    harness_->call("notify_sync_ready", {{"requestId", request.at("requestId")}});
  }

  // The interface: writes the export (or none) and answers each event.
  void interfaceAnswers(std::optional<std::string> exportText, std::optional<bool> found) {
    // An absent value leaves its event unanswered, while an empty export text still notifies, only
    // without a file. The handler outlives this call, so it copies both values, and the deferred
    // work copies the payload in turn.
    harness_->events.onEvent([this, exportText, found](const std::string& name, const Json& payload) {
      if (name == "sync-data-requested" && exportText) {
        harness_->later([this, exportText, payload] { answerExport(payload, *exportText); });
      }
      if (name == "album-received" && found) {
        harness_->later([this, found] { harness_->call("notify_album_update", {{"found", *found}}); });
      }
    });
  }

  // The export files in the folder: the served document, per-request files, partial writes.
  std::vector<std::string> exportFiles() const {
    // Goes by the name's beginning, so "sync-database.json", "sync-database-<id>.json" and a
    // ".part" file all count, while "database.json" does not.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
      if (entry.path().filename().string().starts_with("sync-database")) names.push_back(entry.path().filename());
    return names;
  }
  // The export files still there once the server has had its time to end the request: the client
  // can hold the whole answer a moment before the server's write completes and it removes the file.
  std::vector<std::string> exportFilesLeft() const {
    auto names = exportFiles();
    // Polls every 10 ms for up to 6000 rounds, about a minute, and stops as soon as no file is
    // left. Whatever outlasts that is returned, and the caller's check for an empty list fails.
    for (int i = 0; i < 6000 && !names.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      names = exportFiles();
    }
    return names;
  }
  // The payloads of the export requests announced so far.
  std::vector<Json> exportRequests() const {
    // Keeps the order in which the events were recorded, so index 0 is the oldest request since
    // the last clear().
    std::vector<Json> found;
    for (const auto& [name, payload] : harness_->events.all())
      if (name == "sync-data-requested") found.push_back(payload);
    return found;
  }

  std::unique_ptr<Harness> harness_ = std::make_unique<Harness>();
  fs::path folder_;
  fs::path exportFile_;
  std::string code_;
  std::string url_;
  int requests_ = 0;
};

// Builds a body exactly `depth` levels deep. The object is the first level and the arrays supply
// the others: nested(3) gives {"albumId":"deep","d":[[0]]}, one object and two arrays.
std::string nested(int depth) {
  std::string text = "{\"albumId\":\"deep\",\"d\":";
  for (int i = 1; i < depth; ++i) text += "[";
  text += "0";
  for (int i = 1; i < depth; ++i) text += "]";
  return text + "}";
}

// Sends the rows one after another to the same server run, so they share its count of wrong codes.
// A right code does not reset that count, as FiveWrongCodesDrawANewOneAndLockAttemptsOut shows:
// with a fifth wrong code in the table, the rows after it would get 429.
TEST_F(ExportServerTest, AnswerTable) {
  // The two-byte character and the final newline make the body check fail if the server re-encodes
  // or trims the document.
  const std::string exportText = "{\"version\":1,\"libraries\":[\"caf\xC3\xA9\"]}\n";
  const std::string json = "-H 'Content-Type: application/json' ";
  const auto albumFile = writeFile("album.json", R"({"albumId":"A1","title":"T"})");
  const auto arrayFile = writeFile("array.json", "[1,2]");
  const auto numberIdFile = writeFile("number-id.json", R"({"albumId":7})");
  const auto brokenFile = writeFile("broken.json", R"({"albumId":)");
  const auto libraryFieldFile = writeFile("library-field.json", R"({"albumId":"A1","libraryIds":["x"]})");
  // Despite the variable's name, the wrong value is in `disks`, and the refusal the row expects
  // names that field.
  const auto badYearFile = writeFile("bad-disks.json", R"({"albumId":"A1","disks":"two"})");
  const auto richFile =
      writeFile("rich.json", R"({"albumId":"A1","title":"T","year":1999,"disks":2,"styles":["Dub"],"genre":"Reggae"})");
  const auto deepOk = writeFile("deep128.json", nested(128));
  const auto deepBad = writeFile("deep129.json", nested(129));
  const std::string pad = R"({"albumId":"big","p":")";
  // The filler brings the file to exactly 2 MiB. The opening text is 22 bytes and the closing
  // quote and brace are 2, so 2097152 - 22 - 2 = 2097128 letters go between them. The next file
  // has one letter more and is the smallest body that is refused.
  const auto exactFile = writeFile("exact.json", pad + std::string(2097152 - pad.size() - 2, 'x') + "\"}");
  const auto overFile = writeFile("over.json", pad + std::string(2097153 - pad.size() - 2, 'x') + "\"}");
  // Checks the two sizes first, so that a change to the opening text cannot quietly move the rows
  // off the limit they test.
  ASSERT_EQ(fs::file_size(exactFile), 2097152u);
  ASSERT_EQ(fs::file_size(overFile), 2097153u);

  // Fixed for the whole table: a restart of the server between rows would leave them with an old
  // code.
  const std::string q = "?code=" + code_;
  struct Row {
    const char* what;
    std::string curlArgs;
    // A row that expects sync-data-requested must set this, even if to "", otherwise nobody
    // answers the server and curl runs into its time limit.
    std::optional<std::string> exportText;  // the interface writes this ("" removes the file)
    std::optional<bool> found;              // the interface's answer to album-received
    int status;
    std::string body;
    std::string contentType;
    // The only event the request may raise. Any second event fails the row, as does any event at
    // all when this is empty.
    std::string event;  // emitted, or "" for none
    std::string outLine;
    std::string errLine;
  };
  // Two rows depend on how curl behaves. With -I it writes the answer's headers where the body
  // would go, so the HEAD row expects a header block there, with the length of a document that is
  // not sent. An empty "Content-Type:" option removes the header curl would add by itself to a
  // request with data.
  const std::vector<Row> rows = {
      {"export served",
       "'" + base() + "/download/db" + q + "'",
       exportText,
       {},
       200,
       exportText,
       "application/json",
       "sync-data-requested",
       "",
       ""},
      {"code in the header",
       "-H 'X-KORVEL-CODE: " + code_ + "' " + base() + "/download/db",
       exportText,
       {},
       200,
       exportText,
       "application/json",
       "sync-data-requested",
       "",
       ""},
      {"HEAD runs the GET",
       "-I '" + base() + "/download/db" + q + "'",
       exportText,
       {},
       200,
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(exportText.size()) +
           "\r\n\r\n",
       "application/json",
       "sync-data-requested",
       "",
       ""},
      {"export file missing",
       "'" + base() + "/download/db" + q + "'",
       "",
       {},
       500,
       "Error reading file",
       "text/plain; charset=utf-8",
       "sync-data-requested",
       "",
       "Error reading file: "},
      {"export not UTF-8",
       "'" + base() + "/download/db" + q + "'",
       std::string("{\"a\":\"\xFF\"}"),
       {},
       500,
       "Error reading file",
       "text/plain; charset=utf-8",
       "sync-data-requested",
       "",
       "Error reading file: "},
      {"no code",
       base() + "/download/db",
       exportText,
       {},
       403,
       "Invalid pairing code",
       "text/plain; charset=utf-8",
       "",
       "",
       ""},
      {"wrong code",
       "-H 'X-KORVEL-CODE: x" + code_ + "' " + base() + "/download/db",
       exportText,
       {},
       403,
       "Invalid pairing code",
       "text/plain; charset=utf-8",
       "",
       "",
       ""},
      {"album stored",
       "-X PUT " + json + "--data-binary @" + albumFile + " '" + base() + "/album" + q + "'",
       {},
       true,
       200,
       "",
       "",
       "album-received",
       "PUT /album | Updated OK: A1",
       ""},
      {"album unknown, charset parameter",
       "-X PUT -H 'Content-Type: application/json; charset=utf-8' --data-binary @" + albumFile + " '" + base() +
           "/album" + q + "'",
       {},
       false,
       404,
       "Album not found",
       "text/plain; charset=utf-8",
       "album-received",
       "PUT /album | Not found: A1",
       ""},
      {"+json suffix",
       "-X PUT -H 'Content-Type: application/vnd.korvel+json' --data-binary @" + albumFile + " '" + base() + "/album" +
           q + "'",
       {},
       true,
       200,
       "",
       "",
       "album-received",
       "PUT /album | albumId: A1",
       ""},
      {"album without code",
       "-X PUT " + json + "--data-binary @" + albumFile + " " + base() + "/album",
       {},
       true,
       403,
       "Invalid pairing code",
       "text/plain; charset=utf-8",
       "",
       "",
       ""},
      {"not JSON content type",
       "-X PUT -H 'Content-Type: text/plain' --data-binary @" + albumFile + " '" + base() + "/album" + q + "'",
       {},
       true,
       415,
       "Expected request with `Content-Type: application/json`",
       "text/plain; charset=utf-8",
       "",
       "",
       ""},
      {"no content type",
       "-X PUT -H 'Content-Type:' --data-binary @" + albumFile + " '" + base() + "/album" + q + "'",
       {},
       true,
       415,
       "Expected request with `Content-Type: application/json`",
       "text/plain; charset=utf-8",
       "",
       "",
       ""},
      {"body at the limit: read whole, then its field refused",
       "-X PUT " + json + "--data-binary @" + exactFile + " '" + base() + "/album" + q + "'",
       {},
       true,
       400,
       "Field `p` is not one an album update may change",
       "text/plain; charset=utf-8",
       "",
       "",
       ""},
      {"body over the limit",
       "-X PUT " + json + "--data-binary @" + overFile + " '" + base() + "/album" + q + "'",
       {},
       true,
       413,
       "Failed to buffer the request body: length limit exceeded",
       "text/plain; charset=utf-8",
       "",
       "",
       ""},
      {"128 levels: parsed, then its field refused",
       "-X PUT " + json + "--data-binary @" + deepOk + " '" + base() + "/album" + q + "'",
       {},
       true,
       400,
       "Field `d` is not one an album update may change",
       "text/plain; charset=utf-8",
       "",
       "",
       ""},
      {"a field of the library's own state",
       "-X PUT " + json + "--data-binary @" + libraryFieldFile + " '" + base() + "/album" + q + "'",
       {},
       true,
       400,
       "Field `libraryIds` is not one an album update may change",
       "text/plain; charset=utf-8",
       "",
       "",
       ""},
      {"a field of the wrong kind",
       "-X PUT " + json + "--data-binary @" + badYearFile + " '" + base() + "/album" + q + "'",
       {},
       true,
       400,
       "Field `disks` must be a whole number from 1 to 999",
       "text/plain; charset=utf-8",
       "",
       "",
       ""},
      {"descriptive fields pass",
       "-X PUT " + json + "--data-binary @" + richFile + " '" + base() + "/album" + q + "'",
       {},
       true,
       200,
       "",
       "",
       "album-received",
       "PUT /album | Updated OK: A1",
       ""},
      {"129 levels",
       "-X PUT " + json + "--data-binary @" + deepBad + " '" + base() + "/album" + q + "'",
       {},
       true,
       400,
       "Failed to parse the request body as JSON: recursion limit exceeded: nested deeper than 128 levels",
       "text/plain; charset=utf-8",
       "",
       "",
       ""},
      {"an array",
       "-X PUT " + json + "--data-binary @" + arrayFile + " '" + base() + "/album" + q + "'",
       {},
       true,
       400,
       "Expected a JSON object with a string `albumId`",
       "text/plain; charset=utf-8",
       "",
       "",
       ""},
      {"albumId a number",
       "-X PUT " + json + "--data-binary @" + numberIdFile + " '" + base() + "/album" + q + "'",
       {},
       true,
       400,
       "Expected a JSON object with a string `albumId`",
       "text/plain; charset=utf-8",
       "",
       "",
       ""},
      {"GET /album", "'" + base() + "/album" + q + "'", {}, {}, 405, "", "", "", "", ""},
      {"PUT /download/db", "-X PUT '" + base() + "/download/db" + q + "'", {}, {}, 405, "", "", "", "", ""},
      {"GET /download", "'" + base() + "/download" + q + "'", {}, {}, 404, "", "", "", "", ""},
      {"GET /", base() + "/", {}, {}, 404, "", "", "", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Events are cleared and the handler is set before curl runs, because the event is raised and
    // answered while the request is still open.
    harness_->events.clear();
    interfaceAnswers(row.exportText, row.found);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const auto reply = curl(row.curlArgs);
    // Both captures end before the checks. Failure messages then reach the real output, and the
    // next row can begin its own captures, since gtest allows one at a time for each stream.
    const auto out = ::testing::internal::GetCapturedStdout();
    const auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reply.status, row.status);
    // A body of 4096 bytes or more is compared as "(long)", which keeps a failure message
    // readable. A row with such a body would have to expect that word.
    EXPECT_EQ(reply.body.size() < 4096 ? reply.body : "(long)", row.body);
    EXPECT_EQ(reply.contentType, row.contentType);
    const auto events = harness_->events.all();
    if (row.event.empty()) {
      EXPECT_TRUE(events.empty());
    } else {
      // Has to be fatal, as the next line reads the first element.
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].first, row.event);
    }
    // The added newline pins the end of the printed line. The stderr text below is matched without
    // one, because details of the error may follow it.
    if (!row.outLine.empty()) EXPECT_NE(out.find(row.outLine + "\n"), std::string::npos) << out;
    if (!row.errLine.empty()) EXPECT_NE(err.find(row.errLine), std::string::npos) << err;
    EXPECT_EQ(out.find(code_), std::string::npos) << "the pairing code is never printed";
    EXPECT_TRUE(exportFilesLeft().empty()) << "an export file outlived its request";
  }
  // The album event carries the body's value.
  harness_->events.clear();
  interfaceAnswers({}, true);
  curl("-X PUT " + json + "--data-binary @" + albumFile + " '" + base() + "/album" + q + "'");
  // No wait is needed: the server answers the PUT only after the interface has answered the event,
  // so the event is recorded by the time curl returns.
  ASSERT_EQ(harness_->events.all().size(), 1u);
  EXPECT_EQ(harness_->events.all()[0].second, Json::parse(R"({"albumId":"A1","title":"T"})"));
  EXPECT_EQ(harness_->events.all()[0].first, "album-received");
}

TEST_F(ExportServerTest, StartAnswerAndPathRule) {
  EXPECT_TRUE(std::regex_match(code_, std::regex("[0-9]{4}")));
  EXPECT_EQ(url_, base() + "/download/db?code=" + code_);
  // Compact, keys in sorted order.
  harness_->call("stop_export_server");
  // start() has its own statement so that code_ and url_ are already the new ones when the
  // expected text is put together.
  const auto text = start().get<std::string>();
  // Compares the bytes of the answer, which start() cannot do because it parses them.
  EXPECT_EQ(text, "{\"code\":\"" + code_ + "\",\"url\":\"" + url_ + "\"}");

  for (const char* path : {"sync-database.json", "exports/sync-database.json", "./x", ""}) {
    SCOPED_TRACE(path);
    try {
      harness_->call("start_export_server", {{"fullPath", path}});
      ADD_FAILURE() << "relative path accepted";
    } catch (const shell::CommandFailure& e) {
      EXPECT_EQ(e.value(), "Provided path is not absolute");
    }
  }
  // A missing argument and one of the wrong type end in the same exception type as a bad path.
  // Their texts are not checked.
  EXPECT_THROW(harness_->call("start_export_server", Json::object()), shell::CommandFailure);
  EXPECT_THROW(harness_->call("notify_album_update", {{"found", "yes"}}), shell::CommandFailure);
}

TEST_F(ExportServerTest, StartStartStopStart) {
  const std::string firstCode = code_;
  // A second start of this process takes the port back from its own first run.
  start();
  EXPECT_NE(url_.find(":41235/"), std::string::npos) << url_;
  // This request is the file's probe for a running server that knows the code. A wrong code would
  // give 403 and no server 0, while 415 shows that the code passed and the content type was
  // refused. It is refused before any event, so no interface has to answer.
  EXPECT_EQ(curl("-X PUT -H 'Content-Type: text/plain' -d x '" + base() + "/album?code=" + code_ + "'").status, 415);

  EXPECT_TRUE(harness_->call("stop_export_server").is_null());
  EXPECT_EQ(curl("-X PUT " + base() + "/album").status, 0);  // connection refused
  // Stopping a server that is not running is no error and gives the same null.
  EXPECT_TRUE(harness_->call("stop_export_server").is_null());

  start();
  EXPECT_EQ(curl("-X PUT -H 'Content-Type: text/plain' -d x '" + base() + "/album?code=" + code_ + "'").status, 415);
}

// Another program holding the port (a second Korvel of another user) does not leave the
// feature off: the server takes a port the system picks and says so in its address.
TEST_F(ExportServerTest, APortTakenElsewhereMovesTheServer) {
  // The fixture's own server has the port at this point and must release it before the holder can
  // bind it.
  harness_->call("stop_export_server");
  boost::asio::io_context io;
  // The constructor already binds and listens, so the port is taken although the io_context is
  // never run. The holder stays in scope to the end of the test and keeps the port through
  // start().
  boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::make_address(kHomeAddress), 41235});
  start();
  std::smatch port;
  // The match refers into url_ and does not copy it, so url_ must stay unchanged while port is in
  // use.
  ASSERT_TRUE(std::regex_search(url_, port, std::regex(":([0-9]+)/download/db"))) << url_;
  EXPECT_NE(port[1], "41235");
  // base() would lead to the holder here, which accepts connections but answers nothing.
  const std::string moved = std::string("http://") + kHomeAddress + ":" + std::string(port[1]);
  EXPECT_EQ(curl("-X PUT -H 'Content-Type: text/plain' -d x '" + moved + "/album?code=" + code_ + "'").status, 415);
}

TEST_F(ExportServerTest, NewerGetEndsTheOlderWait) {
  const std::string target = "'" + base() + "/download/db?code=" + code_ + "'";
  std::atomic<int> requests{0};
  harness_->events.onEvent([&](const std::string& name, const Json& payload) {
    // Only the second request is answered.
    if (name == "sync-data-requested" && ++requests == 2)
      harness_->later([this, payload] { answerExport(payload, "{\"second\":true}"); });
  });
  ::testing::internal::CaptureStderr();
  auto first = std::async(std::launch::async, [&] { return curl(target); });
  // The first GET has to be waiting before the second is sent, otherwise the two could change
  // roles.
  ASSERT_TRUE(harness_->events.waitFor("sync-data-requested", 1));
  const auto second = curl(target);
  const auto firstReply = first.get();
  // Read only after both requests have ended, so that the line printed for the overtaken one is
  // included.
  const auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(firstReply.status, 503);
  // A request that was overtaken is told to come back in 5 s, one that timed out in 60 s (see
  // WaitsEndAtTheirBound).
  EXPECT_NE(firstReply.headers.find("Retry-After: 5\r\n"), std::string::npos) << firstReply.headers;
  EXPECT_EQ(firstReply.body, "Sync data not ready");
  EXPECT_NE(err.find("sync_ready_tx dropped without sending\n"), std::string::npos);
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, "{\"second\":true}");
  EXPECT_TRUE(exportFilesLeft().empty()) << "the served document (with the library records) stays on disk";

  // The overtaken request's late answer: its document is written after the request ended and
  // removed when the notification comes, and completes nobody's wait.
  const auto requestsSeen = exportRequests();
  ASSERT_EQ(requestsSeen.size(), 2u);
  // Separate files are what keeps a late answer from overwriting the document of the newer
  // request.
  EXPECT_NE(requestsSeen[0].at("fullPath"), requestsSeen[1].at("fullPath"));
  answerExport(requestsSeen[0], "{\"late\":true}");
  EXPECT_TRUE(exportFilesLeft().empty()) << "a late answer left its document on disk";
  // A notification naming no request, or a made-up one, changes nothing and removes nothing else.
  const auto bystander = writeFile("bystander.json", "{}");
  EXPECT_TRUE(harness_->call("notify_sync_ready").is_null());
  // The id holds a path. The file written above shows that it does not lead the server to remove
  // something else in the folder.
  EXPECT_TRUE(harness_->call("notify_sync_ready", {{"requestId", "../bystander"}}).is_null());
  EXPECT_TRUE(fs::exists(bystander));
  // With no PUT waiting, the interface's answer is accepted and dropped.
  EXPECT_TRUE(harness_->call("notify_album_update", {{"found", true}}).is_null());
}

// Files left by a run that ended while a request waited are removed at the next start; other
// files of the folder stay.
TEST_F(ExportServerTest, StartRemovesLeftoverExports) {
  // The files have to appear while no server runs, so that it is the start below that finds them.
  harness_->call("stop_export_server");
  const auto plain = writeFile("sync-database.json", "{\"password\":1}");
  const auto perRequest = writeFile("sync-database-0123456789abcdef0123456789abcdef.json", "{}");
  const auto partial = writeFile("sync-database-0123456789abcdef0123456789abcdef.json.ab12cd34.part", "{");
  // Lies in the same folder with a similar name, but without the "sync-database" beginning that
  // marks an export.
  const auto backup = writeFile("database.json", "{}");
  start();
  EXPECT_TRUE(exportFilesLeft().empty());
  EXPECT_TRUE(fs::exists(backup));
}

TEST_F(ExportServerTest, WaitsEndAtTheirBound) {
  // the export's wait is minutes; a short one here stands for it
  harness_->call("stop_export_server");
  // Set between stop and start, so the new run works with it. The album wait keeps its own length.
  harness_->state->exportWait = std::chrono::seconds(3);
  start();
  const auto albumFile = writeFile("album.json", R"({"albumId":"late"})");
  ::testing::internal::CaptureStderr();
  // No handler is installed, so neither request gets an answer. Running both at once makes the
  // test last as long as the longer wait and not the sum of the two.
  auto get = std::async(std::launch::async, [&] { return curl("'" + base() + "/download/db?code=" + code_ + "'"); });
  auto put = std::async(std::launch::async, [&] {
    return curl("-X PUT -H 'Content-Type: application/json' --data-binary @" + albumFile + " '" + base() +
                "/album?code=" + code_ + "'");
  });
  const auto getReply = get.get();
  const auto putReply = put.get();
  const auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(getReply.status, 503);
  EXPECT_NE(getReply.headers.find("Retry-After: 60\r\n"), std::string::npos) << getReply.headers;
  EXPECT_EQ(getReply.body, "Sync data timeout");
  // The timed-out request left its slot, and the interface's late answer leaves no file behind.
  const auto late = exportRequests();
  ASSERT_EQ(late.size(), 1u);
  EXPECT_FALSE(harness_->state->syncReadyTx->take(transfer::kLockSyncReady));
  answerExport(late[0], "{\"late\":true}");
  EXPECT_TRUE(exportFilesLeft().empty());
  EXPECT_EQ(putReply.status, 503);
  EXPECT_EQ(putReply.body, "Album update timeout");
  EXPECT_NE(err.find("Timeout waiting for sync data\n"), std::string::npos);
  EXPECT_NE(err.find("PUT /album | Timeout waiting for update result\n"), std::string::npos);
  // The timed-out PUT took its sender out: a late answer reaches nobody.
  const auto left = harness_->state->albumUpdateTx->take(transfer::kLockAlbumUpdate);
  // An empty slot and an empty list both mean that no PUT is waiting any more.
  EXPECT_TRUE(!left || left->empty());
  // A GET request in progress when the server stops still gets its answer.
  interfaceAnswers(std::string("{}"), {});
  harness_->events.clear();
  harness_->events.onEvent([&](const std::string& name, const Json& payload) {
    if (name != "sync-data-requested") return;
    harness_->later([this, payload] {
      // The stop comes before the answer on purpose: the request is still open at that moment and
      // has to outlast it.
      harness_->call("stop_export_server");
      answerExport(payload, "{}");
    });
  });
  const auto during = curl("'" + base() + "/download/db?code=" + code_ + "'");
  EXPECT_EQ(during.status, 200);
  EXPECT_EQ(during.body, "{}");
}

// A guesser gets five tries, then every attempt is refused for a while, the right code too; the
// interface learns the new code and the lock-out.
TEST_F(ExportServerTest, FiveWrongCodesDrawANewOneAndLockAttemptsOut) {
  // The single quote stays open here, and each use closes it after adding a code.
  const std::string target = "-X PUT -H 'Content-Type: text/plain' -d x '" + base() + "/album?code=";
  // Four digits that surely differ from the drawn code, even when that is "0000" itself.
  const std::string wrong = code_ == "0000" ? "0001" : "0000";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(curl(target + wrong + "'").status, 403);
  // The right code is accepted but does not clear the four wrong ones, so the next wrong code
  // counts as the fifth.
  EXPECT_EQ(curl(target + code_ + "'").status, 415);  // four wrong codes: still the same
  EXPECT_EQ(curl(target + wrong + "'").status, 429);  // the fifth draws anew and locks out, and says so
  const auto events = harness_->events.all();
  std::string next;
  std::optional<long> lockout;
  for (const auto& [name, payload] : events) {
    if (name == transfer::kCodeRedrawnEvent) next = payload.at("code").get<std::string>();
    if (name == transfer::kAttemptsRefusedEvent) lockout = payload.at("lockoutSeconds").get<long>();
  }
  // Without a redraw event `next` is still empty, and the pattern refuses that too.
  ASSERT_TRUE(std::regex_match(next, std::regex("[0-9]{4}"))) << next;
  // An optional that was never set does not equal 30, so a missing event fails here as well.
  EXPECT_EQ(lockout, 30);
  // The newly drawn code, a four-digit guess and an empty code get the same refusal, so the answer
  // does not tell a guesser which one was right.
  for (const std::string& offered : {next, wrong, std::string()}) {
    const auto refused = curl(target + offered + "'");
    EXPECT_EQ(refused.status, 429) << offered;
    EXPECT_EQ(refused.body, "Too many wrong pairing codes");
  }
  // "-D -" sends the headers to the output that the pattern below searches, and the body is
  // discarded.
  const auto [status, out] = runCommand("curl -s -D - -o /dev/null " + target + next + "'");
  // what is left of the 30 s lock-out, however long the requests above took
  std::smatch retry;
  ASSERT_TRUE(std::regex_search(out, retry, std::regex("Retry-After: ([0-9]+)\r\n"))) << out;
  EXPECT_GE(std::stoi(retry[1]), 1);
  EXPECT_LE(std::stoi(retry[1]), 30);
}

// Two peers sending albums at once each get the interface's answer to their own album.
TEST_F(ExportServerTest, ConcurrentAlbumsEachGetTheirOwnAnswer) {
  const auto a = writeFile("a.json", R"({"albumId":"A"})");
  const auto b = writeFile("b.json", R"({"albumId":"B"})");
  auto put = [&](const std::string& file) {
    return std::async(std::launch::async, [this, file] {
      return curl("-X PUT -H 'Content-Type: application/json' --data-binary @" + file + " '" + base() +
                  "/album?code=" + code_ + "'");
    });
  };
  auto first = put(a);
  // Waiting for the first event before the second PUT fixes the order: A is recorded first and B
  // second.
  ASSERT_TRUE(harness_->events.waitFor("album-received", 1));
  auto second = put(b);
  // Both PUTs are now waiting. The notification carries only `found` and no album id, so the order
  // of the answers alone decides which request gets which.
  ASSERT_TRUE(harness_->events.waitFor("album-received", 2));
  // The interface answers its events in order: A is known, B is not.
  for (const auto& [name, payload] : harness_->events.all())
    if (name == "album-received") harness_->call("notify_album_update", {{"found", payload.at("albumId") == "A"}});
  const auto firstReply = first.get();
  const auto secondReply = second.get();
  // If the two answers were swapped, A would get the 404 and B the 200.
  EXPECT_EQ(firstReply.status, 200) << firstReply.body;
  EXPECT_EQ(secondReply.status, 404) << secondReply.body;
  EXPECT_EQ(secondReply.body, "Album not found");
}

// The rule shown by the samples: letter case, outer blanks and parameters do not matter, the type
// must be "application", and the subtype is "json" or ends in "+json" with something before the
// plus sign.
TEST(ExportServerHelpers, ContentTypesAndCodes) {
  for (const char* type : {"application/json", "Application/JSON", "application/json; charset=utf-8",
                           " application/ld+json ", "application/vnd.api+json;x=y"})
    EXPECT_TRUE(transfer::isJsonContentType(type)) << type;
  for (const char* type : {"text/plain", "application/jsonx", "application/+json", "application", "text/json",
                           "application/x-json-seq", ""})
    EXPECT_FALSE(transfer::isJsonContentType(type)) << type;

  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const auto code = transfer::PairingCode::draw();
    // The pattern also pins leading zeros: a code such as 0042 must keep all four digits.
    ASSERT_TRUE(std::regex_match(code, std::regex("[0-9]{4}"))) << code;
    seen.insert(code);
  }
  // About two repeats are to be expected, as 200 draws form 19,900 pairs with a chance of 1 in
  // 10,000 each. That leaves some 198 different codes, far above the bound.
  EXPECT_GT(seen.size(), 150u);  // 200 draws from 10,000 codes hardly ever collide this much
}

// A guesser that tries whenever it may, against a clock of the test's own.
TEST(ExportServerHelpers, LockOutDoublesAndBoundsGuessing) {
  using namespace std::chrono;
  // Time moves only when the test changes this variable. The PairingCode reads it through a
  // reference, so it is declared first and outlives the object.
  auto now = steady_clock::time_point{} + hours(1);
  transfer::PairingCode code([&] { return now; });
  std::vector<long> lockouts;
  // Only the lengths of the lock-outs are recorded. The other callback stays null, so drawing a
  // new code has to work without a listener.
  code.observe({nullptr, [&](seconds s) { lockouts.push_back(s.count()); }});
  using V = transfer::PairingCode::Verdict;
  // Tries a wrong code every 250 ms for the given span and counts the tries that were really
  // judged. It moves the shared clock, so a second call goes on where the first one ended,
  // possibly inside a lock-out.
  auto guessFor = [&](seconds span) {
    int guesses = 0;
    for (const auto end = now + span; now < end; now += milliseconds(250)) {
      // Asked before check(), because the fifth wrong guess is itself judged and starts the
      // lock-out.
      const bool heard = code.lockoutLeft() == seconds(0);  // else refused unheard
      code.check("guess");                                  // never four digits: never right
      guesses += heard;
    }
    return guesses;
  };
  const int firstHour = guessFor(hours(1));
  // Each round is five guesses within one second and then the lock-out, which doubles from 30 s up
  // to 600 s. The tenth starts 3340 s into the hour: nine earlier ones take 930 + 4 * 600 = 3330 s
  // and the ten rounds of guessing 10 s. Ten rounds of five make the 50 guesses.
  EXPECT_EQ(lockouts, (std::vector<long>{30, 60, 120, 240, 480, 600, 600, 600, 600, 600}));
  EXPECT_EQ(firstHour, 50);
  // The tenth lock-out reaches 340 s into this hour. After it a round takes 601 s, so the fifth
  // guesses fall at 341, 942, 1543, 2144, 2745 and 3346 s: six rounds, 30 guesses.
  const int laterHour = guessFor(hours(1));  // lock-outs stay at their longest: 30 guesses an hour
  EXPECT_EQ(laterHour, 30);
  std::printf("pairing code: %d guesses in the first hour, %d in each later hour\n", firstHour, laterHour);

  // During a lock-out the right code is refused too; afterwards it works and ends the doubling.
  // What is left of it counts down in whole seconds, rounded up (a peer's Retry-After).
  now += seconds(600);  // past the lock-out the last hour may have ended in
  while (code.check("guess") != V::LockedOut) now += milliseconds(250);
  // The loop above moves the clock only after a guess that did not lock out, so the full 600 s are
  // left here.
  EXPECT_EQ(code.lockoutLeft(), seconds(600));
  // Leaves 0.75 s, which is reported as 1. A peer told 0 would come back too early. The clock is
  // then set back for the checks that need the lock-out to be in force.
  now += milliseconds(599'250);
  EXPECT_EQ(code.lockoutLeft(), seconds(1));
  now -= milliseconds(599'250);
  EXPECT_EQ(code.check(code.current()), V::LockedOut);
  // During a lock-out a missing code is reported as locked out as well; Missing comes back only
  // once it is over.
  EXPECT_EQ(code.check(std::nullopt), V::LockedOut);
  now += seconds(600);
  // Exactly at 600 s the lock-out is over; no further tick is needed.
  EXPECT_EQ(code.lockoutLeft(), seconds(0));
  EXPECT_EQ(code.check(std::nullopt), V::Missing);
  EXPECT_EQ(code.check(code.current()), V::Accepted);
  lockouts.clear();
  for (int i = 0; i < 5; ++i) code.check("guess");
  // The accepted code has put the length back to 30 s, where it would otherwise have been 600 s
  // again. The five guesses share one instant, so the limit counts guesses and not their rate.
  EXPECT_EQ(lockouts, (std::vector<long>{30}));
}

// Wrong codes count per address: one guesser's lock-out leaves the others pairing; guessers on
// many addresses meet the ceiling for all of them together.
TEST(ExportServerHelpers, LockOutIsPerPeerWithACeilingForAll) {
  using namespace std::chrono;
  auto now = steady_clock::time_point{} + hours(1);
  transfer::PairingCode code([&] { return now; });
  std::vector<long> lockouts;
  code.observe({nullptr, [&](seconds s) { lockouts.push_back(s.count()); }});
  using V = transfer::PairingCode::Verdict;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(code.check("guess", "10.0.0.66"), V::Wrong);
  EXPECT_EQ(code.check("guess", "10.0.0.66"), V::LockedOut);  // the fifth begins the lock-out
  EXPECT_EQ(lockouts, (std::vector<long>{30}));
  // current() is read anew for each check, because a lock-out draws a new code. The refusal is
  // therefore due to the lock-out and not to an outdated code.
  EXPECT_EQ(code.check(code.current(), "10.0.0.66"), V::LockedOut);
  EXPECT_EQ(code.lockoutLeft("10.0.0.66"), seconds(30));
  EXPECT_EQ(code.lockoutLeft("10.0.0.7"), seconds(0));
  EXPECT_EQ(code.check(code.current(), "10.0.0.7"), V::Accepted);  // another peer pairs on

  // Five addresses with four wrong codes each stay under their own limit, not under the shared one.
  lockouts.clear();
  // Holds the verdict on the last of the twenty guesses. The test does not pin which of them
  // starts the shared lock-out, only that it is in force by the end and was announced once.
  V last = V::Wrong;
  for (int peer = 0; peer < 5; ++peer)
    for (int i = 0; i < 4; ++i) last = code.check("guess", "10.0.1." + std::to_string(peer));
  EXPECT_EQ(last, V::LockedOut);
  EXPECT_EQ(lockouts, (std::vector<long>{30}));
  // This address has offered no wrong code, so only the shared lock-out can refuse it.
  EXPECT_EQ(code.check(code.current(), "10.0.0.7"), V::LockedOut);
  now += seconds(30);
  EXPECT_EQ(code.check(code.current(), "10.0.0.7"), V::Accepted);

  // Many addresses are remembered up to a bound; beyond it they share one count.
  for (std::size_t peer = 0; peer < transfer::PairingCode::kPeersKept + 10; ++peer) {
    // Each step is longer than the 30 s of a first lock-out, so one that began at a step would be
    // over by the next.
    now += seconds(31);
    code.check(std::nullopt, "fd00::" + std::to_string(peer));
  }
  // Ten addresses beyond the bound have been seen by now, and a peer with the right code still
  // gets through.
  EXPECT_EQ(code.check(code.current(), "10.0.0.7"), V::Accepted);
}

// Runs inside a namespace without a default route (started by the test below).
TEST(ExportServerBare, NoDefaultRoute) {
  // In an ordinary run of the suite the variable is not set and the test skips itself.
  if (!std::getenv("KORVEL_BARE")) GTEST_SKIP() << "runs only inside its bare namespace";
  Harness harness;
  try {
    // The path is absolute, so the refusal comes from the missing address and not from the path
    // rule.
    harness.call("start_export_server", {{"fullPath", "/tmp/sync-database.json"}});
    ADD_FAILURE() << "started without a local address";
  } catch (const shell::CommandFailure& e) {
    EXPECT_EQ(e.value(), "The Local IP Address wasn't available in the network interfaces list/table");
  }
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  try {
    harness.call("start_ssdp_raw_scan");
    ADD_FAILURE() << "search sent without a route";
  } catch (const shell::CommandFailure& e) {
    EXPECT_EQ(e.value(), "Failed to send M-SEARCH multicast packet: Network is unreachable");
  }
  const auto out = ::testing::internal::GetCapturedStdout();
  const auto err = ::testing::internal::GetCapturedStderr();
  // Compared whole, so any further line on either stream fails the test.
  EXPECT_EQ(out, "Multicast: Binding to local interface 0.0.0.0:0\n");
  EXPECT_EQ(err, "Failed to send M-SEARCH multicast packet: Network is unreachable\n");
  const auto events = harness.events.all();
  // The failed search is reported in three ways: the command's failure, a line on stderr and this
  // event. A count of one also shows that the refused server start raised no event.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "ssdp-error");
  EXPECT_EQ(events[0].second, "Failed to send M-SEARCH multicast packet: Network is unreachable");
}

TEST(ExportServerBare, RunsInABareNamespace) {
  TestNamespace bare("tr-bare");
  // Runs this same binary again inside the namespace, limited to the one test. KORVEL_BARE has to
  // be passed on: without it that test would skip itself, and a skipped run also exits with 0.
  const auto command = bare.prefix() + "env KORVEL_BARE=1 KORVEL_PEER_NS=none " + selfExecutable() +
                       " --gtest_filter=ExportServerBare.NoDefaultRoute --gtest_brief=1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace korvel::testing
