// The compiled-in resource table, its hash lookup and the factory IR catalogue.
#include "plugin/BuiltInResources.h"
#include "resources/ResourceTable.h"
#include "state/StateDocument.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <utility>

using namespace kestrune;

namespace
{
// The identifier rule: "." and " " become "_", other non-identifier characters go, leading digit gets "_".
std::string identifierOf (const std::string& name)
{
    std::string id;
    // Works byte by byte. The casts matter because std::isalnum and std::isdigit are undefined for
    // negative values other than EOF, which a plain char can hold for non-ASCII bytes.
    for (char c : name)
    {
        if (c == '.' || c == ' ')
            id += '_';
        else if (std::isalnum ((unsigned char)c) || c == '_')
            id += c;
    }
    // Done last, on the finished text: "01 Vessel V30 4x12.flac" first becomes
    // "01_Vessel_V30_4x12_flac" and then gains its leading underscore.
    if (! id.empty() && std::isdigit ((unsigned char)id[0]))
        id = "_" + id;
    return id;
}
} // namespace

// The generated table names files by the identifier rule: a leading digit, spaces, dots and an apostrophe.
TEST (BuiltInResources, GeneratedIdentifiersFollowTheRule)
{
    const std::pair<const char*, const char*> examples[]{
        { "01 Vessel V30 4x12.flac", "_01_Vessel_V30_4x12_flac" },
        { "Brambleworth's Top Secret.tonvessel", "Brambleworths_Top_Secret_tonvessel" },
        { "VT 4x12 Alnico Blue.flac", "VT_4x12_Alnico_Blue_flac" },
    };
    for (const auto& [file, identifier] : examples)
    {
        // The capture copies file under its own name, since a structured binding cannot be
        // captured directly before C++20.
        const auto* entry = std::find_if (resources::table, resources::table + resources::tableSize,
                                          [file = file] (const auto& e) { return std::string (e.sourceName) == file; });
        // Stops the test before entry is dereferenced if the search ran to the end of the table.
        ASSERT_NE (entry, resources::table + resources::tableSize) << file;
        EXPECT_STREQ (entry->identifier, identifier);
        int32_t size = 0;
        EXPECT_EQ (findResource (identifier, size), entry->data) << file;
    }
}

TEST (BuiltInResources, EveryEntryIsFoundByItsIdentifier)
{
    // 43 impulse responses and 13 presets, the counts that the tests below check separately.
    ASSERT_EQ (resources::tableSize, 56);
    for (int i = 0; i < resources::tableSize; ++i)
    {
        const auto& e = resources::table[i];
        EXPECT_EQ (identifierOf (e.sourceName), e.identifier);
        // Starts at an impossible size, so a lookup that never wrote it would fail the checks
        // below.
        int32_t size = -1;
        EXPECT_EQ (findResource (e.identifier, size), e.data) << e.sourceName;
        EXPECT_EQ (size, e.size);
        EXPECT_GT (size, 0);
    }
}

TEST (BuiltInResources, UnknownNullAndEmptyIdentifiersGiveNothing)
{
    // The cast gives all three items the type const char*, without which the braced list would not
    // compile.
    for (const char* id : { "no_such_resource_flac", "", static_cast<const char*> (nullptr) })
    {
        // A non-zero start shows that a failed lookup sets the size to zero rather than leaving it
        // alone.
        int32_t size = 7;
        EXPECT_EQ (findResource (id, size), nullptr);
        EXPECT_EQ (size, 0);
    }
}

TEST (BuiltInResources, NonAsciiBytesHashAsSignedValues)
{
    // Each step multiplies the hash by 31 and adds the next byte as a signed value. Here 31 * -61
    // - 87 is -1978, which wraps to 4294965318; unsigned bytes would give 6214.
    EXPECT_EQ (resourceHash ("\xc3\xa9"), (uint32_t)(31 * -61 + -87));
    EXPECT_EQ (resourceHash ("ab"), 31u * 'a' + 'b');
    EXPECT_EQ (resourceHash (""), 0u);
}

// The catalogue shows names ending in .wav although the data behind them is FLAC, as the decoding
// test below relies on.
TEST (BuiltInResources, CatalogueListsAllFactoryIrsAsWavNamesInFourBanks)
{
    const auto irs = builtInIrFiles();
    EXPECT_EQ (irs.size(), 43u);
    const auto cat = factoryIrCatalogue();
    ASSERT_EQ (cat.size(), 43u);

    std::vector<std::pair<juce::String, int>> banks;
    for (const auto& ir : cat)
    {
        EXPECT_TRUE (ir.fileName.endsWith (".wav")) << ir.fileName;
        EXPECT_TRUE (ir.label.isNotEmpty());
        // Counts runs of neighbouring entries, not distinct names. A bank whose entries were not
        // kept together would add an extra run and fail the count of four.
        if (banks.empty() || banks.back().first != ir.bank)
            banks.push_back ({ ir.bank, 0 });
        ++banks.back().second;
    }
    ASSERT_EQ (banks.size(), 4u);
    EXPECT_EQ (banks[0].second, 10);
    EXPECT_EQ (banks[1].second, 12);
    EXPECT_EQ (banks[2].second, 15);
    EXPECT_EQ (banks[3].second, 6);

    const auto fallback =
        std::find_if (cat.begin(), cat.end(), [] (auto& ir) { return ir.fileName == fallbackIrName; });
    EXPECT_NE (fallback, cat.end());
}

