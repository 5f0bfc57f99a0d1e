/*
 * Drives the help and reference commands through the application's router against scripted fake
 * servers, then checks the answers, the requests sent and the addresses opened. `start` builds an
 * invocation whose responder fills a promise, `settle` turns the main loop until it is filled, and
 * `outcome` takes the value or the error message out of the envelope; `call` joins the first two.
 * A server's reply has to be scripted before the request that it answers. Some tests skip the
 * router and call the reply readers and parsers directly. Deadlines run on a manual clock, so
 * those tests wait until the request and its sleeper are in place before moving time on.
 */
#include "help/help_commands.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "app/router.h"
#include "help/help_backend.h"
#include "help/help_exchange.h"
#include "platform/gtk_file_dialogs.h"
#include "support/fake_ai_http.h"
#include "support/fake_services.h"
#include "support/fake_window.h"
#include "support/recording_browser.h"
#include "support/run_task.h"

namespace tellora {
namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;
using test::FakeReply;

// Every fake window reports this address, the "print" one included, so the window guard's test
// differs from the others by label alone.
constexpr std::string_view kPage = "tellora://localhost/index.html";
const std::string kHelpHost = "corvellan.example";
const std::string kWikipedia = "tr.wikipedia.org";
const std::string kWiktionary = "tr.wiktionary.org";

// A JSON object of exactly `bytes` bytes.
std::string body_of_size(std::size_t bytes) {
  // The text before the filler takes six bytes and the text after it two, so 65,536 asks for
  // 65,528 times x. A size below 8 would wrap around in the unsigned subtraction.
  return R"({"a":")" + std::string(bytes - 8, 'x') + R"("})";
}

// The defaults make a reply that the parser accepts, so a test that scripts them can only be
// refused for a reason other than the reply's shape.
std::string help_reply(std::string answer = "Yanıt", std::string model = "m") {
  return Json{{"answer", answer}, {"model", model}, {"cached", false}}.dump();
}

std::string search_reply(std::vector<std::string> titles) {
  // Starts as an array so that an empty title list is sent as `[]`, a search without hits, and not
  // as null.
  Json hits = Json::array();
  for (auto& title : titles) hits.push_back({{"ns", 0}, {"title", title}, {"snippet", "s"}});
  return Json{{"query", {{"search", hits}}}}.dump();
}

// The fixture and the application's states share one backend, so a test can act on `help_`
// directly while the same backend serves a routed command.
class HelpCommands : public testing::Test {
 protected:
  // Reads `client_` at the moment it runs. A derived fixture with its own client has to set it
  // before calling this, since a null one selects the libcurl client.
  void SetUp() override {
    help_ = create_help_backend({.routing = fake_.routing(),
                                 .browser = browser_,
                                 .clock = clock_,
                                 .version = "0.6.9",
                                 .client = client_});
    app_.states().manage(help_);
  }

