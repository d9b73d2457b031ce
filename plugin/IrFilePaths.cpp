// Checks on IR paths, and the bounded opening of IR files.
#include "plugin/IrFilePaths.h"

#include "plugin/RegularFile.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace kestrune
{

namespace
{
// Decides which paths count as loadable IRs and opens a file so that its reader covers no more
// frames than the file holds. openIrFile gets a size-bounded stream, lets findSampleData walk the
// chunk headers for the announced data size, rewinds, and gives the stream to the format manager.
// It then compares announced bytes with present ones and shortens the reader when some are
// missing. A refusal travels as an IrFileOpening that has a reason and no reader.
struct SampleData
{
    juce::int64 start = 0;
    juce::int64 bytes = 0;
};

// Where the sample data of a WAV or AIFF stream starts and how many bytes its header announces.
std::optional<SampleData> findSampleData (juce::InputStream& in)
{
    char kind[4]{};
    if (! in.setPosition (0) || in.read (kind, 4) != 4)
        return std::nullopt;
    // RF64 announces its length elsewhere; it is not checked.
    const bool riff = std::memcmp (kind, "RIFF", 4) == 0;
    const bool form = std::memcmp (kind, "FORM", 4) == 0;
    if (! riff && ! form)
        return std::nullopt;

    const auto total = in.getTotalLength();
    // The first chunk follows a 12-byte header: kind, length and form type, four bytes each.
    juce::int64 at = 12;
    for (int chunks = 0; chunks < 4096 && at + 8 <= total; ++chunks)
    {
        char id[4]{};
        if (! in.setPosition (at) || in.read (id, 4) != 4)
            return std::nullopt;
        // WAV sizes are little-endian, AIFF sizes big-endian. Going through uint32 keeps a size of
        // 2 GiB or more positive, so the walk moves forward.
        const auto size = (juce::int64) (juce::uint32) (riff ? in.readInt() : in.readIntBigEndian());
        if (riff && std::memcmp (id, "data", 4) == 0)
            return SampleData{ at + 8, size };
        if (form && std::memcmp (id, "SSND", 4) == 0)
        {
            const auto offset = (juce::int64) (juce::uint32)in.readIntBigEndian();
            // SSND data opens with a 4-byte offset and a 4-byte block size, which the chunk size
            // includes. With size 1008 and offset 0, the samples start 16 bytes after the chunk
            // and fill 1000.
            return SampleData{ at + 16 + offset, std::max<juce::int64> (0, size - 8 - offset) };
        }
        // Chunks are padded to an even length: a size of 5 advances by 14.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

IrFileOpening refused (const juce::String& reason)
{
    IrFileOpening opening;
    opening.refusal = reason;
    return opening;
}
} // namespace

bool hasIrFileExtension (const juce::String& path)
{
    for (const auto* ext : { ".wav", ".aif", ".aiff", ".flac" })
        if (path.endsWithIgnoreCase (ext))
            return true;
    return false;
}

bool isLoadableIrPath (const juce::String& path)
{
    if (path.isEmpty() || ! hasIrFileExtension (path))
        return false;
    // UNC-style names reach other machines.
    if (path.startsWith ("\\\\") || path.startsWith ("//"))
        return false;
    if (! juce::File::isAbsolutePath (path))
        return false;

    std::error_code error;
    const auto status = std::filesystem::status (std::filesystem::path (path.toStdString()), error);
    return ! error && std::filesystem::is_regular_file (status);
}

IrFileOpening openIrFile (const juce::File& file, juce::AudioFormatManager& formats)
{
    FileReadFailure failure{};
    auto stream = openRegularFile (file, maxIrFileBytes, &failure);
    if (stream == nullptr)
        return refused (describeFileReadFailure (failure));

    const auto total = stream->getTotalLength();
    const auto data = findSampleData (*stream);
    // The header walk moved the stream, and the format readers need to see it from its first byte.
    if (! stream->setPosition (0))
        return refused (describeFileReadFailure (FileReadFailure::unreadable));

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        return refused ("not an audio file this program reads");

    IrFileOpening opening;
    opening.facts.bitsPerSample = (int)reader->bitsPerSample;
    auto frames = reader->lengthInSamples;
    if (data.has_value() && frames > 0 && data->bytes > 0)
    {
        const auto present = std::max<juce::int64> (0, total - data->start);
        if (present < data->bytes)
        {
            // With data at byte 44, 4000 bytes announced for 1000 frames and a file of 2044 bytes,
            // 2000 bytes are present at 4 per frame, so 500 frames remain. The lower bound of 1
            // prevents a division by zero when there are more frames than bytes.
            const auto bytesPerFrame = std::max<juce::int64> (1, data->bytes / frames);
            frames = std::min (frames, present / bytesPerFrame);
            opening.facts.truncated = true;
        }
    }
    if (frames <= 0 || reader->numChannels == 0)
        return refused ("the file holds no audio");

    // The final true makes the subsection reader own and delete the released one.
    if (frames < reader->lengthInSamples)
        opening.reader = std::make_unique<juce::AudioSubsectionReader> (reader.release(), 0, frames, true);
    else
        opening.reader = std::move (reader);
    return opening;
}

} // namespace kestrune