TEST (BuiltInResources, FactoryIrsDecodeAsShortMonoFlac)
{
    juce::FlacAudioFormat flac;
    for (const auto& ir : factoryIrCatalogue())
    {
        // The stream reads the table's bytes in place without copying them. Passing true to
        // createReaderFor makes it delete the stream if no reader can be made; otherwise the
        // reader owns it.
        auto* stream = new juce::MemoryInputStream (ir.data, (size_t)ir.size, false);
        std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (stream, true));
        ASSERT_NE (reader, nullptr) << ir.fileName;
        EXPECT_EQ (reader->sampleRate, 48000.0);
        EXPECT_EQ (reader->numChannels, 1u);
        // Together the limits keep each response between about 83 ms and one second at 48 kHz.
        EXPECT_GT (reader->lengthInSamples, 4000);
        EXPECT_LT (reader->lengthInSamples, 48000);

        juce::AudioBuffer<float> b (1, (int)reader->lengthInSamples);
        reader->read (&b, 0, b.getNumSamples(), 0, true, false);
        // Factory responses share a peak level of 0.9, so changing from one to another does not
        // bring a different peak.
        EXPECT_NEAR (b.getMagnitude (0, b.getNumSamples()), 0.9f, 0.01f) << ir.fileName;
    }
}

TEST (BuiltInResources, ThirteenFactoryPresetsInNaturalOrderAfterTheIrs)
{
    const auto presets = builtInPresets();
    const char* const expected[]{ "Ambient Wash", "Bass DI Blend", "Bass Growl",  "Brambleworth's Top Secret",
                                  "Brit Crunch",  "Chime Crunch",  "Clean Glass", "Modern Lead",
                                  "Singing Lead", "Studio Room",   "Surf Spring", "Tight Metal",
                                  "Tweed Edge" };
    ASSERT_EQ (presets.size(), std::size (expected));
    // Compared by position, so the order is checked as well as the names.
    for (size_t i = 0; i < presets.size(); ++i)
    {
        EXPECT_EQ (presets[i].name, expected[i]);
        EXPECT_GT (presets[i].size, 0);
    }
    // The 43 impulse responses fill indices 0 to 42, which leaves 43 to 55 for the presets.
    for (int i = 43; i < resources::tableSize; ++i)
        EXPECT_TRUE (juce::String (resources::table[i].sourceName).endsWith (".tonvessel"));
}

TEST (BuiltInResources, DefaultPresetIsFoundByItsIdentifier)
{
    int32_t size = 0;
    const auto* data = findResource ("Brambleworths_Top_Secret_tonvessel", size);
    ASSERT_NE (data, nullptr);
    const auto presets = builtInPresets();
    const auto entry = std::find_if (presets.begin(), presets.end(),
                                     [] (const BuiltInFile& f) { return f.name == "Brambleworth's Top Secret"; });
    ASSERT_NE (entry, presets.end());
    // Pointers are compared, not contents: both routes must lead to the same table entry.
    EXPECT_EQ (entry->data, data);
    EXPECT_EQ (entry->size, size);
    EXPECT_TRUE (juce::String::fromUTF8 ((const char*)data, size)
                     .startsWith ("format = 1\nname = \"Brambleworth's Top Secret\"\n"));
}

TEST (BuiltInResources, FactoryPresetsAreCanonicalPresetDocumentsOverFactoryIrs)
{
    const auto catalogue = factoryIrCatalogue();
    auto isFactoryIr = [&] (const juce::String& name) {
        return std::any_of (catalogue.begin(), catalogue.end(),
                            [&] (const FactoryIr& ir) { return ir.fileName == name; });
    };
    // The order must follow the reverb mode numbers, because the mode is used as an index into
    // this array below.
    const char* const decayKeys[]{ "revDecayPlate", "revDecayHall",      "revDecayAmbience",
                                   "revDecayRoom",  "revDecayModulated", "revDecaySpring" };

    for (const auto& preset : builtInPresets())
    {
        SCOPED_TRACE (preset.name);
        const auto read = readStateDocument (preset.data, (size_t)preset.size, DocumentKind::Preset);
        const auto* document = read.document();
        ASSERT_NE (document, nullptr) << (read.error() != nullptr ? read.error()->keyPath : juce::String());

        // Reading and writing back must give the same bytes, so a preset edited by hand with other
        // spacing, key order or number formatting fails here.
        EXPECT_EQ (writeStateDocument (*document, DocumentKind::Preset),
                   std::string ((const char*)preset.data, (size_t)preset.size));
        EXPECT_EQ (document->name, preset.name);
        EXPECT_EQ (document->appVersion, "1.0.0");
        // A factory preset refers to its responses by name and embeds none, so each name has to be
        // in the catalogue.
        EXPECT_TRUE (document->irEntries.empty());

        const auto& slots = document->sound.slots;
        EXPECT_TRUE (slots[0].bundled && isFactoryIr (slots[0].ref)) << slots[0].ref;
        const bool twoIRs = document->sound.params["twoIRs"];
        // The second slot is filled exactly when twoIRs is set; a leftover response with the
        // switch off fails as much as a missing one with it on.
        EXPECT_EQ (! slots[1].isEmpty(), twoIRs);
        if (! slots[1].isEmpty())
            EXPECT_TRUE (slots[1].bundled && isFactoryIr (slots[1].ref)) << slots[1].ref;

        // The live decay is the one the live reverb mode remembers.
        const auto params = document->sound.params;
        // Mode 3, for example, picks revDecayRoom, whose value must equal revDecay exactly.
        const int mode = params.getChildWithProperty ("id", "revMode")["value"];
        const double decay = params.getChildWithProperty ("id", "revDecay")["value"];
        EXPECT_EQ (decay, (double)params[decayKeys[mode]]);
    }
}
