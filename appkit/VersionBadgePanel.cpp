// The kit's About panel: build stamp, release-check controls, links and the donation row.
#include "appkit/VersionBadgePanel.h"

#include "appkit/Clipboard.h"

#include "appkit/LinkLauncher.h"
#include "appkit/Translations.h"
#include "appkit/Version.h"
#include "appkit/VersionText.h"
#include "appkit/chrome/BrandMark.h"

#include <cmath>

namespace marrowind::appkit
{
namespace
{
// The panel turns the configuration and the checker's settings into a table of build facts, a
// copyable text stamp, update controls, links and an optional donation row. The constructor builds
// the children, starting with the table, whose width and row count decide the final size, and ends
// with setSize, which runs the layout. Check results come back through a callback that switches
// one strip between a status text and a download link. Links are opened through openThrough, and a
// timer drives the short copy notice and the donation pulse.
const juce::Colour grey{ 0xff9a9aa4 };
const juce::Colour dim{ 0xff6f6f79 };
const juce::Colour disclosureColour{ 0xff60606a };
const juce::Colour upToDateColour{ 0xff7be29a };
const juce::Colour failedColour{ 0xffb0b0b8 };

juce::Font mono13()
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain);
}
juce::Font sans13()
{
    return juce::Font (13.0f);
}
juce::Font sans18()
{
    return juce::Font (18.0f);
}

// Measures the laid-out glyphs, spaces included, and rounds up so that the text is not cut off.
// Empty text gives 0, which addRows uses to collapse an unused column.
int inkWidth (const juce::Font& font, const juce::String& text)
{
    if (text.isEmpty())
        return 0;

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return (int)std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth());
}

// A text equal to the kit's English default is translated; any other text is shown as given.
juce::String shown (const juce::String& text, const char* english)
{
    return text == english ? tr (english) : text;
}

// Counts characters, not pixels, since the result goes into the plain-text stamp. "abc" padded to
// 6 gets three spaces; text already longer than the width is kept whole.
juce::String padded (const juce::String& text, int width)
{
    return width <= 0 ? text : text + juce::String::repeatedString (" ", juce::jmax (0, width - text.length()));
}

// A commit that already starts with "g" is not hexadecimal, so addRows doesn't prefix it a second
// time.
bool isHexCommit (const juce::String& commit)
{
    return commit.isNotEmpty() && commit.containsOnly ("0123456789abcdefABCDEF");
}

#if JUCE_WINDOWS
constexpr const char* platformName = "windows";
#elif JUCE_MAC
constexpr const char* platformName = "macos";
#else
// Every target other than Windows and macOS reports this name in the donation link.
constexpr const char* platformName = "linux";
#endif
} // namespace

