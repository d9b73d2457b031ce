// Well-formed UTF-8 checks, on the application kit's decoder.
#include "state/toml/Utf8.h"

#include "appkit/Utf8.h"

namespace marrowind::toml
{

// Checks text one UTF-8 sequence at a time: the decoder gives the length of the sequence at an
// offset, and isValidUtf8 steps by that length to the end.
int utf8SequenceLength (std::string_view bytes, std::size_t offset) noexcept
{
    if (offset >= bytes.size())
        return 0;
    std::uint32_t codePoint = 0;
    return marrowind::appkit::decodeUtf8 (bytes.substr (offset), codePoint);
}

bool isValidUtf8 (std::string_view bytes, std::uint64_t maxBytes) noexcept
{
    if (bytes.size() > maxBytes)
        return false;
    for (std::size_t i = 0; i < bytes.size();)
    {
        const int length = utf8SequenceLength (bytes, i);
        // A length of 0 has to end the loop, because i would never advance.
        if (length == 0)
            return false;
        i += static_cast<std::size_t> (length);
    }
    return true;
}

} // namespace marrowind::toml
