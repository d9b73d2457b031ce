// The release check: request, body limits, answer reading and the hand-back on the message thread.
#include "appkit/UpdateChecker.h"
#include "appkit/FlatJsonReader.h"
#include "appkit/NotesSanitiser.h"
#include "appkit/Utf8.h"
#include "appkit/Version.h"

namespace marrowind::appkit
{
namespace
{
// Asks either the maker's site or the release service for the latest version and reports whether
// it beats the running one. A check starts on the message thread, which starts the worker; the
// worker validates the configuration, sends one request, reads a bounded body and hands it to the
// parser for the configured mode. The result is parked in a member and posted back to the message
// thread, where the settings are updated and the callback runs. The destructor and the worker
// share a lock around the request in flight, so shutdown can interrupt a blocked transfer.
constexpr std::string_view httpsScheme = "https://";
constexpr std::size_t maxLinkBytes = 2048;

// The view borrows the string's own bytes, so use it only while that string lives and stays
// unchanged. Its length is in bytes, not characters.
std::string_view viewOf (const juce::String& s) noexcept
{
    return { s.toRawUTF8(), s.getNumBytesAsUTF8() };
}

juce::String fromView (std::string_view v)
{
    return juce::String::fromUTF8 (v.data(), static_cast<int> (v.size()));
}

bool isLowerAlnum (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isAsciiAlnum (char c) noexcept
{
    return isLowerAlnum (c) || (c >= 'A' && c <= 'Z');
}

char lowerAscii (char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char> (c - 'A' + 'a') : c;
}

// The id is pasted into the query string unescaped, so only lower-case letters, digits and inner
// or trailing hyphens pass, 64 characters at most.
bool isValidSiteProduct (std::string_view id) noexcept
{
    if (id.empty() || id.size() > 64 || id.front() == '-')
        return false;

    for (const char c : id)
        if (! isLowerAlnum (c) && c != '-')
            return false;

    return true;
}

bool isValidRepo (std::string_view repo) noexcept
{
    const auto slash = repo.find ('/');

    // Exactly one slash with text on both sides is required: "a/b" passes, while "a", "/b", "a/"
    // and "a/b/c" fail.
    if (slash == std::string_view::npos || slash == 0 || slash + 1 >= repo.size() ||
        repo.find ('/', slash + 1) != std::string_view::npos)
        return false;

    for (const char c : repo)
        if (! isAsciiAlnum (c) && c != '/' && c != '-' && c != '_' && c != '.')
            return false;

    return true;
}

bool isLoopbackEndpoint (std::string_view base) noexcept
{
    constexpr std::string_view prefix = "http://127.0.0.1:";

    if (base.substr (0, prefix.size()) != prefix)
        return false;

    const auto port = base.substr (prefix.size());

    // At most five digits keeps the running value at 99999 or below, so the int cannot overflow
    // before the range check at the end.
    if (port.empty() || port.size() > 5)
        return false;

    int value = 0;

    for (const char c : port)
    {
        if (c < '0' || c > '9')
            return false;

        value = value * 10 + (c - '0');
    }

    return value >= 1 && value <= 65535;
}

bool isStrictPlainVersion (std::string_view text) noexcept
{
    if (text.empty() || text.front() < '0' || text.front() > '9' || ! isStrictVersion (text, false))
        return false;

    // A part that starts with 0 must be exactly 0.
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // With "1.02" the 0 after the dot starts a part and is followed by 2, so the text is
        // refused; "1.0.2" passes because that 0 is followed by a dot.
        const bool partStart = i == 0 || text[i - 1] == '.';

        if (partStart && text[i] == '0' && i + 1 < text.size() && text[i + 1] != '.')
            return false;
    }

    return parseVersion (text) != VersionNumber{};
}

bool hasHttpStatus (int status) noexcept
{
    return status >= 100 && status <= 599;
}

// Only a real JSON true counts; a missing field, a number or the string "true" gives false.
bool isTrue (const juce::var& v)
{
    return v.isBool() && static_cast<bool> (v);
}

juce::String nowEpochText()
{
    return juce::String (juce::Time::getCurrentTime().toMilliseconds());
}
} // namespace

juce::String hostOfBase (const juce::String& base)
{
    const auto view = viewOf (base);

    if (view.substr (0, httpsScheme.size()) != httpsScheme)
        return {};

    const auto host = view.substr (httpsScheme.size());

    if (host.empty() || host.size() > 253 || host.front() == '-' || host.front() == '.' || host.back() == '.')
        return {};

    // Slashes, colons and capitals are refused, so a base with a path, a port or a trailing slash
    // gives an empty string, which callers treat as a bad configuration.
    for (const char c : host)
        if (! isLowerAlnum (c) && c != '-' && c != '.')
            return {};

    return fromView (host);
}

bool isLinkOnHost (std::string_view url, std::string_view host) noexcept
{
    // The minimum length guarantees that the remainder after the scheme is at least as long as the
    // host, which the indexed comparison below relies on.
    if (host.empty() || url.size() < httpsScheme.size() + host.size() || url.size() > maxLinkBytes)
        return false;

    if (url.substr (0, httpsScheme.size()) != httpsScheme)
        return false;

    constexpr std::string_view allowed = "#%&+,-./:=?@_~";

    for (const char c : url)
        if (! isAsciiAlnum (c) && allowed.find (c) == std::string_view::npos)
            return false;

    const auto rest = url.substr (httpsScheme.size());

    for (std::size_t i = 0; i < host.size(); ++i)
        if (lowerAscii (rest[i]) != lowerAscii (host[i]))
            return false;

    if (rest.size() == host.size())
        return true;

    // The host must end here. For host "a.b", a remainder of "a.b.c" has '.' next, "a.b:1" has ':'
    // and "a.b@c" has '@', and each is refused although it begins with the right text.
    const char next = rest[host.size()];
    return next == '/' || next == '?' || next == '#';
}

SiteAnswer readSiteAnswer (std::string_view body)
{
    SiteAnswer answer;

    if (body.find ('\0') != std::string_view::npos)
        return answer;

    std::vector<FlatJsonReader::Member> members;

    if (! FlatJsonReader::parseObject (body, members))
        return answer;

    using Kind = FlatJsonReader::Kind;
    const auto* schema = FlatJsonReader::find (members, "schema");
    const auto* latest = FlatJsonReader::find (members, "latest");
    const auto* outdated = FlatJsonReader::find (members, "outdated");
    const auto* notes = FlatJsonReader::find (members, "notes");
    const auto* url = FlatJsonReader::find (members, "url");

    // The fields are judged one by one, and ok stays false until the required ones pass, so a
    // refused answer carries no partial values.
    if (schema == nullptr || schema->kind != Kind::Integer || schema->integer != 1)
        return answer;

    if (latest == nullptr || latest->kind != Kind::String || ! isStrictPlainVersion (latest->text))
        return answer;

    if (outdated == nullptr || outdated->kind != Kind::Bool)
        return answer;

    // Notes may be absent or null and then stay empty, but any other non-string kind refuses the
    // whole answer. The link is treated more loosely: a wrong kind just leaves it empty.
    if (notes != nullptr && notes->kind != Kind::String && notes->kind != Kind::Null)
        return answer;

    answer.ok = true;
    answer.latest = latest->text;
    answer.outdated = outdated->flag;

    if (notes != nullptr && notes->kind == Kind::String)
        answer.notes = notes->text;

    if (url != nullptr && url->kind == Kind::String)
        answer.url = url->text;

    return answer;
}

int pickBestRelease (const std::vector<ReleaseTag>& tags, std::string_view prefix)
{
    int best = -1;
    VersionNumber bestVersion;

    for (std::size_t i = 0; i < tags.size(); ++i)
    {
        const auto& entry = tags[i];

        // A tag no longer than the prefix is skipped, so the version text cut off below is never
        // empty.
        if (! entry.eligible || entry.tag.size() <= prefix.size() || entry.tag.substr (0, prefix.size()) != prefix)
            continue;

        const auto rest = entry.tag.substr (prefix.size());

        if (! isStrictVersion (rest, true))
            continue;

        const auto version = parseVersion (rest);

        if (version == VersionNumber{})
            continue;

        // The first candidate wins without a comparison, as bestVersion holds nothing real yet.
        // The strict comparison then keeps the earlier entry when two tags carry equal versions.
        if (best < 0 || version > bestVersion)
        {
            best = static_cast<int> (i);
            bestVersion = version;
        }
    }

    return best;
}

// The thread name is built from the parameter before it is moved into config, because the base
// class is initialised first.
UpdateChecker::UpdateChecker (Config c) : juce::Thread (c.productName + " UpdateChecker"), config (std::move (c))
{
    // A timeout of 200 becomes 1000 and one of 60000 becomes 30000; the destructor's wait and the
    // read deadline build on the clamped value.
    config.timeoutMs = juce::jlimit (minTimeoutMs, maxTimeoutMs, config.timeoutMs);

    if (config.reloadSettings)
        config.reloadSettings();
    else if (auto* file = settingsFile())
        file->reload();

    // This must follow the reload, so that the remembered version is judged as it stands in the
    // file now.
    forgetStaleLatest();
}

UpdateChecker::~UpdateChecker()
{
    // The exit flag goes up before the lock is taken. check() tests that flag under the same lock
    // when it registers its request, so either the request is found here and cancelled or the
    // worker sees the flag and gives up.
    signalThreadShouldExit();

    {
        const juce::ScopedLock sl (requestLock);

        if (requestInFlight != nullptr)
            requestInFlight->cancel();
    }

    // With the default timeout the worker gets 5000 + 3000 = 8000 ms to end. The pending update is
    // cancelled only afterwards, because until then run() could still post one.
    stopThread (config.timeoutMs + stopMarginMs);
    cancelPendingUpdate();
}

juce::PropertiesFile* UpdateChecker::settingsFile() const
{
    return config.settings ? config.settings() : nullptr;
}

void UpdateChecker::forgetStaleLatest()
{
    auto* file = settingsFile();

    if (file == nullptr)
        return;

    const auto remembered = file->getValue (config.lastSeenLatestKey);

    // Once the running version has caught up with the remembered one, for example after an update
    // was installed, the entry is dropped so it no longer stands for an available update.
    if (remembered.isNotEmpty() && ! isNewerVersion (viewOf (config.currentVersion), viewOf (remembered)))
    {
        file->removeValue (config.lastSeenLatestKey);
        file->saveIfNeeded();
    }
}

void UpdateChecker::checkNow (ResultCallback onResult)
{
    // The callback is replaced even when a check is already pending, so the newest caller receives
    // that check's result and the earlier callback is dropped.
    resultCallback = std::move (onResult);

    if (checkPending)
        return;

    // A thread that has handed over its result may still be returning from run().
    waitForThreadToExit (config.timeoutMs);
    checkPending = true;

    if (! startThread())
    {
        checkPending = false;
        // The member is emptied before the call, so a callback that calls checkNow again can
        // install a new one without losing it.
        auto callback = std::move (resultCallback);
        resultCallback = nullptr;

        if (callback)
            callback (Result{});
    }
}

bool UpdateChecker::hasUpdate() const
{
    auto* file = settingsFile();

    if (file == nullptr)
        return false;

    const auto remembered = file->getValue (config.lastSeenLatestKey);
    return remembered.isNotEmpty() && isNewerVersion (viewOf (config.currentVersion), viewOf (remembered));
}

juce::String UpdateChecker::siteHost() const
{
    if (config.siteProduct.isEmpty())
        return config.releaseWebHost;

    return hostOfBase (config.siteBase);
}

juce::String UpdateChecker::releasesPageUrl() const
{
    if (config.siteProduct.isNotEmpty())
        return config.siteDownloadPage.isNotEmpty() ? config.siteDownloadPage : config.siteBase;

    // With a tag prefix the link leads to the full list, because the service's single latest
    // release is not chosen by prefix.
    return "https://" + config.releaseWebHost + "/" + config.repo +
           (config.tagPrefix.isNotEmpty() ? "/releases" : "/releases/latest");
}

juce::String UpdateChecker::requestBase (bool siteMode) const
{
    // A loopback endpoint replaces the host in both modes. A malformed one gives an empty base,
    // which stops the check instead of falling back to the configured host.
    if (config.loopbackEndpoint.isNotEmpty())
        return isLoopbackEndpoint (viewOf (config.loopbackEndpoint)) ? config.loopbackEndpoint : juce::String();

    if (siteMode)
        return config.siteBase;

    const auto apiBase = "https://" + config.releaseApiHost;
    return hostOfBase (apiBase).isNotEmpty() ? apiBase : juce::String();
}

// Blocks while connecting and reading, so run() calls it on the worker. Every early return gives a
// result with ok false.
UpdateChecker::Result UpdateChecker::check()
{
    Result result;
    const bool siteMode = config.siteProduct.isNotEmpty();
    const auto userAgent = "User-Agent: " + config.productName.removeCharacters (" ") + "-UpdateChecker";
    juce::String url, headers;

    if (siteMode)
    {
        // The site base is checked even when a loopback endpoint takes over the request, since
        // links in the answer are still judged against its host.
        if (! isValidSiteProduct (viewOf (config.siteProduct)) || hostOfBase (config.siteBase).isEmpty())
            return result;

        const auto base = requestBase (true);

        if (base.isEmpty())
            return result;

        url = base + "/api/latest?product=" + config.siteProduct +
              "&v=" + normaliseVersion (viewOf (config.currentVersion));
        headers = userAgent + "\r\nAccept: application/json";
    }
    else
    {
        const auto base = requestBase (false);

        if (! isValidRepo (viewOf (config.repo)) || base.isEmpty())
            return result;

        // In list mode only the 20 entries of this one page are considered, so a matching tag
        // further back is not found.
        url = base + "/repos/" + config.repo +
              (config.tagPrefix.isNotEmpty() ? "/releases?per_page=20" : "/releases/latest");
        headers = userAgent + "\r\nAccept: application/vnd.github+json\r\nX-GitHub-Api-Version: 2022-11-28";
    }

    const auto requestUrl = juce::URL::createWithoutParsing (url);
    std::unique_ptr<Request> request = config.requestFactory
                                           ? config.requestFactory (requestUrl, headers, config.timeoutMs)
                                           : std::make_unique<WebRequest> (requestUrl, headers, config.timeoutMs);

    if (request == nullptr)
        return result;

    {
        const juce::ScopedLock sl (requestLock);

        if (threadShouldExit())
            return result;

        // This is a borrowed pointer for the destructor; the local unique_ptr keeps ownership.
        requestInFlight = request.get();
    }

    // A refused connection can still report success with status 0; only an HTTP status counts as reached.
    const bool reached = request->connect() && hasHttpStatus (request->statusCode());
    juce::MemoryBlock body;
    bool complete = false;

    // Another status, such as 404, leaves the body empty but still counts as reached.
    if (reached && request->statusCode() == 200)
    {
        // Limits the whole body read, not just a single wait: a timeout of 5000 allows 10000 ms,
        // so a server that trickles bytes cannot hold the worker indefinitely.
        const double deadline = juce::Time::getMillisecondCounterHiRes() + 2.0 * config.timeoutMs;
        char buffer[1024];

        for (;;)
        {
            if (body.getSize() >= maxBodyBytes || threadShouldExit() ||
                juce::Time::getMillisecondCounterHiRes() > deadline)
                break;

            // The last read shrinks to the room left: with 1048000 bytes held, 576 are requested.
            // A body that fills the limit exactly leaves the loop above with complete still false.
            const auto wanted = static_cast<int> (juce::jmin ((size_t)sizeof (buffer), maxBodyBytes - body.getSize()));
            const int got = request->read (buffer, wanted);

            if (got > 0)
            {
                body.append (buffer, static_cast<size_t> (got));
                continue;
            }

            // A count of zero or less can mean the end, an error or a cancel, so the request
            // itself is asked which it was.
            complete = request->isComplete() && juce::Time::getMillisecondCounterHiRes() <= deadline;
            break;
        }
    }

    {
        const juce::ScopedLock sl (requestLock);
        // Cleared under the lock before the request is destroyed, or the destructor could cancel
        // an object that is gone.
        requestInFlight = nullptr;
    }

    request.reset();
    result.reached = reached;

    if (threadShouldExit() || body.isEmpty())
        return result;

    const std::string_view bytes (static_cast<const char*> (body.getData()), body.getSize());

    if (siteMode)
    {
        // A site body that was cut short is not parsed and gives a failed result. The parsers
        // never set reached, so it is filled in here.
        Result parsed = complete ? parseSiteAnswer (bytes) : Result{};
        parsed.reached = true;
        return parsed;
    }

    if (! isWellFormedUtf8UpToNul (bytes))
        return result;

    // Only the text before the first NUL was checked as UTF-8, so only that part is converted;
    // without a NUL the whole body is used.
    const auto nul = bytes.find ('\0');
    Result parsed = parseReleaseAnswer (fromView (bytes.substr (0, nul)), config.tagPrefix.isNotEmpty());
    parsed.reached = true;
    return parsed;
}

UpdateChecker::Result UpdateChecker::parseSiteAnswer (std::string_view body) const
{
    const auto answer = readSiteAnswer (body);

    if (! answer.ok)
        return {};

    Result result;
    result.ok = true;
    result.latest = fromView (answer.latest);

    const auto host = hostOfBase (config.siteBase);
    // A link that is empty or points to another host is replaced by the releases page, so a bad
    // link does not fail the check.
    result.url = isLinkOnHost (answer.url, viewOf (host)) ? fromView (answer.url) : releasesPageUrl();
    result.notes = fromView (sanitiseNotes (answer.notes));
    // Decided by comparing versions here; the answer's outdated flag is required but not used for
    // this.
    result.newer = isNewerVersion (viewOf (config.currentVersion), answer.latest);
    return result;
}

UpdateChecker::Result UpdateChecker::parseReleaseAnswer (const juce::String& body, bool listMode) const
{
    const auto root = juce::JSON::parse (body);
    juce::var release;
    juce::String versionText;

    if (listMode)
    {
        const auto* array = root.getArray();

        if (array == nullptr)
            return {};

        juce::StringArray tagTexts;

        // One text is added per element, even an empty one, so indexes match the array. The
        // strings must outlive the tags built below, which hold only views into them.
        for (const auto& element : *array)
            tagTexts.add (element["tag_name"].toString().trim());

        std::vector<ReleaseTag> tags;

        for (int i = 0; i < array->size(); ++i)
        {
            const auto& element = array->getReference (i);
            tags.push_back ({ viewOf (tagTexts[i]), ! isTrue (element["draft"]) && ! isTrue (element["prerelease"]) });
        }

        const int best = pickBestRelease (tags, viewOf (config.tagPrefix));

        if (best < 0)
            return {};

        // The prefix is cut by length, so "x-1.2" with prefix "x-" leaves "1.2".
        versionText = tagTexts[best].substring (config.tagPrefix.length());
        release = array->getReference (best);
    }
    else
    {
        release = root;
        versionText = root["tag_name"].toString();
    }

    // Refuses whatever is not a JSON object, including the empty value left by a body that failed
    // to parse.
    if (release.getDynamicObject() == nullptr)
        return {};

    const auto stripped = stripVersionPrefix (versionText);

    if (! isStrictVersion (viewOf (stripped), true))
        return {};

    Result result;
    result.ok = true;
    result.latest = stripped;

    // The service's link gets the same rules as the maker site's: https on the service's own host only.
    const auto link = release["html_url"].toString();
    result.url = isLinkOnHost (viewOf (link), viewOf (config.releaseWebHost)) ? link : releasesPageUrl();
    result.notes = release["name"].toString();
    result.newer = isNewerVersion (viewOf (config.currentVersion), viewOf (stripped));
    return result;
}

void UpdateChecker::run()
{
    auto result = check();

    if (threadShouldExit())
        return;

    // The result is stored before the update is triggered, as the message thread reads it from
    // there. On shutdown nothing is posted.
    lastResult = std::move (result);
    triggerAsyncUpdate();
}

void UpdateChecker::handleAsyncUpdate()
{
    checkPending = false;
    // A copy is taken because the callback may start a new check, whose worker would overwrite
    // lastResult.
    const auto result = lastResult;

    if (auto* file = settingsFile())
    {
        // A failed check leaves the remembered version alone; only a good answer that is not newer
        // removes it.
        if (result.ok)
        {
            if (result.newer && result.latest.isNotEmpty())
            {
                file->setValue (config.lastSeenLatestKey, result.latest);
                file->setValue (config.lastCheckEpochKey, nowEpochText());
            }
            else
            {
                file->removeValue (config.lastSeenLatestKey);
            }

            file->saveIfNeeded();
        }

        // In site mode any HTTP answer records the check time, even a 500 or an unreadable body.
        // In release mode a usable answer is needed.
        if (result.ok || (config.siteProduct.isNotEmpty() && result.reached))
        {
            file->setValue (config.lastCheckEpochKey, nowEpochText());
            file->saveIfNeeded();
        }
    }

    auto callback = std::move (resultCallback);
    resultCallback = nullptr;

    if (callback)
        callback (result);
}

UpdateChecker::WebRequest::WebRequest (const juce::URL& url, const juce::String& extraHeaders, int timeoutMs)
    : stream (url, false)
{
    // Redirects are not followed: a moved endpoint must not lead the check to another host or scheme.
    stream.withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0).withExtraHeaders (extraHeaders);
}

