// Reads a document text into a root table, or refuses it with the kind and position of the first problem.
#pragma once

#include "state/toml/ParseLimits.h"
#include "state/toml/Table.h"

#include <cstdint>
#include <string_view>

namespace marrowind::toml
{

enum class ErrorKind
{
    DocumentLimit,
    CanonicalLimit,
    Bom,
    InvalidUtf8,
    InvalidControl,
    BareCarriageReturn,
    ExpectedKey,
    KeyLimit,
    DepthLimit,
    ExpectedEquals,
    ExpectedValue,
    UnsupportedValue,
    UnterminatedString,
    StringLimit,
    InvalidEscape,
    InvalidUnicodeEscape,
    InvalidNumber,
    IntegerRange,
    DecimalScale,
    DecimalRange,
    ExpectedArraySeparator,
    UnterminatedArray,
    MixedArray,
    ArrayLimit,
    ExpectedHeaderEnd,
    TrailingCharacters,
    DuplicateKey,
    RedefinedTable,
    TableValueConflict,
    EntryLimit,
    UnterminatedInlineTable,
    ExpectedInlineTableSeparator
};

/** The kind's name as shown to the user, e.g. "DuplicateKey"; "Unknown" outside the list. */
const char* errorKindName (ErrorKind kind) noexcept;

struct ParseError
{
    ErrorKind kind = ErrorKind::DocumentLimit;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

struct ParseResult
{
    bool ok = false;
    Table root;       // empty unless ok
    ParseError error; // meaningful only when not ok
};

/** Parses the whole text; never throws. The first problem ends the parse. */
ParseResult parse (std::string_view text, ParseLimits limits);

} // namespace marrowind::toml
