// The preset menu model: the order the arrows walk, where each arrow lands, and the preset-submenu test.
#include "appkit/PresetMenu.h"

#include <gtest/gtest.h>

using namespace marrowind::appkit::presetmenu;

namespace
{
// Two categories; the factory list is not sorted by category and holds one preset of an unknown category.
Model sampleModel()
{
    Model m;
    m.categories = { "Guitar", "Bass" };
    // The first number is an index into categories, and 5 has no entry there. Presets are
    // addressed by their place in this list, so in category order the indexes run 1, 3 (Guitar),
    // then 0, 4 (Bass), and 2 is left out.
    m.factory = { { 1, "Bass Round" }, { 0, "Clean" }, { 5, "Lost" }, { 0, "Crunch" }, { 1, "Bass Grit" } };
    // The repeated name makes a lookup by name ambiguous, so steps through the users come out
    // right only if they go by index.
    m.user = { "Mine", "Twin", "Twin", "Zed" };
    return m;
}

// One position in the sample model and the entries that the two arrows must reach from it. The
// first three values after the name are copied into the model's current fields.
struct StepCase
{
    const char* name;
    int kind;
    int index;
    // Set as a real model would have it, or deliberately at odds with the list, to show that it
    // does not steer the step.
    const char* currentName;
    Step next;
    Step previous;
};

class StepTable : public ::testing::TestWithParam<StepCase>
{
};
} // namespace

TEST (PresetMenuStepOrder, DefaultThenFactoryByCategoryThenUsers)
{
    // Categories set the order first and list position second, so the walk meets factory indexes
    // 1, 3, 0, 4. The steps keep the original list indexes, not their rank in the walk.
    const auto order = stepOrder (sampleModel());
    const std::vector<Step> expected{ { Step::Default, -1 }, { Step::Factory, 1 }, { Step::Factory, 3 },
                                      { Step::Factory, 0 },  { Step::Factory, 4 }, { Step::User, 0 },
                                      { Step::User, 1 },     { Step::User, 2 },    { Step::User, 3 } };
    EXPECT_EQ (order, expected);
    // Default is present even with no presets, so the order is not empty. The parentheses around
    // the vector's braces keep the macro from splitting its argument at the inner comma.
    EXPECT_EQ (stepOrder (Model{}), std::vector<Step> ({ { Step::Default, -1 } }));
}

TEST_P (StepTable, ArrowsLandOnTheNeighboursAndWrap)
{
    const auto& c = GetParam();
    // Each row gets its own copy of the model, so the position set here cannot leak into another
    // row.
    auto m = sampleModel();
    m.currentKind = c.kind;
    m.currentIndex = c.index;
    m.currentName = c.currentName;
    // The flag picks the direction: true goes forward through the order, false goes back.
    EXPECT_EQ (stepTarget (m, true), c.next);
    EXPECT_EQ (stepTarget (m, false), c.previous);
}

// The order is a ring: forward from user 3 comes Default, and back from Default comes user 3. A
// position that is not in the order has no neighbours, so both arrows give Default. That covers
// user 4 in a list of four, user -1, factory 2 with its unknown category, and no current preset.
INSTANTIATE_TEST_SUITE_P (
    PresetMenu, StepTable,
    ::testing::Values (
        StepCase{ "DefaultWrapsBackToTheLastUser", Step::Default, -1, "", { Step::Factory, 1 }, { Step::User, 3 } },
        StepCase{ "FirstFactoryOfACategory", Step::Factory, 1, "Clean", { Step::Factory, 3 }, { Step::Default, -1 } },
        StepCase{
            "LastFactoryGoesOnToTheFirstUser", Step::Factory, 4, "Bass Grit", { Step::User, 0 }, { Step::Factory, 0 } },
        StepCase{ "LastUserWrapsToDefault", Step::User, 3, "Zed", { Step::Default, -1 }, { Step::User, 2 } },
        // Users are found by position: a name two files share, or a name their file does not carry, still steps.
        StepCase{ "FirstOfTwoSameNames", Step::User, 1, "Twin", { Step::User, 2 }, { Step::User, 0 } },
        StepCase{ "SecondOfTwoSameNamesStepsOn", Step::User, 2, "Twin", { Step::User, 3 }, { Step::User, 1 } },
        StepCase{ "UserNamedUnlikeItsFile", Step::User, 0, "Lead: hot", { Step::User, 1 }, { Step::Factory, 4 } },
        StepCase{ "UserPastTheListGoesToDefault", Step::User, 4, "Zed", { Step::Default, -1 }, { Step::Default, -1 } },
        StepCase{
            "UserWithoutPositionGoesToDefault", Step::User, -1, "Mine", { Step::Default, -1 }, { Step::Default, -1 } },
        StepCase{ "FactoryOfUnknownCategoryGoesToDefault",
                  Step::Factory,
                  2,
                  "Lost",
                  { Step::Default, -1 },
                  { Step::Default, -1 } },
        StepCase{ "NoneGoesToDefault", Step::None, -1, "", { Step::Default, -1 }, { Step::Default, -1 } }),
    [] (const auto& info) { return std::string (info.param.name); });

