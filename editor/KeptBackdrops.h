// Kept pictures of what a component paints behind those of its children that repaint often.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The owner's paint calls drawOver first. Each registered child (or deeper descendant) the clip touches gets the
// owner's painting under it from a picture, made again only when the child's area, the pixel scale or the owner's
// key changes; its area is then taken out of the clip. Off whole-number pixel scales a picture would land between
// device pixels: nothing is drawn and the owner paints as usual.
class KeptBackdrops
{
public:
    // paintOwner paints the owner's own background in its coordinates; key changes whenever that picture would.
    KeptBackdrops (juce::Component& owner, std::function<void (juce::Graphics&)> paintOwner,
                   std::function<juce::int64()> key);

    void add (juce::Component& child);

    // True when the pictures covered the whole clip and the owner has nothing left to paint.
    bool drawOver (juce::Graphics& g);
    // True while the owner paints for a picture.
    bool isRendering() const noexcept { return rendering; }

    bool inUse = true; // false: the owner paints everything itself
    int renders = 0;   // pictures made so far

private:
    struct Backdrop
    {
        juce::Component* child = nullptr;
        juce::Image image;
        juce::Rectangle<int> area;
        float scale = 0.0f;
        juce::int64 key = 0;
    };

    // The child's bounds in the owner, or nothing while it or a component between them is hidden.
    juce::Rectangle<int> shownArea (const juce::Component& child) const;
    void render (Backdrop& b, juce::Rectangle<int> area, float scale, juce::int64 key);

    juce::Component& owner;
    std::function<void (juce::Graphics&)> paintOwner;
    std::function<juce::int64()> ownerKey;
    std::vector<Backdrop> backdrops;
    bool rendering = false;
};