// The order matters: addRows starts the build stamp that later lines extend, and the sizes it
// computes are needed for the width and height at the end. The panel keeps its own copy of the
// configuration, and reaches the checker through the badge after construction.
VersionBadge::Panel::Panel (VersionBadge& creator, Config c, juce::String formatName)
    : badge (&creator), config (std::move (c)), format (std::move (formatName))
{
    auto& checker = creator.getChecker();
    const auto& checkerConfig = checker.getConfig();
    releasesPage = checker.releasesPageUrl();
    openUrl = [] (const juce::URL& url) { return openLink (url.toString (true)); };

    addRows();

    addMonoLabel (distributionLabel, config.distribution, grey);

    if (config.productUrl.isNotEmpty())
    {
        // The visible text is shortened but the link keeps the full address: a product address
        // ending in "/?a=1" loses first the query and then the slash.
        auto text = config.productUrl.upToFirstOccurrenceOf ("?", false, false);

        if (text.endsWithChar ('/'))
            text = text.dropLastCharacters (1);

        addLink (productLink, text, juce::URL (config.productUrl), mono13(), config.linkColour);
    }

    // The separator is a UTF-8 middle dot, so it goes through CharPointer_UTF8 instead of the
    // plain string constructor, which expects ASCII.
    auto platform = format + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + config.os + " " + config.arch;

    if (config.builder.isNotEmpty())
        platform << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) << config.builder;

    addMonoLabel (platformLabel, platform, grey);

    // The stamp already holds the table's lines; distribution, platform and then the product
    // address follow on lines of their own.
    buildStamp << "\n" << config.distribution << "\n" << platform;

    // addLink made the link visible if there was an address, so its visibility flag stands for
    // "configured" here and in resized.
    if (productLink.isVisible())
        buildStamp << "\n" << productLink.getButtonText();

    if (config.brand.has_value())
    {
        // The drawing callback captures its own copy of the function, so it doesn't depend on this
        // panel's configuration.
        auto drawIcon = config.drawIcon;
        brandMark = std::make_unique<chrome::BrandMark> (
            *config.brand,
            [drawIcon] (juce::Graphics& g, juce::Rectangle<float> area, bool)
            {
                if (drawIcon)
                {
                    drawIcon (g, area.getCentreX(), area.getCentreY(), area.getWidth());
                }
                else
                {
                    g.setColour (juce::Colour (0xff9778ff));
                    g.drawEllipse (area.reduced (area.getWidth() * 0.1f), area.getWidth() * 0.06f);
                }
            });
        brandMark->setColours (config.brandMakerColour, config.brandProductColour);
        brandMark->setHoverColours (config.brandMakerColour,
                                    config.brandProductHoverColour.value_or (juce::Colour (0xffff8a3d)));
        brandMark->onOpenUrl = [this] (const juce::URL& url) { openThrough (url); };
        addAndMakeVisible (*brandMark);
    }

    checkButton.setButtonText (tr ("Check for updates"));
    checkButton.onClick = [this] { runCheck(); };
    addAndMakeVisible (checkButton);

    // Both the settings callback and the object it returns may be missing, and the toggle then
    // shows off. With settings but no stored value it shows on.
    auto* settings = checkerConfig.settings ? checkerConfig.settings() : nullptr;
    autoCheckToggle.setButtonText (tr ("Automatically, once a day"));
    autoCheckToggle.setToggleState (settings != nullptr && settings->getBoolValue (checkerConfig.autoCheckKey, true),
                                    juce::dontSendNotification);
    autoCheckToggle.setColour (juce::ToggleButton::textColourId, grey);
    autoCheckToggle.setColour (juce::ToggleButton::tickColourId, config.linkColour);
    autoCheckToggle.setColour (juce::ToggleButton::tickDisabledColourId, grey.withAlpha (0.5f));
    autoCheckToggle.onClick = [this]
    {
        // The checker and settings are looked up again on each click rather than captured, so a
        // click after the badge has gone does nothing.
        if (auto* live = liveChecker())
        {
            const auto& cc = live->getConfig();

            if (auto* file = cc.settings ? cc.settings() : nullptr)
            {
                file->setValue (cc.autoCheckKey, autoCheckToggle.getToggleState());
                // Writes the choice out now rather than leaving it for a later save.
                file->saveIfNeeded();
            }
        }
    };
    addAndMakeVisible (autoCheckToggle);

    statusLabel.setFont (sans13());
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.setColour (juce::Label::textColourId, grey);
    addAndMakeVisible (statusLabel);

    addLink (downloadLink, tr ("Download"), {}, sans13().withStyle (juce::Font::underlined), config.highlightColour);
    // addLink shows what it adds, so the link is hidden again until showUpdate has a version to
    // offer.
    downloadLink.setVisible (false);

    // This flag also decides the panel's height, the layout of the row and whether the icon gets a
    // mouse listener.
    showDonation = config.donateUrl.isNotEmpty();

    if (showDonation)
    {
        if (config.likePrompt.isNotEmpty())
        {
            likeLabel.setText (shown (config.likePrompt, defaultLikePrompt), juce::dontSendNotification);
            likeLabel.setFont (sans18());
            likeLabel.setJustificationType (juce::Justification::centredLeft);
            likeLabel.setColour (juce::Label::textColourId, grey);
            addAndMakeVisible (likeLabel);
        }

        // The brand's slug is passed with its length, so it needs no terminating null. Without a
        // brand, the product name is used.
        const auto slug = linkSlug (config.brand.has_value() ? juce::String::fromUTF8 (config.brand->slug.data(),
                                                                                       (int)config.brand->slug.size())
                                                             : config.name);
        // Keeps lower-case letters and digits, so "Audio Unit" becomes "audiounit".
        const auto formatSlug = format.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
        donationUrl = juce::URL (config.donateUrl);

        // withParameter returns a new URL, so the result has to be assigned back; an empty slug or
        // format is left out of the link.
        if (slug.isNotEmpty())
            donationUrl = donationUrl.withParameter ("from", slug);

        donationUrl = donationUrl.withParameter ("platform", platformName);

        if (formatSlug.isNotEmpty())
            donationUrl = donationUrl.withParameter ("format", formatSlug);

        addLink (donateLink, config.donateLabel, donationUrl, sans18().boldened(), config.highlightColour);

        donateIcon.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        donateIcon.onClick = [this] { openThrough (donationUrl); };
        addAndMakeVisible (donateIcon);
    }

    closeButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    closeButton.setTooltip (tr ("Close"));
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    // Added hidden: showAbout makes the button visible for the overlay, while a call-out leaves it
    // hidden.
    addChildComponent (closeButton);

    if (config.footnote.isNotEmpty())
    {
        footnoteLabel.setText (config.footnote, juce::dontSendNotification);
        footnoteLabel.setFont (sans13());
        footnoteLabel.setJustificationType (juce::Justification::topLeft);
        footnoteLabel.setColour (juce::Label::textColourId, dim);
        // Full scale and no border make the label wrap its text at the same width as the layout
        // measured further down.
        footnoteLabel.setMinimumHorizontalScale (1.0f);
        footnoteLabel.setBorderSize ({});
        addAndMakeVisible (footnoteLabel);
    }

    auto shortText = shown (config.releaseDisclosure, defaultReleaseDisclosure);
    auto longText = shown (config.releaseDisclosureDetail, defaultReleaseDisclosureDetail);
    const auto site = checker.siteHost();

    if (checkerConfig.siteProduct.isNotEmpty())
    {
        // The test looks at the configured text, not shortText, which may already be translated.
        // Wording supplied by the caller is kept.
        if (config.releaseDisclosure == defaultReleaseDisclosure)
            shortText = tr ("Asks {site} for the latest release.");

        if (config.releaseDisclosureDetail == defaultReleaseDisclosureDetail)
            longText = tr ("The request goes to {site}, the maker's site, which sees your IP address and this "
                           "product's name and version. Nothing else is sent, and the versions are compared here on "
                           "your machine.");
    }

    // The host is filled in after translation, so the translated texts keep the {site}
    // placeholder.
    shortText = formatPlaceholders (shortText, { { "site", site } });
    longText = formatPlaceholders (longText, { { "site", site } });
    disclosureLabel.setText (shortText, juce::dontSendNotification);
    disclosureLabel.setFont (sans13());
    disclosureLabel.setJustificationType (juce::Justification::centredLeft);
    disclosureLabel.setColour (juce::Label::textColourId, disclosureColour);
    disclosureLabel.setTooltip (longText);
    autoCheckToggle.setTooltip (longText);
    addAndMakeVisible (disclosureLabel);

    // An update that is already known is shown at once, without a new request. Its version comes
    // from the settings, and the link leads to the releases page because no check result with its
    // own address is at hand. The layout this triggers runs before the panel has a size; setSize
    // below lays it out again.
    if (checker.hasUpdate())
    {
        const auto latest = settings != nullptr ? settings->getValue (checkerConfig.lastSeenLatestKey) : juce::String();
        showUpdate (stripVersionPrefix (latest), juce::URL (releasesPage));
    }

    startTimerHz (24);

    // The table gets 24 px on each side, so a table 600 px wide gives a panel of 648, and a narrow
    // one still gives 560.
    const auto width = juce::jmax (560, tableWidth + 48);

    if (config.footnote.isNotEmpty())
    {
        juce::AttributedString text (config.footnote);
        text.setFont (sans13());
        text.setJustification (juce::Justification::topLeft);
        juce::TextLayout layout;
        // This is the footnote label's width in resized, the panel's width less 14 px on each
        // side: 560 gives 532, and a wider table gives tableWidth + 48 - 28. Change the two
        // together.
        layout.createLayout (text, width > 560 ? (float)(tableWidth + 20) : 532.0f);
        // One spare line guards against the label wrapping differently, and the last 18 px are the
        // gap that resized takes off above the text.
        footnoteHeight = (int)std::ceil (layout.getHeight() + sans13().getHeight()) + 18;
    }

    // Hovered links show their address on the panel's bottom line, so they have no tooltips.
    // Listening to them brings their enter and exit events to mouseEnter and mouseExit.
    for (auto* link : { &downloadLink, &donateLink, &productLink })
    {
        link->setTooltip ({});
        link->addMouseListener (this, false);
    }

    for (auto& row : rows)
        for (auto* link : { &row->versionLink, &row->commitLink })
        {
            link->setTooltip ({});
            link->addMouseListener (this, false);
        }

    if (brandMark != nullptr)
        brandMark->addMouseListener (this, false);

    if (showDonation)
        donateIcon.addMouseListener (this, false);

    // The fixed strips in resized take 256 px, so the base of 274 leaves 18 spare, and the
    // donation row adds 72. Three table rows with a donation row and no footnote give 54 + 346 =
    // 400. A strip added to resized needs its height added here too.
    setSize (width, footnoteHeight + 18 * (int)rows.size() + (showDonation ? 346 : 274));
}

