// Value construction, moves that leave the source empty, and typed access.
#include "state/toml/Value.h"

#include <cassert>

namespace marrowind::toml
{

namespace
{
// Mismatched access is a caller error; it gets a fresh empty payload instead of undefined behaviour.
template <typename T>
T& fallback() noexcept
{
    thread_local T empty {};
    empty = T {};
    return empty;
}
} // namespace

Value::Value() = default;
Value::Value (std::string text) : payload (std::move (text)) {}
Value::Value (const char* text) : payload (std::string (text != nullptr ? text : "")) {}
Value::Value (bool b) : payload (b) {}
Value::Value (toml::Decimal d) : payload (d) {}
Value::Value (toml::Array a) : payload (std::move (a)) {}
Value::Value (toml::Table t) : payload (std::move (t)) {}
Value::Value (toml::TableArray a) : payload (std::move (a)) {}

Value::Value (const Value&) = default;
Value& Value::operator= (const Value&) = default;
Value::~Value() = default;

Value::Value (Value&& other) noexcept
    : position (other.position), literalBlock (other.literalBlock), payload (std::move (other.payload))
{
    other.payload = std::string {};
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
        other.payload = std::string {};
        other.position = {};
        other.literalBlock = false;
    }
    return *this;
}

Value Value::fromFloat (float f)
{
    return Value (toml::Decimal::shortest (static_cast<double> (f), true));
}

Value::Type Value::type() const noexcept
{
    return static_cast<Type> (payload.index());
}

#define MARROWIND_TOML_ACCESS(T)                                                                                       \
    if (auto* p = std::get_if<T> (&payload))                                                                           \
        return *p;                                                                                                     \
    assert (false && "Value holds another Type");                                                                      \
    return fallback<T>();

const std::string& Value::asString() const noexcept { MARROWIND_TOML_ACCESS (std::string) }
std::string& Value::asString() noexcept { MARROWIND_TOML_ACCESS (std::string) }
std::int64_t Value::asInteger() const noexcept { MARROWIND_TOML_ACCESS (std::int64_t) }
const toml::Decimal& Value::asDecimal() const noexcept { MARROWIND_TOML_ACCESS (toml::Decimal) }
bool Value::asBoolean() const noexcept { MARROWIND_TOML_ACCESS (bool) }
const toml::Array& Value::asArray() const noexcept { MARROWIND_TOML_ACCESS (toml::Array) }
toml::Array& Value::asArray() noexcept { MARROWIND_TOML_ACCESS (toml::Array) }
const toml::Table& Value::asTable() const noexcept { MARROWIND_TOML_ACCESS (toml::Table) }
toml::Table& Value::asTable() noexcept { MARROWIND_TOML_ACCESS (toml::Table) }
const toml::TableArray& Value::asTableArray() const noexcept { MARROWIND_TOML_ACCESS (toml::TableArray) }
toml::TableArray& Value::asTableArray() noexcept { MARROWIND_TOML_ACCESS (toml::TableArray) }

#undef MARROWIND_TOML_ACCESS

} // namespace marrowind::toml
