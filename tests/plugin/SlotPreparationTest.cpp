// A slot's IR from raw samples to its convolver: trims, fade, resampling, normalising, hand-off and tail.
#include "IrFixtures.h"
#include "plugin/BuiltInResources.h"
#include "plugin/IrPreparation.h"
#include "plugin/KestruneAudioProcessor.h"
#include "BareSound.h"
#include "plugin/Radix2Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

using namespace kestrune;
using irfixtures::Format;

namespace
{

constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Gives each test a new processor and reaches into its slots. The tests follow one route: a load
// or a changed switch, prepareSlotIR, the hand-off to the convolver, and then audio blocks, which
// alone move the swap forward.
class SlotPreparation : public ::testing::Test
{
protected:
    std::unique_ptr<KestruneAudioProcessor> processor = std::make_unique<KestruneAudioProcessor>();

    void SetUp() override { testsupport::startFromBareSound (*processor); }
    irfixtures::TempFolder folder;

    void prepare (double rate = 48000.0)
    {
        // prepareToPlay doesn't store the rate and block size in the JUCE base class; this call
        // does, so a host's order of calls is copied here.
        processor->setRateAndBufferSizeDetails (rate, 512);
        processor->prepareToPlay (rate, 512);
    }

    IrSlot& slot (int k) { return processor->chain.slots[k]; }

    // What a load leaves behind: the raw IR, its onset and a ready record; then the preparation.
    void loadRaw (int k, const juce::AudioBuffer<float>& samples, double rate, float trim = 1.0f)
    {
        auto& raw = slot (k).rawIr;
        raw.samples = samples;
        raw.fileRate = rate;
        // The onset is searched for once at load, over the whole length, and only read by later
        // preparations.
        raw.onset = raw.findOnset (samples.getNumSamples(), rate);
        // -1 marks that nothing is prepared from these samples yet. With the old values left in, a
        // preparation with the same start and length would be skipped as already done.
        raw.cachedLength = raw.cachedStart = -1;
        SlotSource s;
        s.status = SlotSource::ready;
        s.ref = "ir-test";
        s.trim = trim;
        // The source record and the ready flag must be set before prepareSlotIR, which reads the
        // trim from the record.
        processor->slotSources[k] = s;
        processor->slotReady[k] = true;
        // The argument is true for slot I, index 0, and false for slot II.
        processor->prepareSlotIR (k == 0);
    }

    void loadRaw (int k, int length, double rate, const irfixtures::SampleFunction& f, float trim = 1.0f)
    {
        loadRaw (k, irfixtures::makeBuffer (1, length, f), rate, trim);
    }

    void setTrimOn (int k, bool on)
    {
        auto* param = processor->parameters.getParameter (k == 0 ? "trimOnA" : "trimOnB");
        // Sets only the parameter, as a host would. The tests call prepareSlotIR themselves
        // afterwards, directly or through a load.
        param->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }

    juce::AudioBuffer<float> process (int k, const juce::AudioBuffer<float>& input)
    {
        juce::AudioBuffer<float> out (input.getNumChannels(), input.getNumSamples());
        // Both slope filters are off, so the output is the convolution alone. The input isn't
        // written to, because the slot renders into a separate buffer.
        slot (k).process (out, input, input.getNumChannels(), input.getNumSamples(), false, 20.0f, 0, false, 20000.0f,
                          0);
        return out;
    }

    // Runs silence until no swap is requested or running.
    void settle (int k)
    {
        juce::AudioBuffer<float> silence (2, 512);
        silence.clear();
        // A swap moves on only while audio is processed. The limit of 100 blocks, 51200 samples,
        // turns a swap that never ends into a failed assertion instead of an endless loop.
        for (int i = 0; i < 100 && slot (k).convolver.getSwapState() != PartitionedConvolver::Idle; ++i)
            process (k, silence);
        ASSERT_EQ (slot (k).convolver.getSwapState(), PartitionedConvolver::Idle);
    }

    // Requested means that the convolver has accepted an IR and no audio block has begun the swap
    // yet, so this holds only between a hand-off and the next process call.
    bool handedOver (int k) { return slot (k).convolver.getSwapState() == PartitionedConvolver::Requested; }

