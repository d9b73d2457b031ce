// Canonical writer: one walk over the table, emitting text or only counting its bytes.
#include "state/toml/Writer.h"

#include "state/toml/Utf8.h"

#include <cstdint>

namespace marrowind::toml
{

namespace
{

// Turns a document table into canonical text, or only measures it, by running the same Walker over
// one of two sinks: one appends characters, the other adds up lengths. Within a table, plain lines
// come first, then sub-tables, then table arrays, the last two under headers built from the path.
// A broken limit or rule returns false up the call chain, which ends the walk, and write then
// drops the partial text. The lineLevel flag tells a value whether it may spread over several
// lines.
bool isBareKeyByte (unsigned char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool isBareKey (std::string_view key) noexcept
{
    // An empty key has no bare spelling and must appear as a pair of quotes.
    if (key.empty())
        return false;
    for (const char c : key)
        if (! isBareKeyByte (static_cast<unsigned char> (c)))
            return false;
    return true;
}

// Picks out the bytes a literal block cannot hold. Carriage return is among them, because a
// literal string has no escapes to spell it with.
bool isControlOtherThanTabAndLineFeed (unsigned char c) noexcept
{
    return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
}

template <typename Out> void putEscaped (Out& out, unsigned char c)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    switch (c)
    {
        case '\b': out.put ("\\b"); return;
        case '\n': out.put ("\\n"); return;
        case '\f': out.put ("\\f"); return;
        case '\r': out.put ("\\r"); return;
        case '"': out.put ("\\\""); return;
        case '\\': out.put ("\\\\"); return;
        default: break;
    }
    if ((c < 0x20 && c != '\t') || c == 0x7F)
    {
        out.put ("\\u00");
        out.put (hex[c >> 4]);
        out.put (hex[c & 0x0F]);
        return;
    }
    // Bytes from 0x80 up pass unchanged, so a multi-byte UTF-8 sequence survives being written
    // byte by byte.
    out.put (static_cast<char> (c));
}

template <typename Out> void putBasicString (Out& out, std::string_view s)
{
    out.put ('"');
    for (const char c : s)
        putEscaped (out, static_cast<unsigned char> (c));
    out.put ('"');
}

template <typename Out> void putKey (Out& out, std::string_view key)
{
    if (isBareKey (key))
        out.put (key);
    else
        putBasicString (out, key);
}

// Walker is compiled against either sink, so both need the same put, size, Path, childPath and
// putPath, and their lengths must agree or fitsCanonical and write would give different answers.
struct TextSink
{
    std::string text;

    void put (char c) { text.push_back (c); }
    void put (std::string_view s) { text.append (s); }
    std::uint64_t size() const noexcept { return text.size(); }

    using Path = std::string;

    // The path is kept already spelled out. Parent a with key "b c" at depth 1 gives a."b c"; at
    // depth 0 there is no parent and so no dot.
    static Path childPath (const Path& parent, std::string_view key, int depth)
    {
        TextSink child{ parent };
        if (depth > 0)
            child.put ('.');
        putKey (child, key);
        // Returning a member of a local does not move by itself, so the move is explicit.
        return std::move (child.text);
    }

    void putPath (const Path& path) { put (path); }
};

// A path is just its length here. Parent length 1 with the key "b c" at depth 1 gives 1 + 1 for
// the dot + 5 for the quoted key, which is 7.
struct CountSink
{
    std::uint64_t count = 0;

    void put (char) noexcept { ++count; }
    void put (std::string_view s) noexcept { count += s.size(); }
    std::uint64_t size() const noexcept { return count; }

    using Path = std::uint64_t;

    static Path childPath (Path parent, std::string_view key, int depth) noexcept
    {
        CountSink child{ parent };
        if (depth > 0)
            child.put ('.');
        putKey (child, key);
        return child.count;
    }

