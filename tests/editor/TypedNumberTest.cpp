// Typed numbers: the decimal keys of two keyboard layouts, and text without a number.
#include "editor/TypedNumber.h"

#include <gtest/gtest.h>

namespace
{
// Passes UTF-8 text through the number parser and compares the result exactly. The cases cover
// decimal separators, units after the number, spaces inside it and text that holds no number.
struct TypedCase
{
    const char* utf8;
    double expected;
};

class TypedNumber : public ::testing::TestWithParam<TypedCase>
{
};

TEST_P (TypedNumber, ReadsTheLeadingNumberOfTheKeptCharacters)
{
    EXPECT_DOUBLE_EQ (kestrune::parseTypedNumber (juce::String::fromUTF8 (GetParam().utf8)), GetParam().expected);
}

// The literals are split because a hex escape swallows any hex digits after it, so a following 5
// would join the escape. "1.2.3" stops at the second point and gives 1.2, " 1 000 " loses its
// spaces and gives 1000, and "--4" yields 0.
INSTANTIATE_TEST_SUITE_P (Keys, TypedNumber,
                          ::testing::Values (TypedCase{ "-3,5", -3.5 },
                                             TypedCase{ "-3\xd1\x8e"
                                                        "5",
                                                        -3.5 },
                                             TypedCase{ "-3\xd0\xae"
                                                        "5",
                                                        -3.5 },
                                             TypedCase{ "2\xd0\xb1"
                                                        "25",
                                                        2.25 },
                                             TypedCase{ "7\xd0\x91"
                                                        "5",
                                                        7.5 },
                                             TypedCase{ "abc", 0.0 }, TypedCase{ "", 0.0 }, TypedCase{ "-6 dB", -6.0 },
                                             TypedCase{ "12.5 %", 12.5 }, TypedCase{ "1.2.3", 1.2 },
                                             TypedCase{ " 1 000 ", 1000.0 }, TypedCase{ "--4", 0.0 }));
} // namespace