    // The prepared IR stays in the slot after the hand-off, so it can be read later too. This is a
    // reference: the next preparation changes what it shows. at() throws if nothing was prepared.
    const std::vector<float>& prepared (int k) { return slot (k).pendingIr.at (0); }
};

// Sounds from the first sample, so head trimming takes nothing away and the lengths depend on the
// tail trim alone.
float constant (int, int)
{
    return 0.5f;
}

float lateBurst (int, int i)
{
    // 480 zeros, which are 10 ms at 48 kHz, followed by the burst; this gives the head trim
    // something to cut.
    return i < 480 ? 0.0f : irfixtures::burst (0, i - 480);
}

// The plain double sum, cut to the length of the input. It is slow but shares no code with the
// partitioned convolver it is compared with.
std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y (x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n)
        for (size_t k = 0; k < h.size() && k <= n; ++k)
            y[n] += (double)h[k] * x[n - k];
    return y;
}

// Mean power per FFT bin between two frequencies.
double bandPower (const std::vector<std::complex<float>>& X, double rate, double lowHz, double highHz)
{
    const auto N = (double)X.size();
    double sum = 0.0;
    int bins = 0;
    // Leaves out bin 0, the constant part, and the upper half, which mirrors the lower one for a
    // real signal. Dividing by the number of bins lets a narrow band be compared with a wide one.
    for (size_t k = 1; k < X.size() / 2; ++k)
    {
        const double f = (double)k * rate / N;
        if (f >= lowHz && f < highHz)
        {
            sum += std::norm (X[k]);
            ++bins;
        }
    }
    return bins > 0 ? sum / bins : 0.0;
}

} // namespace

TEST_F (SlotPreparation, HeadTrimStartsThePreparedIrAtTheOnset)
{
    prepare();
    for (bool headTrim : { true, false })
    {
        processor->parameters.state.setProperty ("headTrim", headTrim, nullptr);
        loadRaw (0, 4800, 48000.0, lateBurst);
        // The onset is placed 9 samples before the first sound at 480, so the attack isn't
        // clipped.
        ASSERT_EQ (slot (0).rawIr.onset, 471);

        const int start = headTrim ? 471 : 0;
        const auto& ir = prepared (0);
        ASSERT_EQ ((int)ir.size(), 4800 - start);
        EXPECT_EQ (slot (0).rawIr.cachedStart, start);
        // The sound starts at index 480 - 471 = 9 with the head trim and at 480 without it; the
        // sample before it must still be zero.
        const int firstSound = 480 - start;
        EXPECT_EQ (ir[(size_t)firstSound - 1], 0.0f);
        EXPECT_NE (ir[(size_t)firstSound], 0.0f);
        // The swap has to finish before the loop loads again, as a hand-off during a swap is
        // refused.
        settle (0);
    }
}

TEST_F (SlotPreparation, TailTrimFollowsTheSlotsTrimWhileItsSwitchIsOn)
{
    prepare();
    struct Case
    {
        int length;
        bool trimOn;
        float trim;
        int expected;
    };
    // The length is the fraction of the file: 0.5 * 9600 = 4800. At least 48 samples, 1 ms, are
    // kept, so 0.001, which would be 9.6, and -3 both give 48, but a file of 10 samples stays at
    // 10. NaN, infinity and a fraction above 1 keep the whole length.
    const Case cases[] = {
        { 9600, true, 0.5f, 4800 },    { 9600, true, 0.001f, 48 }, { 9600, false, 0.5f, 9600 },
        { 10, true, 0.0f, 10 },        { 9600, true, qnan, 9600 }, { 9600, true, inf, 9600 },
        { 9600, true, 1.0e30f, 9600 }, { 9600, true, -3.0f, 48 },
    };
    for (const auto& c : cases)
    {
        // The switch has to be set before the load, because the load prepares the IR straight
        // away.
        setTrimOn (0, c.trimOn);
        loadRaw (0, c.length, 48000.0, constant, c.trim);
        EXPECT_EQ (slot (0).rawIr.cachedLength, c.expected) << c.length << " " << c.trim;
        EXPECT_EQ (slot (0).pendingLength, c.expected) << c.length << " " << c.trim;
        settle (0);
    }
}

TEST_F (SlotPreparation, LastTwoMillisecondsFadeOutLinearly)
{
    prepare();
    loadRaw (0, 4800, 48000.0, constant);
    const auto& ir = prepared (0);
    ASSERT_EQ (ir.size(), 4800u);
    // The fade covers 2 ms, 96 samples, with the factor (4800 - i) / 96. Index 4704 still gets
    // 96/96 = 1, index 4752 gets one half and the last sample 1/96. Dividing by the first sample
    // removes the normalising gain.
    EXPECT_EQ (ir[4800 - 97], ir[0]);
    EXPECT_EQ (ir[4800 - 96], ir[0]);
    EXPECT_NEAR (ir[4799] / ir[0], 1.0f / 96.0f, 1.0e-6f);
    EXPECT_NEAR (ir[4800 - 48] / ir[0], 0.5f, 1.0e-5f);
    settle (0);

    // One sample gets no fade; normalising makes the impulse 1.
    loadRaw (0, 1, 48000.0, constant);
    ASSERT_EQ (prepared (0).size(), 1u);
    EXPECT_NEAR (prepared (0)[0], 1.0f, 1.0e-5f);
}

