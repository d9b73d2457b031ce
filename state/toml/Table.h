// A document table: entries in insertion order beside an AVL index over the keys.
#pragma once

#include "state/toml/Position.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marrowind::toml
{

class Value;

class Table
{
public:
    /** How the table came to exist; the reader uses it to refuse redefinitions. */
    enum class Definition
    {
        Implicit,
        Dotted,
        Header,
        Inline
    };

    struct Entry;

    /** Index node parallel to an entry; children are entry numbers from 1, 0 for none. */
    struct IndexNode
    {
        std::uint32_t left = 0;
        std::uint32_t right = 0;
        std::int32_t height = 0;
    };

    Table();
    ~Table();
    Table (const Table&);
    Table& operator= (const Table&);
    Table (Table&&) noexcept;
    Table& operator= (Table&&) noexcept;

    /** Entry number (from 1) of the key, or 0. */
    std::size_t find (std::string_view key) const noexcept;

    /** Appends the entry; false and no change when the key is already present. */
    bool insert (std::string key, Value value, Position keyPosition);

    /** insert at position 0/0; an existing key keeps its old value. */
    void set (std::string key, Value value);

    std::size_t size() const noexcept;
    bool empty() const noexcept;

    /** Entries in insertion order. */
    const std::vector<Entry>& entries() const noexcept;

    /** The entry with the given number (from 1); the key cannot be changed. */
    const Entry& entry (std::size_t number) const noexcept;
    Value& value (std::size_t number) noexcept;

    const std::vector<IndexNode>& index() const noexcept { return nodes; }
    std::uint32_t indexRoot() const noexcept { return root; }

    bool inlineForm = false;
    Position position;
    Definition definition = Definition::Implicit;

private:
    int compareWithKey (std::uint32_t node, std::string_view key) const noexcept;
    std::int32_t heightOf (std::uint32_t node) const noexcept;
    void updateHeight (std::uint32_t node) noexcept;
    std::uint32_t rotateLeft (std::uint32_t node) noexcept;
    std::uint32_t rotateRight (std::uint32_t node) noexcept;
    std::uint32_t rebalance (std::uint32_t node) noexcept;
    std::uint32_t link (std::uint32_t node, std::uint32_t added) noexcept;

    std::vector<Entry> items;
    std::vector<IndexNode> nodes;
    std::uint32_t root = 0;
};

} // namespace marrowind::toml

// An entry holds a Value, whose payload can hold a Table.
#include "state/toml/Value.h"
