// Typed document reading with key paths, issues and Base64 payloads.
#include "state/toml/Reader.h"

#include "state/toml/Base64.h"
#include "state/toml/Writer.h"

namespace marrowind::toml
{

// Converts the kind to an unsigned index, so a negative value becomes a huge one and the single
// bound check catches it too.
const char* issueKindName (IssueKind kind) noexcept
{
    // Indexed by enumerator value, so the order must follow IssueKind: Refused is 4 and picks the
    // fifth name.
    static constexpr const char* names[] = {
        "Missing", "WrongType", "OutOfRange", "UnknownKey", "Refused", "Malformed"
    };
    const auto i = static_cast<std::size_t> (kind);
    return i < std::size (names) ? names[i] : "Unknown";
}

// The table and the issue list are held by reference and must outlive the reader. One consumed
// flag per entry is set up here, from the table's size at this moment.
Reader::Reader (const Table& t, std::vector<Issue>& list, bool isAdvisoryReader, std::string prefix)
    : source (t), issueList (list), advisory (isAdvisoryReader), pathPrefix (std::move (prefix)),
      consumed (t.size(), false)
{
}

std::string Reader::keyPath (std::string_view key) const
{
    std::string path = pathPrefix;
    // Root keys get no leading dot: key "a" gives "a" under an empty prefix and "items[2].a" under
    // "items[2]".
    if (! path.empty())
        path.push_back ('.');
    path += formatKey (key);
    return path;
}

void Reader::addIssue (IssueKind kind, std::string path, std::uint32_t line, std::uint32_t column, std::int32_t detail)
{
    issueList.push_back (Issue{ kind, false, std::move (path), line, column, detail });
}

void Reader::addAt (IssueKind kind, std::string path, Position where)
{
    addIssue (kind, std::move (path), where.line, where.column, 0);
}

// Table positions count from 1, with 0 for absent, hence the n - 1. The key is marked before its
// type is checked, so a value of the wrong type isn't reported again as unknown by finish().
const Value* Reader::lookup (std::string_view key)
{
    const std::size_t n = source.find (key);
    if (n == 0)
        return nullptr;
    if (n <= consumed.size())
        consumed[n - 1] = true;
    return &source.entry (n).value;
}

const Value* Reader::find (std::string_view key, bool optional)
{
    const Value* v = lookup (key);
    // An absent key has no position of its own, so the issue points at the table.
    if (v == nullptr && ! optional)
        addAt (IssueKind::Missing, keyPath (key), source.position);
    return v;
}

// False means absent or of the wrong type, and only the second adds an issue. Either way out keeps
// its old value.
bool Reader::optionalString (std::string_view key, std::string& out)
{
    const Value* v = lookup (key);
    if (v == nullptr)
        return false;
    if (! v->is (Value::Type::String))
    {
        addAt (IssueKind::WrongType, keyPath (key), v->position);
        return false;
    }
    out = v->asString();
    return true;
}

bool Reader::requireString (std::string_view key, std::string& out)
{
    if (source.find (key) == 0)
    {
        addAt (IssueKind::Missing, keyPath (key), source.position);
        return false;
    }
    return optionalString (key, out);
}

bool Reader::requireBool (std::string_view key, bool& out)
{
    const Value* v = find (key, false);
    if (v == nullptr)
        return false;
    if (! v->is (Value::Type::Boolean))
    {
        addAt (IssueKind::WrongType, keyPath (key), v->position);
        return false;
    }
    out = v->asBoolean();
    return true;
}

bool Reader::requireStringArray (std::string_view key, std::vector<std::string>& out)
{
    const Value* v = find (key, false);
    if (v == nullptr)
        return false;
    if (! v->is (Value::Type::Array))
    {
        addAt (IssueKind::WrongType, keyPath (key), v->position);
        return false;
    }
    // Collected aside so that out changes only when every element is a string. The loop goes on
    // past a bad element: ["a", 3, true] records issues for [1] and [2].
    std::vector<std::string> strings;
    bool ok = true;
    const auto& elements = v->asArray();
    for (std::size_t i = 0; i < elements.size(); ++i)
    {
        if (elements[i].is (Value::Type::String))
        {
            strings.push_back (elements[i].asString());
            continue;
        }
        addAt (IssueKind::WrongType, keyPath (key) + "[" + std::to_string (i) + "]", elements[i].position);
        ok = false;
    }
    if (ok)
        out = std::move (strings);
    return ok;
}

bool Reader::forEachTable (std::string_view key, const Handler& handler)
{
    const Value* v = lookup (key);
    if (v == nullptr)
        return false;
    // An empty array has no elements to show it was meant for tables, so it counts as zero tables
    // and succeeds without calling the handler.
    if (v->is (Value::Type::Array) && v->asArray().empty())
        return true;
    if (! v->is (Value::Type::TableArray))
    {
        addAt (IssueKind::WrongType, keyPath (key), v->position);
        return false;
    }
    const auto& elements = v->asTableArray();
    for (std::size_t i = 0; i < elements.size(); ++i)
    {
        // The sub-reader shares the issue list, so an element's issues, unknown keys included,
        // land before those of the next element. They don't affect the return value, which only
        // tells that the key held a list of tables.
        Reader sub (elements[i], issueList, advisory, keyPath (key) + "[" + std::to_string (i) + "]");
        if (handler)
            handler (sub);
        sub.finish();
    }
    return true;
}

bool Reader::readBase64 (std::string_view key, std::vector<std::uint8_t>& out)
{
    const Value* v = lookup (key);
    if (v == nullptr)
        return false;
    if (! v->is (Value::Type::String) || ! v->literalBlock)
    {
        addAt (IssueKind::WrongType, keyPath (key), v->position);
        return false;
    }
    const auto check = checkBase64 (v->asString());
    if (! check.ok)
    {
        Position where = v->position;
        if (where.line > 0)
            where = { where.line + check.line + 1, check.column + 1 };
        addAt (IssueKind::Malformed, keyPath (key), where);
        return false;
    }
    // Checked before decoding, so an oversized payload never reaches out. Exactly maxBase64Bytes
    // is still accepted.
    if (check.decodedSize > maxBase64Bytes)
    {
        addAt (IssueKind::OutOfRange, keyPath (key), v->position);
        return false;
    }
    decodeBase64 (v->asString(), out);
    return true;
}

void Reader::refuse (std::string_view key, std::int32_t detail)
{
    // Also marks the key as consumed, so a refused key isn't listed as unknown as well.
    const Value* v = lookup (key);
    const Position where = v != nullptr ? v->position : source.position;
    addIssue (IssueKind::Refused, keyPath (key), where.line, where.column, detail);
}

void Reader::finish()
{
    // Keys asked for after the first call are still reported, so finish() has to come after the
    // handler's last read.
    if (finished)
        return;
    finished = true;
    const auto& entries = source.entries();
    for (std::size_t i = 0; i < entries.size() && i < consumed.size(); ++i)
    {
        if (consumed[i])
            continue;
        // Pushed directly because addIssue() always stores advisory as false.
        issueList.push_back (Issue{ IssueKind::UnknownKey, advisory, keyPath (entries[i].key), entries[i].position.line,
                                    entries[i].position.column, 0 });
    }
}

std::vector<Issue> readDocument (const Table& root, const Reader::Handler& handler, bool advisory)
{
    std::vector<Issue> issues;
    Reader reader (root, issues, advisory, {});
    // Without a handler nothing is consumed, and each root entry is reported as unknown.
    if (handler)
        handler (reader);
    reader.finish();
    return issues;
}

} // namespace marrowind::toml
