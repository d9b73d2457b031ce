// Base64 encoding, the strict layout check and decoding.
#include "state/toml/Base64.h"

namespace marrowind::toml
{

namespace
{
// Converts between bytes and one fixed Base64 layout, in which every byte string has a single
// accepted text. encodeBase64 writes lines of up to 76 characters, checkBase64 tests a text
// against that layout and works out its decoded size without storing anything, and decodeBase64
// turns checked text back into bytes. The decoder refuses nothing itself, so checkBase64 has to
// pass first. Both readers take digit values from base64Digit.
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t lineLength = 76;
} // namespace

int base64Digit (char c) noexcept
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

std::string encodeBase64 (std::span<const std::uint8_t> bytes)
{
    std::string out;
    const std::size_t groups = (bytes.size() + 2) / 3;
    // A full line holds 19 groups, so groups / 19 counts the full lines and the 1 covers the line
    // feed of a short last line.
    out.reserve (groups * 4 + groups / 19 + 1);
    std::size_t onLine = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 3)
    {
        const std::size_t left = bytes.size() - i;
        const std::uint32_t b0 = bytes[i];
        const std::uint32_t b1 = left > 1 ? bytes[i + 1] : 0;
        const std::uint32_t b2 = left > 2 ? bytes[i + 2] : 0;
        const std::uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
        out.push_back (alphabet[(triple >> 18) & 0x3F]);
        out.push_back (alphabet[(triple >> 12) & 0x3F]);
        out.push_back (left > 1 ? alphabet[(triple >> 6) & 0x3F] : '=');
        out.push_back (left > 2 ? alphabet[triple & 0x3F] : '=');
        onLine += 4;
        // Testing both conditions together gives a full last line one line feed, not two; empty
        // input never gets here and yields empty text.
        if (onLine == lineLength || i + 3 >= bytes.size())
        {
            out.push_back ('\n');
            onLine = 0;
        }
    }
    return out;
}

Base64Check checkBase64 (std::string_view text) noexcept
{
    const auto refuse = [] (std::uint32_t line, std::size_t column) {
        return Base64Check{ false, 0, line, static_cast<std::uint32_t> (column) };
    };

    std::uint32_t line = 0;
    std::size_t column = 0;
    bool mustEnd = false; // the previous line was short or padded
    bool padded = false;  // padding seen on this line
    std::uint64_t characters = 0;
    std::uint64_t padding = 0;

    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        // Text after a short or padded line is refused at column 0 of the new line.
        if (mustEnd)
            return refuse (line, 0);

        if (c == '\n')
        {
            if (column == 0 || column % 4 != 0)
                return refuse (line, column);
            mustEnd = column < lineLength || padded;
            ++line;
            column = 0;
            continue;
        }

        if (column == lineLength)
            return refuse (line, column);

        const std::size_t inGroup = column % 4;
        if (c == '=')
        {
            if (inGroup == 2)
            {
                // One byte fills 8 of the 12 bits in two digits, and the spare 4 must be zero:
                // "QQ==" passes (Q is 16), "QR==" is refused at column 1 (R is 17).
                if ((base64Digit (text[i - 1]) & 0x0F) != 0)
                    return refuse (line, column - 1);
            }
            else if (inGroup == 3)
            {
                // Two bytes leave 2 spare bits. After a first '=' the character before is itself
                // padding, so the test is skipped.
                if (! padded && (base64Digit (text[i - 1]) & 0x03) != 0)
                    return refuse (line, column - 1);
            }
            else
            {
                return refuse (line, column);
            }
            padded = true;
            ++padding;
        }
        else if (padded || base64Digit (c) < 0)
        {
            return refuse (line, column);
        }
        ++characters;
        ++column;
    }

    // The last line needs its line feed too; empty text passes with size 0.
    if (column != 0)
        return refuse (line, column);
    return { true, characters / 4 * 3 - padding, 0, 0 };
}

void decodeBase64 (std::string_view text, std::vector<std::uint8_t>& out)
{
    out.clear();
    out.reserve (text.size() / 4 * 3);
    std::uint32_t buffer = 0;
    int held = 0;
    for (const char c : text)
    {
        if (c == '\n')
            continue;
        if (c == '=')
            break;
        const int v = base64Digit (c);
        buffer = (buffer << 6) | static_cast<std::uint32_t> (v < 0 ? 0 : v);
        if (++held == 4)
        {
            out.push_back (static_cast<std::uint8_t> (buffer >> 16));
            out.push_back (static_cast<std::uint8_t> (buffer >> 8));
            out.push_back (static_cast<std::uint8_t> (buffer));
            buffer = 0;
            held = 0;
        }
    }
    // Two digits hold 12 bits, of which the top 8 are the byte: "QQ==" gives 1040, and 1040 >> 4
    // is 65.
    if (held == 2)
    {
        out.push_back (static_cast<std::uint8_t> (buffer >> 4));
    }
    else if (held == 3)
    {
        out.push_back (static_cast<std::uint8_t> (buffer >> 10));
        out.push_back (static_cast<std::uint8_t> (buffer >> 2));
    }
}

} // namespace marrowind::toml
