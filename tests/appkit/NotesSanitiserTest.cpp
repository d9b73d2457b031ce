// Release notes are cut, cleaned of controls and direction marks, and trimmed.
#include "appkit/NotesSanitiser.h"

#include <gtest/gtest.h>

using namespace marrowind::appkit;

namespace
{
// Checks sanitiseNotes by comparing whole output strings. A table of short inputs covers dropping,
// replacing, trimming and stopping, and two separate tests build long inputs for the length limit.
// Each table row travels as a NotesCase through the parameterised fixture into one comparison, and
// its name becomes the test's suffix. The tests share no state.
struct NotesCase
{
    const char* name;
    // A std::string rather than a C string, so that a row can carry a zero byte: the nulIsDropped
    // row passes length 3 to keep the text after it.
    std::string input;
    std::string expected;
};

// Rows run under the prefixed suite name Table/NotesSanitiser, so the plain TESTs below can use
// the bare name without deriving from this class.
class NotesSanitiser : public ::testing::TestWithParam<NotesCase>
{
};
} // namespace

TEST_P (NotesSanitiser, CleansText)
{
    EXPECT_EQ (sanitiseNotes (GetParam().input), GetParam().expected);
}

// Literals are split after a hex escape because the escape takes in as many hex digits as follow:
// "\x01b" would be one escape, not a control and a letter. Ill-formed UTF-8 ends the text instead
// of being skipped, so "bad" is lost after "good". Trimming comes after that stop: "ok " before
// the cut-off sequence ends as "ok".
INSTANTIATE_TEST_SUITE_P (
    Table, NotesSanitiser,
    ::testing::Values (NotesCase{ "plain", "Faster loading.", "Faster loading." },
                       NotesCase{ "trimsSpacesAndLineBreaks", "\n \n  Fixes\nand more \n\n ", "Fixes\nand more" },
                       NotesCase{ "tabAndCrBecomeSpaces", "a\tb\rc", "a b c" },
                       NotesCase{ "dropsControls",
                                  std::string ("a\x01"
                                               "b\x1b"
                                               "c\x7f"
                                               "d",
                                               7),
                                  "abcd" },
                       NotesCase{ "dropsC1",
                                  "a\xC2\x85"
                                  "b\xC2\x9F"
                                  "c",
                                  "abc" },
                       NotesCase{ "dropsRightToLeftOverride", "safe\xE2\x80\xAEtxt.exe", "safetxt.exe" },
                       NotesCase{ "dropsDirectionMarksAndZeroWidth",
                                  "\xD8\x9C"
                                  "a\xE2\x80\x8B"
                                  "b\xE2\x80\x8E"
                                  "c\xE2\x80\x8F"
                                  "d\xE2\x81\xA6"
                                  "e\xE2\x81\xA9"
                                  "f",
                                  "abcdef" },
                       NotesCase{ "dropsLineSeparatorsAndBom",
                                  "\xEF\xBB\xBF"
                                  "a\xE2\x80\xA8"
                                  "b\xE2\x80\xA9"
                                  "c",
                                  "abc" },
                       NotesCase{ "dropsTagCharacters",
                                  "a\xF3\xA0\x80\x81"
                                  "b\xF3\xA0\x81\xBF"
                                  "c",
                                  "abc" },
                       NotesCase{ "keepsOtherScripts", "Überarbeitet — Звук ✓ 🎸", "Überarbeitet — Звук ✓ 🎸" },
                       NotesCase{ "stopsAtIllFormedUtf8",
                                  "good\xC0\xAF"
                                  "bad",
                                  "good" },
                       NotesCase{ "stopsAtSurrogateBytes",
                                  "ok\xED\xA0\x80"
                                  "x",
                                  "ok" },
                       NotesCase{ "stopsAtCutOffSequence", "ok \xE2\x82", "ok" },
                       NotesCase{ "nulIsDropped", std::string ("a\0b", 3), "ab" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (NotesSanitiser, KeepsTheFirstThousandVisibleCharacters)
{
    std::string text;

    // The cycling alphabet shows which part was kept: the first 1000 characters start with 'a',
    // while the last 1000 would start at i = 500, and 500 % 26 = 6 gives 'g'.
    for (int i = 0; i < 1500; ++i)
        text += static_cast<char> ('a' + i % 26);

    const auto out = sanitiseNotes (text);
    EXPECT_EQ (out, text.substr (0, 1000));
}

TEST (NotesSanitiser, DroppedCharactersDoNotCountTowardsTheLimit)
{
    std::string text;

    // The 1200 pairs tell the ways of counting apart. Counting dropped characters would leave 500
    // é, and counting bytes of the output would also leave 500, as é takes two bytes.
    for (int i = 0; i < 1200; ++i)
        text += "\xE2\x80\x8B"
                "\xC3\xA9"; // zero-width space, then é

    const auto out = sanitiseNotes (text);
    std::string expected;

    for (int i = 0; i < 1000; ++i)
        expected += "\xC3\xA9";

    EXPECT_EQ (out, expected);
}