TEST_F (SlotPreparation, FileRatesOtherThanTheEnginesAreResampled)
{
    prepare();
    struct Case
    {
        double fileRate;
        int length;
        int64_t expected;
        bool copied;
    };
    // A resampled length follows the ratio of the rates: 4410 * 48000 / 44100 = 4800, and 9600 at
    // 96 kHz gives 4800 too. 48000.04 Hz is off by about 0.8 millionths, so those samples are
    // copied as they are.
    const Case cases[] = {
        { 44100.0, 4410, std::llround (4410.0 * 48000.0 / 44100.0), false },
        { 96000.0, 9600, 4800, false },
        { 48000.0, 1000, 1000, true },
        { 48000.04, 1000, 1000, true }, // within a millionth
        { 7999.0, 1000, 1000, true },   // too low a rate to trust
    };
    for (const auto& c : cases)
    {
        loadRaw (0, c.length, c.fileRate, irfixtures::burst);
        const auto& ir = prepared (0);
        ASSERT_EQ ((int64_t)ir.size(), c.expected) << c.fileRate;
        EXPECT_EQ (slot (0).pendingLength, c.expected);

        // A copy is the raw IR times one gain, up to the fade.
        const auto& raw = slot (0).rawIr.samples;
        // The gain is read from the first sample, which works because the burst begins with a
        // sound that isn't zero.
        const float gain = ir[0] / raw.getSample (0, 0);
        int proportional = 0;
        // In a copy of 1000 samples the fade starts after index 904, so the first 800 are free of
        // it. A resampled IR must miss the proportion in at least one place.
        for (int i = 0; i < 800; ++i)
            proportional += std::abs (ir[(size_t)i] - gain * raw.getSample (0, i)) <= 1.0e-5f * std::abs (gain);
        EXPECT_EQ (proportional == 800, c.copied) << c.fileRate;
        settle (0);
    }
}

TEST_F (SlotPreparation, A44kFileRendersAsTheDirectConvolutionWithThePreparedIr)
{
    prepare();
    // Goes through a real file and loadSlotSource, so reading, resampling, normalising and the
    // hand-off are all part of what is compared.
    const auto file =
        irfixtures::writeFixture (folder, "cab44.wav", Format::wav, 44100.0, 1, 3000, irfixtures::burst, 32);
    SlotSource source;
    source.status = SlotSource::ready;
    source.ref = "ir-absent";
    source.path = file.getFullPathName();
    processor->loadSlotSource (0, source);
    ASSERT_TRUE (processor->slotReady[0]);

    const auto& ir = prepared (0);
    // 3000 * 48000 / 44100 is 3265.3, rounded to 3265.
    EXPECT_EQ (slot (0).pendingLength, std::llround (3000.0 * 48000.0 / 44100.0));
    ASSERT_TRUE (handedOver (0));
    settle (0);
    // Clears what the silent blocks left behind, so that the first sample of x meets an empty
    // history, as the direct sum assumes.
    slot (0).clearHistory();

    const int total = 9000;
    std::vector<float> x ((size_t)total);
    for (int i = 0; i < total; ++i)
        x[(size_t)i] = 0.5f * std::sin (0.031f * (float)i) + 0.3f * irfixtures::burst (1, i % 1500);
    const auto expected = directConvolution (x, ir);

    // Block sizes that divide no partition size.
    std::vector<float> y;
    // The sizes run 1, 10, 37, 118, 361, 90, 277, 838 and so on, so some calls are also longer
    // than the 512 samples the processor was prepared for.
    for (int offset = 0, block = 1; offset < total; block = block * 3 % 1000 + 7)
    {
        const int n = std::min (block, total - offset);
        juce::AudioBuffer<float> in (2, n);
        for (int c = 0; c < 2; ++c)
            in.copyFrom (c, 0, x.data() + offset, n);
        const auto out = process (0, in);
        for (int i = 0; i < n; ++i)
        {
            // Both channels get the same input and the IR has one channel, so the outputs have to
            // be exactly equal.
            ASSERT_EQ (out.getSample (0, i), out.getSample (1, i));
            y.push_back (out.getSample (0, i));
        }
        offset += n;
    }

    // The tolerance is relative to the loudest expected sample, since the output level depends on
    // the normalising gain.
    double peak = 0.0;
    for (auto v : expected)
        peak = std::max (peak, std::abs (v));
    for (int i = 0; i < total; ++i)
        ASSERT_NEAR (y[(size_t)i], expected[(size_t)i], 1.0e-5 * peak) << i;
}