  // Calls `command` through the router and waits for its answer, running the main loop for
  // the commands answered on the UI thread.
  test_support::Answer call(std::string command, Json args, std::string label = "main") {
    auto pending = start(std::move(command), std::move(args), std::move(label));
    return settle(pending);
  }
  // Returns without waiting, which lets a test keep several requests open and cancel them. The
  // responder shares ownership of the promise, so an answer that arrives after the return still
  // has a place to go. A second answer would throw, because a promise takes one value.
  std::future<test_support::Answer> start(std::string command, Json args,
                                          std::string label = "main") {
    auto promise = std::make_shared<std::promise<test_support::Answer>>();
    auto settled = promise->get_future();
    auto responder = std::make_shared<platform::Responder>([promise](bool ok, std::string payload) {
      promise->set_value({true, ok, payload});
      // Ends a blocking wait on the main context, should one be going on when the answer comes
      // from another thread.
      g_main_context_wakeup(nullptr);
    });
    platform::Invocation invocation{
        std::move(command), std::move(args),
        std::make_shared<test_support::FakeWindow>(label, std::string(kPage)),
        std::move(responder)};
    EXPECT_TRUE(invoke_router(app_, invocation));
    return settled;
  }
  // Alternates a one-millisecond wait with one non-blocking turn of the main loop, because work
  // meant for the UI thread has to run on this very thread. There is no time limit: a request that
  // is held and neither cancelled nor timed out would keep it here for good. `get` empties the
  // future, so a future can be settled once.
  static test_support::Answer settle(std::future<test_support::Answer>& pending) {
    while (pending.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      g_main_context_iteration(nullptr, FALSE);
    }
    return pending.get();
  }
  // The envelope's value, or its message as a JSON text.
  static Ordered outcome(const test_support::Answer& answer) {
    // Two layers are read here: `answer.ok` says that the command answered at all, and the
    // envelope's own `ok` tells a result from a refusal. Tests of bare payloads, such as `null` or
    // the guard's text, compare `payload` themselves.
    EXPECT_TRUE(answer.ok) << answer.payload;
    // Parsed in key order, so that a test can compare the dumped text with the order in which the
    // command wrote it.
    auto envelope = Ordered::parse(answer.payload);
    if (envelope["ok"] == true) return envelope["value"];
    return envelope["error"]["message"];
  }
  Ordered ask(std::string question, std::string id = "q-1") {
    return outcome(call("ask_help", {{"request", {{"requestId", id}, {"question", question}}}}));
  }
  // The default id can be used again by the next call, because a finished lookup gives its id
  // back.
  Ordered look_up(std::string query, std::string kind = "encyclopedia", std::string id = "l-1") {
    return outcome(call("lookup_reference",
                        {{"request", {{"requestId", id}, {"kind", kind}, {"query", query}}}}));
  }
  std::future<test_support::Answer> start_lookup(std::string id) {
    return start("lookup_reference",
                 {{"request", {{"requestId", id}, {"kind", "encyclopedia"}, {"query", "x"}}}});
  }

  // Members are destroyed in reverse order, so the application and the fixture's hold on the
  // backend go before the servers, clock and browser.
  test::FakeServices fake_{{kHelpHost, kWikipedia, kWiktionary}};
  std::shared_ptr<test::ManualClock> clock_ = std::make_shared<test::ManualClock>();
  std::shared_ptr<test_support::RecordingBrowser> browser_ =
      std::make_shared<test_support::RecordingBrowser>();
  std::shared_ptr<platform::HttpClient> client_;  // none: the libcurl client
  std::shared_ptr<HelpBackend> help_;
  platform::Application app_{std::make_shared<const config::AppConfiguration>(),
                             {false, std::make_unique<platform::GtkFileDialogs>(), {}},
                             {}};
};

TEST_F(HelpCommands, AsksTheTrimmedQuestionWithTheFixedHeadersOnly) {
  fake_.script("POST", "/v1/help/ask",
               {{.body = R"({"answer":"  Kredo bir birimdir.  ","model":" m1 ","cached":false,)"
                         R"("extra":1})"}},
               kHelpHost);
  // Comparing the dumped text checks three things at once: both values are trimmed, `extra` is
  // dropped, and the keys keep this order.
  EXPECT_EQ(ask("  Kredo nedir?  ").dump(),
            R"({"answer":"Kredo bir birimdir.","model":"m1","cached":false})");
  auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["body"], R"({"question":"Kredo nedir?"})");
  // Gathered by name, so a header sent twice would show its last value.
  Json headers = Json::object();
  for (const auto& header : requests[0]["headers"]) {
    headers[header[0].get<std::string>()] = header[1];
  }
  EXPECT_EQ(headers["Host"], kHelpHost);
  EXPECT_EQ(headers["Accept"], "application/json");
  EXPECT_EQ(headers["Cache-Control"], "no-store");
  EXPECT_EQ(headers["Content-Type"], "application/json");
  EXPECT_EQ(headers["User-Agent"], "Tellora/0.6.9 (https://corvellan.example/)");
  EXPECT_FALSE(headers.contains("Authorization"));
  EXPECT_FALSE(headers.contains("Cookie"));
}

