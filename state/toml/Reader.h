// Typed walk over one document table: hands out keys by expected type and records every problem as an issue.
#pragma once

#include "state/toml/Table.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace marrowind::toml
{

enum class IssueKind
{
    Missing,
    WrongType,
    OutOfRange,
    UnknownKey,
    Refused,
    Malformed
};

/** The kind's name as shown to the user, e.g. "WrongType"; "Unknown" outside the list. */
const char* issueKindName (IssueKind kind) noexcept;

struct Issue
{
    IssueKind kind = IssueKind::Missing;
    bool advisory = false; // only unknown keys can be advisory
    std::string keyPath;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::int32_t detail = 0; // the handler's reason for Refused
};

class Reader
{
public:
    static constexpr std::uint64_t maxBase64Bytes = 4194304;

    using Handler = std::function<void (Reader&)>;

    Reader (const Table& table, std::vector<Issue>& issues, bool advisory, std::string prefix);

    /** The prefix, ".", and the key, bare or quoted as the writer spells keys. */
    std::string keyPath (std::string_view key) const;

    void addIssue (IssueKind kind, std::string path, std::uint32_t line, std::uint32_t column, std::int32_t detail);

    /** The value of a present key, marked consumed; null when absent (a Missing issue unless optional). */
    const Value* find (std::string_view key, bool optional);

    bool requireString (std::string_view key, std::string& out);
    bool optionalString (std::string_view key, std::string& out);
    bool requireBool (std::string_view key, bool& out);
    bool requireStringArray (std::string_view key, std::vector<std::string>& out);

    /** Runs the handler with a finished sub-reader per element of a table array. */
    bool forEachTable (std::string_view key, const Handler& handler);

    /** Decodes a Base64 ''' block of at most maxBase64Bytes bytes into out. */
    bool readBase64 (std::string_view key, std::vector<std::uint8_t>& out);

    /** Records that the handler rejected the key's value, with its reason. */
    void refuse (std::string_view key, std::int32_t detail);

    /** Once: an unknown-key issue for every entry nobody asked for, in entry order. */
    void finish();

    const Table& table() const noexcept { return source; }
    std::vector<Issue>& issues() noexcept { return issueList; }
    bool isAdvisory() const noexcept { return advisory; }
    const std::string& prefix() const noexcept { return pathPrefix; }

private:
    const Value* lookup (std::string_view key);
    void addAt (IssueKind kind, std::string path, Position where);

    const Table& source;
    std::vector<Issue>& issueList;
    bool advisory;
    std::string pathPrefix;
    std::vector<bool> consumed;
    bool finished = false;
};

/** Runs the handler over the root and finishes it; returns every issue in recording order. */
std::vector<Issue> readDocument (const Table& root, const Reader::Handler& handler, bool advisory);

} // namespace marrowind::toml