TEST_F (SlotPreparation, SameTrimHandsTheIrOverOnce)
{
    prepare();
    loadRaw (0, 9600, 48000.0, irfixtures::burst, 0.5f);
    EXPECT_TRUE (handedOver (0));
    settle (0);

    // The start and length match the cached ones, so this call does nothing. A needless hand-off
    // would start another crossfade to the same IR.
    processor->prepareSlotIR (true);
    EXPECT_FALSE (handedOver (0));
    EXPECT_FALSE (slot (0).pendingSwap);

    // A fraction other than 1 gives a new tail each way; the whole tail is the same both ways.
    for (float trim : { 0.5f, 1.0f })
    {
        processor->slotSources[0].trim = trim;
        // At 0.5 the switch takes the length from 9600 to 4800 and back, so each call hands over a
        // new IR. At 1 the length is 9600 both ways and nothing is handed over.
        for (bool on : { true, false })
        {
            setTrimOn (0, on);
            processor->prepareSlotIR (true);
            EXPECT_EQ (handedOver (0), trim != 1.0f) << trim << " " << on;
            settle (0);
        }
    }
}

TEST_F (SlotPreparation, TailIsTheLongestReadyTrimmedIrAtItsFileRate)
{
    prepare();
    loadRaw (0, 24000, 48000.0, irfixtures::burst, 0.5f);
    // The switch is off, so the fraction of 0.5 is ignored: 24000 / 48000 = 0.5 s.
    EXPECT_DOUBLE_EQ (processor->irTailSeconds.load(), 0.5);
    EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 1.0);

    setTrimOn (0, true);
    processor->prepareSlotIR (true);
    EXPECT_DOUBLE_EQ (processor->irTailSeconds.load(), 0.25);
    settle (0);

    // Measured before resampling.
    loadRaw (1, 33075, 44100.0, irfixtures::burst);
    // 33075 / 44100 = 0.75 s, longer than slot I's trimmed 0.25 s, so slot II sets the tail.
    EXPECT_DOUBLE_EQ (processor->irTailSeconds.load(), 0.75);

    processor->slotSources[1].status = SlotSource::missing;
    processor->prepareSlotIR (true);
    EXPECT_DOUBLE_EQ (processor->irTailSeconds.load(), 0.25);

    processor->loadSlotSource (0, SlotSource{});
    processor->loadSlotSource (1, SlotSource{});
    processor->prepareSlotIR (true);
    // With no ready slot, the tail falls back to 10 ms and not to zero.
    EXPECT_DOUBLE_EQ (processor->irTailSeconds.load(), 0.01);
}

TEST_F (SlotPreparation, HandOffRefusedDuringASwapIsRetriedLater)
{
    prepare();
    loadRaw (0, 2000, 48000.0, irfixtures::burst);
    ASSERT_TRUE (handedOver (0));

    // The first swap has not even started: the second IR waits in the slot.
    loadRaw (0, 1000, 48000.0, [] (int, int i) { return i == 0 ? 1.0f : (i == 300 ? -0.5f : 0.0f); });
    EXPECT_TRUE (slot (0).pendingSwap);
    EXPECT_EQ (slot (0).rawIr.cachedLength, 1000);
    // The tail and the cached length already describe the waiting IR, not the one the convolver
    // still holds.
    EXPECT_DOUBLE_EQ (processor->irTailSeconds.load(), 1000.0 / 48000.0);
    // Nothing new to prepare: the waiting IR is the current one.
    processor->prepareSlotIR (true);
    EXPECT_TRUE (slot (0).pendingSwap);

    settle (0);
    // Running audio ends the first swap but doesn't pass the waiting IR on; that takes another
    // call of applyPendingIR.
    ASSERT_TRUE (slot (0).pendingSwap);
    EXPECT_TRUE (slot (0).applyPendingIR()); // the timer's retry
    EXPECT_FALSE (slot (0).pendingSwap);
    settle (0);
    slot (0).clearHistory();

    juce::AudioBuffer<float> impulse (2, 1024);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    const auto out = process (0, impulse);
    const auto& ir = prepared (0);
    for (int i = 0; i < 1000; ++i)
        ASSERT_NEAR (out.getSample (0, i), ir[(size_t)i], 1.0e-5f) << i;
    // The ratio of two taps is free of the normalising gain, and index 300 lies well before the
    // fade, so this shows that it is the second IR that is heard.
    EXPECT_NEAR (out.getSample (0, 300) / out.getSample (0, 0), -0.5f, 1.0e-5f);
}