VersionBadge::Panel::~Panel()
{
    // No tick may arrive once the members it uses are being destroyed.
    stopTimer();
}

// Collects the product and its credits, settles each row's fields, then makes the on-screen cells
// and the text stamp from the same records. Text columns are measured in characters and screen
// columns in pixels, so a first pass finds the longest texts before the lines are built.
void VersionBadge::Panel::addRows()
{
    auto& checker = badge->getChecker();
    const auto& cc = checker.getConfig();
    const bool releaseMode = cc.siteProduct.isEmpty();

    std::vector<Credit> sources;
    // The product is the first row, which the index tests below rely on. It gets a repository, and
    // so links, only when no site product is configured.
    sources.push_back ({ config.name, cc.currentVersion, releaseMode ? cc.repo : juce::String(), {}, {} });
    sources.insert (sources.end(), config.credits.begin(), config.credits.end());

    std::vector<StampFields> records;

    for (size_t i = 0; i < sources.size(); ++i)
    {
        const auto& s = sources[i];
        auto r = parseStampVersion (s.version);

        // Values given explicitly win over those parsed from the version text.
        if (s.commit.isNotEmpty())
            r.commit = s.commit;

        if (s.state.isNotEmpty())
            r.state = s.state;

        if (i == 0)
        {
            r.version = releaseVersionLabel (cc.currentVersion);
            // True when the release label and the full label agree; showUpdate uses it to choose
            // between "Update available" and "Latest release".
            releaseBuild = r.version == versionLabel (cc.currentVersion);

            if (config.dirty)
                r.state = "dirty";

            // A build outside git has no commit id to prefix.
            if (config.commit.isNotEmpty())
                r.commit = isHexCommit (config.commit) ? "g" + config.commit : config.commit;

            r.time = buildTimeText (config.buildTime);
        }

        records.push_back (r);
    }

    // Longest name, version, state and commit in characters; a 0 for state or commit drops that
    // column from the stamp.
    int n = 0, v = 0, st = 0, cm = 0;

    for (size_t i = 0; i < sources.size(); ++i)
    {
        n = juce::jmax (n, sources[i].name.length());
        v = juce::jmax (v, records[i].version.length());
        st = juce::jmax (st, records[i].state.length());
        cm = juce::jmax (cm, records[i].commit.length());
    }

    const auto webBase = "https://" + cc.releaseWebHost + "/";
    juce::StringArray lines;
    std::vector<int> widths (5, 0);

    for (size_t i = 0; i < sources.size(); ++i)
    {
        const auto& s = sources[i];
        const auto& r = records[i];
        // Rows are held by pointer because their cells become child components, whose addresses
        // must stay the same as the vector grows.
        auto row = std::make_unique<Row>();

        addMonoLabel (row->name, s.name, i == 0 ? config.textColour : grey);

        // The tag in the address is the version exactly as shown; without a repository or a
        // version the cell is a plain label.
        if (s.repo.isNotEmpty() && r.version.isNotEmpty())
            addLink (row->versionLink, r.version, juce::URL (webBase + s.repo + "/releases/tag/" + r.version), mono13(),
                     config.linkColour);
        else
            addMonoLabel (row->version, r.version, grey);

        addMonoLabel (row->state, r.state, dim);

        if (s.repo.isNotEmpty() && r.commit.isNotEmpty())
            addLink (row->commitLink, r.commit,
                     juce::URL (webBase + s.repo + "/commit/" +
                                (r.commit.startsWithChar ('g') ? r.commit.substring (1) : r.commit)),
                     mono13(), dim.brighter (0.35f));
        else
            addMonoLabel (row->commit, r.commit, dim);

        addMonoLabel (row->time, r.time, dim);

        const juce::String texts[] = { s.name, r.version, r.state, r.commit, r.time };

        for (int col = 0; col < 5; ++col)
            widths[(size_t)col] = juce::jmax (widths[(size_t)col], inkWidth (mono13(), texts[col]));

        // Each column is two characters wider than its longest text, and trimEnd removes the
        // padding left when the last fields are empty.
        lines.add ((padded (s.name, n + 2) + padded (r.version, v + 2) + (st > 0 ? padded (r.state, st + 2) : r.state) +
                    (cm > 0 ? padded (r.commit, cm + 2) : r.commit) + r.time)
                       .trimEnd());
        rows.push_back (std::move (row));
    }

    // A used column is its text plus 10 px, with a gap of 14 before the next; an empty one takes
    // no room. Widths of 80, 50, 0, 60 and 0 put the columns at 0, 104, 178, 178 and 262.
    int x = 0;

    for (const auto w : widths)
    {
        columnX.push_back (x);
        columnW.push_back (w > 0 ? w + 10 : 0);

        if (w > 0)
            x += w + 24;
    }

    // Takes off the gap after the last used column, so the example above gives 248; a table with
    // no text gives 0 rather than a negative width.
    tableWidth = juce::jmax (0, x - 14);
    buildStamp = lines.joinIntoString ("\n");
}

