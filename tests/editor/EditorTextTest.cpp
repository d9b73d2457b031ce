// Texts of the editor as it lays them out: the header stamp with the format, the fader value boxes, the register
// letters at every zoom.
#include "EditorFixture.h"
#include "support/ImageProbe.h"

#include <cmath>

namespace
{
using editortest::EditorFixture;

class EditorText : public EditorFixture
{
protected:
    void reopen (juce::AudioProcessor::WrapperType type)
    {
        editor.reset();
        processor.reset();
        makeProcessor (type);
        open();
    }
};

// The ink of a component drawn alone, at scale 1 over nothing.
testsupport::Ink inkOfComponent (juce::Component& c, int minAlpha = 40)
{
    return testsupport::inkOf (c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f), minAlpha);
}

// Relative luminance of a pixel, as contrast ratios use it.
float luminance (juce::Colour c)
{
    const auto linear = [] (float v) { return v <= 0.03928f ? v / 12.92f : std::pow ((v + 0.055f) / 1.055f, 2.4f); };
    return 0.2126f * linear (c.getFloatRed()) + 0.7152f * linear (c.getFloatGreen()) +
           0.0722f * linear (c.getFloatBlue());
}

// A register letter as drawn: its ink (pixels clearly brighter than the button's background) and the contrast
// of its brightest pixel against that background.
struct Letter
{
    int height = 0;
    float contrast = 0.0f;
};

Letter letterOf (const juce::Image& image)
{
    Letter letter;
    const auto background = luminance (image.getPixelAt (1, image.getHeight() / 2));
    float brightest = background;
    int top = -1, bottom = -1;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto l = luminance (image.getPixelAt (x, y));
            brightest = std::max (brightest, l);

            if (l > background + 0.05f)
            {
                top = top < 0 ? y : top;
                bottom = y;
            }
        }

    letter.height = top < 0 ? 0 : bottom - top + 1;
    letter.contrast = (brightest + 0.05f) / (background + 0.05f);
    return letter;
}

juce::Label* valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}
} // namespace

TEST_F (EditorText, HeaderStampShowsTheVersionWithTheFormat)
{
    const std::pair<juce::AudioProcessor::WrapperType, const char*> formats[] = {
        { juce::AudioProcessor::wrapperType_VST3, "VST3" },
        { juce::AudioProcessor::wrapperType_Standalone, "Standalone" },
    };

    for (const auto& [type, label] : formats)
    {
        reopen (type);
        auto& stamp = editor->versionStamp;
        ASSERT_TRUE (stamp.isShowing() || stamp.isVisible()) << label;
        const auto expected = stamp.getShortText() + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + label;
        EXPECT_EQ (stamp.getLongText(), expected);
        EXPECT_EQ (stamp.chosenText(), expected) << label;

        // What it draws at the editor's width is what it draws with all the room it could want.
        const auto laidOut = inkOfComponent (stamp);
        const auto bounds = stamp.getBounds();
        stamp.setSize (600, bounds.getHeight());
        const auto roomy = inkOfComponent (stamp);
        stamp.setBounds (bounds);
        ASSERT_FALSE (roomy.empty());
        EXPECT_EQ (laidOut.width(), roomy.width()) << label;
        EXPECT_GT (roomy.width(), 60) << label;
    }
}

TEST_F (EditorText, FaderValueBoxesUseTheProductLookAndShowTheirWholeText)
{
    open();

    for (auto* fader : { &editor->inputFader, &editor->outputFader })
    {
        auto* box = valueBoxOf (*fader);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getBorderSize(), juce::BorderSize<int> (0, 1, 0, 1));

        for (auto value : { -24.0, fader->getMinimum(), fader->getMaximum() })
        {
            fader->setValue (value, juce::sendNotificationSync);
            if (value == -24.0)
                EXPECT_EQ (box->getText(), "-24.0 dB");

            // The box's ink against the same text drawn in the same font with room to spare.
            juce::Image free (juce::Image::ARGB, 200, 40, true);
            {
                juce::Graphics g (free);
                g.setColour (juce::Colours::white);
                g.setFont (box->getFont());
                g.drawText (box->getText(), 0, 0, 200, 40, juce::Justification::centred, false);
            }
            const auto wanted = testsupport::inkOf (free, 40);
            const auto drawn = inkOfComponent (*box);
            ASSERT_FALSE (wanted.empty());
            EXPECT_GE (drawn.width(), wanted.width() - 1) << fader->getTitle() << " " << box->getText();
            EXPECT_LE (drawn.width(), box->getWidth());
        }
    }
}

TEST_F (EditorText, RegisterLettersKeepTheirSizeAndContrastAtEveryZoom)
{
    open();
    auto& cell = editor->header.getProductHeader().getCompareCell();

    for (auto zoom : { 0.75, 1.0, 1.25, 1.5, 2.0 })
    {
        editor->setZoom (zoom);

        // B, C and D idle beside the selected A, drawn as the window shows them at this zoom.
        for (int i = 1; i < 4; ++i)
        {
            auto& button = cell.getRegister (i);
            const auto area = editor->getLocalArea (&button, button.getLocalBounds());
            const auto letter = letterOf (editor->createComponentSnapshot (area, true, (float)zoom));
            EXPECT_GE (letter.height, 7) << "register " << i << " at " << zoom;
            EXPECT_GE (letter.contrast, 4.5f) << "register " << i << " at " << zoom;
        }
    }
}
