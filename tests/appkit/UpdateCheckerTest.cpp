// The release check against a local HTTP server: results, remembered version, last-check time and shutdown.
#include "appkit/UpdateChecker.h"
#include "support/LocalHttpServer.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <optional>

using namespace marrowind::appkit;
using testsupport::CannedReply;
using testsupport::LocalHttpServer;
using testsupport::pumpUntil;

namespace
{
// Newer than the running 1.0.2, so the checker's constructor keeps it, and different from the
// 1.0.3 the server offers. Unchanged, removed and overwritten can therefore be told apart
// afterwards.
constexpr const char* seededLatest = "1.0.9";
constexpr int resultWaitLimitMs = 30000;

const std::string newerAnswer =
    R"({"schema":1,"latest":"1.0.3","outdated":true,"notes":"Fixes","url":"https://maker.test/dl/1.0.3"})";

// Builds an answer without url or notes and inserts the version unescaped, so it must hold no
// quotes or backslashes.
std::string siteAnswer (const char* latest)
{
    return std::string (R"({"schema":1,"latest":")") + latest + R"(","outdated":false})";
}

// Trailing spaces are legal JSON whitespace, so the body still parses and only its size changes.
// The size must not be below the body's own length, because the unsigned subtraction would wrap to
// a huge count.
std::string padded (const std::string& body, size_t size)
{
    return body + std::string (size - body.size(), ' ');
}

CannedReply ok (std::string body)
{
    CannedReply r;
    r.headers = { "Content-Type: application/json" };
    r.body = std::move (body);
    return r;
}

CannedReply withStatus (const char* status, std::vector<std::string> headers = {})
{
    CannedReply r;
    r.status = status;
    r.headers = std::move (headers);
    return r;
}

// Members are destroyed in reverse order: the settings object goes first and may still write its
// file, then the temporary file is deleted, and JUCE shuts down last.
class CheckerFixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::TemporaryFile settingsPath{ ".settings" };
    std::unique_ptr<juce::PropertiesFile> settings =
        std::make_unique<juce::PropertiesFile> (settingsPath.getFile(), juce::PropertiesFile::Options());

    // Holds what both modes share. It names neither a site product nor a repository, so it becomes
    // usable only through siteConfig or releaseConfig.
    UpdateChecker::Config baseConfig()
    {
        UpdateChecker::Config c;
        c.productName = "tonvessel";
        c.currentVersion = "1.0.2";
        // Captures the fixture, so a checker must not outlive it. Checkers are locals of the test
        // bodies, which end before the fixture is destroyed.
        c.settings = [this] { return settings.get(); };
        c.lastSeenLatestKey = "lastSeenLatest";
        c.lastCheckEpochKey = "lastCheckEpoch";
        // Room for a full 1 MiB answer on a loaded or sanitizer-slowed machine; the slow server
        // still takes far longer than this.
        c.timeoutMs = 5000;
        return c;
    }

    // The endpoint sends requests to the local server while siteBase keeps its https address. With
    // an empty endpoint the request URL is built from siteBase, which the tests with a request
    // factory rely on.
    UpdateChecker::Config siteConfig (const std::string& endpoint)
    {
        auto c = baseConfig();
        c.siteProduct = "brambleworth-tonvessel";
        c.siteBase = "https://maker.test";
        c.siteDownloadPage = "https://maker.test/marrowind/tonvessel";
        c.loopbackEndpoint = endpoint;
        return c;
    }

    // Leaves siteProduct unset, which selects the release service instead of the site. A prefix
    // makes the checker look through the list of releases for matching tags.
    UpdateChecker::Config releaseConfig (const std::string& endpoint, juce::String prefix = {})
    {
        auto c = baseConfig();
        c.repo = "maker/tonvessel";
        c.tagPrefix = prefix;
        c.loopbackEndpoint = endpoint;
        return c;
    }

    // Starts a check and pumps messages on this thread until the callback has stored a result. An
    // empty optional means that none came within the limit, so callers assert has_value before
    // they read it.
    static std::optional<UpdateChecker::Result> runCheck (UpdateChecker& checker)
    {
        std::optional<UpdateChecker::Result> got;
        checker.checkNow ([&] (UpdateChecker::Result r) { got = r; });
        pumpUntil ([&] { return got.has_value(); }, resultWaitLimitMs);
        return got;
    }

    // The default text can't be mistaken for a version, so a missing key differs from one that
    // holds an empty value.
    juce::String remembered() const { return settings->getValue ("lastSeenLatest", "<absent>"); }
    bool hasLastCheck() const { return settings->containsKey ("lastCheckEpoch"); }
};

enum class Remembered
{
    Unchanged,
    Removed,
    SetToLatest
};

// One server behaviour with its expected outcome. The fields ok and reached are separate: a 404
// reaches the server but gives no usable answer, while a refused connection does neither.
struct ServerCase
{
    const char* name;
    bool siteMode;
    CannedReply reply;
    bool closedPort;
    bool ok;
    bool newer;
    bool reached;
    Remembered remembered;
    bool lastCheckSet;
};

// GoogleTest finds this through the parameter's namespace and prints the case name on a failure.
// Without it the struct would be dumped as raw bytes.
void PrintTo (const ServerCase& c, std::ostream* os)
{
    *os << c.name;
}

// Fixes siteMode to true and closedPort to false. The one row that needs a closed port is
// therefore written as a plain ServerCase.
ServerCase site (const char* name, CannedReply reply, bool ok, bool newer, bool reached, Remembered r, bool lastCheck)
{
    return { name, true, std::move (reply), false, ok, newer, reached, r, lastCheck };
}

ServerCase service (const char* name, CannedReply reply, bool ok, bool newer, bool reached, Remembered r,
                    bool lastCheck)
{
    return { name, false, std::move (reply), false, ok, newer, reached, r, lastCheck };
}

// 200000 bytes in chunks of 512 make 391 chunks, and at 100 ms each they take about 39 seconds.
// That is far beyond the 5000 ms time-out and also beyond the 30 seconds runCheck waits, so a
// checker that read to the end would deliver no result in time.
CannedReply slowReply()
{
    auto r = ok (padded (newerAnswer, 200000));
    r.chunkBytes = 512;
    r.chunkDelayMs = 100;
    return r;
}

// Announces 100 bytes more than it sends. The JSON itself is complete and would parse, so only the
// comparison with the announced length can reject it.
CannedReply shortReply()
{
    auto r = ok (newerAnswer);
    r.contentLength = static_cast<long long> (newerAnswer.size()) + 100;
    return r;
}

// Accepts the connection but never sends a status line, which is why the table expects this case
// to count as not reached.
CannedReply silentReply()
{
    CannedReply r;
    r.holdWithoutAnswer = true;
    return r;
}

const std::string releaseNewer =
    R"({"tag_name":"v1.0.3","html_url":"https://github.com/maker/tonvessel/releases/tag/v1.0.3","name":"Spring"})";

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class CheckerAgainstServer : public CheckerFixture, public ::testing::WithParamInterface<ServerCase>
{
};
} // namespace

