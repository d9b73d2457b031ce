// A document value: a tagged union of string, integer, decimal, boolean, array, table and table array.
#pragma once

#include "state/toml/Decimal.h"
#include "state/toml/Position.h"
#include "state/toml/Table.h"

#include <concepts>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace marrowind::toml
{

class Value;

/** Values of one scalar Type. */
using Array = std::vector<Value>;

/** Tables, as [[header]] sections or an array of inline tables. */
using TableArray = std::vector<Table>;

class Value
{
public:
    // The members share their names with the payload types on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
    enum class Type
    {
        String,
        Integer,
        Decimal,
        Boolean,
        Array,
        Table,
        TableArray
    };
#pragma GCC diagnostic pop

    Value();
    Value (std::string text);
    Value (const char* text);
    Value (bool b);
    template <std::signed_integral Int>
    requires (! std::same_as<Int, bool>) Value (Int i) : payload (static_cast<std::int64_t> (i)) {}
    Value (toml::Decimal d);
    Value (toml::Array a);
    Value (toml::Table t);
    Value (toml::TableArray a);

    Value (const Value&);
    Value& operator= (const Value&);
    Value (Value&&) noexcept;
    Value& operator= (Value&&) noexcept;
    ~Value();

    /** A Decimal holding the shortest form that reads back as the same float. */
    static Value fromFloat (float f);

    Type type() const noexcept;
    bool is (Type t) const noexcept { return type() == t; }

    // Asking for another Type than the value holds is a caller error (asserted; gives an empty payload).
    const std::string& asString() const noexcept;
    std::string& asString() noexcept;
    std::int64_t asInteger() const noexcept;
    const toml::Decimal& asDecimal() const noexcept;
    bool asBoolean() const noexcept;
    const toml::Array& asArray() const noexcept;
    toml::Array& asArray() noexcept;
    const toml::Table& asTable() const noexcept;
    toml::Table& asTable() noexcept;
    const toml::TableArray& asTableArray() const noexcept;
    toml::TableArray& asTableArray() noexcept;

    Position position;
    bool literalBlock = false;

private:
    std::variant<std::string, std::int64_t, toml::Decimal, bool, toml::Array, toml::Table, toml::TableArray> payload;
};

struct Table::Entry
{
    std::string key;
    Value value;
    Position position;
};

} // namespace marrowind::toml
