// The canonical text of a document table, and its measuring twin.
#pragma once

#include "state/toml/ParseLimits.h"
#include "state/toml/Table.h"

#include <string>
#include <string_view>

namespace marrowind::toml
{

struct WriteResult
{
    std::string text; // empty unless ok
    bool ok = false;
};

/** The one canonical text of root, or ok false and no text when any limit or rule fails. */
WriteResult write (const Table& root, ParseLimits limits);

/** Whether write would succeed; counts bytes without building any text. */
bool fitsCanonical (const Table& root, ParseLimits limits) noexcept;

/** A key as the writer spells it: bare when possible, else quoted with string escapes. */
std::string formatKey (std::string_view key);

} // namespace marrowind::toml
