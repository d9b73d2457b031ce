// Well-formed UTF-8 checks (RFC 3629) shared by the reader and the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace marrowind::toml
{

/** Length 1..4 of the sequence starting at offset, or 0 when it is malformed or cut off. */
int utf8SequenceLength (std::string_view bytes, std::size_t offset) noexcept;

/** True when the text is at most maxBytes long and every sequence is well-formed. */
bool isValidUtf8 (std::string_view bytes, std::uint64_t maxBytes) noexcept;

} // namespace marrowind::toml
