// The built VST3 and CLAP plug-ins under a stress host: random automation, block sizes, rates, restarts, state
// round trips, IR swaps and bursts of samples that are not numbers.
#include "StressSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace
{
using namespace hosttest;

// Drives the plug-ins with fixed random seeds, so a run draws the same sequence again, and hands
// one badSamples counter to the runFrames calls of a test, which must be zero at the end. This
// fixture makes a fresh, unstarted target for each test of its suite, and a failed load ends the
// test before its body. StressRecovery builds its own target for each pairing of format and burst
// and compares the level before and after. The last test shares one VST3 target between two
// threads, with the test's own thread acting as the message thread.
class Stress : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        target = makeTarget (GetParam());
        ASSERT_TRUE (target->isReady()) << target->loadError();
    }

    uint32_t seed (uint32_t base) const { return base + (GetParam() == Format::clap ? 1u : 0u); }

    std::unique_ptr<StressTarget> target;
};

// The first line where two saved states differ, both versions; empty when they are byte-identical.
std::string firstDifference (const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a == b)
        return {};
    // Comparing by lines lets a failure show the one line that changed instead of two whole byte
    // vectors.
    const auto linesA = juce::StringArray::fromLines (juce::String (textOf (a)));
    const auto linesB = juce::StringArray::fromLines (juce::String (textOf (b)));
    // StringArray gives an empty string past its end, so the shorter state counts as padded with
    // blank lines. States that differ only in trailing blank lines or line endings fall through to
    // the last return.
    for (int i = 0; i < std::max (linesA.size(), linesB.size()); ++i)
        if (linesA[i] != linesB[i])
            return "line " + std::to_string (i + 1) + ": \"" + linesA[i].toStdString() + "\" against \"" +
                   linesB[i].toStdString() + "\"";
    return "bytes differ";
}

std::string formatCaseName (const ::testing::TestParamInfo<Format>& info)
{
    return formatName (info.param);
}

// Burst::none is left out, so a draw from this table is a bad burst.
constexpr Burst burstKinds[] = { Burst::scatteredNaN,     Burst::wholeBlockNaN,   Burst::positiveInfinity,
                                 Burst::negativeInfinity, Burst::leftChannelOnly, Burst::singleSample };