TEST_F(HelpCommands, LooksUpEachKindOnItsOwnWikiWithTheEightPairs) {
  // Both wikis are asked on the same path, so the host is what separates the two scripts and shows
  // which wiki a kind goes to.
  fake_.script("GET", "/w/api.php", {{.body = search_reply({"Ankara Üniversitesi"})}}, kWikipedia);
  fake_.script("GET", "/w/api.php", {{.body = search_reply({"kitap"})}}, kWiktionary);
  auto found = look_up("Ankara   Üniversitesi");
  EXPECT_EQ(found["query"], "Ankara Üniversitesi");
  // The run of three spaces has become one, which an article address writes as an underscore. Ü is
  // the UTF-8 pair C3 9C, hence `%C3%9C`.
  EXPECT_EQ(found["results"][0]["url"], "https://tr.wikipedia.org/wiki/Ankara_%C3%9Cniversitesi");
  EXPECT_EQ(look_up("kitap", "dictionary")["results"][0]["url"],
            "https://tr.wiktionary.org/wiki/kitap");
  auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/w/api.php");
  // The same title in a query writes its space as `+`, unlike the underscore in the article
  // address. The pairs are compared as one string, so their order counts too.
  EXPECT_EQ(requests[0]["query"],
            "action=query&list=search&format=json&formatversion=2&srnamespace=0&srprop=snippet"
            "&srlimit=5&srsearch=Ankara+%C3%9Cniversitesi");
  EXPECT_EQ(requests[0]["body"], "");
}

TEST_F(HelpCommands, WritesTheSearchTextAsAFormValue) {
  auto search = build_reference_search(*help_, LookupKind::Dictionary, "a*b-c.d_e~f+g/h&i=ş");
  ASSERT_TRUE(search);
  // Letters and `*`, `-`, `.` and `_` stay as they are, while `~` becomes `%7E`. Escaping `&`, `=`
  // and `+` matters most: left bare, they would end the value, look like a new pair or be read as
  // a space.
  EXPECT_TRUE(search.value().url.ends_with("&srsearch=a*b-c.d_e%7Ef%2Bg%2Fh%26i%3D%C5%9F"));
}

TEST_F(HelpCommands, RefusesBadRequestsInTheEnvelope) {
  struct Case {
    std::string command;
    Json request;
    std::string message;
  };
  const std::string bad_help = "Geçersiz yardım isteği.";
  const std::string bad_lookup = "Geçersiz kaynak araması.";
  // Each row breaks one rule: a request that is no object, a missing, empty, dotted or
  // 101-character id, a question that is no text, a kind missing or in the wrong case, or nine
  // words where eight are allowed. A bad id or kind gets the general text, a bad question or query
  // the one that explains the limits.
  const Case cases[] = {
      {"ask_help", "text", bad_help},
      {"ask_help", {{"question", "x"}}, bad_help},
      {"ask_help", {{"requestId", "a.b"}, {"question", "x"}}, bad_help},
      {"ask_help", {{"requestId", std::string(101, 'a')}, {"question", "x"}}, bad_help},
      {"ask_help",
       {{"requestId", "a"}, {"question", 5}},
       "Yardım sorunuzu yazın. Soru en fazla 500 karakter olabilir."},
      {"lookup_reference",
       {{"requestId", "a"}, {"kind", "Dictionary"}, {"query", "x"}},
       bad_lookup},
      {"lookup_reference", {{"requestId", "a"}, {"query", "x"}}, bad_lookup},
      {"lookup_reference", {{"requestId", ""}, {"kind", "dictionary"}, {"query", "x"}}, bad_lookup},
      {"lookup_reference",
       {{"requestId", "a"}, {"kind", "dictionary"}, {"query", "a b c d e f g h i"}},
       "Bir kelime veya kısa kavram seçin. En fazla 120 karakter ve 8 kelime aranabilir."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(call(c.command, {{"request", c.request}})), c.message) << c.request;
  }
  // The checks come before the network, so none of the rows may reach a server.
  EXPECT_EQ(fake_.requests().size(), 0u);
}

