// The kit's About panel: brand mark, build stamp, release check, footnote and donation row.
#pragma once

#include "appkit/UpdateChecker.h"
#include "appkit/VersionBadge.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace marrowind::appkit
{
namespace chrome
{
// Declares the component that shows version rows, a status line, an update check and links. Its
// labels, links and buttons are child components, while areas such as the build stamp box are kept
// as plain rectangles. Links report clicks through callbacks instead of launching a browser
// themselves, so the owner decides how a URL opens. The panel refers to its badge through a
// pointer that can become null, and keeps its own Config. A private Timer base drives what changes
// over time.
class BrandMark;
}

class VersionBadge::Panel : public juce::Component, private juce::Timer
{
public:
    // A button that paints nothing; the panel draws what belongs to it.
    class BareButton : public juce::Button
    {
    public:
        explicit BareButton (const juce::String& name) : juce::Button (name) {}
        // Button repaints itself through this on hover and press changes. Leaving it empty keeps
        // the hit testing and click handling of Button, so the owner has to draw the visible part
        // at the same bounds.
        void paintButton (juce::Graphics&, bool, bool) override {}
    };

    // A hyperlink whose click goes through the panel's openUrl, never through a shell. It keeps its target as
    // text: JUCE 7's HyperlinkButton::setURL copy-assigns an empty MemoryBlock through memcpy from null.
    class Link : public juce::HyperlinkButton
    {
    public:
        std::function<void (const juce::URL&)> onOpen;

        // The stored text keeps the query parameters but the tooltip drops them: a target ending
        // in ?a=1 opens with that part and shows without it.
        void setTarget (const juce::URL& url)
        {
            target = url.toString (true);
            setTooltip (url.toString (false));
        }
        juce::URL getTarget() const { return juce::URL (target); }

        // Replaces HyperlinkButton's own handler, which would launch the browser. With no onOpen
        // set, a click therefore does nothing.
        void clicked() override
        {
            if (onOpen)
                onOpen (getTarget());
        }
        // Button delivers clicks through this overload, so it forwards to the one above to keep a
        // single route to onOpen.
        void clicked (const juce::ModifierKeys&) override { clicked(); }

    private:
        juce::String target;
    };

    struct Row
    {
        juce::Label name, version, state, commit, time;
        Link versionLink, commitLink;
    };

    Panel (VersionBadge& creator, Config config, juce::String format);
    // Only declared here because destroying the BrandMark unique_ptr needs the complete type, and
    // this header has just a forward declaration of it.
    ~Panel() override;

    void runCheck();
    void showUpdate (const juce::String& version, const juce::URL& url);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    // Puts the build stamp on the clipboard and shows the copied mark.
    void copyBuildStamp();

    std::function<void()> onClose;
    bool framed = false;
    std::function<bool (const juce::URL&)> openUrl;

    // Read access for the owner and for tests.
    const juce::String& getBuildStamp() const noexcept { return buildStamp; }
    juce::Rectangle<int> getBuildStampBox() const noexcept { return buildStampBox; }
    bool isCopiedShown() const noexcept { return copied; }
    bool isReleaseBuild() const noexcept { return releaseBuild; }
    const juce::Label& getStatusLabel() const noexcept { return statusLabel; }
    const Link& getDownloadLink() const noexcept { return downloadLink; }
    // The buttons and the toggle are handed out non-const, unlike the labels and links, so a
    // caller can trigger clicks or attach handlers.
    juce::TextButton& getCheckButton() noexcept { return checkButton; }
    juce::ToggleButton& getAutoCheckToggle() noexcept { return autoCheckToggle; }
    BareButton& getCloseButton() noexcept { return closeButton; }
    const Link& getDonateLink() const noexcept { return donateLink; }
    const juce::String& getShownLatest() const noexcept { return shownLatest; }

private:
    // Runs on the message thread. There is a single Timer base, so whatever is timed through it
    // shares one interval.
    void timerCallback() override;
    void addRows();
    void layOutAgain();
    void setStatus (const juce::String& text, juce::Colour colour);
    UpdateChecker* liveChecker() const;
    void addMonoLabel (juce::Label& label, const juce::String& text, juce::Colour colour);
    void addLink (Link& link, const juce::String& text, const juce::URL& url, const juce::Font& font,
                  juce::Colour colour);
    void openThrough (const juce::URL& url);

    // Becomes null when the badge is deleted, so it has to be tested before each use.
    juce::Component::SafePointer<VersionBadge> badge;
    Config config;
    juce::String format;
    juce::String releasesPage;
    juce::String shownLatest;
    juce::URL updateUrl;
    juce::String buildStamp;
    juce::Rectangle<int> buildStampBox;
    bool copied = false;
    int copiedTicks = 0;
    float pulsePhase = 0.0f;
    juce::Rectangle<int> donationRow, pawArea, closeArea, hoverArea;
    int rowsTop = 0;
    // Components can't be copied or moved, so each Row lives on the heap. Growing the vector moves
    // just the pointers, and child addresses known to the parent stay valid.
    std::vector<std::unique_ptr<Row>> rows;
    std::vector<int> columnX, columnW;
    int tableWidth = 0;
    int footnoteHeight = 0;
    std::unique_ptr<chrome::BrandMark> brandMark;
    juce::Label statusLabel, disclosureLabel, distributionLabel, platformLabel, likeLabel, footnoteLabel;
    Link downloadLink, donateLink, productLink;
    BareButton donateIcon{ "donate" }, closeButton{ "close" };
    juce::ToggleButton autoCheckToggle;
    juce::TextButton checkButton;
    bool releaseBuild = true;
    juce::URL donationUrl;
    juce::String hoverText;
    // Not owned, and a raw pointer is not reset when its component is deleted, so it must not be
    // followed after that.
    juce::Component* hovered = nullptr;
    bool showDonation = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Panel)
};
} // namespace marrowind::appkit
