/*
 * Checks how a command's JSON arguments are read as typed values and which error text a wrong or
 * missing one yields, then how the runtime hands blocking work back to a coroutine. The argument
 * tests turn a thrown CommandFailure into its text so that it can be compared. The runtime test
 * blocks on a future until the coroutine has ended, so results and exceptions arrive on the test's
 * own thread.
 */
#include "shell/CommandArgs.hxx"

#include <gtest/gtest.h>

using korvel::shell::CommandArgs;
using korvel::shell::CommandFailure;
using Json = nlohmann::json;

namespace {
// The marker returned when nothing is thrown makes a missing error visible in comparisons.
// Exceptions of another type pass through and fail the test.
std::string failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CommandFailure& e) {
    return e.value().get<std::string>();
  }
  return "<no failure>";
}
}  // namespace

TEST(CommandArgs, ReadsEveryTypeAndIgnoresExtraKeys) {
  CommandArgs a("scan_smb_share", Json{{"host", "h"},
                                       {"port", 445},
                                       {"auto", true},
                                       {"x", 1.5},
                                       {"index", 3},
                                       {"user", nullptr},
                                       {"extra", {1, 2}}});
  EXPECT_EQ(a.text("host"), "h");
  EXPECT_EQ(a.u16("port"), 445);
  EXPECT_TRUE(a.boolean("auto"));
  EXPECT_DOUBLE_EQ(a.f64("x"), 1.5);
  // One JSON integer can be read as a float or as an unsigned number.
  EXPECT_FLOAT_EQ(a.f32("index"), 3.0f);
  EXPECT_EQ(a.u64("index"), 3u);
  // A null and an absent key give the same empty result.
  EXPECT_EQ(a.optionalText("user"), std::nullopt);
  EXPECT_EQ(a.optionalText("absent"), std::nullopt);
}

TEST(CommandArgs, ErrorsNameKeyCommandAndCause) {
  CommandArgs a("set_playlist",
                Json{{"auto_play", true}, {"port", "445"}, {"index", -1}, {"big", 70000}, {"title", nullptr}});
  // Keys are matched as written: auto_play is present, yet autoPlay counts as missing.
  EXPECT_EQ(failureOf([&] { a.boolean("autoPlay"); }),
            "invalid args `autoPlay` for command `set_playlist`: command set_playlist missing "
            "required key autoPlay");
  // The first is a string, not converted even though it holds digits; the second, 70000, exceeds
  // the 16-bit maximum of 65535.
  for (auto key : {"port", "big"})
    EXPECT_TRUE(failureOf([&] {
                  a.u16(key);
                }).starts_with(std::string("invalid args `") + key + "` for command `set_playlist`: "))
        << key;
  // A negative number is rejected rather than wrapped to a huge unsigned one. Null is rejected by
  // text(), although optionalText() accepts it.
  EXPECT_NE(failureOf([&] { a.u64("index"); }), "<no failure>");
  EXPECT_NE(failureOf([&] { a.text("title"); }), "<no failure>");
  EXPECT_NE(failureOf([&] { a.optionalText("index"); }), "<no failure>");  // a number is no text

  CommandArgs bytes("load", Json(), true);
  EXPECT_EQ(failureOf([&] { bytes.text("path"); }),
            "invalid args `path` for command `load`: command load expected a value for key path "
            "but the IPC call used a bytes payload");
}

#include "shell/Runtime.hxx"

#include <boost/asio/use_future.hpp>

TEST(Runtime, OnBlockingCarriesValuesAndErrorsAndOwnsItsCallable) {
  korvel::shell::Runtime runtime(2, 2);
  // A lambda coroutine reads its captures from the closure object, so body must outlive it; get()
  // holds this call open until then and rethrows what the coroutine threw.
  auto run = [&](auto body) { return boost::asio::co_spawn(runtime.io(), body(), boost::asio::use_future).get(); };
  // A callable that owns a string (named first: see the note on onBlocking).
  std::string result = run([&]() -> boost::asio::awaitable<std::string> {
    auto job = [text = std::string(64, 'x')] { return text + "!"; };
    co_return co_await runtime.onBlocking(std::move(job));
  });
  EXPECT_EQ(result, std::string(64, 'x') + "!");
  EXPECT_THROW(run([&]() -> boost::asio::awaitable<int> {
                 co_return co_await runtime.onBlocking([]() -> int { throw std::runtime_error("boom"); });
               }),
               std::runtime_error);
  int side = 0;
  run([&]() -> boost::asio::awaitable<void> { co_await runtime.onBlocking([&side] { side = 7; }); });
  EXPECT_EQ(side, 7);
}
