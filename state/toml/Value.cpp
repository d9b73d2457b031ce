// Value construction, moves that leave the source empty, and typed access.
#include "state/toml/Value.h"

#include <cassert>

namespace marrowind::toml
{

namespace
{
// Mismatched access is a caller error; it gets a fresh empty payload instead of undefined behaviour.
template <typename T, typename Variant> T& access (Variant& payload) noexcept
{
    if (auto* p = std::get_if<T> (&payload))
        return *p;
    assert (false && "Value holds another Type");
    // Static storage keeps the returned reference valid after the call, and one object per thread
    // avoids sharing it.
    thread_local T empty{};
    // An earlier caller may have written through its reference, so the fallback is emptied on each
    // use.
    empty = T{};
    return empty;
}

template <typename T, typename Variant> const T& access (const Variant& payload) noexcept
{
    // The cast only lets both overloads share one lookup; the payload itself is not modified.
    return access<T> (const_cast<Variant&> (payload));
}
} // namespace

Value::Value() = default;
Value::Value (std::string text) : payload (std::move (text))
{
}
// Without this overload a string literal would pick the bool constructor, since pointer to bool is
// a built-in conversion. Null becomes the empty string.
Value::Value (const char* text) : payload (std::string (text != nullptr ? text : ""))
{
}
Value::Value (bool b) : payload (b)
{
}
Value::Value (toml::Decimal d) : payload (d)
{
}
Value::Value (toml::Array a) : payload (std::move (a))
{
}
Value::Value (toml::Table t) : payload (std::move (t))
{
}
Value::Value (toml::TableArray a) : payload (std::move (a))
{
}

Value::Value (const Value&) = default;
Value& Value::operator= (const Value&) = default;
Value::~Value() = default;

Value::Value (Value&& other) noexcept
    : position (other.position), literalBlock (other.literalBlock), payload (std::move (other.payload))
{
    // A moved-from variant keeps its old alternative, so it is set back to a string, the state of
    // a default Value.
    other.payload = std::string{};
    other.position = {};
    other.literalBlock = false;
}

Value& Value::operator= (Value&& other) noexcept
{
    if (this != &other)
    {
        payload = std::move (other.payload);
        position = other.position;
        literalBlock = other.literalBlock;
        other.payload = std::string{};
        other.position = {};
        other.literalBlock = false;
    }
    return *this;
}

Value Value::fromFloat (float f)
{
    // Widening a float to double is exact, so shortest receives precisely the value of f.
    return Value (toml::Decimal::shortest (static_cast<double> (f), true));
}

Value::Type Value::type() const noexcept
{
    // The enumerators must stay in the order of the variant's alternatives: index 1 is both
    // Integer and std::int64_t. A new type has to go to the same place in both lists.
    return static_cast<Type> (payload.index());
}

const std::string& Value::asString() const noexcept
{
    return access<std::string> (payload);
}

std::string& Value::asString() noexcept
{
    return access<std::string> (payload);
}

// Returned by value, so a mismatch with asserts disabled simply yields 0.
std::int64_t Value::asInteger() const noexcept
{
    return access<std::int64_t> (payload);
}

const toml::Decimal& Value::asDecimal() const noexcept
{
    return access<toml::Decimal> (payload);
}

bool Value::asBoolean() const noexcept
{
    return access<bool> (payload);
}

const toml::Array& Value::asArray() const noexcept
{
    return access<toml::Array> (payload);
}

toml::Array& Value::asArray() noexcept
{
    return access<toml::Array> (payload);
}

const toml::Table& Value::asTable() const noexcept
{
    return access<toml::Table> (payload);
}

toml::Table& Value::asTable() noexcept
{
    return access<toml::Table> (payload);
}

const toml::TableArray& Value::asTableArray() const noexcept
{
    return access<toml::TableArray> (payload);
}

toml::TableArray& Value::asTableArray() noexcept
{
    return access<toml::TableArray> (payload);
}

} // namespace marrowind::toml
