// The DI-loop player, its loading and the scan of the loop folders.
#include "plugin/LoopPlayer.h"

#include "plugin/RegularFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>
#include <new>
#include <thread>

// Plays a decoded audio file as an endless loop into the caller's channels, and lists the loop
// files found in a fixed set of folders. loadFile decodes into a local buffer without the lock and
// takes it just for the swap, while render tries the lock once and skips the block if it is held.
// buffer, fileRate, deviceRate and position are written under that lock. The folder code keeps no
// state: loopFolders names the places to look, and scanLoopFolders turns them into sorted lists
// free of repeats.
void LoopPlayer::acquire() noexcept
{
    for (int tries = 0;; ++tries)
    {
        // A failed exchange stores the value it saw in expected, so it must be set back to 0 for
        // the next try.
        int32_t expected = 0;
        if (lock.compare_exchange_weak (expected, 1, std::memory_order_acquire))
            return;
        if (tries > 16)
            std::this_thread::yield();
    }
}

bool LoopPlayer::loadFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto stream = kestrune::openRegularFile (file, maxFileBytes);
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr || reader->numChannels < 1)
        return false;
    if (reader->lengthInSamples < 1 || reader->lengthInSamples > maxLength)
        return false;
    const double rate = reader->sampleRate;
    if (! std::isfinite (rate) || rate < minFileRate || rate > maxFileRate)
        return false;

    // Channels past the second are dropped; a mono file stays mono and render feeds it to every
    // output.
    const int channels = juce::jmin (2, (int) reader->numChannels);
    juce::AudioBuffer<float> loaded;
    try
    {
        loaded.setSize (channels, (int) reader->lengthInSamples);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    if (! reader->read (&loaded, 0, loaded.getNumSamples(), 0, true, channels > 1))
        return false;

    // The old samples move into loaded and are freed on return, after release, so render is not
    // locked out meanwhile. The old position could lie past the new end, hence 0.
    acquire();
    std::swap (buffer, loaded);
    fileRate = rate;
    position = 0.0;
    name = file.getFileNameWithoutExtension();
    release();
    return true;
}

void LoopPlayer::render (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! playing.load() || channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    int32_t expected = 0;
    // The strong form does not fail spuriously, which would skip a block here for no reason.
    if (! lock.compare_exchange_strong (expected, 1, std::memory_order_acquire))
        return;

    const int length = buffer.getNumSamples();
    const int loopChannels = buffer.getNumChannels();
    if (length > 1 && loopChannels > 0)
    {
        const double step = fileRate / deviceRate;
        for (int i = 0; i < numSamples; ++i)
        {
            const auto k = (int) position;
            const auto f = (float) (position - k);
            // The last sample blends into the first, so the seam is interpolated like any other
            // step.
            const int k1 = k + 1 >= length ? 0 : k + 1;
            for (int j = 0; j < numChannels; ++j)
            {
                const float* src = buffer.getReadPointer (juce::jmin (j, loopChannels - 1));
                if (channels[j] != nullptr)
                    channels[j][i] = (src[k1] - src[k]) * f + src[k];
            }
            position += step;
            // One step can exceed a short loop, so a single subtraction would not do: length 2 and
            // a step of 20.8 need fmod.
            if (position >= (double) length)
                position = std::fmod (position, (double) length);
        }
    }
    release();
}

void LoopPlayer::setDeviceRate (double rate) noexcept
{
    acquire();
    deviceRate = rate > 0.0 && std::isfinite (rate) ? rate : 48000.0;
    position = 0.0;
    release();
}

void LoopPlayer::stopAndRewind() noexcept
{
    // Waiting for the lock lets a running block finish; its loop would otherwise write position
    // after the rewind.
    acquire();
    playing.store (false);
    position = 0.0;
    release();
}

namespace kestrune
{

LoopFolderLists loopFolders (const juce::File& home)
{
    LoopFolderLists lists;
    const juce::File guitar[] = { home.getChildFile ("samples").getChildFile ("Tonvessel"),
                                  home.getChildFile ("Samples").getChildFile ("Tonvessel"),
                                  home.getChildFile ("marrowind").getChildFile ("Tonvessel"),
                                  home.getChildFile ("Marrowind").getChildFile ("Tonvessel"),
                                  home.getChildFile ("Development").getChildFile ("Tonvessel").getChildFile ("loops") };
    for (const auto& g : guitar)
    {
        lists[0].add (g);
        lists[1].add (g.getChildFile ("bass"));
    }
    return lists;
}

LoopFolderLists loopFolders()
{
    return loopFolders (juce::File::getSpecialLocation (juce::File::userHomeDirectory));
}

LoopFolderLists scanLoopFolders (const LoopFolderLists& folders)
{
    LoopFolderLists found;
    for (size_t list = 0; list < 2; ++list)
    {
        juce::Array<juce::File> working;
        for (const auto& folder : folders[list])
        {
            if (! folder.isDirectory())
                continue;
            // The search is not recursive, so files in a bass subfolder stay out of the guitar
            // list.
            auto files = folder.findChildFiles (juce::File::findFiles, false, "*.wav;*.aif;*.aiff;*.flac",
                                                juce::File::FollowSymlinks::yes);
            // Sorting before the append keeps folder order above name order.
            std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
                       { return a.getFullPathName().compareNatural (b.getFullPathName()) < 0; });
            working.addArray (files);
        }
        std::vector<std::string> seen;
        for (const auto& f : working)
        {
            if (! isRegularFile (f))
                continue;
            std::error_code ec;
            auto real = std::filesystem::canonical (f.getFullPathName().toStdString(), ec).string();
            // When the path cannot be resolved, its plain full path serves as the key.
            if (ec)
                real = f.getFullPathName().toStdString();
            if (std::find (seen.begin(), seen.end(), real) != seen.end())
                continue;
            seen.push_back (real);
            found[list].add (f);
        }
    }
    return found;
}

} // namespace kestrune
