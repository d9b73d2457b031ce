// The gallery's page registry: each source file registers pages that render one widget state as an image.
//
//     GALLERY_PAGE ("level-meter-minus6") { ...; return gallery::snapshot (meter); }
//
// writes level-meter-minus6.png. Page names are unique across the program.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace gallery
{
struct Page
{
    juce::String name;
    std::function<juce::Image()> render;
};

// Registers a page; returns true so that it can initialise a static.
bool registerPage (const juce::String& name, std::function<juce::Image()> render);

// Every registered page, sorted by name.
std::vector<Page> pages();

// The window's dark background, the usual backdrop of a page.
inline constexpr juce::uint32 backdrop = 0xff0e0e10u;

// The component drawn over an opaque backdrop at the given scale.
juce::Image snapshot (juce::Component& component, float scale = 2.0f,
                      juce::Colour background = juce::Colour (backdrop));

// The product's look-and-feel, one for the whole run; set it on a page's component and clear it before the
// component goes.
juce::LookAndFeel& productLook();

// Runs the message loop for a while, for components that settle through async updates.
void pump (int milliseconds);

// Plays a chord of the given pitches with a little noise into the processor, blocksPerTick blocks of 512 at
// 48 kHz before each call of tick, so meters and spectra move.
void playChord (juce::AudioProcessor& processor, std::initializer_list<double> hz, float gain, int seed, int ticks,
                int blocksPerTick, const std::function<void()>& tick);
} // namespace gallery

#define GALLERY_CONCAT_INNER(a, b) a##b
#define GALLERY_CONCAT(a, b) GALLERY_CONCAT_INNER (a, b)
#define GALLERY_PAGE(pageName)                                                                                         \
    static juce::Image GALLERY_CONCAT (galleryPage, __LINE__)();                                                       \
    [[maybe_unused]] static const bool GALLERY_CONCAT (galleryPageRegistered, __LINE__) =                              \
        ::gallery::registerPage (pageName, &GALLERY_CONCAT (galleryPage, __LINE__));                                   \
    static juce::Image GALLERY_CONCAT (galleryPage, __LINE__)()