TEST_F(HelpCommands, UntrustedWindowsGetThePlainGuardText) {
  const std::pair<std::string, Json> calls[] = {
      {"ask_help", {{"request", {{"requestId", "a"}, {"question", "x"}}}}},
      {"lookup_reference",
       {{"request", {{"requestId", "a"}, {"kind", "dictionary"}, {"query", "x"}}}}},
      {"cancel_help", {{"id", "a"}}},
      {"cancel_reference", {{"id", "a"}}},
      {"open_reference", {{"request", {{"kind", "dictionary"}, {"title", "x"}}}}},
      {"open_reference_license", Json::object()},
  };
  for (const auto& [command, args] : calls) {
    // The guard answers outside the envelope: `ok` is false and the payload is the bare text, so
    // `outcome` cannot be used here.
    auto answer = call(command, args, "print");
    EXPECT_FALSE(answer.ok) << command;
    EXPECT_EQ(answer.payload, "Bu pencerenin yerel belge erişimi yok.") << command;
  }
  // The refused cancel remembered nothing.
  fake_.script("POST", "/v1/help/ask", {{.body = help_reply()}}, kHelpHost);
  // Uses the id of the refused `cancel_help` above; had that cancel been stored, this question
  // would come back as cancelled.
  EXPECT_EQ(ask("x", "a")["answer"], "Yanıt");
  EXPECT_TRUE(browser_->opened().empty());
}

TEST_F(HelpCommands, ACancelBeforeTheRequestRefusesItUnsent) {
  // Nothing with this id is running, so the cancel is kept for the request that may still be on
  // its way.
  auto cancelled = call("cancel_help", {{"id", "a"}});
  EXPECT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.payload, "null");
  // A malformed id is answered just like a good one, so the page learns nothing about whether a
  // cancel took effect.
  EXPECT_EQ(call("cancel_reference", {{"id", "bad id"}}).payload, "null");
  EXPECT_EQ(ask("x", "a"), "Yardım isteği iptal edildi.");
  EXPECT_EQ(fake_.requests().size(), 0u);
}