TEST_F (SlotPreparation, FailedPreparationKeepsTheCacheSoTheNextCallTriesAgain)
{
    // No prepare yet: the convolver is not ready, and a huge engine rate makes the resampler refuse.
    slot (0).sampleRate = 5.0e8;
    loadRaw (0, 2000, 48000.0, irfixtures::burst);
    EXPECT_FALSE (slot (0).pendingSwap);
    // Leaving the cache at -1 is what makes the next call try again; with the new length stored,
    // it would take the work as done. The tail stays at its 10 ms floor too.
    EXPECT_EQ (slot (0).rawIr.cachedLength, -1);
    EXPECT_DOUBLE_EQ (processor->irTailSeconds.load(), 0.01);

    slot (0).sampleRate = 48000.0;
    processor->prepareSlotIR (true);
    EXPECT_TRUE (slot (0).pendingSwap); // waits for the convolver
    EXPECT_EQ (slot (0).rawIr.cachedLength, 2000);
    // The IR is prepared, but there is no prepared convolver to take it, so the hand-off fails
    // until one exists.
    EXPECT_FALSE (slot (0).applyPendingIR());
}

TEST_F (SlotPreparation, PrepareIrChannelsRefusesMissingChannels)
{
    prepare();
    const float samples[4]{ 1.0f, 0.5f, 0.25f, 0.0f };
    const float* one[1]{ samples };
    const float* withNull[2]{ samples, nullptr };
    // Three bad inputs: no channel array, no samples, and a null among the channels. Each has to
    // be refused before the slot is marked, or a half-filled IR could be handed over.
    EXPECT_FALSE (prepareIrChannels (slot (0), nullptr, 1, 4, 48000.0));
    EXPECT_FALSE (prepareIrChannels (slot (0), one, 1, 0, 48000.0));
    EXPECT_FALSE (prepareIrChannels (slot (0), withNull, 2, 4, 48000.0));
    EXPECT_FALSE (slot (0).pendingSwap);

    // At most two channels are used; a count below one counts as one.
    const float* four[4]{ samples, samples, samples, samples };
    EXPECT_TRUE (prepareIrChannels (slot (0), four, 4, 4, 48000.0));
    EXPECT_EQ (slot (0).pendingChannels, 2);
    // Lets the first swap end, so the next IR doesn't meet a busy convolver.
    settle (0);
    EXPECT_TRUE (prepareIrChannels (slot (0), one, 0, 4, 48000.0));
    EXPECT_EQ (slot (0).pendingChannels, 1);
    EXPECT_EQ (slot (0).pendingIr.size(), 1u);
}

TEST_F (SlotPreparation, EveryFactoryIrPreparesFiniteNormalisedAndCabinetShaped)
{
    prepare();
    const auto catalogue = factoryIrCatalogue();
    ASSERT_EQ (catalogue.size(), 43u);
    for (const auto& entry : catalogue)
    {
        ASSERT_TRUE (processor->loadBuiltInIR (entry.data, entry.size, true, entry.fileName)) << entry.fileName;
        // A copy, because the next load in this loop replaces the slot's IR.
        const auto ir = prepared (0);
        for (auto v : ir)
            ASSERT_TRUE (std::isfinite (v)) << entry.fileName;

        // Normalised: preparing the prepared IR again would change nothing.
        EXPECT_NEAR (normalisingGain (48000.0, { ir }, (int64_t)ir.size()), 1.0f, 1.0e-3f) << entry.fileName;

        // The radix-2 transform needs a power of two. At 48 kHz, 65536 points make a bin about
        // 0.73 Hz wide, so the band below 60 Hz still averages 81 bins. A longer IR is cut and a
        // shorter one filled up with zeros.
        std::vector<std::complex<float>> X (65536);
        for (size_t i = 0; i < ir.size() && i < X.size(); ++i)
            X[i] = ir[i];
        fftRadix2 (X);
        const double presence = bandPower (X, 48000.0, 1000.0, 3000.0);
        const double top = bandPower (X, 48000.0, 8000.0, 20000.0);
        const double low = bandPower (X, 48000.0, 0.0, 60.0);
        // The limits compare mean power per bin with the 1 to 3 kHz band: above 8 kHz at least 15
        // dB less, and below 60 Hz at least 5 dB less.
        EXPECT_LT (10.0 * std::log10 (top / presence), -15.0) << entry.fileName;
        EXPECT_LT (10.0 * std::log10 (low / presence), -5.0) << entry.fileName;
        settle (0);
    }
}

