// Older parameter trees brought to the current layout; current trees pass unchanged.
#include "state/ParamMigration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrune;

namespace
{
// Builds a bare PARAMS root with one PARAM child per pair, in the order given. The root itself
// gets no properties, so a test that needs a flag such as reverbOn there sets it separately.
juce::ValueTree tree (std::initializer_list<std::pair<const char*, double>> params)
{
    juce::ValueTree t ("PARAMS");
    for (auto [id, v] : params)
    {
        juce::ValueTree p ("PARAM");
        p.setProperty ("id", id, nullptr);
        p.setProperty ("value", v, nullptr);
        t.appendChild (p, nullptr);
    }
    return t;
}

// The first child with a matching id wins. An absent id gives NaN, which equals nothing, so a
// parameter the migration failed to write fails its check instead of passing as 0.
double param (const juce::ValueTree& t, const char* id)
{
    for (const auto& c : t)
        if (c["id"].toString() == id)
            return (double) c["value"];
    return std::numeric_limits<double>::quiet_NaN();
}

// Holds the four slope parameters and the five root properties; ampOn is present both as a child
// and on the root. lpfSlopeB has to stay last, because MissingSlopeIsAppended drops the final
// child.
juce::ValueTree currentTree()
{
    auto t = tree ({ { "ampOn", 1 }, { "hpfSlopeA", 2 }, { "lpfSlopeA", 1 }, { "hpfSlopeB", 0 }, { "lpfSlopeB", 3 } });
    for (auto key : { "powerAmpVersion", "ampOn", "twoIRs", "fxOn", "revDecayPlate" })
        t.setProperty (key, 1, nullptr);
    return t;
}
} // namespace

TEST (ParamMigration, CurrentTreePassesUnchanged)
{
    auto t = currentTree();
    // A ValueTree is a handle to shared data, so plain assignment would alias t and the comparison
    // below could never fail.
    const auto before = t.createCopy();
    EXPECT_FALSE (migrateLegacyParams (t, SlotSource {}));
    EXPECT_TRUE (t.isEquivalentTo (before));
    EXPECT_FALSE (migrateLegacyParams (juce::ValueTree(), SlotSource {}));
}

TEST (ParamMigration, PowerAmpFromOlderModes)
{
    auto on = tree ({ { "ampOn", 1 }, { "ampMode", 1 } });
    EXPECT_TRUE (migrateLegacyParams (on, SlotSource {}));
    EXPECT_EQ (param (on, "ampOn"), 1.0);
    EXPECT_EQ (param (on, "tubeType"), 0.0);
    EXPECT_EQ (param (on, "tubeTopo"), 0.0);
    EXPECT_NEAR (param (on, "tubeDrive"), 10.0 / 36.0 * 10.0, 1.0e-6);
    EXPECT_EQ (param (on, "tubeDepth"), 5.0);
    // Read from the root property, which is separate from the child parameter checked above; the
    // migration has to set both.
    EXPECT_TRUE ((bool) on["ampOn"]);
    EXPECT_EQ ((int) on["powerAmpVersion"], 2);

    // ampMode decides over the stored switch: ampOn starts at 1 here, yet mode 0 turns it off in
    // both places.
    auto off = tree ({ { "ampOn", 1 }, { "ampMode", 0 } });
    migrateLegacyParams (off, SlotSource {});
    EXPECT_EQ (param (off, "ampOn"), 0.0);
    EXPECT_EQ (param (off, "tubeType"), 1.0);
    EXPECT_EQ (param (off, "tubeDrive"), 5.0);
    EXPECT_FALSE ((bool) off["ampOn"]);
}

TEST (ParamMigration, TubeTypeRoundsTiesToEvenThenLimits)
{
    // Rounding comes before limiting to 0..3: 2.5 goes to the even 2, where rounding half up would
    // give 3, while 3.5 goes to 4 and is then cut to 3.
    for (auto [in, out] : { std::pair { 2.5, 2.0 }, { 3.5, 3.0 }, { -1.0, 0.0 }, { 1.5, 2.0 }, { 7.0, 3.0 } })
    {
        auto t = tree ({ { "tubeType", in } });
        migratePowerAmpParams (t);
        EXPECT_EQ (param (t, "tubeType"), out) << in;
    }
}