TEST_P (CheckerAgainstServer, GivesTheResultAndPreferencesOfItsCase)
{
    const auto& c = GetParam();
    // Must come before the checker is built, since its constructor already examines the remembered
    // version.
    settings->setValue ("lastSeenLatest", seededLatest);

    LocalHttpServer server (c.reply);
    ASSERT_GT (server.port(), 0);
    // For the closed port the server still runs, but the checker is pointed at another port where
    // nothing listens.
    const auto endpoint =
        c.closedPort ? "http://127.0.0.1:" + std::to_string (LocalHttpServer::closedPort()) : server.baseUrl();

    UpdateChecker checker (c.siteMode ? siteConfig (endpoint) : releaseConfig (endpoint));
    // The two readings enclose the check, so the stored time can be tested against a range instead
    // of an exact value.
    const auto before = juce::Time::getCurrentTime().toMilliseconds();
    const auto result = runCheck (checker);
    const auto after = juce::Time::getCurrentTime().toMilliseconds();

    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->ok, c.ok);
    EXPECT_EQ (result->newer, c.newer);
    EXPECT_EQ (result->reached, c.reached);

    switch (c.remembered)
    {
        case Remembered::Unchanged: EXPECT_EQ (remembered(), seededLatest); break;
        case Remembered::Removed: EXPECT_EQ (remembered(), "<absent>"); break;
        case Remembered::SetToLatest: EXPECT_EQ (remembered(), result->latest); break;
    }

    // In site mode the time is stored whenever the server was reached, even for a refused answer.
    // In release mode it is stored only after a usable answer, so "notFound" sets it and
    // "serviceNotFound" does not.
    EXPECT_EQ (hasLastCheck(), c.lastCheckSet);

    if (c.lastCheckSet)
    {
        // Milliseconds since the epoch don't fit in 32 bits, so the value has to be read as a
        // 64-bit integer.
        const auto epoch = settings->getValue ("lastCheckEpoch").getLargeIntValue();
        EXPECT_GE (epoch, before);
        EXPECT_LE (epoch, after);
    }

    // A failed check must hand out nothing from the answer it refused, even where a version could
    // be read from it, as in the cut-off transfer.
    if (! c.ok)
    {
        EXPECT_TRUE (result->latest.isEmpty());
        EXPECT_TRUE (result->url.isEmpty());
    }

    // One request at most: a redirect is not followed and a failure is not retried. The
    // closed-port case makes none here, so the bound isn't an equality.
    EXPECT_LE (server.requestCount(), 1);
}

