// Well-formed UTF-8 checks.
#include "state/toml/Utf8.h"

namespace marrowind::toml
{

int utf8SequenceLength (std::string_view bytes, std::size_t offset) noexcept
{
    if (offset >= bytes.size())
        return 0;

    const auto at = [&] (std::size_t i) { return static_cast<unsigned char> (bytes[i]); };
    const unsigned lead = at (offset);
    if (lead < 0x80)
        return 1;

    int length = 0;
    std::uint32_t code = 0;
    std::uint32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        length = 2;
        code = lead & 0x1F;
        minimum = 0x80;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        code = lead & 0x0F;
        minimum = 0x800;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    }
    else
    {
        return 0;
    }

    if (bytes.size() - offset < static_cast<std::size_t> (length))
        return 0;

    for (int i = 1; i < length; ++i)
    {
        const unsigned next = at (offset + static_cast<std::size_t> (i));
        if (next < 0x80 || next > 0xBF)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }

    if (code < minimum || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return length;
}

bool isValidUtf8 (std::string_view bytes, std::uint64_t maxBytes) noexcept
{
    if (bytes.size() > maxBytes)
        return false;
    for (std::size_t i = 0; i < bytes.size();)
    {
        const int length = utf8SequenceLength (bytes, i);
        if (length == 0)
            return false;
        i += static_cast<std::size_t> (length);
    }
    return true;
}

} // namespace marrowind::toml