void VersionBadge::Panel::addMonoLabel (juce::Label& label, const juce::String& text, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (mono13());
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setBorderSize ({});
    // Clicks pass through the labels to the panel, so clicking text inside the stamp box still
    // copies the stamp.
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);
}

void VersionBadge::Panel::addLink (Link& link, const juce::String& text, const juce::URL& url, const juce::Font& font,
                                   juce::Colour colour)
{
    link.setButtonText (text);
    link.setTarget (url);
    // The false keeps the font at its given size instead of fitting it to the button's height.
    link.setFont (font, false, juce::Justification::centredLeft);
    link.setColour (juce::HyperlinkButton::textColourId, colour);
    link.onOpen = [this] (const juce::URL& u) { openThrough (u); };
    addAndMakeVisible (link);
}

// The shared way out for links, the brand mark and the donation icon, so replacing openUrl
// redirects them all; an empty function opens nothing.
void VersionBadge::Panel::openThrough (const juce::URL& url)
{
    if (openUrl)
        openUrl (url);
}

// Goes through the badge on each call, so no separate checker pointer can go stale. Callers must
// test for null.
UpdateChecker* VersionBadge::Panel::liveChecker() const
{
    return badge != nullptr ? &badge->getChecker() : nullptr;
}

// Swapping the status text and the download link leaves the panel's size unchanged, so the layout
// has to be run by hand.
void VersionBadge::Panel::layOutAgain()
{
    resized();
    repaint();
}