// With no presets the ring has one entry, so both directions come back to it. The index is not set
// here, and the current entry must still be taken as Default.
TEST (PresetMenuStep, OnlyTheDefaultEntryTargetsItselfBothWays)
{
    Model m;
    m.currentKind = Step::Default;
    EXPECT_EQ (stepTarget (m, true), (Step{ Step::Default, -1 }));
    EXPECT_EQ (stepTarget (m, false), (Step{ Step::Default, -1 }));
}

TEST (PresetMenuStep, WithoutUserPresetsPreviousFromDefaultIsTheLastFactoryPreset)
{
    auto m = sampleModel();
    // Without users the ring ends at the Bass presets, so going back from Default lands on factory
    // 4, the last in category order and here also in the list.
    m.user.clear();
    m.currentKind = Step::Default;
    EXPECT_EQ (stepTarget (m, false), (Step{ Step::Factory, 4 }));
}

namespace
{
// Takes the children by value and moves them in, so that table rows can pass a braced list. The
// label is fixed because the rows vary the children alone.
Item submenuOf (std::vector<Item> children)
{
    Item s;
    s.kind = Item::Submenu;
    s.label = "Guitar";
    s.children = std::move (children);
    return s;
}

Item separator()
{
    Item s;
    s.kind = Item::Separator;
    return s;
}

// A menu item and whether isPresetSubmenu must accept it.
struct SubmenuCase
{
    const char* name;
    Item item;
    bool preset;
};

class SubmenuTable : public ::testing::TestWithParam<SubmenuCase>
{
};
} // namespace

TEST_P (SubmenuTable, PresetSubmenusHoldOnlyPresetEntries)
{
    EXPECT_EQ (isPresetSubmenu (GetParam().item), GetParam().preset);
}

// Child ids from 100 to 99999 count as presets, and the rows sit on both edges: 99 and 100000
// fail. One separator among valid entries is enough to refuse the submenu. An empty submenu is
// refused too, though it holds nothing wrong, and so is one whose presets sit a level deeper.
INSTANTIATE_TEST_SUITE_P (
    PresetMenu, SubmenuTable,
    ::testing::Values (SubmenuCase{ "PresetEntries", submenuOf ({ Item (100, "A"), Item (99999, "B") }), true },
                       SubmenuCase{ "Empty", submenuOf ({}), false },
                       SubmenuCase{ "PlainEntry", Item (150, "Entry"), false },
                       SubmenuCase{ "WithSeparator", submenuOf ({ Item (100, "A"), separator() }), false },
                       SubmenuCase{ "IdBelowRange", submenuOf ({ Item (99, "A") }), false },
                       SubmenuCase{ "IdAboveRange", submenuOf ({ Item (100000, "A") }), false },
                       SubmenuCase{ "NestedSubmenu", submenuOf ({ submenuOf ({ Item (100, "A") }) }), false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (PresetMenuItem, EntryConstructorAndDefaults)
{
    // The two flags get different values, so a constructor that swapped enabled and ticked would
    // fail both checks.
    const Item item (7, "Save", false, true);
    EXPECT_EQ (item.kind, Item::Entry);
    EXPECT_EQ (item.id, 7);
    EXPECT_EQ (item.label, "Save");
    EXPECT_FALSE (item.enabled);
    EXPECT_TRUE (item.ticked);
    EXPECT_EQ (Model{}.defaultLabel, "Default");
}
