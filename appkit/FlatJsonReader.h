// A strict reader for one flat JSON object of strings, numbers, booleans and nulls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marrowind::appkit
{
class FlatJsonReader
{
public:
    enum class Kind
    {
        String,
        Integer,
        Real,
        Bool,
        Null
    };

    struct Member
    {
        std::string key;
        Kind kind = Kind::Null;
        std::string text;
        std::int64_t integer = 0;
        bool flag = false;
    };

    static constexpr std::size_t maxMembers = 32;

    // Fills members and returns true, or leaves members empty and returns false.
    static bool parseObject (std::string_view bytes, std::vector<Member>& members);

    static const Member* find (const std::vector<Member>& members, std::string_view key) noexcept;

private:
    explicit FlatJsonReader (std::string_view bytes) : data (bytes) {}

    bool readObject (std::vector<Member>& members);
    bool readValue (Member& member);
    bool readString (std::string& out);
    bool readNumber (Member& member);
    bool readHex4 (std::uint32_t& value);
    bool readLiteral (std::string_view word);
    void skipWhiteSpace() noexcept;
    bool atEnd() const noexcept { return pos >= data.size(); }
    char peek() const noexcept { return atEnd() ? '\0' : data[pos]; }

    std::string_view data;
    std::size_t pos = 0;
};
} // namespace marrowind::appkit