// Hides the download link, which shares the strip, but keeps shownLatest so that a failed check
// can bring the offer back.
void VersionBadge::Panel::setStatus (const juce::String& text, juce::Colour colour)
{
    statusLabel.setColour (juce::Label::textColourId, colour);
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setVisible (true);
    downloadLink.setVisible (false);
    layOutAgain();
}

void VersionBadge::Panel::runCheck()
{
    // Stays disabled until the result arrives, so a second check can't be started from here
    // meanwhile.
    checkButton.setEnabled (false);
    auto* checker = liveChecker();

    if (checker == nullptr)
        return;

    setStatus (tr ("Checking for updates"), grey);

    checker->checkNow (
        [safe = juce::Component::SafePointer<Panel> (this)] (UpdateChecker::Result result)
        {
            auto* panel = safe.getComponent();

            if (panel == nullptr)
                return;

            panel->checkButton.setEnabled (true);

            if (panel->badge != nullptr)
                panel->badge->repaint();

            if (result.ok && ! result.newer)
            {
                // Forgets the earlier offer, so a later failed check doesn't bring it back.
                panel->shownLatest = {};
                panel->setStatus (tr ("Up to date"), upToDateColour);
            }
            else if (result.ok)
            {
                panel->showUpdate (result.latest,
                                   juce::URL (result.url.isNotEmpty() ? result.url : panel->releasesPage));
            }
            else if (panel->shownLatest.isEmpty())
            {
                panel->setStatus (tr ("Could not check (offline?)"), failedColour);
            }
            else
            {
                // The check failed, but an update was found before, so that offer returns in place
                // of "Checking for updates".
                panel->showUpdate (panel->shownLatest, panel->updateUrl);
            }
        });
}

