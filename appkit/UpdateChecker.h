// The release check: asks the maker's site or the release service for the latest version on a worker thread.
#pragma once

#include "appkit/ReleaseHosts.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace marrowind::appkit
{
struct SiteAnswer
{
    bool ok = false;
    std::string latest;
    bool outdated = false;
    std::string url;
    std::string notes;
};

struct ReleaseTag
{
    std::string_view tag;
    bool eligible = false;
};

// Reads and checks the maker-site answer; ok is false when it is refused.
SiteAnswer readSiteAnswer (std::string_view body);

// Index of the highest eligible tag that carries the prefix and a strict version, or -1.
int pickBestRelease (const std::vector<ReleaseTag>& tags, std::string_view prefix);

// "https://" followed by a lower-case host name and nothing else gives that host; anything else gives "".
juce::String hostOfBase (const juce::String& base);

// True when url is an https link of plain characters whose host is exactly host.
bool isLinkOnHost (std::string_view url, std::string_view host) noexcept;

class UpdateChecker : public juce::Thread, public juce::AsyncUpdater
{
public:
    class Request
    {
    public:
        virtual ~Request() = default;
        virtual bool connect() = 0;
        virtual int statusCode() = 0;
        virtual int read (char* buffer, int maxBytes) = 0;
        virtual bool isComplete() = 0;
        virtual void cancel() = 0;
    };

    class WebRequest;

    struct Config
    {
        juce::String repo;
        juce::String tagPrefix;
        juce::String productName;
        juce::String currentVersion;
        std::function<juce::PropertiesFile*()> settings;
        // Brings the settings up to date with the file before they are read; the file's own reload when unset.
        std::function<void()> reloadSettings;
        juce::String lastSeenLatestKey{ "updateLastSeenLatest" };
        juce::String lastCheckEpochKey{ "updateLastCheckEpoch" };
        juce::String autoCheckKey{ "updateAutoCheck" };
        juce::int64 intervalMs = 86400000;
        int timeoutMs = 5000;
        juce::String siteProduct;
        juce::String siteBase{ juce::String ("https://") + hosts::makerSite };
        juce::String siteDownloadPage;
        std::function<std::unique_ptr<Request> (const juce::URL&, const juce::String&, int)> requestFactory;
        juce::String releaseApiHost{ hosts::releaseServiceApi };
        juce::String releaseWebHost{ hosts::releaseServiceWeb };
        // Only "http://127.0.0.1:<port>" is accepted: sends the requests to a local server in place of the
        // https host while links are still judged against the configured host.
        juce::String loopbackEndpoint;
    };

    struct Result
    {
        bool ok = false;
        bool newer = false;
        juce::String latest;
        juce::String url;
        juce::String notes;
        bool reached = false;
    };

    using ResultCallback = std::function<void (Result)>;

    static constexpr int minTimeoutMs = 1000;
    static constexpr int maxTimeoutMs = 30000;
    static constexpr int stopMarginMs = 3000;
    static constexpr size_t maxBodyBytes = 1048576;

    explicit UpdateChecker (Config);
    ~UpdateChecker() override;

    // Message thread only. Starts a check unless one is running or pending; the latest callback gets the result.
    void checkNow (ResultCallback onResult);

    bool hasUpdate() const;
    juce::String siteHost() const;
    juce::String releasesPageUrl() const;
    const Config& getConfig() const noexcept { return config; }

    Result check();
    Result parseSiteAnswer (std::string_view body) const;
    Result parseReleaseAnswer (const juce::String& body, bool listMode) const;

    void run() override;
    void handleAsyncUpdate() override;

private:
    juce::PropertiesFile* settingsFile() const;
    void forgetStaleLatest();
    juce::String requestBase (bool siteMode) const;

    Config config;
    ResultCallback resultCallback;
    Result lastResult;
    juce::CriticalSection requestLock;
    Request* requestInFlight = nullptr;
    bool checkPending = false; // message thread: a check runs or its result waits for delivery

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateChecker)
};

class UpdateChecker::WebRequest : public UpdateChecker::Request
{
public:
    WebRequest (const juce::URL& url, const juce::String& extraHeaders, int timeoutMs);

    bool connect() override;
    int statusCode() override;
    int read (char* buffer, int maxBytes) override;
    bool isComplete() override;
    void cancel() override;

private:
    juce::WebInputStream stream;
    std::atomic<bool> cancelled{ false };
    juce::int64 bytesRead = 0;
};
} // namespace marrowind::appkit
