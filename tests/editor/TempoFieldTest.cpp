// The tempo field: its text, range and drag scale, typing, the host mode that ignores every mouse action, and its box.
#include "editor/TempoField.h"
#include "editor/KestruneLookAndFeel.h"
#include "support/ImageProbe.h"
#include "support/SyntheticMouse.h"

#include <gtest/gtest.h>

namespace
{
// Drives a real tempo slider through synthetic mouse events, its value label and painted
// snapshots, then checks the value, text and colours that result. The slider tests share one
// fixture: an 80 by 24 field wearing the custom look, with a mouse bound to it. The text cases
// build a bare field instead, since they only turn a number into a string. Members are built in
// declaration order, so the field exists before the mouse that refers to it.
class TempoFieldTest : public ::testing::Test
{
protected:
    TempoFieldTest()
    {
        field.setLookAndFeel (&look);
        field.setSize (80, 24);
    }
    // Detaches the look before the members are destroyed, so the field never holds a look that is
    // going away.
    ~TempoFieldTest() override { field.setLookAndFeel (nullptr); }

    juce::Label& valueBox()
    {
        // The slider gives no access to its label, so it is searched for among the children. JUCE
        // builds a new label when the look changes, so call this again rather than keep the
        // reference.
        for (auto* child : field.getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (child))
                return *l;
        throw std::runtime_error ("no value box");
    }

    KestruneLookAndFeel look;
    TempoField field;
    testsupport::SyntheticMouse mouse{ field };
    const juce::Point<float> centre{ 40.0f, 12.0f };
};

struct TextCase
{
    double bpm;
    const char* text;
};

class TempoText : public ::testing::TestWithParam<TextCase>
{
};
} // namespace

TEST_P (TempoText, ShowsWholeNumbersWithinAFiftieth)
{
    TempoField field;
    EXPECT_EQ (field.getTextFromValue (GetParam().bpm), GetParam().text);
}

// 120.04 and 119.96 lie 0.04 from a whole number and lose their decimal; 119.94 lies 0.06 away and
// keeps it.
INSTANTIATE_TEST_SUITE_P (Values, TempoText,
                          ::testing::Values (TextCase{ 120.0, "120 BPM" }, TextCase{ 120.04, "120 BPM" },
                                             TextCase{ 119.96, "120 BPM" }, TextCase{ 119.94, "119.9 BPM" },
                                             TextCase{ 120.5, "120.5 BPM" }, TextCase{ 40.0, "40 BPM" }));

TEST_F (TempoFieldTest, StartsAtOneTwentyInFortyToTwoFortyWithAnEditableBox)
{
    EXPECT_DOUBLE_EQ (field.getValue(), 120.0);
    EXPECT_DOUBLE_EQ (field.getMinimum(), 40.0);
    EXPECT_DOUBLE_EQ (field.getMaximum(), 240.0);
    EXPECT_DOUBLE_EQ (field.getInterval(), 1.0);
    EXPECT_EQ (field.getSliderStyle(), juce::Slider::LinearBarVertical);
    EXPECT_TRUE (field.isTextBoxEditable());
    EXPECT_EQ (field.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
    EXPECT_EQ (valueBox().getText(), "120 BPM");
    EXPECT_EQ (valueBox().getJustificationType(), juce::Justification::centred);
    EXPECT_FLOAT_EQ (valueBox().getFont().getHeight(), 14.0f);
    EXPECT_EQ (valueBox().findColour (juce::Label::textColourId).getARGB(), 0xffd8d8d8u);
}

TEST_F (TempoFieldTest, DraggingUpRaisesHalfABpmPerPixel)
{
    // 40 px up at 0.5 BPM per pixel adds 20 to the starting 120.
    mouse.press (centre);
    mouse.drag (centre.translated (0.0f, -40.0f));
    mouse.release (centre.translated (0.0f, -40.0f), 1, true);
    EXPECT_DOUBLE_EQ (field.getValue(), 140.0);

    // This drag starts from 140, and 1000 px down would take off 500, far below the minimum.
    mouse.press (centre);
    mouse.drag (centre.translated (0.0f, 1000.0f));
    mouse.release (centre.translated (0.0f, 1000.0f), 1, true);
    EXPECT_DOUBLE_EQ (field.getValue(), 40.0) << "clamped";
}

TEST_F (TempoFieldTest, TypedTempoApplies)
{
    valueBox().showEditor();
    ASSERT_NE (valueBox().getCurrentTextEditor(), nullptr);
    valueBox().getCurrentTextEditor()->setText ("96 BPM");
    // False keeps the typed text instead of discarding it, which is what commits the value.
    valueBox().hideEditor (false);
    EXPECT_DOUBLE_EQ (field.getValue(), 96.0);
}

TEST_F (TempoFieldTest, HostModeIgnoresEveryMouseAction)
{
    field.switchToHostMode();
    // Set after the switch: the interval of 1 in the default mode would round 133.7 to 134.
    field.setValue (133.7, juce::dontSendNotification);
    EXPECT_TRUE (field.hostTempo);
    EXPECT_DOUBLE_EQ (field.getMaximum(), 999.0);
    EXPECT_FALSE (field.isTextBoxEditable());
    EXPECT_EQ (field.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    EXPECT_EQ (valueBox().findColour (juce::Label::textColourId).getARGB(), 0x8cffffffu);

    mouse.press (centre);
    mouse.drag (centre.translated (0.0f, -40.0f));
    mouse.release (centre.translated (0.0f, -40.0f), 1, true);
    mouse.wheel (centre, 1.0f);
    mouse.doubleClick (centre);
    EXPECT_DOUBLE_EQ (field.getValue(), 133.7);
    EXPECT_FALSE (valueBox().isBeingEdited());
    EXPECT_EQ (valueBox().getText(), "133.7 BPM");

    // A look change rebuilds the label, so the dimmed text colour has to be applied again.
    field.lookAndFeelChanged();
    EXPECT_EQ (valueBox().findColour (juce::Label::textColourId).getARGB(), 0x8cffffffu) << "kept on a new look";
}

TEST_F (TempoFieldTest, PaintsItsBoxAndDimsTheOutlineInHostMode)
{
    field.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x9962d2a2u));
    valueBox().setVisible (false); // the box alone
    const auto edgeAlpha = [&]
    {
        // The centre pixel must show the plain fill in both modes; the alpha is then read from the
        // top row, x 20 to 59, clear of the corners.
        const auto image = field.createComponentSnapshot (field.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getPixelAt (40, 12).getARGB(), KestruneLookAndFeel::controlBackground);
        return testsupport::maxAlpha (image, { 20, 0, 40, 1 });
    };
    const auto own = edgeAlpha();
    field.switchToHostMode();
    // Hidden again, because a label rebuilt during the switch would be visible.
    valueBox().setVisible (false);
    const auto host = edgeAlpha();
    EXPECT_GT (own, 0);
    EXPECT_LT (host, own);
}