// Replaces the status text with a download link and remembers the offer. After a failed check the
// arguments are the panel's own shownLatest and updateUrl, so neither may be cleared before it is
// used.
void VersionBadge::Panel::showUpdate (const juce::String& version, const juce::URL& url)
{
    statusLabel.setVisible (false);
    const auto text =
        releaseBuild ? tr ("Update available: v{version}, download") : tr ("Latest release: v{version}, download");
    downloadLink.setButtonText (formatPlaceholders (text, { { "version", version } }));
    downloadLink.setTarget (url);
    downloadLink.setTooltip ({});
    downloadLink.setVisible (true);
    shownLatest = version;
    updateUrl = juce::URL (url); // a copy moved in: JUCE's copy assignment trips on the empty post data
    layOutAgain();
}

void VersionBadge::Panel::copyBuildStamp()
{
    copyTextToClipboard (buildStamp);
    copied = true;
    // At 24 ticks a second the notice stays for about 1.1 seconds; copying again restarts the
    // count.
    copiedTicks = 27;
    repaint();
}

// Cuts strips off the top and bottom of one shrinking rectangle, so the order of the calls is the
// order on screen. It also stores the areas that paint and the mouse handlers use. It must cope
// with a size of zero, since showUpdate can run it from the constructor.
void VersionBadge::Panel::resized()
{
    const auto W = getWidth();
    auto inner = getLocalBounds().withTrimmedLeft (14).withTrimmedRight (14).withTrimmedTop (12).withTrimmedBottom (12);
    // Moved 6 px down into the bottom margin, so the address line ends 6 px above the panel's
    // edge.
    hoverArea = inner.removeFromBottom (18).translated (0, 6);
    inner.removeFromBottom (6);

    // At most 26 px, shrinking with the panel and never negative.
    const auto closeSide = juce::jmin (26, juce::jmax (0, juce::jmin (W, getHeight()) - 16));
    closeArea = { W - 8 - closeSide, 8, closeSide, closeSide };
    closeButton.setBounds (closeArea);

    const auto header = inner.removeFromTop (72);

    if (brandMark != nullptr)
    {
        int n = 24;

        // Takes the tallest mark, from 77 px down, whose ideal width leaves 26 px of the header
        // free; if none fits, the height stays 24.
        for (int h = 77; h >= 25; --h)
            if (brandMark->getIdealWidth (h) <= header.getWidth() - 26)
            {
                n = h;
                break;
            }

        const auto m = brandMark->getIdealWidth (n);
        // Centres the mark, keeps it within the header and clear of the close button, then starts
        // the bounds 47 px further left and widens them by as much. In a panel 560 px wide, a mark
        // of 400 centres at 80, so the bounds run from 33 to 480.
        const auto x =
            juce::jmax (header.getX(), juce::jmin (header.getRight() - 26 - m, header.getCentreX() - m / 2)) - 47;
        brandMark->setBounds (x, header.getY() + 36 - n / 2, m + 47, n);
    }

    inner.removeFromTop (8);
    const auto boxTop = inner.getY();
    inner.removeFromTop (5);
    rowsTop = inner.getY();

    for (auto& row : rows)
    {
        const auto y = inner.getY();
        inner.removeFromTop (18);
        // The cells follow the order of columnX and columnW. Version and commit each have a link
        // and a label, and the visible one takes the place.
        juce::Component* cells[] = {
            &row->name, row->versionLink.isVisible() ? (juce::Component*)&row->versionLink : &row->version, &row->state,
            row->commitLink.isVisible() ? (juce::Component*)&row->commitLink : &row->commit, &row->time
        };

        for (size_t col = 0; col < 5; ++col)
            cells[col]->setBounds (24 + columnX[col], y, columnW[col], 18);
    }

    inner.removeFromTop (5);
    // The box adds 5 px above and below the rows, so three rows make it 64 px high.
    buildStampBox = { 8, boxTop, W - 16, 18 * (int)rows.size() + 10 };

    inner.removeFromTop (6);
    auto distribution = inner.removeFromTop (18);

    if (productLink.isVisible())
    {
        // Taken from the right first, so the distribution text gets what is left of the line.
        const auto w = juce::jmin (inner.getWidth(), inkWidth (mono13(), productLink.getButtonText()) + 10);
        productLink.setBounds (distribution.removeFromRight (w));
    }

    distributionLabel.setBounds (distribution);
    platformLabel.setBounds (inner.removeFromTop (18));

    inner.removeFromTop (8);
    auto buttons = inner.removeFromTop (26);
    checkButton.setBounds (buttons.removeFromLeft (juce::jmin (inner.getWidth(), 220)));
    buttons.removeFromLeft (14);
    autoCheckToggle.setBounds (buttons);

    inner.removeFromTop (2);
    disclosureLabel.setBounds (inner.removeFromTop (18));
    inner.removeFromTop (2);
    const auto status = inner.removeFromTop (20);
    (downloadLink.isVisible() ? (juce::Component&)downloadLink : statusLabel).setBounds (status);

    if (footnoteLabel.isVisible())
    {
        // Taken from the bottom before the donation row, so the footnote lies below it.
        auto foot = inner.removeFromBottom (footnoteHeight);
        foot.removeFromTop (18);
        footnoteLabel.setBounds (foot);
    }

    // Cleared first, so without a donation row paint finds an empty area and draws no paw.
    donationRow = {};
    pawArea = {};

    if (showDonation)
    {
        donationRow = inner.removeFromBottom (72);
        auto rest = donationRow;

        if (likeLabel.isVisible())
            likeLabel.setBounds (
                rest.removeFromLeft ((int)std::ceil (sans18().getStringWidthFloat (likeLabel.getText())) + 16));

        const auto icon = rest.removeFromLeft (juce::jmin (rest.getWidth(), 102));
        donateIcon.setBounds (icon);
        // The intersection keeps the paw inside the icon's area when a narrow row leaves less than
        // 34 px.
        pawArea = icon.withSizeKeepingCentre (34, 34).getIntersection (icon);
        rest.removeFromLeft (16);
        const auto linkWidth =
            (int)std::ceil (sans18().boldened().getStringWidthFloat (donateLink.getButtonText())) + 10;
        donateLink.setBounds (rest.removeFromLeft (juce::jmin (rest.getWidth(), linkWidth)));
    }
}

