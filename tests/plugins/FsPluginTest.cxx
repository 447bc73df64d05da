/*
 * Drives the file commands of FsPlugin through a test shell and checks both the answers and what
 * is left on disk. The fixture builds one plugin over temporary folders with a scope that admits
 * only the local data folder, so each test places files inside or outside that folder and sends
 * commands as JSON arguments. Resource ids tie calls together: an open command puts an entry in a
 * resource table, later reads and writes name it by id, and a ResourcesPlugin sharing that table
 * closes it. Two small parsers turn the packed binary answers of read_windows back into fields for
 * comparison.
 */
#include "PluginHarness.hxx"
#include "shell/plugins/ByteRoute.hxx"
#include "shell/plugins/FsPlugin.hxx"
#include "shell/plugins/ResourcesPlugin.hxx"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <random>

namespace korvel::test {
namespace {

namespace fs = std::filesystem;
using shell::CallScopes;
using shell::ScopeLists;

// Binary mode keeps line endings and NUL bytes as stored. A file that cannot be opened reads as an
// empty string, not as an error.
std::string fileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Creates missing parent folders first, since an ofstream does not. An existing file is replaced,
// and the temporary stream closes at the end of its statement, so the bytes are written out before
// a command under test reads them.
void putFile(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

// Each test gets a fresh fixture, so files, runtime permissions and resource ids do not carry
// over. `scopes.global` points at the member `global`, so both must live equally long and later
// changes to `global` are seen through `scopes`.
class FsPluginTest : public ::testing::Test {
 protected:
  FsPluginTest() {
    // The only static permission. A path elsewhere must be refused unless a test widens the
    // runtime scope.
    global.allow.push_back({{"path", "$APPLOCALDATA/**"}});
    scopes.global = &global;
    data = t.paths().localData;
    outside = t.root() / "outside";
    fs::create_directories(outside);
    // These two files really exist, so a failed read of them shows a refusal by scope rather than
    // a missing file.
    putFile(outside / "secret.txt", "secret");
    putFile(t.paths().config / "settings.json", "{}");
  }
  // Sends the command with the same scopes each time, so a change in the outcome between two equal
  // calls comes from the files, the runtime scope or the resource table.
  Answer call(const std::string& command, Json args) { return t.call(plugin, command, std::move(args), scopes); }
  // Arguments for a path relative to the local data folder. Tests that need more options add them
  // to the returned object.
  static Json local(const std::string& path) { return {{"path", path}, {"options", {{"baseDir", "AppLocalData"}}}}; }

  TestShell t;
  ScopeLists global;
  CallScopes scopes;
  // Shared with the plugin, so a test can call `allow` after the plugin is built and the next
  // command sees it.
  std::shared_ptr<shell::FsRuntimeScope> runtime = std::make_shared<shell::FsRuntimeScope>();
  // Shared with the plugin and with each ResourcesPlugin a test creates; without the common table
  // a close could not find an id handed out by FsPlugin.
  std::shared_ptr<shell::ResourceTable> resources = std::make_shared<shell::ResourceTable>();
  // Declared after `runtime` and `resources` because members are initialised in declaration order
  // and the plugin takes both.
  shell::FsPlugin plugin{runtime, resources};
  fs::path data, outside;
};

TEST_F(FsPluginTest, ReadFileAnswersTheExactBytesOfABinaryFile) {
  std::string bytes(300000, '\0');
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (auto& b : bytes) b = static_cast<char>(random());
  // Puts each of the 256 byte values at the front once, so NUL, line endings and bytes that are
  // not valid UTF-8 are certain to occur.
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<char>(i);
  putFile(data / "covers" / "a-cover.jpg", bytes);
  auto answer = call("read_file", local("covers/a-cover.jpg"));
  ASSERT_TRUE(answer.ok) << answer.text();
  EXPECT_EQ(answer.bytes(), bytes);
}

TEST_F(FsPluginTest, PathsOutsideTheScopeAreForbiddenWhateverTheRoute) {
  putFile(data / "tracks" / "t1", "track");
  // This link's own path lies in the scope but its target does not, so the check must judge the
  // target. The next link shows that links as such are not refused.
  fs::create_symlink(outside / "secret.txt", data / "link-out");
  fs::create_symlink(data / "tracks" / "t1", data / "link-in");
  // `admitted` says whether the read must succeed. The last case only shares its leading
  // characters with the data folder: comparing plain string prefixes would let "<data>-other/x"
  // through, while comparing whole path components refuses it.
  struct Case {
    std::string path;
    bool admitted;
  } cases[] = {
      {(data / "tracks/t1").string(), true},      {(data / "tracks/../tracks/t1").string(), true},
      {(data / "link-in").string(), true},        {(data / "tracks/../../../outside/secret.txt").string(), false},
      {(data / "link-out").string(), false},      {(t.paths().config / "settings.json").string(), false},
      {(outside / "secret.txt").string(), false}, {(t.paths().localData.string() + "-other/x"), false},
  };
  for (auto& c : cases) {
    auto answer = call("read_file", {{"path", c.path}});
    EXPECT_EQ(answer.ok, c.admitted) << c.path << ": " << answer.text();
    // The message repeats the path as the caller spelled it, not the resolved target, so a refused
    // link does not reveal where it leads.
    if (!c.admitted) EXPECT_EQ(answer.text(), "forbidden path: " + c.path);
  }
  // Relative paths with ".." are resolved against the base folder before the check.
  auto up = call("read_text_file", local("../../outside/secret.txt"));
  EXPECT_FALSE(up.ok);
  EXPECT_NE(up.text().find("forbidden path: "), std::string::npos) << up.text();
}

TEST_F(FsPluginTest, AllowFolderOpensThatFolderAndNotItsNeighbours) {
  auto music = t.root() / "music";
  putFile(music / "album" / "a.flac", "flac");
  putFile(t.root() / "music2" / "b.flac", "flac");
  // Refused before `allow`, which proves that the success below comes from the runtime scope.
  EXPECT_FALSE(call("read_file", {{"path", (music / "album/a.flac").string()}}).ok);
  runtime->allow(music, true);
  EXPECT_TRUE(call("read_file", {{"path", (music / "album/a.flac").string()}}).ok);
  EXPECT_TRUE(call("read_dir", {{"path", (music / "album").string()}}).ok);
  // "music2" begins with "music", so this catches a check that ignores the folder boundary.
  EXPECT_FALSE(call("read_file", {{"path", (t.root() / "music2/b.flac").string()}}).ok);
  // Starts in the allowed folder and leaves it again through "..".
  EXPECT_FALSE(call("read_file", {{"path", (music / "../outside/secret.txt").string()}}).ok);
}

TEST_F(FsPluginTest, WritesThroughADanglingLinkOutsideAreRefusedAndCreateNothing) {
  fs::create_directories(data / "covers");
  // The target does not exist yet, so there is no file to resolve to. An open that creates and
  // follows links would make planted.txt outside the scope.
  fs::create_symlink(outside / "planted.txt", data / "covers" / "evil.jpg");
  Json args = local("covers/evil.jpg");
  // The same arguments serve two commands: write_file needs `data` as bytes, write_text_file as a
  // string.
  args["data"] = shell::bytesValue("x");
  EXPECT_FALSE(call("write_file", args).ok);
  args["data"] = "x";
  EXPECT_FALSE(call("write_text_file", args).ok);
  EXPECT_FALSE(call("create", local("covers/evil.jpg")).ok);
  EXPECT_FALSE(fs::exists(outside / "planted.txt"));
}

TEST_F(FsPluginTest, WritesReplaceWholeFilesAndLeaveNoTemporaryFiles) {
  ASSERT_TRUE(
      call("mkdir", {{"path", "exports/nested"}, {"options", {{"baseDir", "AppLocalData"}, {"recursive", true}}}}).ok);
  // Recursive creation of an existing folder is fine; without `recursive` it is not.
  EXPECT_TRUE(call("mkdir", {{"path", "exports"}, {"options", {{"baseDir", "AppLocalData"}, {"recursive", true}}}}).ok);
  EXPECT_FALSE(call("mkdir", local("exports")).ok);

  Json text = local("exports/sync-database.json");
  // First a long text, then one of 14 characters. If the second write reused the file without
  // cutting it, the tail of the 100000 letters would remain.
  text["data"] = std::string(100000, 'a');
  ASSERT_TRUE(call("write_text_file", text).ok);
  text["data"] = "{\"short\":true}";
  ASSERT_TRUE(call("write_text_file", text).ok);
  EXPECT_EQ(fileText(data / "exports/sync-database.json"), "{\"short\":true}");
  auto read = call("read_text_file", local("exports/sync-database.json"));
  EXPECT_EQ(read.value, "{\"short\":true}");

  Json bytes = local("covers/c.png");
  // The explicit length 6 is needed because the data holds a NUL, at which a plain literal
  // conversion would stop after four bytes.
  bytes["data"] = shell::bytesValue(std::string("\x89PNG\0\1", 6));
  EXPECT_FALSE(call("write_file", bytes).ok) << "the folder covers does not exist yet";
  fs::create_directories(data / "covers");
  ASSERT_TRUE(call("write_file", bytes).ok);
  // With `append` the second write adds to the first, so the file holds the 6 bytes twice, 12 in
  // all.
  bytes["options"]["append"] = true;
  ASSERT_TRUE(call("write_file", bytes).ok);
  EXPECT_EQ(fileText(data / "covers/c.png"), std::string("\x89PNG\0\1\x89PNG\0\1", 12));

  for (auto& dir : {data / "exports", data / "covers"})
    for (auto& entry : fs::directory_iterator(dir))
      EXPECT_NE(entry.path().filename().string()[0], '.') << "temporary file left: " << entry.path();
  // JSON arrays compare in order, so the listing must put "nested" before "sync-database.json" as
  // well as give the right flags.
  auto listing = call("read_dir", local("exports"));
  ASSERT_TRUE(listing.ok);
  EXPECT_EQ(listing.value, Json::parse(R"([{"name":"nested","isDirectory":true,"isFile":false,"isSymlink":false},
    {"name":"sync-database.json","isDirectory":false,"isFile":true,"isSymlink":false}])"));
  // Bytes for write_file must come as bytes.
  Json list = local("covers/d.png");
  list["data"] = Json::array({1, 2, 3});
  auto refused = call("write_file", list);
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.text().find("invalid args `data`"), std::string::npos) << refused.text();
}

TEST_F(FsPluginTest, ExistsRemoveRenameAndCreate) {
  putFile(data / "tracks" / "t1", "one");
  EXPECT_EQ(call("exists", local("tracks/t1")).value, true);
  EXPECT_EQ(call("exists", local("tracks/none")).value, false);
  EXPECT_FALSE(call("exists", {{"path", (outside / "secret.txt").string()}}).ok)
      << "out of scope is an error, not false";

  // Each end of a rename has its own base directory option.
  ASSERT_TRUE(call("rename", {{"oldPath", "tracks/t1"},
                              {"newPath", "tracks/t2"},
                              {"options", {{"oldPathBaseDir", "AppLocalData"}, {"newPathBaseDir", "AppLocalData"}}}})
                  .ok);
  EXPECT_TRUE(fs::exists(data / "tracks/t2"));
  // The source is in scope and the target is not, so checking only the old path would let the file
  // out. After the refusal it must still be at its old place.
  auto out = call("rename", {{"oldPath", (data / "tracks/t2").string()}, {"newPath", (outside / "t2").string()}});
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(fs::exists(data / "tracks/t2"));
  EXPECT_FALSE(fs::exists(outside / "t2"));

  ASSERT_TRUE(call("create", local("tracks/empty")).ok);
  EXPECT_EQ(fs::file_size(data / "tracks/empty"), 0u);
  ASSERT_TRUE(call("remove", local("tracks/t2")).ok);
  EXPECT_FALSE(fs::exists(data / "tracks/t2"));
  // Removing the same file twice: the second call reports the system's error text instead of
  // passing quietly.
  auto missing = call("remove", local("tracks/t2"));
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.text().find("No such file"), std::string::npos) << missing.text();
  EXPECT_FALSE(call("remove", local("tracks")).ok) << "a folder with files needs `recursive`";
  EXPECT_TRUE(call("remove", {{"path", "tracks"}, {"options", {{"baseDir", "AppLocalData"}, {"recursive", true}}}}).ok);
  EXPECT_FALSE(fs::exists(data / "tracks"));
  // `recursive` does not widen the scope, and the folder's content must survive the refused call.
  EXPECT_FALSE(call("remove", {{"path", outside.string()}, {"options", {{"recursive", true}}}}).ok);
  EXPECT_TRUE(fs::exists(outside / "secret.txt"));
}

TEST_F(FsPluginTest, OpenedFilesAreReadAtOffsetsUntilClosed) {
  std::string content;
  // The pattern repeats every 251 bytes, which fits no power of two: a read misplaced by 4096
  // bytes would be 80 steps off in the pattern and would show.
  for (int i = 0; i < 10000; ++i) content += static_cast<char>(i % 251);
  putFile(data / "tracks" / "t", content);
  auto opened = call("open", local("tracks/t"));
  ASSERT_TRUE(opened.ok) << opened.text();
  EXPECT_EQ(opened.value["size"], 10000);
  auto rid = opened.value["rid"].get<std::uint32_t>();
  // `expected` is the number of bytes left to give: at 9990 of 10000 a request for 100 yields 10.
  // At or past the end the answer is empty but still a success.
  struct Case {
    std::uint64_t offset, length;
    std::size_t expected;
  } cases[] = {{0, 10, 10}, {9990, 100, 10}, {10000, 5, 0}, {20000, 5, 0}, {1234, 4000, 4000}};
  for (auto& c : cases) {
    auto part = call("read_file", {{"rid", rid}, {"offset", c.offset}, {"length", c.length}});
    ASSERT_TRUE(part.ok) << part.text();
    // `substr` throws when the start lies beyond the string, so offset 20000 is brought down to
    // 10000, where zero characters are taken.
    EXPECT_EQ(part.bytes(), content.substr(std::min<std::size_t>(c.offset, content.size()), c.expected));
  }
  EXPECT_FALSE(call("open", {{"path", (outside / "secret.txt").string()}}).ok);
  shell::ResourcesPlugin closer(resources);
  // Closing through another plugin works because both use the same table. The id is then gone, so
  // a second close and a later read both fail.
  EXPECT_TRUE(t.call(closer, "close", {{"rid", rid}}).ok);
  EXPECT_FALSE(t.call(closer, "close", {{"rid", rid}}).ok);
  EXPECT_FALSE(call("read_file", {{"rid", rid}, {"offset", 0}, {"length", 1}}).ok);
}

TEST_F(FsPluginTest, FilesOpenedForWritingTakePiecesInOrder) {
  // Merges the given options into those of `local`, which keeps `baseDir` in place.
  auto opened = [&](const std::string& path, Json options) {
    Json args = local(path);
    for (auto& [k, v] : options.items()) args["options"][k] = v;
    return call("open", args);
  };
  auto write = [&](std::uint32_t rid, const std::string& piece) {
    return call("write", {{"rid", rid}, {"data", shell::bytesValue(piece)}});
  };
  shell::ResourcesPlugin closer(resources);

  auto created = opened("export.bin", {{"write", true}, {"createNew", true}});
  ASSERT_TRUE(created.ok) << created.text();
  auto rid = created.value["rid"].get<std::uint32_t>();
  std::string whole;
  for (int i = 0; i < 40; ++i) {
    // Pieces differ in length and in fill byte, so a lost, repeated or swapped piece changes the
    // result. Together they make 40 * 4096 + 780 = 164620 bytes.
    std::string piece(4096 + i, static_cast<char>(i));
    auto written = write(rid, piece);
    ASSERT_TRUE(written.ok) << written.text();
    // The answer to a write is the number of bytes taken.
    EXPECT_EQ(written.value, piece.size());
    whole += piece;
  }
  EXPECT_TRUE(t.call(closer, "close", {{"rid", rid}}).ok);
  EXPECT_EQ(fileText(data / "export.bin"), whole);
  EXPECT_FALSE(write(rid, "late").ok) << "a closed file takes no more";

  EXPECT_FALSE(opened("export.bin", {{"write", true}, {"createNew", true}}).ok) << "createNew keeps what exists";
  // `append` alone is enough to write; `write` need not be set too.
  auto appended = opened("export.bin", {{"append", true}});
  ASSERT_TRUE(appended.ok) << appended.text();
  ASSERT_TRUE(write(appended.value["rid"].get<std::uint32_t>(), "tail").ok);
  // The appending file is still open here, so a written piece must be visible to other readers
  // without waiting for the close.
  EXPECT_EQ(fileText(data / "export.bin"), whole + "tail");
  // The file is emptied by the open itself, before any write.
  auto truncated = opened("export.bin", {{"write", true}, {"truncate", true}});
  ASSERT_TRUE(truncated.ok) << truncated.text();
  EXPECT_EQ(fileText(data / "export.bin"), "");

  // With no options beyond the base directory a file opens for reading only.
  auto readOnly = opened("export.bin", Json::object());
  ASSERT_TRUE(readOnly.ok);
  EXPECT_FALSE(write(readOnly.value["rid"].get<std::uint32_t>(), "x").ok) << "opened for reading only";
  EXPECT_FALSE(opened("new.bin", {{"create", true}}).ok) << "create without write";
  // Appending keeps the content and truncating drops it, so asking for both is refused.
  EXPECT_FALSE(opened("export.bin", {{"append", true}, {"truncate", true}}).ok);
  EXPECT_FALSE(
      call("open", {{"path", (outside / "new.bin").string()}, {"options", {{"write", true}, {"create", true}}}}).ok);
  EXPECT_FALSE(fs::exists(outside / "new.bin"));
}

TEST_F(FsPluginTest, TextFileLinesComeInBatchesUntilDone) {
  // Opens a reader, collects lines until `done` and returns them. `batches` counts the answers
  // before the last one, because `break` skips the increment: a file answered in one piece leaves
  // 0.
  auto readAll = [&](const std::string& path, int* batches) {
    auto opened = call("read_text_file_lines", local(path));
    // Throws instead of using ASSERT_TRUE, which works only in functions returning void. The test
    // of invalid text below relies on this exception.
    if (!opened.ok) throw std::runtime_error(opened.text());
    auto rid = opened.value.get<std::uint32_t>();
    std::vector<std::string> lines;
    for (*batches = 0;; ++*batches) {
      auto batch = call("read_text_file_lines_next", {{"rid", rid}});
      if (!batch.ok) throw std::runtime_error(batch.text());
      for (auto& line : batch.value["lines"]) lines.push_back(line.get<std::string>());
      if (batch.value["done"].get<bool>()) break;
    }
    EXPECT_FALSE(call("read_text_file_lines_next", {{"rid", rid}}).ok) << "a finished reader is closed";
    return lines;
  };
  // A final newline ends the last line and adds no empty one, so "one" and "one\n" give the same
  // result. "\r\n" loses both characters, an empty line in the middle is kept, and an empty file
  // has no lines.
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {{"", {}},
               {"one", {"one"}},
               {"one\n", {"one"}},
               {"a\r\nb\n\nc", {"a", "b", "", "c"}},
               {"caf\xC3\xA9\n\xE2\x82\xAC", {"caf\xC3\xA9", "\xE2\x82\xAC"}}};
  int batches = 0;
  for (auto& c : cases) {
    putFile(data / "lines.txt", c.content);
    EXPECT_EQ(readAll("lines.txt", &batches), c.lines) << c.content;
  }

  std::string big;
  std::vector<std::string> expected;
  for (int i = 0; i < 20000; ++i) {
    // The changing line length, 0 to 16 extra letters, moves the batch borders to different places
    // within lines, where a line cut in two would show.
    expected.push_back("line " + std::to_string(i) + std::string(i % 17, 'x'));
    big += expected.back() + "\n";
  }
  putFile(data / "big.txt", big);
  EXPECT_EQ(readAll("big.txt", &batches), expected);
  EXPECT_GT(batches, 2) << "a long file is not answered in one piece";

  // The first line is valid and the second is not UTF-8. The whole read must fail, whether at the
  // opening or at a later batch.
  putFile(data / "bad.txt", "fine\n\xFF\xFE\n");
  EXPECT_THROW(readAll("bad.txt", &batches), std::runtime_error);
  EXPECT_FALSE(call("read_text_file_lines", {{"path", (outside / "secret.txt").string()}}).ok);
}

// The answer of read_windows: size, resource id, head and tail.
struct Windows {
  std::uint64_t size;
  std::uint32_t rid;
  std::string head, tail;
};
// Layout: 8 bytes of file size, 4 of resource id, 4 of head length, then the head from offset 16
// and the tail up to the end. The tail needs no length of its own because nothing follows it.
Windows parseWindows(const std::string& bytes) {
  auto number = [&](std::size_t at, int width) {
    std::uint64_t v = 0;
    // Little-endian, so the loop starts at the highest byte: 10 27 00 00 in hex gives 0x2710 =
    // 10000. The cast stops bytes above 0x7F from being sign-extended, and `at` throws if the
    // answer is too short.
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return v;
  };
  auto headLength = static_cast<std::size_t>(number(12, 4));
  return {number(0, 8), static_cast<std::uint32_t>(number(8, 4)), bytes.substr(16, headLength),
          bytes.substr(16 + headLength)};
}

TEST_F(FsPluginTest, ReadWindowsAnswersSizeFirstAndLastBytesInOneCall) {
  std::string content;
  for (int i = 0; i < 10000; ++i) content += static_cast<char>(i % 251);
  putFile(data / "tracks" / "t", content);
  putFile(data / "tracks" / "empty", "");
  // The tail starts at size minus tail, but never before the end of the head. For 10000 bytes,
  // 100/50 gives 9950; 6000/6000 would give 4000, inside the head, so it starts at 6000. A head of
  // 20000 takes the whole file and leaves the tail empty.
  struct Case {
    const char* file;
    std::uint64_t head, tail;
    std::size_t headLength, tailStart;
    bool keptOpen;
  } cases[] = {
      {"tracks/t", 100, 50, 100, 9950, true},       // two windows, the rest still to be read
      {"tracks/t", 6000, 6000, 6000, 6000, false},  // windows that meet: no overlap, the file closed
      {"tracks/t", 20000, 10, 10000, 10000, false},
      {"tracks/empty", 100, 100, 0, 0, false},
  };
  for (const auto& c : cases) {
    auto answer = call("read_windows", {{"path", (data / c.file).string()}, {"head", c.head}, {"tail", c.tail}});
    ASSERT_TRUE(answer.ok) << answer.text();
    auto w = parseWindows(answer.bytes());
    auto size = fs::file_size(data / c.file);
    EXPECT_EQ(w.size, size) << c.file;
    // The second `substr` cuts the expected text to the real size, so the same content also serves
    // the empty file.
    EXPECT_EQ(w.head, content.substr(0, c.headLength).substr(0, size));
    EXPECT_EQ(w.tail, content.substr(0, size).substr(std::min<std::size_t>(c.tailStart, size)));
    // Id 0 means that the file was closed. Any other id must be closed by the caller.
    EXPECT_EQ(w.rid != 0, c.keptOpen) << c.head << "/" << c.tail;
    if (w.rid != 0) {
      // Offset 5000 lies between the two windows, so these bytes were not in the first answer and
      // must come through the open file.
      auto middle = call("read_file", {{"rid", w.rid}, {"offset", 5000}, {"length", 10}});
      ASSERT_TRUE(middle.ok) << middle.text();
      EXPECT_EQ(middle.bytes(), content.substr(5000, 10));
      shell::ResourcesPlugin closer(resources);
      EXPECT_TRUE(t.call(closer, "close", {{"rid", w.rid}}).ok);
    }
  }
  EXPECT_FALSE(call("read_windows", {{"path", (outside / "secret.txt").string()}, {"head", 10}, {"tail", 10}}).ok);
  EXPECT_FALSE(call("read_windows", {{"path", (data / "tracks").string()}, {"head", 10}, {"tail", 10}}).ok);
  // A head of 1 << 30 is refused although the file has only 10000 bytes, while 20000 was accepted
  // above: the limit applies to the request, not to the bytes found.
  EXPECT_FALSE(call("read_windows", {{"path", (data / "tracks/t").string()}, {"head", 1 << 30}, {"tail", 10}}).ok);
}

// The answer of read_windows for several paths: per file its windows or its failure's text.
struct WindowsOrFailure {
  // Decides which field counts: `windows` when true, `failure` when false.
  bool ok;
  Windows windows;
  std::string failure;
};
// Walks the answer with the cursor `at`, which `number` moves on by the width it reads, so the
// reads must follow the layout exactly. A 4-byte count comes first. Each file then has a flag
// byte, followed either by a 4-byte length and the failure text, or by size, id, both window
// lengths and the two windows.
std::vector<WindowsOrFailure> parseWindowsOfFiles(const std::string& bytes) {
  std::size_t at = 0;
  auto number = [&](int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
    at += width;
    return v;
  };
  std::vector<WindowsOrFailure> files(number(4));
  for (auto& file : files) {
    file.ok = number(1) == 1;
    if (!file.ok) {
      auto length = number(4);
      file.failure = bytes.substr(at, length);
      at += length;
      continue;
    }
    file.windows.size = number(8);
    file.windows.rid = static_cast<std::uint32_t>(number(4));
    // Declarators are evaluated from left to right, so the head length is read first. Here the
    // tail has a length too, since another file may follow it.
    auto headLength = number(4), tailLength = number(4);
    file.windows.head = bytes.substr(at, headLength);
    file.windows.tail = bytes.substr(at + headLength, tailLength);
    at += headLength + tailLength;
  }
  EXPECT_EQ(at, bytes.size()) << "nothing after the last file";
  return files;
}

TEST_F(FsPluginTest, ReadWindowsOfSeveralFilesChecksEachPathAgainstTheScope) {
  putFile(data / "tracks" / "a", "first file");
  putFile(data / "tracks" / "b", std::string(5000, 'b') + "end");
  // Replaces the fixture's text "secret", which also occurs in the file name quoted by the
  // refusals. The new text can appear in the answer only if the content itself was sent.
  putFile(outside / "secret.txt", "not for the page");
  auto answer = call("read_windows",
                     {{"paths",
                       {(data / "tracks/a").string(), (outside / "secret.txt").string(), (data / "tracks/b").string(),
                        (data / "tracks").string(), (data / "tracks/../../outside/secret.txt").string()}},
                      {"head", 100},
                      {"tail", 10}});
  // One refused path does not fail the whole call. Each path gets its own entry, in the order of
  // the request.
  ASSERT_TRUE(answer.ok) << answer.text();
  auto files = parseWindowsOfFiles(answer.bytes());
  ASSERT_EQ(files.size(), 5u);
  ASSERT_TRUE(files[0].ok) << files[0].failure;
  EXPECT_EQ(files[0].windows.size, 10u);
  EXPECT_EQ(files[0].windows.head + files[0].windows.tail, "first file");
  EXPECT_EQ(files[0].windows.rid, 0u) << "a file held whole by its windows is closed at once";
  // the file outside the chosen folders is refused, by either spelling, and its bytes never sent
  EXPECT_FALSE(files[1].ok);
  EXPECT_NE(files[1].failure.find("forbidden path"), std::string::npos) << files[1].failure;
  EXPECT_FALSE(files[4].ok);
  EXPECT_NE(files[4].failure.find("forbidden path"), std::string::npos) << files[4].failure;
  EXPECT_EQ(answer.bytes().find("not for the page"), std::string::npos);
  ASSERT_TRUE(files[2].ok) << files[2].failure;
  EXPECT_EQ(files[2].windows.head, std::string(100, 'b'));
  // The last 10 of 5003 bytes: seven letters "b" and "end". The windows cover only 110 bytes, so
  // this file stays open and has an id.
  EXPECT_EQ(files[2].windows.tail, "bbbbbbbend");
  EXPECT_NE(files[2].windows.rid, 0u);
  shell::ResourcesPlugin closer(resources);
  EXPECT_TRUE(t.call(closer, "close", {{"rid", files[2].windows.rid}}).ok);
  EXPECT_FALSE(files[3].ok) << "a folder is no file";

  // Faults in the request itself, such as a wrong type or too large a window, fail the whole call
  // instead of filling entries per file.
  EXPECT_FALSE(call("read_windows", {{"paths", "not a list"}, {"head", 10}, {"tail", 10}}).ok);
  EXPECT_FALSE(
      call("read_windows", {{"paths", Json::array({(data / "tracks/a").string()})}, {"head", 1 << 30}, {"tail", 10}})
          .ok);
}

TEST_F(FsPluginTest, ReadWindowsOfSeveralFilesCanCloseEveryFileAtOnce) {
  putFile(data / "tracks" / "long", std::string(5000, 'l') + "end");
  putFile(data / "tracks" / "short", "short");
  const Json paths = {(data / "tracks/long").string(), (data / "tracks/short").string()};
  // With `keepOpen` false no ids come back, so the caller has nothing to close, even for the long
  // file with 4893 bytes between its windows.
  auto answer = call("read_windows", {{"paths", paths}, {"head", 100}, {"tail", 10}, {"keepOpen", false}});
  ASSERT_TRUE(answer.ok) << answer.text();
  auto files = parseWindowsOfFiles(answer.bytes());
  ASSERT_EQ(files.size(), 2u);
  ASSERT_TRUE(files[0].ok) << files[0].failure;
  EXPECT_EQ(files[0].windows.size, 5003u);
  EXPECT_EQ(files[0].windows.head, std::string(100, 'l'));
  EXPECT_EQ(files[0].windows.tail, "lllllllend");
  EXPECT_EQ(files[0].windows.rid, 0u) << "closed although its windows do not hold it";
  ASSERT_TRUE(files[1].ok) << files[1].failure;
  EXPECT_EQ(files[1].windows.head + files[1].windows.tail, "short");
  // The text "no" is not taken as false; a value of the wrong type fails the call.
  EXPECT_FALSE(call("read_windows", {{"paths", paths}, {"head", 100}, {"tail", 10}, {"keepOpen", "no"}}).ok);
}

// A FIFO named like a track would hold a thread of the shared pool in open(2) until a writer came;
// every command refuses it at once, and the pool goes on serving regular files.
TEST_F(FsPluginTest, FifosNamedLikeFilesAreRefusedWithoutWaiting) {
  fs::create_directories(data / "tracks");
  putFile(data / "tracks/real.flac", "fLaC real");
  std::vector<fs::path> fifos;
  // Several FIFOs, so that opens which waited would add up and use up the pool's threads.
  for (int i = 0; i < 8; ++i) {
    fifos.push_back(data / "tracks" / ("fifo-" + std::to_string(i) + ".flac"));
    ASSERT_EQ(::mkfifo(fifos.back().c_str(), 0644), 0);
  }
  // Takes an absolute path and sets no base directory, unlike `local`.
  auto withOptions = [](const fs::path& path, Json options) {
    return Json{{"path", path.string()}, {"options", std::move(options)}};
  };
  for (const auto& fifo : fifos) {
    const std::string path = fifo.string();
    Json appended = withOptions(fifo, {{"append", true}});
    appended["data"] = shell::bytesValue("x");
    const std::pair<const char*, Json> calls[] = {
        {"read_windows", {{"path", path}, {"head", 10}, {"tail", 10}}},
        {"read_file", {{"path", path}}},
        {"read_text_file", {{"path", path}}},
        {"read_text_file_lines", {{"path", path}}},
        {"open", {{"path", path}}},
        {"open", withOptions(fifo, {{"write", true}})},
        {"open", withOptions(fifo, {{"append", true}})},
        {"write_file", appended},
        {"create", {{"path", path}}},
    };
    for (const auto& [command, args] : calls) {
      auto answer = call(command, args);
      EXPECT_FALSE(answer.ok) << command << " " << path;
      // Only the reading commands must name the reason; for the others it is enough that they
      // fail.
      if (std::string(command).starts_with("read"))
        EXPECT_NE(answer.text().find("not a regular file"), std::string::npos) << answer.text();
    }
  }
  // A FIFO next to a regular file: the call as a whole succeeds, the first entry holds the refusal
  // and the second the four bytes "fLaC".
  auto several = call(
      "read_windows",
      {{"paths", Json::array({fifos[0].string(), (data / "tracks/real.flac").string()})}, {"head", 4}, {"tail", 0}});
  ASSERT_TRUE(several.ok) << several.text();
  EXPECT_NE(several.bytes().find("not a regular file"), std::string::npos);
  EXPECT_NE(several.bytes().find("fLaC"), std::string::npos);
  auto real = call("read_file", {{"path", (data / "tracks/real.flac").string()}});
  ASSERT_TRUE(real.ok) << real.text();
  EXPECT_EQ(real.bytes(), "fLaC real");
  // a reader and writer at once: frees any open that did wait, so the test ends either way
  for (const auto& fifo : fifos) ::close(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));
}

TEST_F(FsPluginTest, TextThatIsNotUtf8AndBadArgumentsGiveClearErrors) {
  // The bytes FF and FE never occur in UTF-8, so the text command must report an error rather than
  // return altered text.
  putFile(data / "bad.txt", std::string("\xff\xfe", 2));
  auto bad = call("read_text_file", local("bad.txt"));
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.text().find("not valid UTF-8"), std::string::npos);
  // Without `baseDir` there is no folder to resolve a relative path against, so it is refused.
  EXPECT_FALSE(call("read_file", {{"path", "relative/without/base"}}).ok);
  auto unknown = call("read_file", {{"path", "x"}, {"options", {{"baseDir", "Nowhere"}}}});
  EXPECT_EQ(unknown.text(), "unknown base directory: Nowhere");
  EXPECT_FALSE(call("copy_file", local("bad.txt")).ok);
}

}  // namespace
}  // namespace korvel::test
