// Session and preset documents: the text form of a sound or a whole working session, written and read back.
#pragma once

#include "plugin/SoundCapture.h"
#include "state/SoundSet.h"
#include "state/toml/ParseLimits.h"
#include "state/toml/Reader.h"
#include "state/toml/Table.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace kestrune
{

enum class DocumentKind : int
{
    Preset = 0,
    Session = 1
};

// IR id to the IR's WAV bytes.
using IrPool = std::map<juce::String, juce::MemoryBlock>;

inline constexpr std::size_t maxEmbeddedWavBytes = 4194304;

marrowind::toml::ParseLimits documentLimits (DocumentKind kind) noexcept;
marrowind::toml::ParseLimits fingerprintLimits() noexcept;

struct StateDocument
{
    struct IrEntry
    {
        juce::String id;
        juce::String file;
        juce::MemoryBlock wav; // may be empty
    };

    struct Session
    {
        int active = 0;
        std::array<std::optional<SoundCapture>, numRegisters> registers;
        std::optional<double> tempo;
        juce::String baseline;
        bool factory = false;
        juce::StringArray recent;
    };

    juce::String name;
    juce::String created;
    juce::String modified;
    juce::String appVersion;
    SoundCapture sound;
    std::vector<IrEntry> irEntries;
    std::optional<Session> session;
};

struct StateLoadError
{
    juce::String kind;    // ErrorKind name of a syntax error, IssueKind name of a schema problem
    juce::String keyPath; // empty for syntax errors
    int32_t line = 0;
    int32_t column = 0;
    int32_t detail = 0; // refusal number of a Refused issue

    StateLoadError copy() const { return *this; }
};

// Refusal numbers of Refused issues.
namespace refusal
{
enum : int32_t
{
    format = 1,
    bundledAndUser = 2,
    neitherBundledNorUser = 3,
    unknownIrId = 4,
    duplicateIrId = 5,
    unusedIrId = 6,
    active = 7
};
} // namespace refusal

class StateReadResult
{
public:
    StateReadResult (StateDocument d) : held (std::move (d)) {}
    StateReadResult (StateLoadError e) : held (std::move (e)) {}

    const StateDocument* document() const noexcept { return std::get_if<StateDocument> (&held); }
    StateDocument* document() noexcept { return std::get_if<StateDocument> (&held); }
    const StateLoadError* error() const noexcept { return std::get_if<StateLoadError> (&held); }

private:
    std::variant<StateDocument, StateLoadError> held;
};

// The UTF-8 text, or empty when it cannot be written under the kind's limits.
std::string writeStateDocument (const StateDocument& document, DocumentKind kind);

// The text of the document, leaving out what the writer cannot take instead of writing nothing: first every slot
// holding a text over the string limit (with the IR entries no slot then uses) and every other such text, then the
// stored registers. Empty only when not even the live sound can be written.
std::string writeStateDocumentKeepingSound (const StateDocument& document, DocumentKind kind);

StateReadResult readStateDocument (const void* data, std::size_t size, DocumentKind kind);

// One sound as a table; the parameter tree is migrated on a copy first.
marrowind::toml::Table writeSoundTable (const SoundCapture& sound, DocumentKind kind);

// What the reading handlers share while one document is read.
struct DocumentReadState
{
    DocumentKind kind = DocumentKind::Preset;
    StateDocument document;
    std::set<juce::String> irIds;   // ids of the document's [[ir]] tables, collected before reading
    std::set<juce::String> seenIds; // ids of the [[ir]] tables read so far
    std::set<juce::String> usedIds; // ids the slots read so far refer to
    std::map<juce::String, juce::String> fileOfId;
};

void readDocumentTop (marrowind::toml::Reader& reader, DocumentReadState& state);
void readSoundTable (marrowind::toml::Reader& reader, DocumentReadState& state, SoundCapture& sound);
void readSessionTable (marrowind::toml::Reader& reader, DocumentReadState& state);
void readIrEntries (marrowind::toml::Reader& reader, DocumentReadState& state);

// The document's sounds: its live sound, and the session's active index and registers when it has a session.
SoundSet soundSetOf (const StateDocument& document);

// Adds one IR entry per user IR the document's slots refer to (live sound first, then the registers),
// once per id, with the pool's bytes for it (empty when the pool has none).
void addIrEntries (StateDocument& document, const IrPool& pool);

} // namespace kestrune