void VersionBadge::Panel::paint (juce::Graphics& g)
{
    // showAbout sets this for the overlay, where nothing else draws a background behind the panel.
    if (framed)
    {
        const auto r = getLocalBounds().toFloat().reduced (1.0f);
        g.setColour (config.backgroundColour);
        g.fillRoundedRectangle (r, 8.0f);
        g.setColour (config.accentColour.withAlpha (0.35f));
        g.drawRoundedRectangle (r, 8.0f, 1.0f);
    }

    if (closeButton.isVisible())
    {
        g.setColour (config.textColour.withAlpha (closeButton.isOver() ? 1.0f : 0.55f));
        const auto c = closeArea.toFloat();
        const auto a = c.getWidth(), b = c.getHeight();
        // Makes the cross as tall as it is wide in a square area: at 26 px it runs from 7.8 to
        // 18.2 both ways.
        const auto drop = juce::jmax (0.0f, b - 0.6f * a);
        g.drawLine (c.getX() + 0.3f * a, c.getY() + 0.3f * a, c.getX() + 0.7f * a, c.getY() + 0.3f * a + drop, 1.6f);
        g.drawLine (c.getX() + 0.3f * a, c.getY() + 0.3f * a + drop, c.getX() + 0.7f * a, c.getY() + 0.3f * a, 1.6f);
    }

    const auto box = buildStampBox.toFloat();
    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.fillRoundedRectangle (box, 5.0f);
    g.setColour (config.accentColour.withAlpha (0.16f));

    // Starts at 1 so that lines are drawn between rows and not above the first.
    for (int i = 1; i < (int)rows.size(); ++i)
    {
        const auto y = (float)(rowsTop + 18 * i);
        g.drawLine (box.getX() + 6.0f, y, box.getRight() - 6.0f, y, 1.0f);
    }

    g.setColour (config.accentColour.withAlpha (0.28f));
    g.drawRoundedRectangle (box, 5.0f, 1.0f);

    if (! pawArea.isEmpty())
    {
        const auto p = pawArea.toFloat();
        const auto h = p.getHeight();
        // The sine is mapped to 0 to 1 and hovering adds 0.45, capped at 1, so the paw brightens
        // under the mouse without leaving the range.
        const auto e = juce::jmin (1.0f, 0.5f * std::sin (pulsePhase) + 0.5f + (donateIcon.isOver() ? 0.45f : 0.0f));
        g.setColour (config.highlightColour.withAlpha (0.1f * e + 0.06f));
        g.fillEllipse (p.expanded (0.55f * h));
        g.setColour (config.highlightColour.withAlpha (0.14f * e + 0.1f));
        g.fillEllipse (p.expanded (0.22f * h));
        g.setColour (config.highlightColour.withMultipliedBrightness (0.86f + 0.14f * e));

        // The shapes are given for a paw 40 units high; the usual 34 px scales them by 0.85.
        const auto k = h / 40.0f;
        const auto cx = p.getCentreX(), cy = p.getCentreY();
        const auto blob = [&g, k] (juce::Rectangle<float> shape, float angle, float x, float y)
        {
            juce::Path path;
            path.addEllipse (shape);
            // Each shape is centred on the origin, so rotating before moving tilts it in place.
            // Moving first would swing it around the panel's corner.
            g.fillPath (path, juce::AffineTransform::rotation (angle).scaled (k).translated (x, y));
        };

        blob ({ -9.5f, -7.0f, 19.0f, 14.0f }, 0.0f, cx, cy + 6.0f * k);
        const juce::Rectangle<float> toe{ -3.3f, -4.7f, 6.6f, 9.4f };
        blob (toe, -0.55f, cx - 11.0f * k, cy - 5.0f * k);
        blob (toe, 0.55f, cx + 11.0f * k, cy - 5.0f * k);
        blob (toe, -0.18f, cx - 4.4f * k, cy - 10.4f * k);
        blob (toe, 0.18f, cx + 4.4f * k, cy - 10.4f * k);
    }

    if (copied)
    {
        g.setColour (config.highlightColour);
        g.setFont (sans13());
        g.drawText (tr ("copied"), buildStampBox.reduced (10, 4), juce::Justification::bottomRight, false);
    }

    if (hoverText.isNotEmpty())
    {
        g.setColour (config.textColour.withAlpha (0.62f));
        g.setFont (mono13());
        g.drawText (hoverText, hoverArea, juce::Justification::centredLeft, true);
    }
}