// The size cap is exclusive: a body of exactly maxBodyBytes is refused and one byte less is
// accepted. A leading v is refused in the site's "latest" field but accepted in a release tag.
// Only successful checks touch the remembered version: a newer one replaces 1.0.9, and an equal or
// older one removes it.
INSTANTIATE_TEST_SUITE_P (
    Table, CheckerAgainstServer,
    ::testing::Values (
        site ("newer", ok (newerAnswer), true, true, true, Remembered::SetToLatest, true),
        site ("same", ok (siteAnswer ("1.0.2")), true, false, true, Remembered::Removed, true),
        site ("older", ok (siteAnswer ("1.0.1")), true, false, true, Remembered::Removed, true),
        site ("malformedJson", ok (R"({"schema":1,"latest":"1.0.3",)"), false, false, true, Remembered::Unchanged,
              true),
        site ("refusedAnswer", ok (siteAnswer ("v1.0.3")), false, false, true, Remembered::Unchanged, true),
        site ("oversizeBody", ok (padded (newerAnswer, UpdateChecker::maxBodyBytes + 16)), false, false, true,
              Remembered::Unchanged, true),
        site ("bodyOfExactlyTheCap", ok (padded (newerAnswer, UpdateChecker::maxBodyBytes)), false, false, true,
              Remembered::Unchanged, true),
        site ("bodyJustUnderTheCap", ok (padded (newerAnswer, UpdateChecker::maxBodyBytes - 1)), true, true, true,
              Remembered::SetToLatest, true),
        site ("slowPastTheDeadline", slowReply(), false, false, true, Remembered::Unchanged, true),
        site ("cutOffTransfer", shortReply(), false, false, true, Remembered::Unchanged, true),
        site (
            "noContentLength",
            []
            {
                auto r = ok (newerAnswer);
                // With no announced length there is nothing to compare the received bytes with, so
                // the body must be accepted as it is, unlike in "cutOffTransfer".
                r.sendContentLength = false;
                return r;
            }(),
            true, true, true, Remembered::SetToLatest, true),
        site ("emptyBody", ok (""), false, false, true, Remembered::Unchanged, true),
        site ("notFound", withStatus ("404 Not Found"), false, false, true, Remembered::Unchanged, true),
        site ("redirectNotFollowed", withStatus ("302 Found", { "Location: /followed" }), false, false, true,
              Remembered::Unchanged, true),
        ServerCase{ "closedPort", true, ok (newerAnswer), true, false, false, false, Remembered::Unchanged, false },
        site ("silentServer", silentReply(), false, false, false, Remembered::Unchanged, false),
        service ("serviceNewer", ok (releaseNewer), true, true, true, Remembered::SetToLatest, true),
        service ("serviceSame", ok (R"({"tag_name":"1.0.2"})"), true, false, true, Remembered::Removed, true),
        service ("serviceNotFound", withStatus ("404 Not Found"), false, false, true, Remembered::Unchanged, false),
        service ("serviceEmptyBody", ok (""), false, false, true, Remembered::Unchanged, false),
        service ("serviceNotUtf8", ok ("{\"tag_name\":\"v1.0.3\",\"name\":\"\xFF\"}"), false, false, true,
                 Remembered::Unchanged, false),
        service ("serviceBadTag", ok (R"({"tag_name":"nightly"})"), false, false, true, Remembered::Unchanged, false),
        service ("serviceRedirectNotFollowed", withStatus ("301 Moved Permanently", { "Location: /followed" }), false,
                 false, true, Remembered::Unchanged, false)),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (CheckerFixture, SiteRequestCarriesProductVersionAndHeaders)
{
    LocalHttpServer server (ok (newerAnswer));
    UpdateChecker checker (siteConfig (server.baseUrl()));
    const auto result = runCheck (checker);

    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->latest, "1.0.3");
    EXPECT_EQ (result->url, "https://maker.test/dl/1.0.3");
    EXPECT_EQ (result->notes, "Fixes");
    // Asserted, because the next line reads the first request and needs it to exist.
    ASSERT_EQ (server.requestCount(), 1);
    const auto head = server.requests()[0];
    // Calling rfind with position 0 can match only at the very start, so a result of 0 means the
    // request begins with this line.
    EXPECT_EQ (head.rfind ("GET /api/latest?product=brambleworth-tonvessel&v=1.0.2 HTTP/1.1\r\n", 0), 0u) << head;
    // The line breaks on both sides pin the whole header line, so a longer value or a name that
    // merely ends the same way doesn't match.
    EXPECT_NE (head.find ("\r\nUser-Agent: tonvessel-UpdateChecker\r\n"), std::string::npos) << head;
    EXPECT_NE (head.find ("\r\nAccept: application/json\r\n"), std::string::npos) << head;
}