TEST_F (SlotPreparation, APrepareAtTheSameRateHandsThePreparedIrOverAgainWithoutRebuilding)
{
    prepare (48000.0);
    // The file rate differs from the engine's, so a rebuild would mean resampling again; that is
    // the work the second prepare has to save.
    loadRaw (0, 9600, 44100.0, irfixtures::burst);
    const auto first = prepared (0);
    settle (0);

    processor->releaseResources();
    // Marked so that a rebuild would show: the prepared IR must come back untouched.
    slot (0).pendingIr[0][0] = 1234.0f;
    prepare (48000.0);
    EXPECT_TRUE (handedOver (0));
    EXPECT_FALSE (slot (0).pendingSwap);
    EXPECT_EQ (prepared (0)[0], 1234.0f);
    // Puts the real value back before the rate changes, because the final check expects the
    // unmarked IR.
    slot (0).pendingIr[0][0] = first[0];

    // Another rate rebuilds it from the raw samples, and coming back rebuilds the same IR.
    prepare (44100.0);
    EXPECT_TRUE (handedOver (0));
    // The engine now runs at the file's own rate, so the 9600 samples are used without resampling.
    EXPECT_EQ (prepared (0).size(), 9600u);
    prepare (48000.0);
    EXPECT_TRUE (handedOver (0));
    EXPECT_EQ (prepared (0), first);
}

TEST_F (SlotPreparation, APrepareNeverHandsOverTheIrOfAClearedSlot)
{
    prepare (48000.0);
    loadRaw (1, 9600, 48000.0, irfixtures::burst);
    settle (1);
    processor->loadSlotSource (1, SlotSource{});
    prepare (48000.0);
    // Clearing the slot must also drop the IR it had prepared; otherwise this prepare would find
    // one and bring the old sound back.
    EXPECT_FALSE (slot (1).pendingSwap);
    EXPECT_EQ (slot (1).convolver.getSwapState(), PartitionedConvolver::Idle);

    juce::AudioBuffer<float> impulse (2, 512);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    const auto out = process (1, impulse);
    // Exactly zero, not merely quiet: no part of the old IR may be left in the convolver.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
}

TEST_F (SlotPreparation, TheStandaloneLeavesARebuildForANewRateToTheTimer)
{
    // Has to be set before the prepare calls, which decide by it whether a rebuild may wait.
    processor->isStandalone = true;
    prepare (48000.0);
    loadRaw (0, 9600, 48000.0, irfixtures::burst);
    settle (0);

    // A running device waits on this prepare: the slot stays silent until the timer rebuilds its IR.
    processor->releaseResources();
    prepare (44100.0);
    EXPECT_TRUE (processor->slotPrepareDeferred[0]);
    EXPECT_EQ (slot (0).convolver.getSwapState(), PartitionedConvolver::Idle);
    // Called directly, in place of waiting for the timer; it does the deferred rebuild and clears
    // the flag.
    processor->timerCallback();
    EXPECT_FALSE (processor->slotPrepareDeferred[0]);
    EXPECT_TRUE (handedOver (0));
    // 9600 * 44100 / 48000 = 8820.
    EXPECT_EQ (prepared (0).size(), 8820u);
    settle (0);

    // Offline the rebuild stays in the prepare, so a render has its IR from the first sample.
    processor->releaseResources();
    processor->setNonRealtime (true);
    prepare (48000.0);
    EXPECT_FALSE (processor->slotPrepareDeferred[0]);
    EXPECT_TRUE (handedOver (0));
    EXPECT_EQ (prepared (0).size(), 9600u);
}

namespace
{

// Everything slot I's preparation is made from; each case below changes one of them.
struct PreparationInputs
{
    juce::AudioBuffer<float> samples = irfixtures::makeBuffer (2, 9000, lateBurst);
    double fileRate = 44100.0;
    float trim = 0.7f;
    bool trimOn = true;
    bool headTrim = true;
};

struct InputChange
{
    const char* name;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*change) (PreparationInputs&);
};

// GoogleTest finds this by the argument's type and prints the case name in place of raw bytes.
void PrintTo (const InputChange& c, std::ostream* os)
{
    *os << c.name;
}

