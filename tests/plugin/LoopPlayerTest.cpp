// The DI-loop player: loading, interpolated rendering, wrapping, locking and the folder scan.
#include "plugin/LoopPlayer.h"
#include "support/OddFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
// Writes sample(ch, i) for every channel and frame. The callback is a plain function pointer, so a
// lambda with captures cannot be passed.
juce::File writeWav (const juce::File& file, int channels, int length, double rate, float (*sample) (int ch, int i))
{
    file.getParentDirectory().createDirectory();
    // A FileOutputStream on an existing file appends to it, so an older file is removed first.
    file.deleteFile();
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, sample (c, i));
    juce::WavAudioFormat wav;
    // The writer owns the stream and is destroyed on return, which finishes the header and closes
    // the file before the caller can load it.
    std::unique_ptr<juce::AudioFormatWriter> w (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) channels, 32, {}, 0));
    w->writeFromAudioSampleBuffer (b, 0, length);
    return file;
}

// Each sample encodes its own index, so an output value tells which frame was read: 0.999 is frame
// 999. The right channel lies 0.5 higher and cannot be mistaken for the left.
float ramp (int ch, int i) { return (float) i / 1000.0f + (ch == 1 ? 0.5f : 0.0f); }

class LoopPlayerTest : public ::testing::Test
{
protected:
    // Supplies a unique temporary path, which SetUp turns into a directory; TearDown removes it
    // with its content.
    juce::TemporaryFile dir;
    juce::File root;
    LoopPlayer player;

    void SetUp() override
    {
        root = dir.getFile();
        root.createDirectory();
    }
    void TearDown() override { root.deleteRecursively(); }

    std::vector<float> renderMono (int n)
    {
        // The buffer starts at -9, a value the ramp does not contain, so an untouched output can
        // be told from rendered silence. Rendering also moves the player's position on for the
        // next call.
        std::vector<float> out ((size_t) n, -9.0f);
        float* ch[] = { out.data() };
        player.render (ch, 1, n);
        return out;
    }
};
} // namespace

TEST_F (LoopPlayerTest, LoopWrapsAndInterpolatesTowardsItsStart)
{
    ASSERT_TRUE (player.loadFile (writeWav (root.getChildFile ("a.wav"), 1, 1000, 48000.0, ramp)));
    EXPECT_EQ (player.name, "a");
    player.setDeviceRate (48000.0);
    player.playing = true;

    // With equal rates the step is 1. Frame 1000 is one past the end and wraps to sample 0, and
    // after 1001 frames the position is 1001 - 1000 = 1.
    auto out = renderMono (1001);
    EXPECT_FLOAT_EQ (out[0], 0.0f);
    EXPECT_FLOAT_EQ (out[999], 0.999f);
    EXPECT_FLOAT_EQ (out[1000], 0.0f);
    EXPECT_NEAR (player.position, 1.0, 1.0e-12);

    // Half-way between the last sample and the first: the interpolation runs towards sample 0.
    player.position = 999.5;
    out = renderMono (1);
    // Half of sample 999 and half of sample 0: 0.5 * 0.999 + 0.5 * 0 = 0.4995.
    EXPECT_NEAR (out[0], 0.4995f, 1.0e-6f);
}

TEST_F (LoopPlayerTest, RateRatioSetsTheStep)
{
    ASSERT_TRUE (player.loadFile (writeWav (root.getChildFile ("b.wav"), 1, 2000, 44100.0, ramp)));
    player.setDeviceRate (48000.0);
    player.playing = true;
    renderMono (10);
    // The step is the file rate over the device rate, 44100 / 48000 = 0.91875, so ten frames
    // advance the position by 9.1875.
    EXPECT_NEAR (player.position, 10 * 0.91875, 1.0e-9);
}

TEST_F (LoopPlayerTest, ChannelMapping)
{
    ASSERT_TRUE (player.loadFile (writeWav (root.getChildFile ("st.wav"), 2, 100, 48000.0, ramp)));
    player.playing = true;
    auto mono = renderMono (3);
    // A mix of both channels would give 0.252 here and the right channel 0.502.
    EXPECT_FLOAT_EQ (mono[2], 0.002f); // left only

    ASSERT_TRUE (player.loadFile (writeWav (root.getChildFile ("m.wav"), 1, 100, 48000.0, ramp)));
    std::vector<float> l (4), r (4);
    float* ch[] = { l.data(), r.data() };
    player.render (ch, 2, 4);
    EXPECT_EQ (l, r);
    // Frame 3 also shows that loading starts the new loop at 0, because the mono render above had
    // moved the position to 3.
    EXPECT_FLOAT_EQ (l[3], 0.003f);
}

TEST_F (LoopPlayerTest, LeavesInputAloneWhenStoppedLockedOrTooShort)
{
    ASSERT_TRUE (player.loadFile (writeWav (root.getChildFile ("a.wav"), 1, 1000, 48000.0, ramp)));
    EXPECT_EQ (renderMono (4)[0], -9.0f); // not playing

    player.playing = true;
    // While the lock is nonzero, render leaves the buffer as it is, even though the player is
    // playing.
    player.lock = 1;
    EXPECT_EQ (renderMono (4)[0], -9.0f);
    player.lock = 0;

    // A loop of a single frame loads but is not rendered.
    ASSERT_TRUE (player.loadFile (writeWav (root.getChildFile ("one.wav"), 1, 1, 48000.0, ramp)));
    EXPECT_EQ (renderMono (4)[0], -9.0f);
}