bool UpdateChecker::WebRequest::connect()
{
    if (cancelled.load())
        return false;

    return stream.connect (nullptr);
}

int UpdateChecker::WebRequest::statusCode()
{
    return stream.getStatusCode();
}

int UpdateChecker::WebRequest::read (char* buffer, int maxBytes)
{
    // Returning 0 after a cancel ends the read loop in check(), and isComplete() then reports
    // false.
    if (cancelled.load())
        return 0;

    const int got = stream.read (buffer, maxBytes);

    if (got > 0)
        bytesRead += got;

    return got;
}

bool UpdateChecker::WebRequest::isComplete()
{
    if (cancelled.load() || stream.isError() || ! stream.isExhausted())
        return false;

    const auto total = stream.getTotalLength();

    // A negative length means the server announced none, so reaching the end of the stream is the
    // only evidence available.
    if (total < 0)
        return true;

    const auto encoding = stream.getResponseHeaders()["Content-Encoding"].trim();

    // With a content encoding the announced length counts encoded bytes while the bytes read may
    // be decoded, so the two cannot be compared.
    if (encoding.isNotEmpty() && ! encoding.equalsIgnoreCase ("identity"))
        return true;

    // With 500 bytes announced and 300 read, the stream ended early and the body is incomplete.
    return bytesRead >= total;
}

void UpdateChecker::WebRequest::cancel()
{
    // The flag is atomic because the destructor sets it from another thread. Setting it first
    // makes later connect and read calls return at once.
    cancelled.store (true);
    stream.cancel();
}
} // namespace marrowind::appkit