juce::AudioBuffer<float> noiseBlock (int samples)
{
    // The generator is created anew on each call, so the same length gives the same noise.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    return irfixtures::makeBuffer (2, samples, [&] (int, int) { return dist (rng); });
}

// Renders the whole processor in 128-sample blocks.
juce::AudioBuffer<float> renderProcessor (KestruneAudioProcessor& p, const juce::AudioBuffer<float>& input)
{
    auto b = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < b.getNumSamples(); start += 128)
    {
        // This buffer only refers to the memory of b at the given start, so processBlock writes
        // its result straight into b. The input must have two channels.
        juce::AudioBuffer<float> piece (b.getArrayOfWritePointers(), 2, start,
                                        std::min (128, b.getNumSamples() - start));
        p.processBlock (piece, midi);
    }
    return b;
}

void expectBitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    // Comparing bytes is stricter than comparing floats: 0 and -0 count as different, and two NaNs
    // with the same bits as equal.
    for (int c = 0; c < a.getNumChannels(); ++c)
        ASSERT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t)a.getNumSamples()),
                   0)
            << "channel " << c;
}

class RateChangeBack : public ::testing::TestWithParam<bool>
{
};

class ChangedPreparationInput : public SlotPreparation, public ::testing::WithParamInterface<InputChange>
{
protected:
    // Sets the inputs as a load and the switches would; prepares now only when asked.
    void setInputs (const PreparationInputs& in, bool prepareNow)
    {
        // The switches are set before the raw samples, so a preparation started at the end sees
        // one complete set of inputs.
        processor->setHeadTrim (in.headTrim);
        setTrimOn (0, in.trimOn);
        auto& raw = slot (0).rawIr;
        raw.samples = in.samples;
        raw.fileRate = in.fileRate;
        raw.onset = raw.findOnset (in.samples.getNumSamples(), in.fileRate);
        raw.cachedLength = raw.cachedStart = -1;
        SlotSource s;
        s.status = SlotSource::ready;
        s.ref = "ir-test";
        s.trim = in.trim;
        processor->slotSources[0] = s;
        processor->slotReady[0] = true;
        // Without a preparation the cache stays at -1, and the next prepare of the processor has
        // to build the IR from the new inputs.
        if (prepareNow)
            processor->prepareSlotIR (true);
    }
};

} // namespace

// The default sound at 48 kHz after the host ran at 44.1 kHz: the same IRs and the same audio as a first
// preparation at 48 kHz, from the memo (in the standalone application at once, not at the timer's tick).
TEST_P (RateChangeBack, RendersTheFirstPreparationBitForBit)
{
    const bool standalone = GetParam();
    const auto input = noiseBlock (24000);
    auto prepareAt = [] (KestruneAudioProcessor& p, double rate)
    {
        p.setRateAndBufferSizeDetails (rate, 128);
        p.prepareToPlay (rate, 128);
    };

    KestruneAudioProcessor fresh;
    fresh.isStandalone = standalone;
    prepareAt (fresh, 48000.0);
    // This test keeps the processor's own starting sound, in which both slots are loaded, so the
    // memo of each slot is exercised.
    ASSERT_TRUE (fresh.slotSources[0].isReady() && fresh.slotSources[1].isReady());
    const auto firstIr0 = fresh.chain.slots[0].pendingIr;
    const auto firstIr1 = fresh.chain.slots[1].pendingIr;
    const auto firstOut = renderProcessor (fresh, input);
    // Makes sure the second half of the render is audible; two silent outputs would match bit for
    // bit and prove nothing.
    ASSERT_GT (firstOut.getMagnitude (0, 12000, 12000), 0.01f);

    KestruneAudioProcessor p;
    p.isStandalone = standalone;
    prepareAt (p, 48000.0);
    p.releaseResources();
    prepareAt (p, 44100.0);
    // At 44.1 kHz the memo has no IR yet, so the standalone puts the rebuild off while the plug-in
    // does it inside the prepare.
    EXPECT_EQ (p.slotPrepareDeferred[0].load(), standalone);
    EXPECT_DOUBLE_EQ (p.irTailSeconds.load(), fresh.irTailSeconds.load()); // the same IRs at their file rate
    // Brings the standalone to the same point as the plug-in, with both IRs built for 44.1 kHz,
    // before the way back is tested.
    p.timerCallback();
    EXPECT_EQ (p.chain.slots[0].pendingIr[0].size(),
               (size_t)std::llround ((double)firstIr0[0].size() * 44100.0 / 48000.0));
    p.releaseResources();

    const auto hits0 = p.chain.slots[0].preparedMemo.hitCount();
    const auto hits1 = p.chain.slots[1].preparedMemo.hitCount();
    prepareAt (p, 48000.0);
    EXPECT_FALSE (p.slotPrepareDeferred[0]);
    EXPECT_FALSE (p.slotPrepareDeferred[1]);
    // Exactly one more hit per slot shows that the IR came from the memo; equal samples alone
    // could also come from a rebuild. Since nothing needs building, the standalone doesn't defer
    // either.
    EXPECT_EQ (p.chain.slots[0].preparedMemo.hitCount(), hits0 + 1);
    EXPECT_EQ (p.chain.slots[1].preparedMemo.hitCount(), hits1 + 1);
    EXPECT_EQ (p.chain.slots[0].pendingIr, firstIr0);
    EXPECT_EQ (p.chain.slots[1].pendingIr, firstIr1);
    expectBitIdentical (renderProcessor (p, input), firstOut);
}

