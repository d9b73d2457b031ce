// The gallery program: renders every registered page and writes it as <name>.png into the folder it is given.
#include "gallery/Gallery.h"

#include "editor/KestruneLookAndFeel.h"
#include "support/MessagePump.h"
#include "support/WindowAtoms.h"

#include <algorithm>
#include <iostream>

namespace gallery
{
namespace
{
// Collects named render functions and turns each into a PNG. Pages register while statics are
// initialised, before main runs, and main then walks a sorted copy of the list. The other
// functions are helpers for the pages: a snapshot, a shared look, a message pump and a test
// signal. The list is a function-local static, built on first use, so registration works whichever
// source file is initialised first.
std::vector<Page>& registry()
{
    static std::vector<Page> all;
    return all;
}
} // namespace

bool registerPage (const juce::String& name, std::function<juce::Image()> render)
{
    registry().push_back ({ name, std::move (render) });
    return true;
}

std::vector<Page> pages()
{
    auto all = registry();
    std::sort (all.begin(), all.end(), [] (const Page& a, const Page& b) { return a.name < b.name; });
    return all;
}

juce::Image snapshot (juce::Component& component, float scale, juce::Colour background)
{
    const auto w = juce::roundToInt ((float)component.getWidth() * scale);
    const auto h = juce::roundToInt ((float)component.getHeight() * scale);
    // At least 1 by 1 pixel, so that a component without a size still gives a valid image.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.drawImageAt (component.createComponentSnapshot (component.getLocalBounds(), true, scale), 0, 0);
    return image;
}

juce::LookAndFeel& productLook()
{
    static KestruneLookAndFeel look;
    return look;
}

void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
    testsupport::pumpUntil ([end] { return juce::Time::getMillisecondCounter() >= end; }, milliseconds + 100);
}
void playChord (juce::AudioProcessor& processor, std::initializer_list<double> hz, float gain, int seed, int ticks,
                int blocksPerTick, const std::function<void()>& tick)
{
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // The fixed seed gives the same noise on each run, which keeps pages comparable.
    juce::Random random (seed);
    // Counts on across blocks and ticks, so the sines continue smoothly where one block of 512
    // ends and the next begins.
    int64_t n = 0;
    for (int t = 0; t < ticks; ++t)
    {
        for (int b = 0; b < blocksPerTick; ++b)
        {
            for (int i = 0; i < block.getNumSamples(); ++i, ++n)
            {
                const double s = (double)n / 48000.0;
                float v = 0.0f;
                for (const double f : hz)
                    v += gain * (float)std::sin (2.0 * juce::MathConstants<double>::pi * f * s);
                // Maps 0..1 to -1..1 and adds at most 0.02 either way. Five pitches at gain 0.1
                // therefore stay within about 0.52.
                v += 0.02f * (random.nextFloat() * 2.0f - 1.0f);
                block.setSample (0, i, v);
                block.setSample (1, i, v);
            }
            processor.processBlock (block, midi);
        }
        tick();
    }
}
} // namespace gallery

int main (int argc, char** argv)
{
    testsupport::makeWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "gallery");
    const juce::String filter = argc > 2 ? argv[2] : "";
    if (! folder.createDirectory())
    {
        std::cerr << "gallery: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    int written = 0, failed = 0;
    for (const auto& page : gallery::pages())
    {
        // The match is case-sensitive and may sit anywhere in the name; an empty filter lets every
        // page through.
        if (filter.isNotEmpty() && ! page.name.contains (filter))
            continue;
        const auto image = page.render();
        const auto file = folder.getChildFile (page.name + ".png");
        juce::PNGImageFormat png;
        // FileOutputStream appends to an existing file, so without this a second run would put the
        // new picture behind the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (! image.isValid() || ! out.openedOk() || ! png.writeImageToStream (image, out))
        {
            std::cerr << "gallery: page " << page.name << " failed\n";
            ++failed;
            continue;
        }
        ++written;
    }
    std::cout << "gallery: " << written << " pages written to " << folder.getFullPathName() << "\n";
    // A filter that matches no page also ends with 1, since nothing was written.
    return failed == 0 && written > 0 ? 0 : 1;
}