    void putPath (Path path) noexcept { count += path; }
};

// Serves one document per object, since the sink and the entry count run on through the whole walk
// and are not reset.
template <typename Sink> class Walker
{
public:
    explicit Walker (ParseLimits l) : limits (l) {}

    Sink sink;

    bool writeRoot (const Table& root) { return writeTable (root, typename Sink::Path{}, 0) && lengthFits(); }

private:
    // This member does not hide the namespace of the same name: lookup before :: ignores
    // variables, so limits::maxDepth still finds the constant.
    ParseLimits limits;
    std::uint64_t entries = 0;

    // The total covers the whole document, not one table. Exactly maxEntries entries pass and the
    // next one fails.
    bool countEntry() noexcept { return ++entries <= limits::maxEntries; }
    bool lengthFits() const noexcept { return sink.size() <= limits.maxDocumentBytes; }

    static bool keyIsWritable (std::string_view key) noexcept { return isValidUtf8 (key, limits::maxKeyBytes); }

    // Decides which values need headers. One element that is not inline puts the whole table array
    // into section form.
    static bool isSection (const Value& v) noexcept
    {
        if (v.is (Value::Type::Table))
            return ! v.asTable().inlineForm;
        if (v.is (Value::Type::TableArray))
        {
            const auto& elements = v.asTableArray();
            // Counting an empty array as a section sends it to the last pass of writeTable, which
            // refuses it.
            if (elements.empty())
                return true;
            for (const auto& t : elements)
                if (! t.inlineForm)
                    return true;
        }
        return false;
    }

    bool writeTable (const Table& table, const typename Sink::Path& path, int depth)
    {
        if (depth > limits::maxDepth)
            return false;

        for (const auto& e : table.entries())
        {
            // This pass counts and checks the section entries too, before skipping them, so the
            // later passes need not repeat it. A table at maxDepth is accepted only when it has no
            // entries.
            if (! countEntry() || depth == limits::maxDepth || ! keyIsWritable (e.key))
                return false;
            if (isSection (e.value))
                continue;
            putKey (sink, e.key);
            sink.put (" = ");
            if (! writeValue (e.value, depth + 1, true))
                return false;
            sink.put ('\n');
            if (! lengthFits())
                return false;
        }

        // Headers wait until the plain lines are out, because a key line after a header belongs to
        // that header's table.
        for (const auto& e : table.entries())
        {
            if (! e.value.is (Value::Type::Table) || e.value.asTable().inlineForm)
                continue;
            const auto childPath = Sink::childPath (path, e.key, depth);
            // A blank line separates sections, but the document must not begin with one.
            if (sink.size() > 0)
                sink.put ('\n');
            sink.put ('[');
            sink.putPath (childPath);
            sink.put ("]\n");
            if (! lengthFits() || ! writeTable (e.value.asTable(), childPath, depth + 1))
                return false;
        }

        for (const auto& e : table.entries())
        {
            if (! e.value.is (Value::Type::TableArray) || ! isSection (e.value))
                continue;
            const auto& elements = e.value.asTableArray();
            // Without elements there would be no header at all, and the key would silently vanish
            // from the text.
            if (elements.empty() || elements.size() > limits::maxArrayElements)
                return false;
            const auto childPath = Sink::childPath (path, e.key, depth);
            for (const auto& element : elements)
            {
                // Elements count on top of their key, so an array of three tables adds 1 + 3
                // before the entries inside them.
                if (! countEntry())
                    return false;
                if (sink.size() > 0)
                    sink.put ('\n');
                sink.put ("[[");
                sink.putPath (childPath);
                sink.put ("]]\n");
                if (! lengthFits() || ! writeTable (element, childPath, depth + 1))
                    return false;
            }
        }
        return true;
    }

    bool writeInlineTable (const Table& table, int depth)
    {
        if (depth > limits::maxDepth)
            return false;
        if (table.empty())
        {
            sink.put ("{}");
            return true;
        }
        sink.put ("{ ");
        bool first = true;
        for (const auto& e : table.entries())
        {
            if (! countEntry() || depth == limits::maxDepth || ! keyIsWritable (e.key))
                return false;
            if (! first)
                sink.put (", ");
            first = false;
            putKey (sink, e.key);
            sink.put (" = ");
            // Passing false keeps nested values on this line: strings escape their line feeds and
            // table arrays stay compact.
            if (! writeValue (e.value, depth + 1, false) || ! lengthFits())
                return false;
        }
        sink.put (" }");
        return true;
    }

    bool writeString (const Value& v, bool lineLevel)
    {
        const std::string& s = v.asString();
        if (! isValidUtf8 (s, limits.maxStringBytes))
            return false;

        // Literal text has no escapes, so a string containing the closing quotes or a forbidden
        // control byte falls through to the forms below.
        if (lineLevel && v.literalBlock && s.find ("'''") == std::string::npos)
        {
            bool plain = true;
            for (const char c : s)
                plain = plain && ! isControlOtherThanTabAndLineFeed (static_cast<unsigned char> (c));
            if (plain)
            {
                // TOML drops a line feed directly after the opening quotes, so this one does not
                // become part of the string.
                sink.put ("'''\n");
                sink.put (s);
                sink.put ("'''");
                return true;
            }
        }

        if (lineLevel && s.find ('\n') != std::string::npos)
        {
            sink.put ("\"\"\"\n");
            for (std::size_t i = 0; i < s.size(); ++i)
            {
                const char c = s[i];
                // A quote stays raw only before some other character. In ""a the first is escaped
                // and the second is not, so raw quotes never stand side by side and cannot close
                // the string early; a final quote is escaped as well.
                if (c == '\n' || (c == '"' && i + 1 < s.size() && s[i + 1] != '"'))
                    sink.put (c);
                else
                    putEscaped (sink, static_cast<unsigned char> (c));
            }
            sink.put ("\"\"\"");
            return true;
        }

        putBasicString (sink, s);
        return true;
    }

    void writeUnsigned (std::uint64_t n)
    {
        // The largest 64-bit value has 20 digits. They are produced lowest first and written in
        // reverse, and the do loop makes 0 print one digit.
        char digits[20];
        int count = 0;
        do
        {
            digits[count++] = static_cast<char> ('0' + n % 10);
            n /= 10;
        } while (n != 0);
        while (count > 0)
            sink.put (digits[--count]);
    }

    bool writeDecimal (const Decimal& d)
    {
        if (! d.isValid())
            return false;
        if (d.mantissa < 0 || d.negativeZero)
            sink.put ('-');
        const auto magnitude = static_cast<std::uint64_t> (d.mantissa < 0 ? -d.mantissa : d.mantissa);
        // Mantissa -1234 with scale 3 gives divisor 1000, so 1 goes before the point and 234
        // remains.
        std::uint64_t divisor = 1;
        for (int i = 0; i < d.scale; ++i)
            divisor *= 10;
        writeUnsigned (magnitude / divisor);
        sink.put ('.');
        std::uint64_t remainder = magnitude % divisor;
        // Each digit is cut off from the highest place down, which keeps leading zeros: remainder
        // 34 at scale 3 prints 034.
        for (int i = d.scale - 1; i >= 0; --i)
        {
            std::uint64_t place = 1;
            for (int k = 0; k < i; ++k)
                place *= 10;
            sink.put (static_cast<char> ('0' + remainder / place));
            remainder %= place;
        }
        return true;
    }

    bool writeArray (const Array& elements, int depth)
    {
        if (elements.size() > limits::maxArrayElements)
            return false;
        sink.put ('[');
        for (std::size_t i = 0; i < elements.size(); ++i)
        {
            const auto t = elements[i].type();
            // Only scalars of the first element's type are accepted. An empty array never reaches
            // front() and is written as [].
            if (t != elements.front().type() || t == Value::Type::Array || t == Value::Type::Table ||
                t == Value::Type::TableArray)
                return false;
            if (i > 0)
                sink.put (", ");
            if (! writeValue (elements[i], depth, false) || ! lengthFits())
                return false;
        }
        sink.put (']');
        return true;
    }

    bool writeTableArray (const TableArray& elements, int depth, bool lineLevel)
    {
        if (elements.empty() || elements.size() > limits::maxArrayElements)
            return false;
        // At line level each table gets its own indented line with a trailing comma; otherwise
        // they share one line, separated by commas.
        sink.put (lineLevel ? "[\n" : "[");
        bool first = true;
        for (const auto& element : elements)
        {
            if (! countEntry())
                return false;
            if (lineLevel)
                sink.put ("    ");
            else if (! first)
                sink.put (", ");
            first = false;
            if (! writeInlineTable (element, depth))
                return false;
            if (lineLevel)
                sink.put (",\n");
            if (! lengthFits())
                return false;
        }
        sink.put (']');
        return true;
    }

    bool writeValue (const Value& v, int depth, bool lineLevel)
    {
        switch (v.type())
        {
            case Value::Type::String: return writeString (v, lineLevel);
            case Value::Type::Integer:
            {
                const std::int64_t i = v.asInteger();
                if (i < 0)
                    sink.put ('-');
                // Negating in unsigned arithmetic also works for the smallest integer, whose
                // magnitude 9223372036854775808 does not fit in std::int64_t.
                writeUnsigned (i < 0 ? std::uint64_t{ 0 } - static_cast<std::uint64_t> (i)
                                     : static_cast<std::uint64_t> (i));
                return true;
            }
            case Value::Type::Decimal: return writeDecimal (v.asDecimal());
            case Value::Type::Boolean: sink.put (v.asBoolean() ? "true" : "false"); return true;
            case Value::Type::Array: return writeArray (v.asArray(), depth);
            case Value::Type::Table: return writeInlineTable (v.asTable(), depth);
            case Value::Type::TableArray: return writeTableArray (v.asTableArray(), depth, lineLevel);
        }
        return false;
    }
};

} // namespace

WriteResult write (const Table& root, ParseLimits limits)
{
    Walker<TextSink> walker (limits);
    if (! walker.writeRoot (root))
        return {};
    return { std::move (walker.sink.text), true };
}

bool fitsCanonical (const Table& root, ParseLimits limits) noexcept
{
    Walker<CountSink> walker (limits);
    return walker.writeRoot (root);
}

std::string formatKey (std::string_view key)
{
    // No length or UTF-8 check runs here, unlike in the walk, so the key is spelled as given.
    TextSink out;
    putKey (out, key);
    return std::move (out.text);
}

} // namespace marrowind::toml