// Without a prefix the checker asks for the single latest release. With "app-" it asks for a list
// of 20 and takes the prefix and the v off "app-v1.1.0" to get "1.1.0".
TEST_F (CheckerFixture, ServiceRequestAsksForTheLatestReleaseOrTheList)
{
    {
        LocalHttpServer server (ok (releaseNewer));
        UpdateChecker checker (releaseConfig (server.baseUrl()));
        ASSERT_TRUE (runCheck (checker).has_value());
        ASSERT_EQ (server.requestCount(), 1);
        const auto head = server.requests()[0];
        EXPECT_EQ (head.rfind ("GET /repos/maker/tonvessel/releases/latest HTTP/1.1\r\n", 0), 0u) << head;
        EXPECT_NE (head.find ("\r\nAccept: application/vnd.github+json\r\n"), std::string::npos) << head;
        EXPECT_NE (head.find ("\r\nX-GitHub-Api-Version: 2022-11-28\r\n"), std::string::npos) << head;
    }
    {
        // The link in this answer lies outside the configured repository, so it must not reach the
        // result. The repository's releases page is given instead.
        LocalHttpServer server (ok (R"([{"tag_name":"app-v1.1.0","html_url":"https://evil.test/x"}])"));
        UpdateChecker checker (releaseConfig (server.baseUrl(), "app-"));
        const auto result = runCheck (checker);
        ASSERT_TRUE (result.has_value());
        EXPECT_TRUE (result->ok);
        EXPECT_EQ (result->latest, "1.1.0");
        EXPECT_EQ (result->url, "https://github.com/maker/tonvessel/releases");
        EXPECT_EQ (server.requests()[0].rfind ("GET /repos/maker/tonvessel/releases?per_page=20 HTTP/1.1\r\n", 0), 0u);
    }
}

// A check asked for explicitly isn't held back by the time stored for the one before it: once the
// first result is in, the second makes a request of its own.
TEST_F (CheckerFixture, TwoChecksInARowBothAskTheServer)
{
    LocalHttpServer server (ok (newerAnswer));
    UpdateChecker checker (siteConfig (server.baseUrl()));

    const auto first = runCheck (checker);
    const auto second = runCheck (checker);

    ASSERT_TRUE (first.has_value());
    ASSERT_TRUE (second.has_value());
    EXPECT_TRUE (first->ok && first->newer);
    EXPECT_TRUE (second->ok && second->newer);
    EXPECT_EQ (server.requestCount(), 2);
    EXPECT_TRUE (checker.hasUpdate());
}

TEST_F (CheckerFixture, QuickSecondRequestReplacesTheCallbackAndStartsNothing)
{
    LocalHttpServer server (ok (newerAnswer));
    UpdateChecker checker (siteConfig (server.baseUrl()));
    int firstCalls = 0, secondCalls = 0;

    checker.checkNow ([&] (UpdateChecker::Result) { ++firstCalls; });
    // No messages are pumped between the two calls, so the first result can't have been delivered
    // yet. The second call only swaps the callback and joins the request already under way.
    checker.checkNow ([&] (UpdateChecker::Result) { ++secondCalls; });
    pumpUntil ([&] { return secondCalls > 0; }, resultWaitLimitMs);
    // The condition never holds, so this pumps for the full 100 ms and gives a stray extra
    // callback time to show up before the counts are compared.
    pumpUntil ([] { return false; }, 100);

    EXPECT_EQ (firstCalls, 0);
    EXPECT_EQ (secondCalls, 1);
    EXPECT_EQ (server.requestCount(), 1);
}

// The checker must have left its busy state before it calls back. Otherwise the inner call would
// only replace the callback, no second request would start and the wait would run out.
TEST_F (CheckerFixture, CheckRequestedFromTheResultCallbackRuns)
{
    LocalHttpServer server (ok (newerAnswer));
    UpdateChecker checker (siteConfig (server.baseUrl()));
    std::optional<UpdateChecker::Result> second;

    checker.checkNow ([&] (UpdateChecker::Result)
                      { checker.checkNow ([&] (UpdateChecker::Result r) { second = r; }); });
    pumpUntil ([&] { return second.has_value(); }, resultWaitLimitMs);

    ASSERT_TRUE (second.has_value());
    EXPECT_TRUE (second->ok);
    EXPECT_EQ (server.requestCount(), 2);
}

TEST_F (CheckerFixture, DestructorCancelsARequestInFlightWithinItsTimeOut)
{
    LocalHttpServer server (silentReply());
    auto config = siteConfig (server.baseUrl());
    config.timeoutMs = 5000;
    auto checker = std::make_unique<UpdateChecker> (config);
    // Shared and captured by value, so a callback that came late would still write to live memory
    // and be noticed by the assertion below.
    auto called = std::make_shared<bool> (false);

    checker->checkNow ([called] (UpdateChecker::Result) { *called = true; });
    // Waits until the server holds the request. Otherwise the destructor might run before anything
    // was in flight and the timing would prove nothing.
    ASSERT_TRUE (server.waitForRequest (5000));

    const auto start = juce::Time::getMillisecondCounter();
    checker.reset();
    // The counter is an unsigned 32-bit value, so the difference stays right even if it wraps
    // between the two readings.
    const auto elapsed = juce::Time::getMillisecondCounter() - start;

    // The bound the destructor promises: its time-out plus the stop margin.
    EXPECT_LT (elapsed, static_cast<juce::uint32> (config.timeoutMs + UpdateChecker::stopMarginMs));
    // Lets messages posted before the destruction run, so that a callback which survived it would
    // be seen.
    pumpUntil ([] { return false; }, 100);
    EXPECT_FALSE (*called);
    EXPECT_EQ (remembered(), "<absent>");
    EXPECT_FALSE (hasLastCheck());
}

namespace
{
// Serves a fixed status and body from memory in place of a network connection, so a request
// factory can produce exact replies, including ones without a valid HTTP status.
class FakeRequest : public UpdateChecker::Request
{
public:
    FakeRequest (bool connects, int status, std::string bodyText)
        : connects (connects), status (status), body (std::move (bodyText))
    {
    }

    bool connect() override { return connects; }
    int statusCode() override { return status; }

    int read (char* buffer, int maxBytes) override
    {
        // Copies at most what is left. A body of 10 bytes read with maxBytes of 4 gives 4, 4 and
        // 2, then 0 from there on.
        const auto n = std::min (static_cast<size_t> (maxBytes), body.size() - pos);
        std::memcpy (buffer, body.data() + pos, n);
        pos += n;
        return static_cast<int> (n);
    }

    // True only once the whole body has been handed out, so a reader that stops early sees the
    // transfer as incomplete.
    bool isComplete() override { return pos == body.size(); }
    void cancel() override {}

private:
    bool connects;
    int status;
    std::string body;
    // Never exceeds body.size(), because read adds only what it copied. The unsigned subtraction
    // there depends on this.
    size_t pos = 0;
};
} // namespace

TEST_F (CheckerFixture, ConnectionWithoutAnHttpStatusHasNotReachedTheSite)
{
    // The connection succeeds and the body is a valid newer answer, so the status alone has to
    // decide that the site was not reached.
    for (const int status : { 0, -1 })
    {
        auto config = siteConfig ({});
        config.requestFactory = [status] (const juce::URL&, const juce::String&, int)
        { return std::make_unique<FakeRequest> (true, status, newerAnswer); };
        UpdateChecker checker (config);
        const auto result = runCheck (checker);
        ASSERT_TRUE (result.has_value());
        EXPECT_FALSE (result->ok);
        EXPECT_FALSE (result->reached);
        EXPECT_FALSE (hasLastCheck());
    }
}

TEST_F (CheckerFixture, FactoryBuildsEveryRequestWithUrlHeadersAndTimeOut)
{
    auto config = siteConfig ({});
    config.timeoutMs = 100;
    // The factory writes to these by reference, so they are declared before the checker and
    // outlive it.
    juce::String seenUrl, seenHeaders;
    int seenTimeout = 0;
    config.requestFactory = [&] (const juce::URL& url, const juce::String& headers, int timeoutMs)
    {
        // Passing true keeps the query parameters in the text; without them the product and
        // version could not be compared.
        seenUrl = url.toString (true);
        seenHeaders = headers;
        seenTimeout = timeoutMs;
        return std::make_unique<FakeRequest> (true, 200, siteAnswer ("1.0.2"));
    };
    UpdateChecker checker (config);
    const auto result = runCheck (checker);

    ASSERT_TRUE (result.has_value());
    EXPECT_TRUE (result->ok);
    EXPECT_EQ (seenUrl, "https://maker.test/api/latest?product=brambleworth-tonvessel&v=1.0.2");
    // The headers are joined by a line break with none after the last, which is the form the
    // factory receives.
    EXPECT_EQ (seenHeaders, "User-Agent: tonvessel-UpdateChecker\r\nAccept: application/json");
    // The configured 100 ms is passed on as 1000, so very short time-outs are raised before a
    // request is built.
    EXPECT_EQ (seenTimeout, 1000);
}

TEST_F (CheckerFixture, RefusedConfigurationsMakeNoRequest)
{
    // Each entry spoils one valid configuration in a single respect. The product names cover upper
    // case, a leading hyphen, a character that would add a query parameter and a length of 65. The
    // endpoints cover an address other than loopback, a port above 65535 and an added path.
    const std::vector<std::function<void (UpdateChecker::Config&)>> breakers{
        [] (auto& c) { c.siteProduct = "Brambleworth-Tonvessel"; },
        [] (auto& c) { c.siteProduct = "-tonvessel"; },
        [] (auto& c) { c.siteProduct = "tonvessel&x=1"; },
        [] (auto& c) { c.siteProduct = juce::String::repeatedString ("a", 65); },
        [] (auto& c) { c.siteBase = "http://maker.test"; },
        [] (auto& c) { c.siteBase = "https://maker.test/"; },
        [] (auto& c) { c.loopbackEndpoint = "http://10.0.0.1:8080"; },
        [] (auto& c) { c.loopbackEndpoint = "http://127.0.0.1:99999"; },
        [] (auto& c) { c.loopbackEndpoint = "http://127.0.0.1:80/path"; },
        [] (auto& c)
        {
            // Clearing the product switches to release mode, so it is the repository text that
            // gets judged here and in the entries below.
            c.siteProduct = {};
            c.repo = "maker";
        },
        [] (auto& c)
        {
            c.siteProduct = {};
            c.repo = "maker/tonvessel/../x";
        },
        [] (auto& c)
        {
            c.siteProduct = {};
            c.repo = "maker/ton vessel";
        },
        [] (auto& c)
        {
            c.siteProduct = {};
            c.repo = "maker/tonvessel";
            // The host must be a bare name. With "/x?" inside it, the path that follows would turn
            // into part of a query.
            c.releaseApiHost = "api.github.com/x?";
        },
    };

    for (size_t i = 0; i < breakers.size(); ++i)
    {
        // Starts from a fresh valid configuration each round, so a refusal can come only from the
        // entry at this index.
        auto config = siteConfig ({});
        breakers[i](config);
        int requests = 0;
        config.requestFactory = [&] (const juce::URL&, const juce::String&, int)
        {
            // Counting calls shows that the configuration is refused before a request is even
            // built, not that a request was made and failed.
            ++requests;
            return std::make_unique<FakeRequest> (true, 200, newerAnswer);
        };
        UpdateChecker checker (config);
        const auto result = runCheck (checker);
        ASSERT_TRUE (result.has_value()) << i;
        EXPECT_FALSE (result->ok) << i;
        EXPECT_FALSE (result->reached) << i;
        EXPECT_EQ (requests, 0) << i;
    }

    EXPECT_FALSE (hasLastCheck());
}

TEST_F (CheckerFixture, FactoryWithoutRequestAndMissingSettingsStillCallBack)
{
    auto config = siteConfig ({});
    // A factory may return null. This counts as a check that did not reach the site, and the
    // callback still runs.
    config.requestFactory = [] (const juce::URL&, const juce::String&, int)
    { return std::unique_ptr<UpdateChecker::Request>(); };
    UpdateChecker noRequest (config);
    const auto none = runCheck (noRequest);
    ASSERT_TRUE (none.has_value());
    EXPECT_FALSE (none->ok);
    EXPECT_FALSE (none->reached);

    auto noSettings = siteConfig ({});
    // Without a settings file the comparison still works and reports a newer version, but there is
    // nowhere to remember it, so hasUpdate stays false.
    noSettings.settings = [] { return static_cast<juce::PropertiesFile*> (nullptr); };
    noSettings.requestFactory = [] (const juce::URL&, const juce::String&, int)
    { return std::make_unique<FakeRequest> (true, 200, newerAnswer); };
    UpdateChecker checker (noSettings);
    const auto result = runCheck (checker);
    ASSERT_TRUE (result.has_value());
    EXPECT_TRUE (result->newer);
    EXPECT_FALSE (checker.hasUpdate());
    // The fixture's own file stays untouched: the first checker reached nothing and the second was
    // never given that file.
    EXPECT_FALSE (hasLastCheck());
}

namespace
{
struct StaleCase
{
    const char* remembered;
    bool kept;
};

class RememberedVersion : public CheckerFixture, public ::testing::WithParamInterface<StaleCase>
{
};
} // namespace

TEST_P (RememberedVersion, ConstructorDropsOneTheRunningVersionHasReached)
{
    settings->setValue ("lastSeenLatest", GetParam().remembered);
    // Saved to disk first, because the constructor reloads the file before it judges the
    // remembered version.
    settings->saveIfNeeded();
    UpdateChecker checker (siteConfig ({}));

    EXPECT_EQ (settings->containsKey ("lastSeenLatest"), GetParam().kept) << GetParam().remembered;
    EXPECT_EQ (checker.hasUpdate(), GetParam().kept) << GetParam().remembered;
}

// The running version is 1.0.2, so only 1.0.3 and 2.0.0 are kept. An equal or older version is
// dropped, and so is text that isn't a version.
INSTANTIATE_TEST_SUITE_P (Table, RememberedVersion,
                          ::testing::Values (StaleCase{ "1.0.3", true }, StaleCase{ "2.0.0", true },
                                             StaleCase{ "1.0.2", false }, StaleCase{ "1.0.1", false },
                                             StaleCase{ "0.9.9", false }, StaleCase{ "garbage", false },
                                             StaleCase{ "0.0.0", false }));

TEST_F (CheckerFixture, ConstructorReloadsTheFileAndHasUpdateReadsItAsItIs)
{
    {
        // Stands in for a second program instance using the same file. The fixture's settings
        // object was loaded before this write, so it can show 1.0.5 only after a reload.
        juce::PropertiesFile other (settingsPath.getFile(), juce::PropertiesFile::Options());
        other.setValue ("lastSeenLatest", "1.0.5");
        other.saveIfNeeded();
    }

    UpdateChecker checker (siteConfig ({}));
    EXPECT_TRUE (checker.hasUpdate());

    // Removed in memory and not saved explicitly, while the file was last written with 1.0.5.
    // hasUpdate must look at the loaded values as they are, since a reload here could bring the
    // version back.
    settings->removeValue ("lastSeenLatest");
    EXPECT_FALSE (checker.hasUpdate());
}
