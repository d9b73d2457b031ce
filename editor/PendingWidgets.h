// Stand-ins with the interfaces of the look, header and kit widgets until their own classes arrive.
#pragma once

#include "appkit/UpdateChecker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class KestruneLookAndFeel : public juce::LookAndFeel_V4
{
};

class LevelMeter : public juce::Component
{
public:
    float minDb = -60.0f, maxDb = 6.0f, level = 0.0f, peak = 0.0f;
    int holdTicks = 0;
};

class TubeDisplay : public juce::Component
{
public:
    bool on = false;
    float phase = 0.0f, glow = 0.84f;
    juce::Random random;
};

class CentreUnitSlider : public juce::Slider
{
public:
    std::function<double()> defaultValue;
};

class BlockSwitch : public juce::ToggleButton
{
};

class TempoField : public juce::Slider
{
public:
    TempoField()
    {
        setSliderStyle (juce::Slider::LinearBarVertical);
        setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
        setRange (40.0, 240.0, 1.0);
        setValue (120.0, juce::dontSendNotification);
        setTextValueSuffix (" BPM");
    }
    void styleValueBox() {}
    bool hostTempo = false;
};

class NoteBox : public juce::ComboBox
{
public:
    std::function<double()> tempo;
};

class IconButton : public juce::Button
{
public:
    IconButton() : juce::Button ("icon") {}
    juce::Colour glyphColour{ 0xffc0c0c8 };

protected:
    void paintButton (juce::Graphics&, bool, bool) override {}
};

namespace marrowind::appkit
{
class IconButton : public juce::Button
{
public:
    enum class Icon
    {
        FullScreen,
        ExitFullScreen
    };
    explicit IconButton (Icon i) : juce::Button ("icon"), icon (i) {}
    juce::Colour glyphColour{ 0xffc0c0c8u };
    const Icon icon;

protected:
    void paintButton (juce::Graphics&, bool, bool) override {}
};

class VersionStamp : public juce::Component, public juce::SettableTooltipClient
{
public:
    VersionStamp (UpdateChecker&, const juce::String& formatLabel) : format (formatLabel) {}
    std::function<void()> onClick;
    juce::Typeface::Ptr typeface;
    float tracking = 0.0f;
    juce::Colour textColour, hoverColour, markColour;
    float getIdealWidth (const juce::String& text) const { return juce::Font (11.0f).getStringWidthFloat (text); }
    juce::String chosenText() const { return "v1.0.2 " + format; }
    bool isUpdateShown() const noexcept { return false; }
    juce::String format;
};

class PerfBadge : public juce::Component, public juce::SettableTooltipClient
{
public:
    struct Stage
    {
        juce::String name;
        juce::Colour colour;
    };
    struct Config
    {
        std::vector<Stage> stages;
        juce::String label, tooltip;
        juce::Colour colour;
    };
    explicit PerfBadge (Config c) : config (std::move (c)) {}
    std::function<void()> onClick;
    Config config;
    int latencySamples = 0;
    float latencyMs = 0.0f, load = 0.0f;
    std::vector<float> stageLoads;
};

class VersionBadge : public juce::Component
{
public:
    struct Config
    {
    };
    VersionBadge (UpdateChecker&, Config, juce::String) {}
};

namespace chrome
{
struct ChromeTheme
{
    juce::Colour background, hairline, accent, signal{ 0xffff8822 }, text{ 0xffd8d8d8 }, textDim{ 0x8cffffff },
        textBright;
    juce::Typeface::Ptr typeface;
};

struct MenuColours
{
    juce::Colour background, text, headerText, highlightedBackground, highlightedText;
};

inline void applyMenuColours (juce::LookAndFeel&, const MenuColours&) {}

class ProductHeader : public juce::Component
{
public:
    void setSlot (int index, juce::Component* component, int width)
    {
        if (component != nullptr)
            addAndMakeVisible (component);
        slots[(size_t)juce::jlimit (0, 3, index)] = { component, width };
        resized();
    }
    void resized() override
    {
        int x = getWidth();
        for (auto& [component, width] : slots)
            if (component != nullptr)
                component->setBounds (x -= width, 0, width, 34);
    }
    juce::LookAndFeel& getMenuLook() noexcept { return menuLook; }
    const ChromeTheme& getTheme() const noexcept { return theme; }

private:
    std::array<std::pair<juce::Component*, int>, 4> slots{};
    juce::LookAndFeel_V4 menuLook;
    ChromeTheme theme;
};
} // namespace chrome
} // namespace marrowind::appkit

namespace kestrune::about
{
inline marrowind::appkit::VersionBadge::Config badgeConfig()
{
    return {};
}
} // namespace kestrune::about

namespace kestrune::ui
{
class TubeClassButton : public juce::TextButton
{
public:
    int tubeCount = 1;
};

class TextToggle : public juce::ToggleButton
{
public:
    TextToggle (const juce::String& title, const juce::String& text) : juce::ToggleButton (text) { setTitle (title); }
};

class PowerAmpButton : public TextToggle
{
public:
    using TextToggle::TextToggle;
};

class FxButton : public TextToggle
{
public:
    using TextToggle::TextToggle;
};

class SplitButton : public TextToggle
{
public:
    using TextToggle::TextToggle;
};

class BypassButton : public juce::ToggleButton
{
};

class Header : public juce::Component
{
public:
    struct Callbacks
    {
        std::function<void (int)> onSnapshotSelect;
        std::function<void (int from, int to)> onSnapshotCopy;
        std::function<void()> onHistoryUndo, onHistoryRedo;
        std::function<void (int)> onSnapshotMenu;
        std::function<void (juce::Component&)> onPresetMenu;
        std::function<void (int)> onPresetStep;
    };

    Header() { addAndMakeVisible (productHeader); }
    void setToolbar (juce::Component* badge, juce::Component* pow, juce::Component* fx, juce::Component* two,
                     juce::Component* bypass)
    {
        int x = 0;
        for (auto* c : { badge, pow, fx, two, bypass })
            if (c != nullptr)
            {
                addAndMakeVisible (c);
                c->setBounds (x, 4, 40, 26);
                x += 50;
            }
    }
    marrowind::appkit::chrome::ProductHeader& getProductHeader() noexcept { return productHeader; }
    void resized() override { productHeader.setBounds (getLocalBounds()); }

    Callbacks callbacks;

private:
    marrowind::appkit::chrome::ProductHeader productHeader;
};
} // namespace kestrune::ui