void VersionBadge::Panel::mouseDown (const juce::MouseEvent& e)
{
    // The panel also listens to its links, so their clicks arrive here as well and must not copy
    // the stamp.
    if (e.eventComponent != this || ! buildStampBox.contains (e.getPosition()))
        return;

    if (e.mods.isPopupMenu())
    {
        juce::PopupMenu menu;
        menu.addItem (1, tr ("Copy build stamp"));
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                            [safe = juce::Component::SafePointer<Panel> (this)] (int chosen)
                            {
                                if (chosen == 1 && safe != nullptr)
                                    safe->copyBuildStamp();
                            });
        return;
    }

    copyBuildStamp();
}

void VersionBadge::Panel::mouseEnter (const juce::MouseEvent& e)
{
    auto* c = e.eventComponent;
    juce::String text;

    // A component without an address leaves the text empty, which clears the line.
    if (auto* link = dynamic_cast<Link*> (c))
        text = link->getTarget().toString (true);
    else if (brandMark != nullptr && c == brandMark.get())
        text = brandMark->getUrlText();
    else if (c == &donateIcon)
        text = donationUrl.toString (true);

    if (text != hoverText)
    {
        hoverText = text;
        repaint (hoverArea);
    }

    // Remembered so that mouseExit can tell whether the component being left is the one whose text
    // is shown.
    hovered = c;
}

void VersionBadge::Panel::mouseExit (const juce::MouseEvent& e)
{
    // An exit from a component other than the last one entered is ignored, so it can't wipe the
    // newer text.
    if (e.eventComponent != hovered || hovered == nullptr)
        return;

    hovered = nullptr;
    hoverText = {};
    repaint (hoverArea);
}

void VersionBadge::Panel::timerCallback()
{
    // Testing for a positive count first keeps it at 0 when idle, so the notice is cleared once
    // per copy.
    if (copiedTicks > 0 && --copiedTicks == 0)
    {
        copied = false;
        repaint();
    }

    pulsePhase += 0.14f;

    // Wrapping at a full turn keeps the sine smooth and stops the float from losing precision as
    // it grows. At 0.14 a tick, one pulse takes about 45 ticks, or 1.9 seconds.
    if (pulsePhase > 6.2831855f)
        pulsePhase -= 6.2831855f;

    if (donateLink.isVisible())
    {
        // The same curve as the paw in paint, without the hover part, so link and paw pulse
        // together; brightness moves between 0.86 and 1.
        const auto e = 0.5f * std::sin (pulsePhase) + 0.5f;
        donateLink.setColour (juce::HyperlinkButton::textColourId,
                              config.highlightColour.withMultipliedBrightness (0.86f + 0.14f * e));
        repaint (donationRow);
    }
}
} // namespace marrowind::appkit
