// libFuzzer target: every accepted document writes under the same limits and its canonical text is a fixed point.
#include "state/toml/Base64.h"
#include "state/toml/Parser.h"
#include "state/toml/Reader.h"
#include "state/toml/Writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace marrowind::toml;

namespace
{

// Runs each input through the TOML parser under two sets of limits and then through the Base64
// checker. Text that parses must fit, write, parse again and write the same text, while refused
// text must report a position within the input. The typed reader then walks the accepted tree,
// where only the key paths of its issues are judged. A broken expectation reaches fault, which
// aborts so that libFuzzer keeps the input.
[[noreturn]] void fault (const char* what)
{
    std::fprintf (stderr, "oracle failed: %s\n", what);
    std::abort();
}

// Asks every entry for every type the typed reader offers, recursing into sub-tables.
void readEverything (Reader& r)
{
    for (const auto& e : r.table().entries())
    {
        std::string s;
        bool b = false;
        std::vector<std::string> list;
        std::vector<std::uint8_t> bytes;
        // The values read are dropped. Asking one entry for several types exercises the mismatch
        // paths too.
        r.optionalString (e.key, s);
        r.requireBool (e.key, b);
        r.requireStringArray (e.key, list);
        r.readBase64 (e.key, bytes);
        r.forEachTable (e.key, readEverything);
        if (e.value.is (Value::Type::Table))
        {
            Reader sub (e.value.asTable(), r.issues(), r.isAdvisory(), r.keyPath (e.key));
            readEverything (sub);
            sub.finish();
        }
    }
}

void checkDocument (std::string_view text, ParseLimits limits)
{
    const auto first = parse (text, limits);
    if (! first.ok)
    {
        if (first.error.line == 0 || first.error.column == 0)
            fault ("error position not counted from 1");
        const auto lines = static_cast<std::size_t> (std::count (text.begin(), text.end(), '\n')) + 1;
        if (first.error.line > lines || first.error.column > text.size() + 1)
            fault ("error position beyond the text");
        return;
    }
    if (! fitsCanonical (first.root, limits))
        fault ("accepted document does not fit its canonical limit");
    const auto written = write (first.root, limits);
    if (! written.ok)
        fault ("accepted document does not write under the same limits");
    const auto second = parse (written.text, limits);
    if (! second.ok)
        fault ("canonical text is refused");
    const auto again = write (second.root, limits);
    if (! again.ok || again.text != written.text)
        fault ("canonical text is not a fixed point");

    const auto issues = readDocument (first.root, readEverything, false);
    for (const auto& issue : issues)
        if (issue.keyPath.empty())
            fault ("issue without a key path");
}

void checkBase64Text (std::string_view text)
{
    const auto check = checkBase64 (text);
    if (! check.ok)
        return;
    std::vector<std::uint8_t> bytes;
    decodeBase64 (text, bytes);
    if (bytes.size() != check.decodedSize)
        fault ("decoded size differs from the checked size");
    // Since accepted text must equal its re-encoding, two different texts cannot both pass for the
    // same bytes.
    if (encodeBase64 (bytes) != text)
        fault ("accepted Base64 is not the encoder's layout");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string_view text (reinterpret_cast<const char*> (data), size);
    checkDocument (text, { 1u << 20, 1u << 16 });
    checkDocument (text, { 192, 24 });
    checkBase64Text (text);
    return 0;
}