TEST_F (LoopPlayerTest, FailedLoadKeepsThePreviousLoop)
{
    ASSERT_TRUE (player.loadFile (writeWav (root.getChildFile ("a.wav"), 1, 1000, 48000.0, ramp)));
    // One file exists without being audio and the other does not exist. Both must fail before the
    // name and buffer of the current loop are replaced.
    root.getChildFile ("bad.wav").replaceWithText ("not audio");
    EXPECT_FALSE (player.loadFile (root.getChildFile ("bad.wav")));
    EXPECT_FALSE (player.loadFile (root.getChildFile ("missing.wav")));
    EXPECT_EQ (player.name, "a");
    EXPECT_EQ (player.buffer.getNumSamples(), 1000);
}

TEST_F (LoopPlayerTest, RefusesRatesOutsideTheSaneRange)
{
    ASSERT_TRUE (player.loadFile (writeWav (root.getChildFile ("a.wav"), 1, 1000, 48000.0, ramp)));
    // The file is a valid WAV, so its rate of 500 Hz is the reason for the refusal.
    EXPECT_FALSE (player.loadFile (writeWav (root.getChildFile ("slow.wav"), 1, 100, 500.0, ramp)));
    EXPECT_EQ (player.name, "a");
}

TEST_F (LoopPlayerTest, WrapIsBoundedForHugeSteps)
{
    ASSERT_TRUE (player.loadFile (writeWav (root.getChildFile ("a.wav"), 1, 1000, 48000.0, ramp)));
    // At such a step, subtracting the loop length of 1000 would not change a double at all, so
    // wrapping by repeated subtraction would not end.
    player.fileRate = 1.0e300; // far beyond any real file: one block must still end
    player.playing = true;
    renderMono (64);
    EXPECT_GE (player.position, 0.0);
    EXPECT_LT (player.position, 1000.0);
}

TEST_F (LoopPlayerTest, StopAndRewind)
{
    ASSERT_TRUE (player.loadFile (writeWav (root.getChildFile ("a.wav"), 1, 1000, 48000.0, ramp)));
    player.playing = true;
    renderMono (10);
    player.stopAndRewind();
    EXPECT_FALSE (player.playing.load());
    EXPECT_EQ (player.position, 0.0);
    // The lock must be released again, or the next render would leave its input alone.
    EXPECT_EQ (player.lock.load(), 0);
}

TEST_F (LoopPlayerTest, FolderScanOrderAndRepeats)
{
    // Two lists come back: index 0 for the general loop folders and index 1 for the bass ones.
    const auto folders = kestrune::loopFolders (root);
    ASSERT_EQ (folders[0].size(), 5);
    EXPECT_EQ (folders[0][0], root.getChildFile ("samples/Tonvessel"));
    EXPECT_EQ (folders[1][3], root.getChildFile ("Marrowind/Tonvessel/bass"));

    // Written with 10 before 2, so the expected order shows that numbers in names are compared by
    // value, not character by character.
    writeWav (root.getChildFile ("samples/Tonvessel/loop 10.wav"), 1, 10, 48000.0, ramp);
    writeWav (root.getChildFile ("samples/Tonvessel/loop 2.wav"), 1, 10, 48000.0, ramp);
    root.getChildFile ("samples/Tonvessel/notes.txt").replaceWithText ("x");
    // A file in the bass folder belongs to the second list and must not appear in the first as
    // well.
    writeWav (root.getChildFile ("samples/Tonvessel/bass/b.flac.wav"), 1, 10, 48000.0, ramp);
    writeWav (root.getChildFile ("marrowind/Tonvessel/z.wav"), 1, 10, 48000.0, ramp);
    // "Samples" is a link to "samples": the same files, listed once.
    ASSERT_TRUE (root.getChildFile ("samples").createSymbolicLink (root.getChildFile ("Samples"), true));
    // Paths that differ only in case are different files here.
    writeWav (root.getChildFile ("Marrowind/Tonvessel/Z.wav"), 1, 10, 48000.0, ramp);

    const auto found = kestrune::scanLoopFolders (folders);
    // Four remain: the two loops, z.wav and Z.wav. The text file is skipped, and the files seen
    // again through the link are not counted twice.
    ASSERT_EQ (found[0].size(), 4);
    EXPECT_EQ (found[0][0].getFileName(), "loop 2.wav");
    EXPECT_EQ (found[0][1].getFileName(), "loop 10.wav");
    EXPECT_EQ (found[0][2].getFileName(), "z.wav");
    EXPECT_EQ (found[0][3].getFileName(), "Z.wav");
    ASSERT_EQ (found[1].size(), 1);
}

TEST_F (LoopPlayerTest, DevicesAndPipesAreNeitherListedNorLoaded)
{
    const auto folder = root.getChildFile ("samples/Tonvessel");
    const auto good = writeWav (folder.getChildFile ("good.wav"), 1, 10, 48000.0, ramp);
    // Reading from this link would not come to an end, and opening a pipe for reading waits until
    // somebody writes to it, so both have to be refused before being opened as audio.
    const auto zero = testsupport::linkToDevZero (folder, "zero.wav");
    const auto pipe = testsupport::makeFifo (folder, "pipe.flac");
    // An empty File means that the helper could not create its entry; going on would test nothing.
    ASSERT_NE (zero, juce::File());
    ASSERT_NE (pipe, juce::File());

    const auto found = kestrune::scanLoopFolders (kestrune::loopFolders (root));
    ASSERT_EQ (found[0].size(), 1);
    EXPECT_EQ (found[0][0], good);

    ASSERT_TRUE (player.loadFile (good));
    EXPECT_FALSE (player.loadFile (zero));
    // Starts as true, so the check below fails if the load did not run to its end.
    bool loaded = true;
    EXPECT_TRUE (testsupport::returnsWithoutAWriter (pipe, [&] { loaded = player.loadFile (pipe); }));
    EXPECT_FALSE (loaded);
    EXPECT_EQ (player.name, "good") << "the previous loop stays";
}