TEST (ParamMigration, OlderReverbBecomesTheEffectsRack)
{
    auto t = tree ({ { "revType", 4 }, { "revPos", 0 } });
    t.setProperty ("reverbOn", true, nullptr);
    EXPECT_TRUE (migrateFxParams (t));
    EXPECT_TRUE ((bool) t["fxOn"]);
    EXPECT_FALSE (t.hasProperty ("reverbOn"));
    EXPECT_EQ (param (t, "revOn"), 1.0);
    EXPECT_EQ (param (t, "revMode"), 0.0);
    EXPECT_EQ (param (t, "fxPos"), 0.0);
    EXPECT_EQ (param (t, "chorusDepth"), 50.0);
    EXPECT_EQ (param (t, "delayTime"), 5.0);
    EXPECT_EQ (param (t, "delayRepeats"), 35.0);
    EXPECT_EQ (param (t, "delayMix"), 15.0);

    // Indexed by the older revType: 0 becomes 2, 1 becomes 3, 2 becomes 1, and 3 to 5 all become
    // 0. The mapping must hold with the reverb switched off too.
    const double modes[] = { 2, 3, 1, 0, 0, 0 };
    for (int type = 0; type < 6; ++type)
    {
        auto r = tree ({ { "revType", type } });
        r.setProperty ("reverbOn", false, nullptr);
        migrateFxParams (r);
        EXPECT_EQ (param (r, "revMode"), modes[type]) << type;
    }

    auto loud = tree ({ { "revMix", 150 } });
    loud.setProperty ("reverbOn", true, nullptr);
    migrateFxParams (loud);
    EXPECT_EQ (param (loud, "revMix"), 100.0);

    // With neither reverbOn nor revPos to carry over, the rack ends up off and fxPos falls back to
    // 1.
    auto none = tree ({});
    migrateFxParams (none);
    EXPECT_FALSE ((bool) none["fxOn"]);
    EXPECT_EQ (param (none, "fxPos"), 1.0);
}

TEST (ParamMigration, TwoIrsFollowsSlotTwo)
{
    SlotSource missing;
    missing.status = SlotSource::missing;
    auto t = tree ({});
    EXPECT_TRUE (migrateTwoIrsSetting (t, missing));
    EXPECT_TRUE ((bool) t["twoIRs"]);
    auto e = tree ({});
    migrateTwoIrsSetting (e, SlotSource {});
    EXPECT_FALSE ((bool) e["twoIRs"]);
}

TEST (ParamMigration, ReverbDecayFromMode)
{
    // Covers a fractional mode and an infinite one, which must still give a finite decay.
    // revDecaySpring is 2.6 in each row, whatever the mode.
    for (auto [mode, decay] : { std::pair { 2.6, 1.3 }, { std::numeric_limits<double>::infinity(), 2.0 }, { 1.0, 3.5 } })
    {
        auto t = tree ({ { "revMode", mode } });
        EXPECT_TRUE (migrateReverbDecay (t));
        EXPECT_NEAR (param (t, "revDecay"), decay, 1.0e-6) << mode;
        EXPECT_NEAR ((double) t["revDecaySpring"], 2.6, 1.0e-6);
    }
}

TEST (ParamMigration, MissingSlopeIsAppended)
{
    // Only one slope is removed and the root properties stay, so the true result comes from the
    // slope alone. The new child lands at index n with the value 1, not the 3 it held before.
    auto t = currentTree();
    t.removeChild (t.getNumChildren() - 1, nullptr); // lpfSlopeB
    const int n = t.getNumChildren();
    EXPECT_TRUE (migrateLegacyParams (t, SlotSource {}));
    ASSERT_EQ (t.getNumChildren(), n + 1);
    EXPECT_EQ (t.getChild (n)["id"].toString(), "lpfSlopeB");
    EXPECT_EQ (param (t, "lpfSlopeB"), 1.0);
}