INSTANTIATE_TEST_SUITE_P (Hosts, RateChangeBack, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? "Standalone" : "PlugIn"; });

// A change of anything the preparation reads, made while the host ran at another rate, is prepared
// afresh at 48 kHz: the memo's IR for the old input is never handed over.
TEST_P (ChangedPreparationInput, IsNeverServedFromTheMemo)
{
    PreparationInputs changed;
    GetParam().change (changed);

    prepare (48000.0);
    setInputs (changed, true);
    // A copy of what a first preparation with the changed inputs gives; it has to outlive the
    // processor, which is replaced next.
    const auto reference = slot (0).pendingIr;
    ASSERT_FALSE (reference.empty());

    // Starts over with an empty memo, so the changed IR just built can't answer the later request.
    processor = std::make_unique<KestruneAudioProcessor>();
    testsupport::startFromBareSound (*processor);
    prepare (48000.0);
    setInputs (PreparationInputs{}, true);
    const auto before = slot (0).pendingIr;
    settle (0);
    processor->releaseResources();
    // The stay at another rate makes the slot hold a 44.1 kHz IR while the memo still has the old
    // one for 48 kHz. That is the moment a stale entry could be picked up.
    prepare (44100.0);
    settle (0);
    processor->releaseResources();

    setInputs (changed, false);
    const auto hits = slot (0).preparedMemo.hitCount();
    prepare (48000.0);
    // An unchanged hit count shows that the memo wasn't used. The IR must also differ from the old
    // one and equal the reference, which rules out a rebuild from stale inputs.
    EXPECT_EQ (slot (0).preparedMemo.hitCount(), hits);
    EXPECT_TRUE (handedOver (0));
    EXPECT_NE (slot (0).pendingIr, before);
    EXPECT_EQ (slot (0).pendingIr, reference);
}

// Samples 2000 and 3000 lie after the leading silence and before the tail cut, so both edits reach
// the prepared IR. The longer IR only gains zeros, but 0.7 of 12000 is 8400 where 0.7 of 9000 is
// 6300, so its cut moves.
INSTANTIATE_TEST_SUITE_P (
    Inputs, ChangedPreparationInput,
    ::testing::Values (
        InputChange{ "NewIrOneSample", [] (PreparationInputs& in) { in.samples.addSample (0, 2000, 0.25f); } },
        InputChange{ "NewIrSecondChannel", [] (PreparationInputs& in) { in.samples.addSample (1, 3000, -0.25f); } },
        InputChange{ "NewIrMono", [] (PreparationInputs& in) { in.samples.setSize (1, 9000, true); } },
        InputChange{ "NewIrLonger", [] (PreparationInputs& in) { in.samples.setSize (2, 12000, true, true); } },
        InputChange{ "FileRate", [] (PreparationInputs& in) { in.fileRate = 32000.0; } },
        InputChange{ "TrimFraction", [] (PreparationInputs& in) { in.trim = 0.5f; } },
        InputChange{ "TrimSwitchedOff", [] (PreparationInputs& in) { in.trimOn = false; } },
        InputChange{ "HeadTrimOff", [] (PreparationInputs& in) { in.headTrim = false; } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (SlotPreparation, AClearedSlotLetsGoOfItsMemo)
{
    prepare (48000.0);
    loadRaw (0, 9600, 44100.0, irfixtures::burst);
    EXPECT_GT (slot (0).preparedMemo.heldFloats(), 0);
    processor->loadSlotSource (0, SlotSource{});
    // Clearing the slot gives the memory back, and no entry is left that a later load could be
    // answered with.
    EXPECT_EQ (slot (0).preparedMemo.heldFloats(), 0);
}
