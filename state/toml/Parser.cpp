// Document reader: size check, byte prescan, statement parser and canonical-size check.
#include "state/toml/Parser.h"

#include "state/toml/Utf8.h"
#include "state/toml/Writer.h"

#include <algorithm>
#include <string>
#include <vector>

namespace marrowind::toml
{

// Reads a document into a tree of tables and values, or reports one error with its line and
// column. parse checks the size, lets prescan find the first byte that is refused whatever the
// syntax, and runs Parser over the text before that byte. Within Parser, parseDocument takes one
// statement at a time: a header picks the current table and key lines fill it, with nested values
// read by recursion. The readers share pos and the first recorded failure, and on success leave
// pos past what they read. Last, fitsCanonical tests the finished tree against the limits.
const char* errorKindName (ErrorKind kind) noexcept
{
    // Indexed by the numeric value of ErrorKind, so the names must stand in the order of its
    // enumerators.
    static constexpr const char* names[] = { "DocumentLimit",
                                             "CanonicalLimit",
                                             "Bom",
                                             "InvalidUtf8",
                                             "InvalidControl",
                                             "BareCarriageReturn",
                                             "ExpectedKey",
                                             "KeyLimit",
                                             "DepthLimit",
                                             "ExpectedEquals",
                                             "ExpectedValue",
                                             "UnsupportedValue",
                                             "UnterminatedString",
                                             "StringLimit",
                                             "InvalidEscape",
                                             "InvalidUnicodeEscape",
                                             "InvalidNumber",
                                             "IntegerRange",
                                             "DecimalScale",
                                             "DecimalRange",
                                             "ExpectedArraySeparator",
                                             "UnterminatedArray",
                                             "MixedArray",
                                             "ArrayLimit",
                                             "ExpectedHeaderEnd",
                                             "TrailingCharacters",
                                             "DuplicateKey",
                                             "RedefinedTable",
                                             "TableValueConflict",
                                             "EntryLimit",
                                             "UnterminatedInlineTable",
                                             "ExpectedInlineTableSeparator" };
    const auto i = static_cast<std::size_t> (kind);
    return i < std::size (names) ? names[i] : "Unknown";
}

namespace
{

bool isBareKeyByte (char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

int hexValue (char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One key of a dotted path, decoded, so quotes and escapes are gone. The offset serves error
// reports, the position goes into the tree.
struct Segment
{
    std::string key;
    std::size_t offset = 0;
    Position position;
};

// Where a value stands, which changes what readValue refuses: an array element may not be an
// array, and a line break where an inline entry's value should begin counts as an unterminated
// inline table.
enum class ValueContext
{
    KeyLine,
    InlineEntry,
    ArrayElement
};

class Parser
{
public:
    // t is the whole text and allowedEnd is where parsing stops; positionAt still counts over the
    // whole text.
    Parser (std::string_view t, std::size_t allowedEnd, ParseLimits l) : text (t), end (allowedEnd), limits (l) {}

    bool failed = false;
    ErrorKind errorKind = ErrorKind::DocumentLimit;
    std::size_t errorOffset = 0;

    void parseDocument (Table& root)
    {
        // Points into the tree. It stays usable between headers because key lines insert only into
        // this table or below it, and each header walks down from root again.
        Table* current = &root;
        int currentDepth = 0;
        while (! failed)
        {
            skipSpaces();
            if (pos < end && text[pos] == '#')
                skipComment();
            if (pos >= end)
                return;
            if (atLineEnd())
            {
                skipLineEnd();
                continue;
            }
            if (text[pos] == '[')
                parseHeader (root, current, currentDepth);
            else
                parseKeyLine (*current, currentDepth);
        }
    }

    // Line and column, both from 1, with columns counted in code points: after a two-byte
    // character at the start of a line the next one is at column 2. The count resumes from the
    // last offset asked for, so rising offsets cost one pass in total.
    Position positionAt (std::size_t offset) noexcept
    {
        if (offset < cacheOffset)
        {
            cacheOffset = 0;
            cacheLine = 1;
            cacheColumn = 1;
        }
        for (; cacheOffset < offset && cacheOffset < text.size(); ++cacheOffset)
        {
            const auto c = static_cast<unsigned char> (text[cacheOffset]);
            if (c == '\n')
            {
                ++cacheLine;
                cacheColumn = 1;
            }
            else if ((c & 0xC0) != 0x80)
            {
                // Bytes of the form 10xxxxxx continue a UTF-8 character and add no column.
                ++cacheColumn;
            }
        }
        return { cacheLine, cacheColumn };
    }

private:
    std::string_view text;
    std::size_t end;
    // Shares its name with the namespace limits; limits::maxDepth still finds the namespace,
    // because a name before :: is looked up only among namespaces, types and templates.
    ParseLimits limits;
    std::size_t pos = 0;
    std::uint64_t entryCount = 0;

    std::size_t cacheOffset = 0;
    std::uint32_t cacheLine = 1;
    std::uint32_t cacheColumn = 1;

    // Keeps the first error only, so a later one met while unwinding cannot replace it. Returns
    // false so that a reader can report and leave in one statement.
    bool fail (ErrorKind kind, std::size_t offset) noexcept
    {
        if (! failed)
        {
            failed = true;
            errorKind = kind;
            errorOffset = offset;
        }
        return false;
    }

    // Counts entries over the whole document: keys, tables made for a path, tables of an array.
    // Plain array elements are not counted, being bounded by maxArrayElements.
    bool countEntry (std::size_t offset) noexcept
    {
        if (entryCount >= limits::maxEntries)
            return fail (ErrorKind::EntryLimit, offset);
        ++entryCount;
        return true;
    }

    // Gives a zero byte past end, which cannot be mistaken for text because prescan ends the range
    // before a zero byte.
    char peek (std::size_t ahead = 0) const noexcept { return pos + ahead < end ? text[pos + ahead] : '\0'; }

    bool atLineEnd() const noexcept
    {
        return pos < end && (text[pos] == '\n' || (text[pos] == '\r' && pos + 1 < end && text[pos + 1] == '\n'));
    }

    // A line end, a carriage return or "#": what an inline table may not meet.
    bool atInlineBreak() const noexcept
    {
        return pos >= end || text[pos] == '\n' || text[pos] == '\r' || text[pos] == '#';
    }

    // Call only where atLineEnd holds: it reads text[pos] unchecked and takes any carriage return
    // to be the first half of a pair.
    void skipLineEnd() noexcept { pos += text[pos] == '\r' ? 2u : 1u; }

    void skipSpaces() noexcept
    {
        while (pos < end && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
    }

    void skipComment() noexcept
    {
        while (pos < end && text[pos] != '\n' && text[pos] != '\r')
            ++pos;
    }

    // Skips spaces, comments and line ends in any number; used between array elements, which may
    // spread over lines.
    void skipBlank() noexcept
    {
        for (;;)
        {
            skipSpaces();
            if (pos < end && text[pos] == '#')
                skipComment();
            if (! atLineEnd())
                return;
            skipLineEnd();
        }
    }

    bool expectLineEnd()
    {
        skipSpaces();
        if (pos < end && text[pos] == '#')
            skipComment();
        if (pos >= end)
            return true;
        if (atLineEnd())
        {
            skipLineEnd();
            return true;
        }
        return fail (ErrorKind::TrailingCharacters, pos);
    }

    // Tests the limit before adding, so out never grows beyond limit bytes and a string of exactly
    // limit bytes passes.
    bool append (std::string& out, char c, std::size_t sourceOffset, std::uint64_t limit, ErrorKind limitKind)
    {
        if (out.size() >= limit)
            return fail (limitKind, sourceOffset);
        out.push_back (c);
        return true;
    }

    // Writes cp as UTF-8; readEscape has already refused surrogates and values above 0x10FFFF.
    // 0x20AC takes the third branch: 0x20AC >> 12 is 2, giving 0xE2, then 0x82 and 0xAC. The limit
    // counts these bytes, not characters.
    bool appendCodePoint (std::string& out, std::uint32_t cp, std::size_t sourceOffset, std::uint64_t limit,
                          ErrorKind limitKind)
    {
        char bytes[4];
        int n = 0;
        if (cp < 0x80)
        {
            bytes[n++] = static_cast<char> (cp);
        }
        else if (cp < 0x800)
        {
            bytes[n++] = static_cast<char> (0xC0 | (cp >> 6));
            bytes[n++] = static_cast<char> (0x80 | (cp & 0x3F));
        }
        else if (cp < 0x10000)
        {
            bytes[n++] = static_cast<char> (0xE0 | (cp >> 12));
            bytes[n++] = static_cast<char> (0x80 | ((cp >> 6) & 0x3F));
            bytes[n++] = static_cast<char> (0x80 | (cp & 0x3F));
        }
        else
        {
            bytes[n++] = static_cast<char> (0xF0 | (cp >> 18));
            bytes[n++] = static_cast<char> (0x80 | ((cp >> 12) & 0x3F));
            bytes[n++] = static_cast<char> (0x80 | ((cp >> 6) & 0x3F));
            bytes[n++] = static_cast<char> (0x80 | (cp & 0x3F));
        }
        for (int i = 0; i < n; ++i)
            if (! append (out, bytes[i], sourceOffset, limit, limitKind))
                return false;
        return true;
    }

    // At a backslash; reads one escape (not the line-ending form) and appends its bytes.
    bool readEscape (std::string& out, std::uint64_t limit, ErrorKind limitKind)
    {
        const std::size_t backslash = pos++;
        if (pos >= end)
            return fail (ErrorKind::UnterminatedString, pos);

        const char c = text[pos];
        char simple = 0;
        switch (c)
        {
            case '"': simple = '"'; break;
            case '\\': simple = '\\'; break;
            case 'b': simple = '\b'; break;
            case 'f': simple = '\f'; break;
            case 'n': simple = '\n'; break;
            case 'r': simple = '\r'; break;
            case 't': simple = '\t'; break;
            default: break;
        }
        if (simple != 0)
        {
            ++pos;
            return append (out, simple, backslash, limit, limitKind);
        }

        if (c != 'u' && c != 'U')
            return fail (ErrorKind::InvalidEscape, pos);

        // Eight hex digits fill the 32 bits of cp exactly, so the shifts lose nothing.
        const int digits = c == 'u' ? 4 : 8;
        ++pos;
        std::uint32_t cp = 0;
        for (int i = 0; i < digits; ++i)
        {
            if (pos >= end)
                return fail (ErrorKind::UnterminatedString, pos);
            const int h = hexValue (text[pos]);
            if (h < 0)
                return fail (ErrorKind::InvalidUnicodeEscape, pos);
            cp = (cp << 4) | static_cast<std::uint32_t> (h);
            ++pos;
        }
        // Each escape must name a whole character: a surrogate such as D83D is refused even when
        // its other half follows, so such characters need the 8-digit form.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return fail (ErrorKind::InvalidUnicodeEscape, backslash);
        return appendCodePoint (out, cp, backslash, limit, limitKind);
    }

    // At the opening quote of a single-line basic string.
    bool readBasicString (std::string& out, std::uint64_t limit, ErrorKind limitKind)
    {
        ++pos;
        for (;;)
        {
            if (pos >= end)
                return fail (ErrorKind::UnterminatedString, pos);
            const char c = text[pos];
            if (c == '"')
            {
                ++pos;
                return true;
            }
            if (c == '\n' || c == '\r')
                return fail (ErrorKind::UnterminatedString, pos);
            if (c == '\\')
            {
                if (! readEscape (out, limit, limitKind))
                    return false;
                continue;
            }
            if (! append (out, c, pos, limit, limitKind))
                return false;
            ++pos;
        }
    }

    // A run of 1 to 5 closing characters: fewer than 3 are content, 3 to 5 close with the extra as content.
    bool readClosingRun (std::string& out, char quote, bool& closed)
    {
        // Four quotes in a row give run 4: one is content and the string closes. A run of 2 is
        // content alone, and of six quotes the last is left unread after the string.
        std::size_t run = 0;
        while (run < 5 && pos + run < end && text[pos + run] == quote)
            ++run;
        const std::size_t content = run < 3 ? run : run - 3;
        for (std::size_t i = 0; i < content; ++i)
            if (! append (out, quote, pos + i, limits.maxStringBytes, ErrorKind::StringLimit))
                return false;
        pos += run;
        closed = run >= 3;
        return true;
    }

    // At the three opening quotes.
    bool readMultiLineString (std::string& out)
    {
        pos += 3;
        // A line end right after the opening quotes is not part of the string.
        if (atLineEnd())
            skipLineEnd();
        for (;;)
        {
            if (pos >= end)
                return fail (ErrorKind::UnterminatedString, pos);
            const char c = text[pos];
            if (c == '"')
            {
                bool closed = false;
                if (! readClosingRun (out, '"', closed))
                    return false;
                if (closed)
                    return true;
                continue;
            }
            if (c == '\\')
            {
                const char next = pos + 1 < end ? text[pos + 1] : '\0';
                if (next == ' ' || next == '\t' || next == '\n' || next == '\r')
                {
                    // A backslash at the end of a line joins lines: it drops the line end and
                    // every space, tab and line end up to the next other character. Spaces and
                    // tabs between it and the line end are allowed, but anything else after them
                    // is refused.
                    std::size_t q = pos + 1;
                    while (q < end && (text[q] == ' ' || text[q] == '\t'))
                        ++q;
                    if (q >= end)
                        return fail (ErrorKind::UnterminatedString, q);
                    if (text[q] != '\n' && text[q] != '\r')
                        return fail (ErrorKind::InvalidEscape, pos + 1);
                    while (q < end && (text[q] == ' ' || text[q] == '\t' || text[q] == '\n' || text[q] == '\r'))
                        ++q;
                    pos = q;
                    continue;
                }
                if (! readEscape (out, limits.maxStringBytes, ErrorKind::StringLimit))
                    return false;
                continue;
            }
            if (c == '\r')
            {
                if (! append (out, '\n', pos, limits.maxStringBytes, ErrorKind::StringLimit))
                    return false;
                // Inside the range a carriage return has its line feed after it, since prescan
                // ends the range before a bare one; the pair is stored as one line feed.
                pos += 2;
                continue;
            }
            if (! append (out, c, pos, limits.maxStringBytes, ErrorKind::StringLimit))
                return false;
            ++pos;
        }
    }

    // At the three opening apostrophes, which a line end follows.
    bool readLiteralBlock (std::string& out)
    {
        pos += 3;
        // Not tested here because readValue enters only when a line end follows the apostrophes.
        skipLineEnd();
        for (;;)
        {
            if (pos >= end)
                return fail (ErrorKind::UnterminatedString, pos);
            const char c = text[pos];
            if (c == '\'')
            {
                bool closed = false;
                if (! readClosingRun (out, '\'', closed))
                    return false;
                if (closed)
                    return true;
                continue;
            }
            if (c == '\r')
            {
                if (! append (out, '\n', pos, limits.maxStringBytes, ErrorKind::StringLimit))
                    return false;
                pos += 2;
                continue;
            }
            if (! append (out, c, pos, limits.maxStringBytes, ErrorKind::StringLimit))
                return false;
            ++pos;
        }
    }

    // Reads keys joined by dots, bare or in double quotes. On success segments holds at least one
    // key, which is why callers use back() unchecked, and pos is at the first character after the
    // path and its spaces. baseDepth is the depth of the table the path starts from.
    bool readKeyPath (int baseDepth, bool inInline, std::vector<Segment>& segments)
    {
        skipSpaces();
        for (;;)
        {
            // With baseDepth 14 two keys fit, for depths 15 and 16, and a third is refused where
            // it would begin.
            if (baseDepth + static_cast<int> (segments.size()) >= limits::maxDepth)
                return fail (ErrorKind::DepthLimit, pos);
            if (inInline && atInlineBreak())
                return fail (ErrorKind::UnterminatedInlineTable, pos);
            if (pos >= end)
                return fail (ErrorKind::ExpectedKey, pos);

            Segment segment;
            segment.offset = pos;
            segment.position = positionAt (pos);
            const char c = text[pos];
            if (isBareKeyByte (c))
            {
                while (pos < end && isBareKeyByte (text[pos]))
                {
                    // Reached only with another key byte at pos, so a key of exactly 256 bytes
                    // passes and the 257th is refused.
                    if (pos - segment.offset == limits::maxKeyBytes)
                        return fail (ErrorKind::KeyLimit, pos);
                    ++pos;
                }
                segment.key.assign (text.substr (segment.offset, pos - segment.offset));
            }
            else if (c == '"')
            {
                if (! readBasicString (segment.key, limits::maxKeyBytes, ErrorKind::KeyLimit))
                    return false;
            }
            else
            {
                return fail (ErrorKind::ExpectedKey, pos);
            }
            segments.push_back (std::move (segment));

            skipSpaces();
            // After a dot the loop demands a key, so a key line with "a." or "a..b" fails with
            // ExpectedKey.
            if (pos < end && text[pos] == '.')
            {
                ++pos;
                skipSpaces();
                continue;
            }
            return true;
        }
    }

    // Dotted assignment: prefixes become or stay dotted tables, the last key must be new.
    bool assignDotted (Table& table, std::vector<Segment>& segments, Value value)
    {
        Table* t = &table;
        for (std::size_t i = 0; i + 1 < segments.size(); ++i)
        {
            auto& seg = segments[i];
            // find gives 0 for a missing key and otherwise a number counted from 1.
            std::size_t n = t->find (seg.key);
            if (n == 0)
            {
                if (! countEntry (seg.offset))
                    return false;
                const auto where = seg.position;
                Table child;
                child.definition = Table::Definition::Dotted;
                child.position = where;
                Value v (std::move (child));
                v.position = where;
                t->insert (std::move (seg.key), std::move (v), where);
                // Entries are numbered from 1, so size() is the number of the one just added.
                n = t->size();
            }
            else
            {
                Value& existing = t->value (n);
                if (! existing.is (Value::Type::Table))
                    return fail (ErrorKind::TableValueConflict, seg.offset);
                auto& sub = existing.asTable();
                if (sub.definition == Table::Definition::Header)
                    return fail (ErrorKind::RedefinedTable, seg.offset);
                if (sub.definition == Table::Definition::Inline)
                    return fail (ErrorKind::TableValueConflict, seg.offset);
                // Once Dotted, the table cannot be claimed by a later header of its own, as
                // parseHeader accepts only Implicit ones; headers may still pass through it to
                // deeper tables.
                sub.definition = Table::Definition::Dotted;
            }
            t = &t->value (n).asTable();
        }

        auto& last = segments.back();
        if (const std::size_t n = t->find (last.key); n != 0)
        {
            const Value& existing = t->value (n);
            // Both outcomes refuse the key. The kind tells a clash with a table built by headers
            // or dotted keys from a plain repeat, where an inline table counts as a value.
            bool replacesTable = false;
            if (existing.is (Value::Type::Table))
                replacesTable = existing.asTable().definition != Table::Definition::Inline;
            else if (existing.is (Value::Type::TableArray))
                replacesTable = ! existing.asTableArray().empty() &&
                                existing.asTableArray().back().definition != Table::Definition::Inline;
            return fail (replacesTable ? ErrorKind::TableValueConflict : ErrorKind::DuplicateKey, last.offset);
        }
        if (! countEntry (last.offset))
            return false;
        t->insert (std::move (last.key), std::move (value), last.position);
        return true;
    }

    // Reads the path, the value and the line end before touching the tree, so a syntax error on
    // the line is reported ahead of a duplicate key.
    void parseKeyLine (Table& current, int depth)
    {
        std::vector<Segment> segments;
        if (! readKeyPath (depth, false, segments))
            return;
        if (pos >= end || text[pos] != '=')
        {
            fail (ErrorKind::ExpectedEquals, pos);
            return;
        }
        ++pos;
        skipSpaces();
        Value value;
        // Keys inside the value hang below the whole path: at depth 1 the value of a.b starts from
        // depth 3.
        if (! readValue (value, depth + static_cast<int> (segments.size()), ValueContext::KeyLine))
            return;
        if (! expectLineEnd())
            return;
        assignDotted (current, segments, std::move (value));
    }

    // Opens [path] or [[path]]: reads the line, walks from root through all keys but the last,
    // then creates or claims the table of the last key and makes it current. On failure current is
    // left as it was.
    void parseHeader (Table& root, Table*& current, int& currentDepth)
    {
        const auto headerPosition = positionAt (pos);
        ++pos;
        // The second bracket must touch the first; after a space it would be taken as a bad key.
        const bool isArray = pos < end && text[pos] == '[';
        if (isArray)
            ++pos;

        std::vector<Segment> segments;
        if (! readKeyPath (0, false, segments))
            return;
        if (pos >= end || text[pos] != ']')
        {
            fail (ErrorKind::ExpectedHeaderEnd, pos);
            return;
        }
        ++pos;
        if (isArray)
        {
            if (pos >= end || text[pos] != ']')
            {
                fail (ErrorKind::ExpectedHeaderEnd, pos);
                return;
            }
            ++pos;
        }
        if (! expectLineEnd())
            return;

        Table* t = &root;
        for (std::size_t i = 0; i + 1 < segments.size(); ++i)
        {
            auto& seg = segments[i];
            const std::size_t n = t->find (seg.key);
            if (n == 0)
            {
                if (! countEntry (seg.offset))
                    return;
                const auto where = seg.position;
                // definition is left at its default for a table that is only passed through,
                // unlike the Header set for the last key below.
                Table child;
                child.position = where;
                Value v (std::move (child));
                v.position = where;
                t->insert (std::move (seg.key), std::move (v), where);
                t = &t->value (t->size()).asTable();
                continue;
            }
            Value& existing = t->value (n);
            if (existing.is (Value::Type::Table) && existing.asTable().definition != Table::Definition::Inline)
            {
                t = &existing.asTable();
            }
            else if (existing.is (Value::Type::TableArray) && ! existing.asTableArray().empty() &&
                     existing.asTableArray().back().definition != Table::Definition::Inline)
            {
                // A path through an array of tables goes on in its newest element, so [a.b] after
                // two [[a]] puts b in the second.
                t = &existing.asTableArray().back();
            }
            else
            {
                // Plain values, inline tables and arrays written in brackets are closed: no header
                // can reach inside them.
                fail (ErrorKind::TableValueConflict, seg.offset);
                return;
            }
        }

        auto& last = segments.back();
        const std::size_t n = t->find (last.key);
        if (! isArray)
        {
            if (n == 0)
            {
                if (! countEntry (last.offset))
                    return;
                Table child;
                child.definition = Table::Definition::Header;
                child.position = headerPosition;
                Value v (std::move (child));
                v.position = headerPosition;
                t->insert (std::move (last.key), std::move (v), last.position);
                current = &t->value (t->size()).asTable();
            }
            else
            {
                Value& existing = t->value (n);
                if (! existing.is (Value::Type::Table) || existing.asTable().definition == Table::Definition::Inline)
                {
                    fail (ErrorKind::TableValueConflict, last.offset);
                    return;
                }
                auto& sub = existing.asTable();
                // A header can claim a table once, and only while nothing but deeper paths has
                // made it; a Header or Dotted one is refused.
                if (sub.definition != Table::Definition::Implicit)
                {
                    fail (ErrorKind::RedefinedTable, last.offset);
                    return;
                }
                sub.definition = Table::Definition::Header;
                sub.position = headerPosition;
                existing.position = headerPosition;
                current = &sub;
            }
            // Header paths start at root, so the number of keys is the depth: after [a.b] key
            // lines start from 2.
            currentDepth = static_cast<int> (segments.size());
            return;
        }

        std::size_t arrayEntry = n;
        if (n == 0)
        {
            // A first [[x]] counts twice, here for the entry and below for its first element.
            if (! countEntry (last.offset))
                return;
            Value v{ TableArray{} };
            v.position = headerPosition;
            t->insert (std::move (last.key), std::move (v), last.position);
            arrayEntry = t->size();
        }
        else
        {
            const Value& existing = t->value (n);
            // x = [] stores an Array, not a TableArray, so a later [[x]] conflicts, as it does
            // with an array of inline tables.
            if (! existing.is (Value::Type::TableArray) ||
                (! existing.asTableArray().empty() &&
                 existing.asTableArray().back().definition == Table::Definition::Inline))
            {
                fail (ErrorKind::TableValueConflict, last.offset);
                return;
            }
        }
        auto& elements = t->value (arrayEntry).asTableArray();
        if (elements.size() >= limits::maxArrayElements)
        {
            fail (ErrorKind::ArrayLimit, last.offset);
            return;
        }
        if (! countEntry (last.offset))
            return;
        Table element;
        element.definition = Table::Definition::Header;
        element.position = headerPosition;
        elements.push_back (std::move (element));
        // Taken after the push, so that key lines fill the element stored in the array.
        current = &elements.back();
        currentDepth = static_cast<int> (segments.size());
    }

    // Chooses a reader by the first character. The reader replaces out, so the position is set
    // afterwards, or that replacement would wipe it. depth is the level below which keys inside
    // the value hang.
    bool readValue (Value& out, int depth, ValueContext context)
    {
        // Must come before the next test: the end of the range is an inline break too and would
        // otherwise be reported as ExpectedValue.
        if (context == ValueContext::InlineEntry && atInlineBreak())
            return fail (ErrorKind::UnterminatedInlineTable, pos);
        if (pos >= end)
            return fail (ErrorKind::ExpectedValue, pos);
        const Position start = positionAt (pos);

        const char c = text[pos];
        bool ok = false;
        switch (c)
        {
            case '\n':
            case '\r':
            case '#':
            case ',':
            case ']':
            case '}': return fail (ErrorKind::ExpectedValue, pos);
            case '"':
            {
                std::string s;
                ok = peek (1) == '"' && peek (2) == '"'
                         ? readMultiLineString (s)
                         : readBasicString (s, limits.maxStringBytes, ErrorKind::StringLimit);
                out = Value (std::move (s));
                break;
            }
            case '\'':
            {
                // Of the apostrophe forms only a block whose text starts on the next line is
                // taken; 'abc' on one line is UnsupportedValue.
                const bool block = peek (1) == '\'' && peek (2) == '\'' &&
                                   (peek (3) == '\n' || (peek (3) == '\r' && peek (4) == '\n'));
                if (! block)
                    return fail (ErrorKind::UnsupportedValue, pos);
                std::string s;
                ok = readLiteralBlock (s);
                out = Value (std::move (s));
                out.literalBlock = true;
                break;
            }
            case '{': ok = readInlineTable (out, depth); break;
            case '[':
                // With arrays in arrays refused, each further level of nesting needs a key, so the
                // depth test in readKeyPath also bounds the recursion.
                if (context == ValueContext::ArrayElement)
                    return fail (ErrorKind::UnsupportedValue, pos);
                ok = readArray (out, depth);
                break;
            default:
                if (c == '+' || c == '-' || c == 't' || c == 'f' || isDigit (c))
                    ok = readToken (out);
                else
                    return fail (ErrorKind::UnsupportedValue, pos);
                break;
        }
        if (! ok)
            return false;
        out.position = start;
        return true;
    }

    // Reads true, false, an integer or a decimal. The token is cut out first and must then be used
    // up whole, so 1e5 and 1979-05-27 fail with InvalidNumber at their first character.
    bool readToken (Value& out)
    {
        const std::size_t start = pos;
        while (pos < end)
        {
            const char c = text[pos];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#' || c == ',' || c == ']' || c == '}')
                break;
            ++pos;
        }
        const std::string_view token = text.substr (start, pos - start);
        if (token == "true" || token == "false")
        {
            out = Value (token == "true");
            return true;
        }

        std::size_t i = 0;
        bool negative = false;
        if (i < token.size() && (token[i] == '+' || token[i] == '-'))
            negative = token[i++] == '-';

        std::uint64_t digits = 0; // every digit read so far, as one integer
        bool overflow = false;
        // Tests before multiplying, as unsigned arithmetic would wrap unnoticed. On overflow
        // reading goes on, so a malformed token is reported as such ahead of its range.
        const auto addDigit = [&] (char d)
        {
            const auto v = static_cast<std::uint64_t> (d - '0');
            if (digits > (UINT64_MAX - v) / 10)
                overflow = true;
            else
                digits = digits * 10 + v;
        };

        // Digits with "_" only between two digits; false when there is no digit or "_" is misplaced.
        const auto readRun = [&] (std::size_t& at, int& count, bool fraction) -> bool
        {
            // at moves over the run while count takes digits only: 1_000 gives 4.
            count = 0;
            while (at < token.size())
            {
                const char d = token[at];
                if (isDigit (d))
                {
                    ++count;
                    // The tenth fraction digit fails at its own offset, not at the start of the
                    // token.
                    if (fraction && count > Decimal::maxScale)
                        return fail (ErrorKind::DecimalScale, start + at);
                    addDigit (d);
                    ++at;
                }
                else if (d == '_')
                {
                    // count == 0 is tested first, which also keeps at - 1 inside the token.
                    if (count == 0 || ! isDigit (token[at - 1]) || at + 1 >= token.size() || ! isDigit (token[at + 1]))
                        return fail (ErrorKind::InvalidNumber, start);
                    ++at;
                }
                else
                {
                    break;
                }
            }
            return count > 0 || fail (ErrorKind::InvalidNumber, start);
        };

        const std::size_t intStart = i;
        int intDigits = 0;
        if (! readRun (i, intDigits, false))
            return false;
        // A lone 0 passes; 007 and 0_1 do not.
        if (intDigits >= 2 && token[intStart] == '0')
            return fail (ErrorKind::InvalidNumber, start);

        int fractionDigits = 0;
        if (i < token.size() && token[i] == '.')
        {
            ++i;
            if (! readRun (i, fractionDigits, true))
                return false;
        }
        if (i != token.size())
            return fail (ErrorKind::InvalidNumber, start);

        if (fractionDigits == 0)
        {
            // The negative range reaches one further: for 2^63 the subtraction from zero wraps to
            // 2^63 again, which converts to the smallest std::int64_t.
            const std::uint64_t limit = negative ? (std::uint64_t{ 1 } << 63) : (std::uint64_t{ 1 } << 63) - 1;
            if (overflow || digits > limit)
                return fail (ErrorKind::IntegerRange, start);
            out = Value (negative ? static_cast<std::int64_t> (std::uint64_t{ 0 } - digits)
                                  : static_cast<std::int64_t> (digits));
            return true;
        }

        // digits runs on across the point and is the mantissa: 12.50 gives 1250 at scale 2, the
        // written zero kept.
        if (overflow || digits > static_cast<std::uint64_t> (Decimal::maxMantissa))
            return fail (ErrorKind::DecimalRange, start);
        Decimal d;
        d.mantissa = negative ? -static_cast<std::int64_t> (digits) : static_cast<std::int64_t> (digits);
        d.scale = static_cast<std::uint8_t> (fractionDigits);
        // An integer mantissa cannot hold the sign of -0.0, so a flag does.
        d.negativeZero = negative && digits == 0;
        out = Value (d);
        return true;
    }

    // Reads elements of one type, separated by commas, with line breaks and comments allowed
    // between them. Tables are gathered apart from other elements because they end up in a
    // TableArray; one of the two lists always stays empty.
    bool readArray (Value& out, int depth)
    {
        ++pos;
        Array scalars;
        TableArray tables;
        bool haveFirst = false;
        Value::Type firstType = Value::Type::String;
        std::size_t count = 0;
        for (;;)
        {
            skipBlank();
            if (pos >= end)
                return fail (ErrorKind::UnterminatedArray, pos);
            // Reached right after the opening bracket or a comma, so both [] and a trailing comma
            // are accepted.
            if (text[pos] == ']')
            {
                ++pos;
                break;
            }
            if (count >= limits::maxArrayElements)
                return fail (ErrorKind::ArrayLimit, pos);

            const std::size_t elementStart = pos;
            Value element;
            if (! readValue (element, depth, ValueContext::ArrayElement))
                return false;
            if (! haveFirst)
            {
                haveFirst = true;
                firstType = element.type();
            }
            else if (element.type() != firstType)
            {
                return fail (ErrorKind::MixedArray, elementStart);
            }
            if (element.is (Value::Type::Table))
            {
                if (! countEntry (elementStart))
                    return false;
                tables.push_back (std::move (element.asTable()));
            }
            else
            {
                scalars.push_back (std::move (element));
            }
            ++count;

            skipBlank();
            if (pos >= end)
                return fail (ErrorKind::UnterminatedArray, pos);
            if (text[pos] == ',')
            {
                ++pos;
                continue;
            }
            if (text[pos] == ']')
            {
                ++pos;
                break;
            }
            return fail (ErrorKind::ExpectedArraySeparator, pos);
        }
        // An empty array has no first type and becomes a plain Array.
        if (haveFirst && firstType == Value::Type::Table)
            out = Value (std::move (tables));
        else
            out = Value (std::move (scalars));
        return true;
    }

    // Between its parts no line break or comment is allowed, though a value may itself span lines.
    // Keys may be dotted and share tables, as in { a.b = 1, a.c = 2 }, because each pair goes
    // through assignDotted into the same table.
    bool readInlineTable (Value& out, int depth)
    {
        const std::size_t brace = pos++;
        Table table;
        table.definition = Table::Definition::Inline;
        table.inlineForm = true;
        table.position = positionAt (brace);

        skipSpaces();
        if (atInlineBreak())
            return fail (ErrorKind::UnterminatedInlineTable, pos);
        if (text[pos] == '}')
        {
            ++pos;
            out = Value (std::move (table));
            return true;
        }
        for (;;)
        {
            std::vector<Segment> segments;
            if (! readKeyPath (depth, true, segments))
                return false;
            if (atInlineBreak())
                return fail (ErrorKind::UnterminatedInlineTable, pos);
            if (text[pos] != '=')
                return fail (ErrorKind::ExpectedEquals, pos);
            ++pos;
            skipSpaces();
            Value value;
            if (! readValue (value, depth + static_cast<int> (segments.size()), ValueContext::InlineEntry))
                return false;
            if (! assignDotted (table, segments, std::move (value)))
                return false;
            skipSpaces();
            if (atInlineBreak())
                return fail (ErrorKind::UnterminatedInlineTable, pos);
            // A comma calls for another key, so { a = 1, } fails with ExpectedKey, unlike an
            // array.
            if (text[pos] == ',')
            {
                ++pos;
                skipSpaces();
                continue;
            }
            if (text[pos] == '}')
            {
                ++pos;
                out = Value (std::move (table));
                return true;
            }
            return fail (ErrorKind::ExpectedInlineTableSeparator, pos);
        }
    }
};

// The first byte refused whatever the syntax around it; kind and offset count only when found.
struct Prescan
{
    bool found = false;
    ErrorKind kind = ErrorKind::InvalidUtf8;
    std::size_t offset = 0;
};

// Runs before parsing, so that Parser can copy bytes without checking their encoding and can take
// each carriage return as half of a line end.
Prescan prescan (std::string_view text) noexcept
{
    if (text.size() >= 3 && static_cast<unsigned char> (text[0]) == 0xEF &&
        static_cast<unsigned char> (text[1]) == 0xBB && static_cast<unsigned char> (text[2]) == 0xBF)
        return { true, ErrorKind::Bom, 0 };

    for (std::size_t i = 0; i < text.size();)
    {
        const auto c = static_cast<unsigned char> (text[i]);
        if (c == '\r')
        {
            if (i + 1 < text.size() && text[i + 1] == '\n')
            {
                i += 2;
                continue;
            }
            return { true, ErrorKind::BareCarriageReturn, i };
        }
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F)
            return { true, ErrorKind::InvalidControl, i };
        if (c >= 0x80)
        {
            const int length = utf8SequenceLength (text, i);
            if (length == 0)
                return { true, ErrorKind::InvalidUtf8, i };
            i += static_cast<std::size_t> (length);
            continue;
        }
        ++i;
    }
    return {};
}

} // namespace

// An oversized text is refused before any byte is looked at. On every error the result has an
// empty root and names one error only.
ParseResult parse (std::string_view text, ParseLimits limits)
{
    ParseResult result;
    // The position comes from a fresh Parser over the whole text, as the offset may lie beyond
    // what was parsed. result is moved out, so use this only in a return statement.
    const auto errorAt = [&] (ErrorKind kind, std::size_t offset)
    {
        Parser positions (text, text.size(), limits);
        const auto where = positions.positionAt (offset);
        result.ok = false;
        result.root = Table{};
        result.error = { kind, where.line, where.column };
        return std::move (result);
    };

    // The fixed cap holds even when the caller allows more, and keeps offsets within 32 bits.
    const std::uint64_t sizeLimit = std::min<std::uint64_t> (limits.maxDocumentBytes, limits::maxSizeCheckBytes);
    if (text.size() > sizeLimit)
        return errorAt (ErrorKind::DocumentLimit, static_cast<std::size_t> (sizeLimit));

    const Prescan scan = prescan (text);
    Parser parser (text, scan.found ? scan.offset : text.size(), limits);
    Table root;
    root.position = { 1, 1 };
    parser.parseDocument (root);

    // The earlier fault wins, and the scan wins a tie, because stopping at its offset can itself
    // make Parser fail there: with a control byte at offset 6 after a = "x, Parser sees an
    // unterminated string at 6, yet InvalidControl is reported.
    if (scan.found && ! (parser.failed && parser.errorOffset < scan.offset))
        return errorAt (scan.kind, scan.offset);
    if (parser.failed)
        return errorAt (parser.errorKind, parser.errorOffset);
    // Runs last because it needs the finished tree; no single byte is at fault, so the error
    // points at the end of the text.
    if (! fitsCanonical (root, limits))
        return errorAt (ErrorKind::CanonicalLimit, text.size());

    result.ok = true;
    result.root = std::move (root);
    return result;
}

} // namespace marrowind::toml