// Each session: a random rate and maximum, up to half a second of random blocks with automation on every block,
// and now and then a state saved, restored, checked for a byte-identical re-save, a bad burst, or a restart.
TEST_P (Stress, RandomBlocksRatesAutomationStatesAndRestartsKeepEveryOutputSampleFinite)
{
    std::mt19937 random (seed (1501));
    std::vector<double> rates{ 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    std::shuffle (rates.begin(), rates.end(), random);

    std::vector<std::vector<uint8_t>> saved;
    int badSamples = 0;
    int identityChecks = 0;
    for (const auto rate : rates)
    {
        SCOPED_TRACE (rate);
        // About half the sessions begin from a stopped plug-in; the others call start on whatever
        // the session before left running.
        if (random() % 2 == 0)
            target->stop();
        ASSERT_TRUE (target->start (rate, randomBlockSize (random, 8192)));
        StressInput input (rate);

        int frames = 0;
        // Ends at whichever limit comes first. At 48000 Hz half a second is 24000 frames, so three
        // blocks of 8192 are enough, and the last block may run past the mark.
        for (int b = 0; b < 160 && frames < (int)(rate / 2); ++b)
        {
            const auto n = randomBlockSize (random, target->largestBlock());
            target->automate (random, n);
            // One block in 16 on average carries a burst.
            const auto burst = random() % 16 == 0 ? burstKinds[random() % std::size (burstKinds)] : Burst::none;
            runFrames (*target, input, n, n, burst, random, badSamples);
            frames += n;

            // Five of the 32 values do something, so most blocks are followed directly by the next
            // one.
            switch (random() % 32)
            {
                case 0: saved.push_back (target->saveState()); break;
                case 1:
                    // The list outlives the sessions, so a state may be loaded at a different rate
                    // from the one it was saved at.
                    if (! saved.empty())
                        target->loadState (saved[random() % saved.size()]);
                    break;
                case 2:
                {
                    // A reverb mode change, alone or with a decay in the same block, still waits for the plug-in's
                    // timer when the state is saved; the plug-in's main-thread work runs between every step.
                    const auto mode = std::lround (target->parameterValue ("Reverb Mode") * 5.0);
                    // Modes 0 to 5 are spaced a fifth apart. Adding 1 to 5 modulo 6 cannot give
                    // the current mode again: mode 4 with a draw of 2 gives 7 % 6 = 1, which is
                    // set as 0.2.
                    target->setParameter ("Reverb Mode", (double)((mode + 1 + (long)(random() % 5)) % 6) / 5.0);
                    if (random() % 2 == 0)
                        target->setParameter ("Reverb Decay",
                                              std::uniform_real_distribution<double> (0.0, 1.0) (random));
                    // This block is needed before the save, because the CLAP target merely queues
                    // the new values until process runs.
                    runFrames (*target, input, n, n, Burst::none, random, badSamples);
                    const auto state = target->saveState();
                    target->idle();
                    // The idle before this lets the plug-in finish the pending change, so the load
                    // has to bring back the saved bytes from a plug-in that has moved on.
                    target->loadState (state);
                    target->idle();
                    EXPECT_EQ (firstDifference (target->saveState(), state), "") << "block " << b;
                    ++identityChecks;
                    break;
                }
                case 3: target->idle(); break;
                // Restarts at the session's rate with a new maximum. The frame count runs on, and
                // the next block size is drawn from the new largestBlock.
                case 4: ASSERT_TRUE (target->start (rate, randomBlockSize (random, 8192))); break;
                default: break;
            }
        }
    }
    target->stop();
    EXPECT_EQ (badSamples, 0);
    // These two guard against an empty pass: the random draws must have reached the identity check
    // and the plain save at least once.
    EXPECT_GT (identityChecks, 0);
    EXPECT_FALSE (saved.empty());
}

struct RecoveryCase
{
    Burst burst;
    double rate;
    int blockSize;
};

// Stands in the same namespace as RecoveryCase so that GoogleTest finds it.
void PrintTo (const RecoveryCase& c, std::ostream* os)
{
    *os << burstName (c.burst) << " at " << c.rate << " Hz in blocks of " << c.blockSize;
}

// Each burst kind appears once, paired with its own rate and block size.
const RecoveryCase recoveryCases[] = {
    { Burst::scatteredNaN, 44100.0, 512 },      { Burst::wholeBlockNaN, 48000.0, 64 },
    { Burst::positiveInfinity, 96000.0, 1024 }, { Burst::negativeInfinity, 22050.0, 7 },
    { Burst::leftChannelOnly, 192000.0, 4096 }, { Burst::singleSample, 88200.0, 100 },
};

class StressRecovery : public ::testing::TestWithParam<std::tuple<Format, RecoveryCase>>
{
};

// After random automation the defaults return; the output level before a burst of bad input must come back
// once the input has been clean for a second.
TEST_P (StressRecovery, OutputIsFiniteThroughABadBurstAndRecoversAfterIt)
{
    const auto [format, c] = GetParam();
    auto target = makeTarget (format);
    ASSERT_TRUE (target->isReady()) << target->loadError();
    // Small blocks of 7, 64 or 100 run under a maximum of 512, while 4096 raises the maximum to
    // itself.
    ASSERT_TRUE (target->start (c.rate, std::max (c.blockSize, 512)));

    std::mt19937 random (2203);
    StressInput input (c.rate);
    int badSamples = 0;
    // Cuts to whole samples: a quarter second at 22050 Hz is 5512.5 and becomes 5512.
    const auto seconds = [&c] (double s) { return (int)(s * c.rate); };
    for (int done = 0; done < seconds (0.25); done += c.blockSize)
    {
        target->automate (random, c.blockSize);
        runFrames (*target, input, c.blockSize, c.blockSize, Burst::none, random, badSamples);
    }

    target->setDefaults();
    // The result is dropped: this half second lets the sound settle after the automation, so that
    // before measures the defaults.
    runFrames (*target, input, seconds (0.5), c.blockSize, Burst::none, random, badSamples);
    const auto before = runFrames (*target, input, seconds (0.25), c.blockSize, Burst::none, random, badSamples);
    // Lasts at least one full block. In the present cases a tenth of a second is the longer, such
    // as 19200 samples against 4096.
    runFrames (*target, input, std::max (seconds (0.1), c.blockSize), c.blockSize, c.burst, random, badSamples);
    // Taken here to tell the two failures apart: bad samples up to the end of the burst, and bad
    // samples that continue after it.
    const auto duringBurst = badSamples;
    runFrames (*target, input, seconds (1.0), c.blockSize, Burst::none, random, badSamples);
    const auto after = runFrames (*target, input, seconds (0.25), c.blockSize, Burst::none, random, badSamples);
    target->stop();

    EXPECT_EQ (duringBurst, 0) << "bad input reached the output";
    EXPECT_EQ (badSamples, duringBurst) << "bad input left the output broken";
    EXPECT_GT (before, 1.0e-3f) << "the default sound passes no audio";
    // A tenth of the earlier level is enough, since the random input need not give the same level
    // twice.
    EXPECT_GT (after, 0.1f * before) << "the output stayed silent after the burst";
}

INSTANTIATE_TEST_SUITE_P (Bursts, StressRecovery,
                          ::testing::Combine (::testing::Values (Format::vst3, Format::clap),
                                              ::testing::ValuesIn (recoveryCases)),
                          [] (const auto& info)
                          {
                              // The rate is cast to int because to_string of a double would add a
                              // decimal point, which is not allowed in a test name.
                              const auto& c = std::get<1> (info.param);
                              return std::string (formatName (std::get<0> (info.param))) + burstName (c.burst) +
                                     std::to_string ((int)c.rate);
                          });

// States that embed user IRs, swapped every few blocks while processing.
TEST_P (Stress, IrSwapsThroughTheStateEveryFewBlocksKeepTheOutputFiniteAndAudible)
{
    ASSERT_TRUE (target->start (48000.0, 2048));
    const auto base = target->saveState();
    if (! stateCarriesIrs (base))
        GTEST_SKIP() << "the plug-in state does not carry IRs yet";

    std::string ids[2];
    // The entries are evaluated in order, and the first two calls fill in ids. The plain state
    // comes last and has no id, hence the which < 2 test below.
    const std::vector<uint8_t> states[] = {
        stateWithUserIr (base, irWav (1, 48000.0, 9600), ids[0]),
        stateWithUserIr (base, irWav (2, 44100.0, 30000), ids[1]),
        base,
    };

    std::mt19937 random (seed (3307));
    StressInput input (48000.0);
    int badSamples = 0;
    float peak = 0.0f;
    for (int b = 0; b < 120; ++b)
    {
        if (b % 4 == 0)
        {
            const auto which = (size_t)(random() % 3);
            target->loadState (states[which]);
            // Asked straight after the load, before idle or another block, so the state must name
            // the new IR at once.
            if (which < 2)
                EXPECT_NE (textOf (target->saveState()).find (ids[which]), std::string::npos)
                    << "the embedded IR was not taken, block " << b;
        }
        // Rarer than the loads, so up to four of them come between two idles, with audio running
        // in between.
        if (b % 16 == 0)
            target->idle();
        const auto n = randomBlockSize (random, target->largestBlock());
        // The peak is taken over the whole run, so a quiet block during a swap does not fail the
        // test.
        peak = std::max (peak, runFrames (*target, input, n, n, Burst::none, random, badSamples));
    }
    target->stop();
    EXPECT_EQ (badSamples, 0);
    EXPECT_GT (peak, 1.0e-3f);
}

INSTANTIATE_TEST_SUITE_P (Formats, Stress, ::testing::Values (Format::vst3, Format::clap), formatCaseName);

// A host saves and restores the state on its message thread while its audio thread keeps processing.
TEST (Vst3Stress, StateRoundTripsOnTheMessageThreadWhileTheAudioThreadProcesses)
{
    Vst3Target target;
    ASSERT_TRUE (target.isReady()) << target.loadError();
    ASSERT_TRUE (target.start (48000.0, 1024));

    std::mt19937 setup (4409);
    target.automate (setup, 256);
    const auto first = target.saveState();
    target.setDefaults();
    const auto second = target.saveState();

    // Tells the loop below when the audio is finished. badSamples can be a plain int because it is
    // read only after the join.
    std::atomic<bool> done{ false };
    int badSamples = 0;
    std::thread audio (
        [&]
        {
            // The thread has its own generator and input, so the two threads share just the
            // target, the counter and the flag.
            std::mt19937 random (4410);
            StressInput input (48000.0);
            for (int b = 0; b < 600; ++b)
            {
                const auto n = randomBlockSize (random, 1024);
                runFrames (target, input, n, n, Burst::none, random, badSamples);
            }
            done = true;
        });

    int rounds = 0;
    // The round limit bounds this loop if the audio takes long; the join then waits for the rest.
    while (! done && rounds < 5000)
    {
        target.loadState (rounds % 2 == 0 ? first : second);
        // The result is dropped: the call is there to make a save overlap with processing.
        target.saveState();
        ++rounds;
    }
    // No ASSERT may return between the thread's start and this join, because destroying a joinable
    // std::thread ends the process.
    audio.join();

    // With the audio thread gone, one last round trip must give back exactly the same bytes.
    const auto last = target.saveState();
    target.loadState (last);
    EXPECT_EQ (target.saveState(), last);
    target.stop();
    EXPECT_EQ (badSamples, 0);
}
} // namespace
