// The brand mark: measured ink of both name lines, the (tinted) logo and the link click.
#include "appkit/chrome/BrandMark.h"

#include "appkit/LinkLauncher.h"
#include "appkit/Translations.h"
#include "appkit/chrome/ChromeTypeface.h"
#include "appkit/chrome/Logo.h"

#include <cmath>
#include <map>
#include <memory>

namespace marrowind::appkit::chrome
{
namespace
{
// Draws a logo beside two text lines and opens a link when clicked. The constructor measures the
// ink of both lines once at font height 100, and placementFor scales those measurements to a given
// component height. paint and getIdealWidth both use that placement, so the requested width
// matches what is drawn. Colour, tint, layout and hover changes just store state and repaint.
juce::String fromView (std::string_view text)
{
    return juce::String::fromUTF8 (withCurlyApostrophes (text).c_str());
}

// The baseline lies at y = 0, so ink above it has negative y. Callers negate the top to get a
// height.
juce::Rectangle<float> inkOf (const juce::String& text, const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    return path.getBounds();
}

// Values are per 100 px of font height. The depth is clamped because a line without descenders may
// end above the baseline.
BrandMark::LineMetrics metricsOf (const juce::String& text)
{
    const auto ink = inkOf (text, chromeFont (100.0f));
    return { ink.getWidth(), -ink.getY(), juce::jmax (0.0f, ink.getBottom()) };
}

// One recoloured clone of the logo per tint, kept until exit; only painting touches it.
const juce::Drawable* tintedLogo (juce::Colour tint)
{
    auto* logo = logoDrawable();

    if (logo == nullptr || tint == juce::Colour (0xffffffff))
        return logo;

    static std::map<juce::uint32, std::unique_ptr<juce::Drawable>> cache;
    auto& entry = cache[tint.getARGB()];

    if (entry == nullptr)
    {
        // Works on a clone because the shared logo must keep its original greys for the next tint
        // to replace. The three greys become the tint at full, 0.8 and 0.45 strength, which
        // preserves the shading; alpha is not scaled.
        entry = logo->createCopy();
        const auto scaled = [tint] (float k)
        {
            return juce::Colour::fromFloatRGBA (tint.getFloatRed() * k, tint.getFloatGreen() * k,
                                                tint.getFloatBlue() * k, tint.getFloatAlpha());
        };
        entry->replaceColour (juce::Colour (0xffffffff), scaled (1.0f));
        entry->replaceColour (juce::Colour (0xff999999), scaled (0.8f));
        entry->replaceColour (juce::Colour (0xff444444), scaled (0.45f));
    }

    return entry.get();
}
} // namespace

// The texts are copied into Strings, so the views in info need not outlive this call. The URL is
// read with its length because a string_view need not end in a null.
BrandMark::BrandMark (const BrandInfo& info, Painter p)
    : makerLine (fromView (info.maker)), productLine (fromView (info.product)),
      urlText (juce::String::fromUTF8 (info.url.data(), (int)info.url.size())), painter (std::move (p))
{
    onOpenUrl = [] (const juce::URL& url) { openLink (url.toString (true)); };
    maker = metricsOf (makerLine);
    product = metricsOf (productLine);

    const auto font = chromeFont (100.0f);
    // Measured on fixed sets of tall and descending glyphs, so these ratios describe the font, not
    // the particular names.
    ascenderRatio = -inkOf (juce::String (juce::CharPointer_UTF8 ("Hbdfhklt\xe2\x80\x99")), font).getY() / 100.0f;
    descenderRatio = juce::jmax (0.0f, inkOf ("gjpqy", font).getBottom()) / 100.0f;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void BrandMark::setColours (juce::Colour m, juce::Colour p)
{
    if (m == makerColour && p == productColour)
        return;

    makerColour = m;
    productColour = p;
    repaint();
}

void BrandMark::setTint (juce::Colour t)
{
    if (t == tint)
        return;

    tint = t;
    repaint();
}

void BrandMark::setHoverColours (std::optional<juce::Colour> m, std::optional<juce::Colour> p)
{
    makerHover = m;
    productHover = p;
    repaint();
}

void BrandMark::setLayout (Layout l)
{
    if (l == layout)
        return;

    layout = l;
    repaint();
}

// Schedules no repaint, unlike the setters above, so a visible mark takes the new x at its next
// paint. The flag lets an explicit 0 be told from no value.
void BrandMark::setLogoX (float x)
{
    logoXValue = x;
    logoXSet = true;
}

// The logo side is the height less 5 px above and 6 below. side and textX are filled in before the
// checks, so getIdealWidth can still use side when the result is not valid.
BrandMark::Placement BrandMark::placementFor (float height) const
{
    Placement p;
    const auto g = juce::jmax (0.0f, height - 11.0f);
    p.side = g;
    p.textX = logoX() + g + (layout == Layout::header ? 10.0f : 18.0f);

    const float values[] = { ascenderRatio, descenderRatio, largestRatio,
                             maker.width,   product.width,  maker.above,
                             product.above, product.depth,  g };

    for (auto v : values)
        if (! std::isfinite (v))
            return p;

    // Protects the steps below: the product width is a divisor, and jlimit needs its upper bound
    // to be at least 0.9.
    if (! (ascenderRatio > 0.0f && descenderRatio >= 0.0f && largestRatio >= 0.9f && maker.width > 0.0f &&
           product.width > 0.0f && maker.above > 0.0f && product.above > 0.0f && product.depth >= 0.0f && g > 0.0f))
        return p;

    // The stack's height in units of the maker line's font height, with the product line at its
    // largest and a 0.3 gap. Ratios 0.75 and 0.2 with a limit of 1.2 give e = 2.19, so g = 43.8
    // yields v = 20.
    const auto e = (ascenderRatio + descenderRatio) * largestRatio + ascenderRatio + 0.3f;
    const auto v = g / e;
    // Scales the product line towards the maker line's width, within limits. Widths 500 and 400
    // ask for 1.25; a limit of 1.2 turns v = 20 into a = 24, and the lines come out 100 and 96
    // wide.
    const auto k = juce::jlimit (0.9f, largestRatio, maker.width / product.width);
    const auto a = v * k;
    const auto t = (maker.above / 100.0f + 0.3f) * v + (product.above + product.depth) / 100.0f * a;

    // t is the real ink height of both lines plus the gap. The small factor tolerates float
    // rounding, since e * v should equal g.
    if (t > g * 1.00001f || e * v > g * 1.00001f)
        return p;

    p.makerHeight = v;
    p.productHeight = a;
    // Half the unused height goes above the text, which centres the two lines against the logo.
    p.baseline1 = 5.0f + v * maker.above / 100.0f + (g - t) / 2.0f;
    p.baseline2 = p.baseline1 + 0.3f * v + a * product.above / 100.0f;
    p.width1 = maker.width * v / 100.0f;
    p.width2 = product.width * a / 100.0f;
    p.valid = true;
    return p;
}

int BrandMark::getIdealWidth (int height) const
{
    const auto p = placementFor ((float)height);
    // The badge layout reserves a second square and gap for the painter on the right. Height 54
    // gives a side of 43, so the base is 53 for the header and 122 for the badge.
    const auto base = layout == Layout::header ? p.side + 10.0f : (p.side + 18.0f) * 2.0f;
    const auto text = p.valid ? juce::jmax (p.width1, p.width2) + 2.0f : 0.0f;
    return (int)std::ceil (base + text);
}

void BrandMark::mouseEnter (const juce::MouseEvent&)
{
    if (! hover)
    {
        hover = true;
        repaint();
    }
}

void BrandMark::mouseExit (const juce::MouseEvent&)
{
    if (hover)
    {
        hover = false;
        repaint();
    }
}

void BrandMark::mouseUp (const juce::MouseEvent& e)
{
    if (getLocalBounds().contains (e.getPosition()) && onOpenUrl)
        onOpenUrl (juce::URL (urlText));
}

// Lays the text out at the origin first to find where its ink begins, then shifts it so the ink,
// not the glyph origin, starts at x. Both lines thus align on the left despite different side
// bearings.
void BrandMark::drawLine (juce::Graphics& g, const juce::String& text, float height, float x, float baseline) const
{
    const auto font = chromeFont (height);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    glyphs.moveRangeOfGlyphs (0, -1, x - path.getBounds().getX(), baseline);
    glyphs.draw (g);
}

void BrandMark::paint (juce::Graphics& g)
{
    const auto p = placementFor ((float)getHeight());

    // Without a valid placement the logo is left out too, not just the text.
    if (! p.valid)
        return;

    const auto a = logoX();

    if (auto* logo = tintedLogo (tint))
        logo->drawWithin (g, { a, 5.0f, p.side, p.side }, juce::RectanglePlacement::centred, 1.0f);

    if (layout == Layout::badge && painter)
        painter (g, { juce::jmax (p.width1, p.width2) + p.textX + 18.0f, 5.0f, p.side, p.side }, hover);

    // A hover colour that was not set falls back to a brighter form of the base colour.
    const auto lineColour = [this] (juce::Colour base, const std::optional<juce::Colour>& over)
    { return hover ? over.value_or (base.brighter (0.3f)) : base; };

    g.setColour (lineColour (makerColour, makerHover));
    drawLine (g, makerLine, p.makerHeight, p.textX, p.baseline1);
    g.setColour (lineColour (productColour, productHover));
    drawLine (g, productLine, p.productHeight, p.textX, p.baseline2);
}
} // namespace marrowind::appkit::chrome
