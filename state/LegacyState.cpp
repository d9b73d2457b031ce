// Saved states and presets of earlier versions (root "KestruneState"), decoded into what a restore applies.
#include "state/LegacyState.h"

#include "state/SoundSet.h"
#include "state/SoundTrees.h"
#include "state/toml/Base64.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace kestrune
{

namespace
{
// Trees of this type carry the bundled, status, ref and trim properties that migrateBundledTrim
// and remapTreeRefs work on.
const juce::Identifier slotType{ "Slot" };

struct FactoryLength
{
    const char* fileName;
    int length;
};

// The factory IRs whose older trims were fractions of 9600 samples.
constexpr std::array<FactoryLength, 15> factoryLengths{ {
    { "01 Vessel V30 4x12.wav", 57420 },
    { "02 Vessel Heritage 4x12.wav", 53369 },
    { "03 Vessel Fat 4x12.wav", 61236 },
    { "04 Vessel Scoop 4x12.wav", 61235 },
    { "05 Vessel Cut 4x12.wav", 61235 },
    { "06 Oversize Back 4x12.wav", 61235 },
    { "07 Brit Slant 4x12.wav", 61235 },
    { "08 Brit Straight 4x12.wav", 61235 },
    { "09 US Straight 4x12.wav", 57420 },
    { "10 US Slant 4x12.wav", 61235 },
    { "11 Thick Bottom 4x12.wav", 61237 },
    { "12 Glass Top 4x12.wav", 57420 },
    { "13 Mid Push 4x12.wav", 61235 },
    { "14 Velvet 4x12.wav", 57420 },
    { "15 Iron Grille 4x12.wav", 61234 },
} };

// Visits the tree and its descendants, parents first, down to maxLegacyDepth levels.
template <typename Visit> void forEachTree (const juce::ValueTree& root, Visit&& visit)
{
    // An explicit stack of trees and their levels replaces recursion, so a deep tree does not use
    // up the call stack. A ValueTree is a handle to shared data, so what a visitor sets lands in
    // the caller's tree.
    std::vector<std::pair<juce::ValueTree, int>> open{ { root, 1 } };
    while (! open.empty())
    {
        auto [tree, depth] = std::move (open.back());
        open.pop_back();
        if (! tree.isValid())
            continue;
        visit (tree);
        // Children are pushed last to first, so that they are popped, and visited, in document
        // order.
        if (depth < maxLegacyDepth)
            for (int i = tree.getNumChildren(); --i >= 0;)
                open.emplace_back (tree.getChild (i), depth + 1);
    }
}

// Properties only ever read as text; a fingerprint or a name may well look like a large negative number.
bool isTextProperty (const juce::Identifier& name)
{
    // A property missing from this list has its text judged as a number by numbersAreSafe, which
    // can make decodeLegacyState refuse the whole state.
    static const std::array<juce::Identifier, 14> names{ "wav",  "json", "baselineHash", "userIRs", "id",
                                                         "path", "ref",  "name",         "side",    "status",
                                                         "aRef", "bRef", "aName",        "bName" };
    return std::find (names.begin(), names.end(), name) != names.end();
}

// Whether every text of the tree that a number reader may meet is one JUCE reads without overflowing.
bool numbersAreSafe (const juce::ValueTree& root)
{
    bool safe = true;
    forEachTree (root,
                 [&] (juce::ValueTree& t)
                 {
                     for (int i = 0; i < t.getNumProperties() && safe; ++i)
                     {
                         const auto name = t.getPropertyName (i);
                         const auto& value = t.getProperty (name);
                         // Attributes read from XML arrive as strings, so the casts to int, double
                         // or bool further down parse text; this check has to come before them.
                         if (! isTextProperty (name) && value.isString() && ! numberTextIsSafe (value.toString()))
                             safe = false;
                     }
                 });
    return safe;
}

// A JSON value as an int, or the fallback when it holds none that fits.
int jsonInt (const juce::var& value, int fallback)
{
    constexpr auto lo = std::numeric_limits<int>::min();
    constexpr auto hi = std::numeric_limits<int>::max();
    // Larger integers are clamped, not wrapped: 5000000000 becomes 2147483647.
    if (value.isInt() || value.isInt64() || value.isBool())
        return (int)std::clamp ((juce::int64)value, (juce::int64)lo, (juce::int64)hi);
    if (value.isDouble())
    {
        const auto d = (double)value;
        // Clamping comes before the cast, since converting a double outside the int range is
        // undefined; NaN and infinity give the fallback instead.
        return std::isfinite (d) ? (int)std::clamp (d, (double)lo, (double)hi) : fallback;
    }
    if (value.isString() && numberTextIsSafe (value.toString()))
        return value.toString().getIntValue();
    return fallback;
}

bool jsonBool (const juce::var& value)
{
    // Text that numberTextIsSafe refuses counts as false and never reaches the conversion to bool,
    // which would read it as a number.
    return value.isString() && ! numberTextIsSafe (value.toString()) ? false : (bool)value;
}

// Padded standard Base64 with nothing else in it: no line breaks, spaces or other alphabets.
bool decodeStrictBase64 (const juce::String& text, juce::MemoryBlock& out)
{
    const auto* s = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    const auto n = text.getNumBytesAsUTF8();
    // Refusing an empty text here also ensures at least four bytes, so the look at the last two
    // below stays in range.
    if (n == 0 || n % 4 != 0)
        return false;
    // The padding fixes the output size: "TQ==" has 4 characters and 2 padding signs, so 4 / 4 * 3
    // - 2 = 1 byte.
    const std::size_t padding = s[n - 1] != '=' ? 0 : (s[n - 2] != '=' ? 1 : 2);

    out.setSize (n / 4 * 3 - padding);
    auto* bytes = static_cast<unsigned char*> (out.getData());
    std::size_t written = 0;
    for (std::size_t i = 0; i < n; i += 4)
    {
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j)
        {
            // Padding positions count as zero bits so that the last group still fills 24 bits; the
            // loop below stops at the output size and leaves out the surplus bytes.
            const bool padded = i + j >= n - padding;
            const int digit = padded ? 0 : marrowind::toml::base64Digit ((char)s[i + j]);
            // A failure here leaves out already sized and partly filled, so its content counts
            // only when the result is true.
            if (digit < 0)
                return false;
            group = (group << 6) | (std::uint32_t)digit;
        }
        for (int shift = 16; shift >= 0 && written < out.getSize(); shift -= 8)
            bytes[written++] = (unsigned char)(group >> shift);
    }
    return true;
}

// The decoded size a Base64 text may reach: its length over 4, rounded down, times 3.
std::size_t decodedSizeBound (const juce::String& wav)
{
    // Ignores padding, so it is never below the decoded size of a well-formed text: "TQ==" gives 3
    // where 1 byte results. That allows oversized entries to be dropped before any decoding.
    return (std::size_t)wav.length() / 4 * 3;
}

struct PoolEntry
{
    juce::String oldId;
    juce::String wav;
};

// The entries worth decoding; empty when the pool holds more than the bounds allow.
std::optional<std::vector<PoolEntry>> poolEntries (const juce::ValueTree& pool, const LegacyLimits& limits)
{
    std::vector<PoolEntry> entries;
    // A state without a pool gives an empty list, which decodeLegacyState accepts; the {} returns
    // below give an empty optional, which makes it refuse the state.
    if (! pool.isValid())
        return entries;
    if (pool.getNumChildren() > limits.irEntries)
        return {};

    std::size_t total = 0;
    for (const auto& child : pool)
    {
        // Entries without an id are known by their path, the same text that slots use to refer to
        // them.
        auto oldId = child.getProperty ("id").toString();
        if (oldId.isEmpty())
            oldId = child.getProperty ("path").toString();
        auto wav = child.getProperty ("wav").toString();
        // An entry that is unusable or too large by itself is skipped and the others go on,
        // whereas a total over the limit ends the whole read.
        if (oldId.isEmpty() || wav.isEmpty() || decodedSizeBound (wav) > limits.irBytes)
            continue;
        total += decodedSizeBound (wav);
        if (total > limits.irTotalBytes)
            return {};
        entries.push_back ({ std::move (oldId), std::move (wav) });
    }
    return entries;
}

void readPool (const std::vector<PoolEntry>& entries, const IrRewriter& rewriteIr, const LegacyLimits& limits,
               LegacyRestore& out)
{
    for (const auto& entry : entries)
    {
        juce::MemoryBlock fileBytes;
        // The decoded size is checked again now that it is exact. A skipped entry gets no mapping
        // in out.ids, so slots that refer to it keep their old ref.
        if (! rewriteIr || ! decodeStrictBase64 (entry.wav, fileBytes) || fileBytes.getSize() > limits.irBytes)
            continue;
        auto wav = rewriteIr (fileBytes);
        if (wav.isEmpty())
            continue;
        // The id is made from the rewritten bytes, not the stored ones, and before they are moved
        // into the pool. Old ids that lead to the same new id share one pool entry.
        const auto id = irPoolId (wav);
        out.ids[entry.oldId] = id;
        out.pool[id] = std::move (wav);
    }
}

void readMeta (const juce::ValueTree& root, LegacyRestore& out)
{
    const auto meta = root.getChildWithName ("meta");
    if (! meta.isValid())
        return;

    const auto json = meta.getProperty ("json").toString();
    juce::var parsed;
    // The bounds check comes first so that the parser does not meet a text nested too deeply. When
    // either fails the metadata keeps its defaults, and the baseline and factory flag are still
    // read.
    if (jsonTextWithinBounds (json, maxLegacyDepth) && juce::JSON::parse (json, parsed).wasOk())
        out.metadata = readPresetMetadataJson (parsed);
    out.baseline = meta.getProperty ("baselineHash").toString();
    out.factory = (bool)meta.getProperty ("factory", false);
}

juce::StringArray splitLines (const juce::String& text)
{
    juce::StringArray lines;
    // The pair is replaced before the single carriage return; the other way round "a\r\nb" would
    // give an empty line between a and b.
    lines.addTokens (text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n'), "\n", "");
    return lines;
}

// A stored number as float; the fallback when it is not finite or beyond the float range.
float storedFloat (const juce::var& value, float fallback)
{
    const auto d = (double)value;
    // The range is tested as double, because converting a value such as 1e39 to float would be
    // undefined.
    return std::isfinite (d) && std::abs (d) <= (double)std::numeric_limits<float>::max() ? (float)d : fallback;
}

// Builds the sounds of the layout that keeps both slots as attributes of one IR tree beside the
// parameter tree. Refs are replaced by pool ids here, so decodeLegacyState must have read the pool
// before.
SoundSet oldestSounds (const juce::ValueTree& root, const juce::Identifier& stateType, const IrIdMap& ids)
{
    SoundSet sounds;
    sounds.live = legacySlotsFromIrTree (root.getChildWithName ("IR"), root.getChildWithName (stateType));
    remapSlotRefs (sounds.live, ids);

    const auto snapshots = root.getChildWithName ("Snapshots");
    if (! snapshots.isValid())
        return sounds;

    sounds.active = std::clamp ((int)snapshots.getProperty ("active", 0), 0, numRegisters - 1);
    // Snapshots beyond numRegisters are ignored, and one without a Snap child is passed over
    // without moving the later ones to other indexes.
    for (int i = 0; i < std::min (numRegisters, snapshots.getNumChildren()); ++i)
    {
        const auto snap = snapshots.getChild (i).getChildWithName ("Snap");
        if (! snap.isValid())
            continue;
        auto sound = legacySlotsFromIrTree (snap.getChildWithName ("IR"), snap.getChildWithName (stateType));
        remapSlotRefs (sound, ids);
        sounds.registers[(size_t)i] = std::move (sound);
    }
    return sounds;
}

// A "Sound" tree whose parameter tree, when it has one, is of the processor's state type; another type would
// become the type of the processor's parameter state when applied.
bool paramsOfType (const juce::ValueTree& sound, const juce::Identifier& stateType)
{
    const auto params = sound.getChildWithName ("Params");
    // A missing Params tree is an invalid one with no children, so a sound without parameters
    // passes.
    return params.getNumChildren() == 0 || params.getChild (0).hasType (stateType);
}

// Checks the live sound and those in the snaps, so one wrong parameter type anywhere refuses the
// workspace. A missing live sound passes here; the caller tests for that itself.
bool workspaceParamsOfType (const juce::ValueTree& workspace, const juce::Identifier& stateType)
{
    if (! paramsOfType (workspace.getChildWithName ("Live").getChild (0), stateType))
        return false;
    for (const auto& snap : workspace.getChildWithName ("Snaps"))
        if (snap.getNumChildren() > 0 && ! paramsOfType (snap.getChild (0), stateType))
            return false;
    return true;
}

} // namespace

PresetMetadata::IrRef readIrRefJson (const juce::var& json)
{
    PresetMetadata::IrRef ref;
    auto* object = json.getDynamicObject();
    if (object == nullptr)
        return ref;

    // Keys not known here are collected in extra, so they stay with the ref; extra is set only
    // when there is at least one.
    juce::DynamicObject::Ptr extra (new juce::DynamicObject());
    for (const auto& property : object->getProperties())
    {
        const auto key = property.name.toString();
        const auto& value = property.value;
        if (key == "slot")
            ref.slot = value.toString();
        else if (key == "id")
            ref.id = value.toString();
        else if (key == "name")
            ref.name = value.toString();
        else if (key == "bundled")
            ref.bundled = jsonBool (value);
        else if (key == "fallback")
            ref.fallback = value.toString();
        else
            extra->setProperty (property.name, value);
    }
    if (! extra->getProperties().isEmpty())
        ref.extra = juce::var (extra.get());
    return ref;
}

PresetMetadata readPresetMetadataJson (const juce::var& json)
{
    PresetMetadata metadata;
    auto* object = json.getDynamicObject();
    if (object == nullptr)
        return metadata;

    juce::DynamicObject::Ptr extra (new juce::DynamicObject());
    for (const auto& property : object->getProperties())
    {
        const auto key = property.name.toString();
        const auto& value = property.value;
        if (key == "schemaVersion")
            metadata.schemaVersion = jsonInt (value, 1);
        else if (key == "name")
            metadata.name = value.toString();
        else if (key == "description")
            metadata.description = value.toString();
        else if (key == "author")
            metadata.author = value.toString();
        else if (key == "tags")
        {
            if (const auto* tags = value.getArray())
                for (const auto& tag : *tags)
                    metadata.tags.add (tag.toString());
        }
        else if (key == "irRefs")
        {
            // An element that is no object still adds a default ref, so the list keeps the length
            // and order of the array.
            if (const auto* refs = value.getArray())
                for (const auto& ref : *refs)
                    metadata.irRefs.push_back (readIrRefJson (ref));
        }
        else if (key == "createdAt")
            metadata.createdAt = value.toString();
        else if (key == "modifiedAt")
            metadata.modifiedAt = value.toString();
        else if (key == "appVersion")
            metadata.appVersion = value.toString();
        else
            extra->setProperty (property.name, value);
    }
    if (! extra->getProperties().isEmpty())
        metadata.extra = juce::var (extra.get());
    return metadata;
}

// Hashes one text made of the parameters and both slots, so a change to its order, separators or
// decimals changes every hash. A bundled slot with ref "x.wav", name "x" and trim 0.5 adds
// "|B:x.wav:x:0.5000", an empty one "|empty".
juce::String legacySoundHash (const SoundCapture& sound)
{
    juce::String text;
    if (sound.params.isValid())
        text = sound.params.toXmlString (juce::XmlElement::TextFormat().singleLine());
    for (const auto& slot : sound.slots)
    {
        text << "|";
        if (slot.status == SlotSource::empty)
            text << "empty";
        else
            text << (slot.bundled ? "B:" : "X:") << slot.ref << ":" << slot.name << ":" << juce::String (slot.trim, 4);
    }
    return juce::String (text.hashCode64());
}

SlotSource legacySlotFromAttributes (const juce::ValueTree& tree, int slot)
{
    const juce::String prefix = slot == 0 ? "a" : "b";
    // Without the attribute the first slot counts as loaded and the second does not.
    const bool loaded = (bool)tree.getProperty (prefix + "Loaded", slot == 0);
    const auto ref = tree.getProperty (prefix + "Ref").toString();
    if (! loaded || ref.isEmpty())
        return {};

    SlotSource source;
    source.status = SlotSource::ready;
    source.bundled = (bool)tree.getProperty (prefix + "Bundled", true);
    source.ref = ref;
    source.trim = storedFloat (tree.getProperty (prefix + "Trim", 1.0), 1.0f);

    const bool poolId = ref.startsWith ("ir-");
    source.name = tree.getProperty (prefix + "Name").toString();
    if (source.name.isEmpty())
    {
        // Takes the later separator of either kind: in "C:\irs\cab.wav" it is at index 6, which
        // leaves "cab.wav". With no separator the index is -1 and the whole ref becomes the name.
        const auto separator = std::max (ref.lastIndexOfChar ('\\'), ref.lastIndexOfChar ('/'));
        source.name = source.bundled || poolId ? ref : ref.substring (separator + 1);
    }
    // Only a ref that is neither bundled nor a pool id is a file path; remapSlotRefs later looks
    // it up by this field.
    if (! source.bundled && ! poolId)
        source.path = ref;
    return source;
}

SoundCapture legacySlotsFromIrTree (const juce::ValueTree& ir, const juce::ValueTree& params)
{
    SoundCapture sound;
    // Copied so that the result shares no parameter tree with the state it was read from.
    if (params.isValid())
        sound.params = params.createCopy();
    if (ir.isValid())
        for (int slot = 0; slot < 2; ++slot)
            sound.slots[(size_t)slot] = legacySlotFromAttributes (ir, slot);
    return sound;
}

int legacyFactoryIrLength (const juce::String& fileName)
{
    for (const auto& entry : factoryLengths)
        if (fileName == entry.fileName)
            return entry.length;
    // Zero means no factory file of that exact name, and migrateBundledTrim then leaves the slot
    // alone.
    return 0;
}

// Changes the caller's tree through the shared handle and tells whether some trim changed. Nothing
// in the tree marks a trim as converted, so it must run only once on a tree.
bool migrateBundledTrim (juce::ValueTree tree)
{
    bool changed = false;
    forEachTree (tree,
                 [&] (juce::ValueTree& t)
                 {
                     if (! t.hasType (slotType) || ! (bool)t.getProperty ("bundled", false) ||
                         t.getProperty ("status", "empty").toString() == "empty")
                         return;
                     const auto length = legacyFactoryIrLength (t.getProperty ("ref").toString());
                     if (length <= 0)
                         return;

                     // A trim that is no fraction at all becomes the whole IR.
                     const auto old =
                         storedFloat (t.getProperty ("trim", 1.0), std::numeric_limits<float>::quiet_NaN());
                     auto scaled = std::min (1.0, (double)length * (double)old / 9600.0);
                     scaled = std::isfinite (scaled) ? std::max (0.0, scaled) : 1.0;
                     // An unusable trim was read as NaN, which is unequal to every number, so it
                     // is always replaced.
                     if ((float)scaled != old)
                     {
                         t.setProperty ("trim", scaled, nullptr);
                         changed = true;
                     }
                 });
    return changed;
}

void remapTreeRefs (juce::ValueTree tree, const IrIdMap& ids)
{
    forEachTree (tree,
                 [&] (juce::ValueTree& t)
                 {
                     if (! t.hasType (slotType) || (bool)t.getProperty ("bundled", false))
                         return;
                     // A ref without a mapping stays as it is, for instance when its pool entry
                     // was skipped.
                     if (const auto found = ids.find (t.getProperty ("ref").toString()); found != ids.end())
                         t.setProperty ("ref", found->second, nullptr);
                 });
}

void remapSlotRefs (SoundCapture& sound, const IrIdMap& ids)
{
    for (auto& slot : sound.slots)
    {
        if (slot.status == SlotSource::empty || slot.bundled)
            continue;
        // The path comes first, because an entry without an id is listed in ids under its path.
        // The path itself is kept after the ref is replaced.
        if (const auto found = ids.find (slot.path.isNotEmpty() ? slot.path : slot.ref); found != ids.end())
            slot.ref = found->second;
    }
}

bool isLegacyStateRoot (const juce::XmlElement& xml, const juce::Identifier& stateType)
{
    // Exact: XmlElement::hasTagName ignores case, and the decode below does not.
    const auto& tag = xml.getTagName();
    return tag == "KestruneState" || tag == stateType.toString();
}

// Decodes a saved state in one of its layouts, trying a Workspace child, then a Sound child, then
// the separate IR and parameter trees. An empty result means the state is refused as a whole; the
// given XML is not changed.
std::optional<LegacyRestore> decodeLegacyState (const juce::XmlElement& xml, const IrRewriter& rewriteIr,
                                                const juce::Identifier& stateType, const LegacyLimits& limits)
{
    // Comes before fromXml, which calls itself for each nested element.
    if (! xmlWithinDepth (xml, maxLegacyDepth))
        return {};

    const auto root = juce::ValueTree::fromXml (xml);
    if (! numbersAreSafe (root))
        return {};
    LegacyRestore out;
    // A state without a version reads as 0 and gets the trim conversion, as does version 8;
    // version 9 does not.
    out.trimFix = (int)root.getProperty ("stateVersion", 0) < 9;

    if (root.hasType ("KestruneState"))
    {
        out.root = LegacyRestore::Root::savedState;
        const auto entries = poolEntries (root.getChildWithName ("IRPool"), limits);
        if (! entries.has_value())
            return {};

        readMeta (root, out);
        if (root.hasProperty ("tempo"))
            out.tempo = (double)root.getProperty ("tempo");
        if (root.hasProperty ("userIRs"))
            out.recentIRs = splitLines (root.getProperty ("userIRs").toString());
        // Fills out.ids, so it has to run before the remap calls in the branches below.
        readPool (*entries, rewriteIr, limits, out);

        if (const auto storedWorkspace = root.getChildWithName ("Workspace"); storedWorkspace.isValid())
        {
            // Copied, so that the decoded result no longer holds the state's IR texts.
            auto workspace = storedWorkspace.createCopy();
            const auto live = workspace.getChildWithName ("Live").getChild (0);
            if (! live.isValid() || ! workspaceParamsOfType (workspace, stateType))
                return {};
            if (out.trimFix)
            {
                // The hash must be taken before the migration, since live is a handle into the
                // same workspace and would show the new trims. It is kept only when a trim really
                // changed.
                const auto text = legacySoundHash (soundFromTree (live));
                if (migrateBundledTrim (workspace))
                    out.preFixHash = text;
            }
            // Runs after the hash, which is thereby built from the refs as they were saved.
            remapTreeRefs (workspace, out.ids);
            out.workspace = workspace;
        }
        else if (const auto storedSound = root.getChildWithName ("Sound"); storedSound.isValid())
        {
            if (! paramsOfType (storedSound, stateType))
                return {};
            auto sound = storedSound.createCopy();
            const auto text = legacySoundHash (soundFromTree (sound));
            if (out.trimFix && migrateBundledTrim (sound))
                out.preFixHash = text;
            // Has to precede soundFromTree, so that the sound placed in the workspace carries the
            // new pool ids.
            remapTreeRefs (sound, out.ids);
            SoundSet sounds;
            sounds.live = soundFromTree (sound);
            out.workspace = workspaceFromDocument (sounds);
        }
        else
        {
            // A state holding no sound at all would only empty the slots.
            if (! root.getChildWithName (stateType).isValid() && ! root.getChildWithName ("IR").isValid())
                return {};
            // The refs are already remapped inside oldestSounds, so only the trims are left to
            // convert, and no hash is kept for this layout.
            out.workspace = workspaceFromDocument (oldestSounds (root, stateType, out.ids));
            if (out.trimFix)
                migrateBundledTrim (out.workspace);
            out.oldest = true;
        }
    }
    else if (root.hasType (stateType))
    {
        out.root = LegacyRestore::Root::parameters;
        SoundSet sounds;
        // This root is the parameter tree itself, so there are no slots, pool or metadata to read.
        sounds.live.params = root.createCopy();
        out.workspace = workspaceFromDocument (sounds);
        out.oldest = true;
    }
    return out;
}

} // namespace kestrune
