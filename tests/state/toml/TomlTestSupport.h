// Helpers shared by the document library tests: golden files, limits and table building.
#pragma once

#include "state/toml/Parser.h"
#include "state/toml/Table.h"
#include "state/toml/Writer.h"

#include <fstream>
#include <sstream>
#include <string>

namespace tomltest
{
using namespace marrowind::toml;

inline constexpr ParseLimits roomy{ 1u << 24, 1u << 20 };

inline std::string readGolden (const std::string& name)
{
    std::ifstream in (std::string (TONVESSEL_TEST_DATA_DIR) + "/toml/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline Value tableValue (Table t)
{
    return Value (std::move (t));
}

inline Table inlineTable (Table t)
{
    t.inlineForm = true;
    return t;
}

inline Value literalBlock (std::string s)
{
    Value v (std::move (s));
    v.literalBlock = true;
    return v;
}

inline Decimal decimal (std::int64_t mantissa, int scale, bool negativeZero = false)
{
    return Decimal{ mantissa, static_cast<std::uint8_t> (scale), negativeZero };
}

/** The value of key in t; fails the test's expectations by returning an empty String when absent. */
inline const Value& at (const Table& t, std::string_view key)
{
    static const Value missing;
    const auto n = t.find (key);
    return n == 0 ? missing : t.entry (n).value;
}

} // namespace tomltest