TEST_F(HelpCommands, ReadsRepliesWithinTheirLimits) {
  struct Case {
    std::string about;
    FakeReply reply;
    // The texts the two kinds must give; an empty optional means that the reply has to be
    // accepted.
    std::optional<std::string> question;  // nothing: the reply's value is read
    std::optional<std::string> lookup;
  };
  const std::string no_help = "Yardım hizmetinden geçerli bir yanıt alınamadı.";
  const std::string no_lookup = "Kaynak hizmetinden geçerli bir yanıt alınamadı.";
  // 128 nested arrays are the deepest value accepted, and one more level is refused.
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  const std::string deeper = std::string(129, '[') + std::string(129, ']');
  const std::string big = body_of_size(65'536);
  const std::string bigger = body_of_size(65'537);
  const std::string json_type = "application/json";
  // The rows sit on both sides of each limit, and each size is tried with a declared length and in
  // chunks, where the total is not known beforehand. The row that declares 65,537 bytes but sends
  // two gets the invalid-reply text, not the connection one. The redirect is reported as HTTP 302
  // instead of being followed.
  const Case cases[] = {
      {"no content type", {.body = "{}"}, {}, {}},
      {"problem+json",
       {.headers = {{"Content-Type", "application/problem+json"}}, .body = "{}"},
       {},
       {}},
      {"text/html", {.headers = {{"Content-Type", "text/html"}}, .body = "{}"}, no_help, no_lookup},
      {"204", {.status = 204}, no_help, no_lookup},
      {"302",
       {.status = 302, .headers = {{"Location", "https://tr.wikipedia.org/x"}}},
       "Yardım hizmeti şu anda kullanılamıyor (HTTP 302). Daha sonra tekrar deneyin.",
       "Kaynak hizmeti şu anda kullanılamıyor (HTTP 302)."},
      {"429",
       {.status = 429, .body = "{}"},
       "Yardım için soru sınırına ulaşıldı. Bir dakika sonra tekrar deneyin.",
       "Kaynak arama sınırına ulaşıldı. Biraz bekleyip tekrar deneyin."},
      {"503",
       {.status = 503, .body = "{}"},
       "Yardım hizmeti şu anda kullanılamıyor (HTTP 503). Daha sonra tekrar deneyin.",
       "Kaynak hizmeti şu anda kullanılamıyor (HTTP 503)."},
      {"65,536 declared", {.body = big}, {}, {}},
      {"65,536 chunked", {.body = big, .chunked = true}, {}, {}},
      {"65,537 declared", {.body = bigger}, no_help, no_lookup},
      {"65,537 chunked", {.body = bigger, .chunked = true}, no_help, no_lookup},
      {"65,537 declared, 2 sent",
       {.headers = {{"Content-Length", "65537"}}, .body = "{}", .drop = false},
       no_help,
       no_lookup},
      {"depth 128", {.body = deep}, {}, {}},
      {"depth 129", {.body = deeper}, no_help, no_lookup},
      {"byte order mark", {.body = "\xEF\xBB\xBF{}"}, no_help, no_lookup},
      {"white space after", {.body = "{} \r\n\t"}, {}, {}},
      {"bytes after", {.body = "{} x"}, no_help, no_lookup},
      {"lone surrogate escape", {.body = R"("\ud800")"}, no_help, no_lookup},
      {"connection dropped",
       {.drop = true},
       "Yardım asistanına bağlanılamadı. İnternet bağlantınızı kontrol edip tekrar deneyin.",
       "Kaynak hizmetine bağlanılamadı. İnternet bağlantınızı kontrol edip tekrar deneyin."},
  };
  platform::Runtime runtime(2, 1);
  // Made after the runtime, so that its transfer threads, which hand each reply over to the
  // runtime, are joined before the runtime goes.
  auto client = build_help_http_client(fake_.routing());
  int n = 0;
  for (const auto& c : cases) {
    for (auto kind : {HelpKind::Question, HelpKind::Lookup}) {
      // Repeated: curl sends a GET again when a reused connection drops before the answer.
      auto reply = c.reply;
      reply.repeat = true;
      // Each run gets a path of its own, so a repeating script cannot answer the next case. The
      // number goes up two lines below, once the address has used it too.
      fake_.script("GET", "/r" + std::to_string(n), {reply}, kHelpHost);
      platform::HttpRequest request;
      request.url = "https://corvellan.example/r" + std::to_string(n++);
      auto read = test::run_task(
          runtime, read_help_response(client, request, kind, platform::CancelSource()));
      const auto& expected = kind == HelpKind::Question ? c.question : c.lookup;
      // Success is turned into an empty optional, so that acceptance and the exact refusal text
      // are checked by one comparison.
      EXPECT_EQ(read ? std::nullopt : std::optional<std::string>(read.error()), expected)
          << c.about;
    }
  }
}

TEST_F(HelpCommands, RefusesABodyThatIsNotUtf8) {
  platform::HttpOutcome outcome{.kind = platform::HttpOutcomeKind::Answered};
  outcome.response.status = 200;
  // The quotes make this a complete JSON string, so the byte FF, which cannot occur in UTF-8, is
  // the one thing wrong. The reply has no content type, which counts as JSON.
  outcome.response.body = "\"\xFF\"";
  EXPECT_EQ(read_help_outcome(outcome, HelpKind::Lookup).error(),
            "Kaynak hizmetinden geçerli bir yanıt alınamadı.");
  outcome.response.body = "\"ş\"";
  EXPECT_TRUE(read_help_outcome(outcome, HelpKind::Lookup));
}

TEST_F(HelpCommands, TellsJsonMediaTypes) {
  // A missing header counts as JSON, but an empty one does not. Case, outer blanks and whatever
  // follows the semicolon are ignored. Before `+json` there must be a name, and an underscore or a
  // letter outside ASCII in it is refused.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true},
      {"application/json", true},
      {"Application/JSON; charset=utf-8", true},
      {" application/json ;x", true},
      {"\tapplication/json", true},
      {"application/problem+json", true},
      {"application/vnd.a-b.c+json", true},
      {"application/+json", false},
      {"application/a_b+json", false},
      {"text/json", false},
      {"application/json5", false},
      {"", false},
      {";", false},
      {"application/json\x01", false},
      {"application/\xC3\xA7+json", false},
  };
  for (const auto& [type, json] : cases) {
    platform::HttpResponse reply;
    if (type) reply.headers.push_back({"content-type", *type});
    EXPECT_EQ(is_json_media_type(reply), json) << type.value_or("(none)");
  }
}

TEST_F(HelpCommands, ChecksTheHelpAnswersShape) {
  const std::string shape = "Yardım yanıtının biçimi desteklenmiyor.";
  struct Case {
    std::string about;
    Json reply;
    bool accepted;
  };
  auto with = [](Json answer, Json model, Json cached = false) {
    return Json{{"answer", answer}, {"model", model}, {"cached", cached}};
  };
  // Lengths are measured before trimming: 31,999 letters and two spaces make 32,001 and are
  // refused, although the trimmed answer would fit. Tabs and line breaks may stand in the answer,
  // but a tab in the model is refused. A no-break space counts as blank.
  const Case cases[] = {
      {"answer of 32,000", with(std::string(32'000, 'a'), "m"), true},
      {"answer of 32,001", with(std::string(32'001, 'a'), "m"), false},
      {"32,001 before trimming", with(std::string(31'999, 'a') + "  ", "m"), false},
      {"model of 300", with("a", std::string(300, 'm')), true},
      {"model of 301", with("a", std::string(301, 'm')), false},
      {"tab and breaks in the answer", with("a\tb\nc\r", "m"), true},
      {"U+0007 in the answer", with("a\u0007", "m"), false},
      {"U+007F in the answer", with("a\u007F", "m"), false},
      {"tab in the model", with("a", "m\t1"), false},
      {"blank answer", with(" \u00A0 ", "m"), false},
      {"blank model", with("a", "  "), false},
      {"cached as text", with("a", "m", "false"), false},
      {"answer not text", with(1, "m"), false},
      {"not an object", Json::array(), false},
      {"cached missing", {{"answer", "a"}, {"model", "m"}}, false},
  };
  for (const auto& c : cases) {
    auto parsed = parse_help_answer(c.reply);
    EXPECT_EQ(parsed.ok(), c.accepted) << c.about;
    if (!parsed) {
      EXPECT_EQ(parsed.error(), shape) << c.about;
    }
  }
  // The ideographic space U+3000 is trimmed like an ordinary one, and a true `cached` is passed
  // on.
  auto trimmed = parse_help_answer(with("  a  ", "\u3000fallback ", true));
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed.value().dump(), R"({"answer":"a","model":"fallback","cached":true})");
}

TEST_F(HelpCommands, ALookupEndsAtTwelveSecondsByTheClockAndFreesItsSlot) {
  fake_.script("GET", "/w/api.php", {{.body = search_reply({}), .hold = true}}, kWikipedia);
  auto pending = start_lookup("slow");
  // The request must have reached the server and its deadline must be asleep on the clock before
  // time moves. Advanced too early, the clock would leave the deadline counting from the later
  // time.
  fake_.wait_held(1);
  clock_->wait_sleepers(1);
  clock_->advance(std::chrono::milliseconds(11'999));
  // Waits in real time for a short while to see that nothing is answered; `settle` would loop here
  // without end.
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  clock_->advance(std::chrono::seconds(1));
  EXPECT_EQ(outcome(settle(pending)),
            "Kaynak araması zamanında tamamlanmadı. Daha sonra tekrar deneyin.");
  // The server notices the closed connection on its own thread, so it is given up to 2,000 waits
  // of 10 ms, about 20 seconds.
  for (int i = 0; i < 2000 && fake_.dropped() < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(fake_.dropped(), 1u);
  fake_.script("GET", "/w/api.php", {{.body = search_reply({"a"})}}, kWikipedia);
  // The timed-out id is used again on purpose: it must be neither still registered nor remembered
  // as cancelled.
  EXPECT_EQ(look_up("x", "encyclopedia", "slow")["results"].size(), 1u);
}

TEST_F(HelpCommands, AQuestionHasNinetySeconds) {
  fake_.script("POST", "/v1/help/ask", {{.body = help_reply(), .hold = true}}, kHelpHost);
  auto pending = start("ask_help", {{"request", {{"requestId", "q"}, {"question", "x"}}}});
  fake_.wait_held(1);
  clock_->wait_sleepers(1);
  clock_->advance(std::chrono::seconds(89));
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // Reaches 90 seconds exactly, so the limit itself already counts as too late.
  clock_->advance(std::chrono::seconds(1));
  EXPECT_EQ(outcome(settle(pending)),
            "Yardım asistanı zamanında yanıt vermedi. Daha sonra tekrar deneyin.");
}

TEST_F(HelpCommands, ACancelDropsTheConnectionAndTheLateReplyAddsNothing) {
  fake_.script("POST", "/v1/help/ask", {{.body = help_reply(), .hold = true}}, kHelpHost);
  auto pending = start("ask_help", {{"request", {{"requestId", "a"}, {"question", "x"}}}});
  fake_.wait_held(1);
  EXPECT_EQ(call("cancel_help", {{"id", "a"}}).payload, "null");
  EXPECT_EQ(outcome(settle(pending)), "Yardım isteği iptal edildi.");
  for (int i = 0; i < 2000 && fake_.dropped() < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(fake_.dropped(), 1u);
  // Lets the held reply go after the cancel has been answered, so that it arrives for a request
  // that no longer exists.
  fake_.release();
  // Not remembered: the same id asks again.
  fake_.script("POST", "/v1/help/ask", {{.body = help_reply("Yeni")}}, kHelpHost);
  EXPECT_EQ(ask("x", "a")["answer"], "Yeni");
}

TEST_F(HelpCommands, AQuestionAndThreeLookupsRunTogetherAndACloseCancelsThemAll) {
  fake_.script("POST", "/v1/help/ask", {{.body = help_reply(), .hold = true}}, kHelpHost);
  // Repeats because three lookups use this one script, and holds so that they are still running
  // when the fourth comes.
  fake_.script("GET", "/w/api.php", {{.body = search_reply({}), .hold = true, .repeat = true}},
               kWikipedia);
  auto question = start("ask_help", {{"request", {{"requestId", "q"}, {"question", "x"}}}});
  std::vector<std::future<test_support::Answer>> lookups;
  for (auto id : {"l1", "l2", "l3"}) lookups.push_back(start_lookup(id));
  fake_.wait_held(4);
  // A dictionary lookup is refused while three encyclopedia ones run, so both sorts count towards
  // the same three places.
  EXPECT_EQ(look_up("x", "dictionary", "l4"), "Devam eden kaynak aramasını bekle veya iptal et.");
  mark_help_closing(*help_, 9);
  EXPECT_EQ(outcome(settle(question)), "Yardım isteği iptal edildi.");
  for (auto& lookup : lookups) EXPECT_EQ(outcome(settle(lookup)), "Kaynak araması iptal edildi.");
  // The earlier lookups have ended and left their places free, so this refusal comes from the
  // closing mark and not from the limit.
  EXPECT_EQ(look_up("x"), "Pencere kapanıyor. İşlem başlatılmadı.");
}

// Answers a whole reply, but the page's cancel lands before the command answers.
class CancelledAfterReply final : public platform::HttpClient {
 public:
  platform::Task<platform::HttpOutcome> send(platform::HttpRequest,
                                             std::optional<platform::CancelSource>) override {
    // The id is fixed, so the test has to ask with "a". The question is registered by now, which
    // makes this a cancel of a running request and not an early one.
    cancel_help_request(*help, HelpKind::Question, "a");
    platform::HttpOutcome outcome{.kind = platform::HttpOutcomeKind::Answered};
    outcome.response.status = 200;
    outcome.response.body = help_reply();
    co_return outcome;
  }
  // Must be set before the first `send`, which uses it unchecked. It can't be passed in earlier,
  // because the backend is built with this client.
  HelpBackend* help = nullptr;
};

class HelpCancelAfterReply : public HelpCommands {
 protected:
  // The order matters: the base builds the backend from `client_`, and the client can be pointed
  // at that backend only afterwards.
  void SetUp() override {
    auto client = std::make_shared<CancelledAfterReply>();
    client_ = client;
    HelpCommands::SetUp();
    client->help = help_.get();
  }
};

TEST_F(HelpCancelAfterReply, TheCancelStillWins) {
  // The reply is a valid 200, so without a second look at the cancel this would return its answer.
  EXPECT_EQ(ask("x", "a"), "Yardım isteği iptal edildi.");
}

TEST_F(HelpCommands, OpensOnlyRebuiltArticleAddressesAndTheLicence) {
  struct Case {
    Json request;
    bool opened;
  };
  // Titles that are just dots, contain a line break or are no text are refused, as is a kind in
  // the wrong case. A caret is allowed and escaped as `%5E`.
  const Case cases[] = {
      {{{"kind", "encyclopedia"}, {"title", "Ankara"}}, true},
      {{{"kind", "dictionary"}, {"title", "kitap okuma"}}, true},
      {{{"kind", "encyclopedia"}, {"title", "a^b"}}, true},
      {{{"kind", "Dictionary"}, {"title", "x"}}, false},
      {{{"kind", "dictionary"}, {"title", ".."}}, false},
      {{{"kind", "dictionary"}, {"title", "a\nb"}}, false},
      {{{"kind", "dictionary"}, {"title", 5}}, false},
      {"text", false},
  };
  for (const auto& c : cases) {
    auto answer = call("open_reference", {{"request", c.request}});
    EXPECT_TRUE(answer.ok);
    // A refusal here is the bare value `false` with `ok` still true; there is no envelope and no
    // message.
    EXPECT_EQ(answer.payload, c.opened ? "true" : "false") << c.request;
  }
  EXPECT_EQ(call("open_reference_license", Json::object()).payload, "true");
  // Three accepted rows and the licence give four addresses, in call order, so the refused rows
  // did not reach the browser.
  EXPECT_EQ(browser_->opened(),
            (std::vector<std::string>{"https://tr.wikipedia.org/wiki/Ankara",
                                      "https://tr.wiktionary.org/wiki/kitap_okuma",
                                      "https://tr.wikipedia.org/wiki/a%5Eb",
                                      "https://creativecommons.org/licenses/by-sa/4.0/"}));
  browser_->accept = false;
  // The first row was opened above, so the browser's refusal is all that can turn its answer to
  // `false`.
  EXPECT_EQ(call("open_reference", {{"request", cases[0].request}}).payload, "false");
  EXPECT_EQ(call("open_reference_license", Json::object()).payload, "false");
}

}  // namespace
}  // namespace tellora
