// Strict UTF-8 decoding and encoding shared by the JSON reader, the notes sanitiser and the release check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace marrowind::appkit
{
// Length (1 to 4) of the well-formed sequence at the start of bytes, with its code point; 0 when the
// sequence is ill-formed or cut off. Follows Unicode Table 3-7: no overlong forms, no surrogates.
int decodeUtf8 (std::string_view bytes, std::uint32_t& codePoint) noexcept;

// Appends the code point as 1 to 4 UTF-8 bytes.
void appendUtf8 (std::string& out, std::uint32_t codePoint);

// True when bytes are well-formed UTF-8 up to their end or their first NUL byte.
bool isWellFormedUtf8UpToNul (std::string_view bytes) noexcept;
} // namespace marrowind::appkit
