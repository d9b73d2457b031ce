// The strict Base64 layout documents carry binary payloads in: 76-character lines, each ended by a line feed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marrowind::toml
{

/** The value 0..63 of a digit of the standard alphabet; -1 for any other character, padding included. */
int base64Digit (char c) noexcept;

/** Standard alphabet with padding, a line feed after every 76 characters and after the last group. */
std::string encodeBase64 (std::span<const std::uint8_t> bytes);

struct Base64Check
{
    bool ok = false;
    std::uint64_t decodedSize = 0; // when ok
    std::uint32_t line = 0;        // 0-based line of the refused character, when not ok
    std::uint32_t column = 0;      // 0-based column within that line
};

/** Accepts exactly the layout encodeBase64 writes. */
Base64Check checkBase64 (std::string_view text) noexcept;

/** Decodes checked text into out, replacing what it held. */
void decodeBase64 (std::string_view text, std::vector<std::uint8_t>& out);

} // namespace marrowind::toml
