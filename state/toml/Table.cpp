// Table entries and the AVL index used for lookups.
#include "state/toml/Table.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace marrowind::toml
{

// Keeps entries in insertion order and finds them by key through an AVL tree stored beside them.
// Entry number k is items[k - 1] and its tree node is nodes[k - 1], so both vectors grow together
// and 0 can stand for no child. insert appends to both, then link descends to a free place and
// rebalances on the way back up; find follows the same key order without changing anything.
Table::Table() = default;
Table::~Table() = default;
// Links are entry numbers, not pointers, so a memberwise copy has a working index of its own.
Table::Table (const Table&) = default;
Table& Table::operator= (const Table&) = default;

Table::Table (Table&& other) noexcept
    : inlineForm (other.inlineForm), position (other.position), definition (other.definition),
      items (std::move (other.items)), nodes (std::move (other.nodes)), root (other.root)
{
    other.items.clear();
    other.nodes.clear();
    // A root left over beside cleared nodes would make find read outside the vector.
    other.root = 0;
    other.inlineForm = false;
    other.position = {};
    other.definition = Definition::Implicit;
}

Table& Table::operator= (Table&& other) noexcept
{
    // Moving a table onto itself would otherwise clear its own entries.
    if (this != &other)
    {
        items = std::move (other.items);
        nodes = std::move (other.nodes);
        root = other.root;
        inlineForm = other.inlineForm;
        position = other.position;
        definition = other.definition;
        other.items.clear();
        other.nodes.clear();
        other.root = 0;
        other.inlineForm = false;
        other.position = {};
        other.definition = Definition::Implicit;
    }
    return *this;
}

std::size_t Table::size() const noexcept
{
    return items.size();
}

bool Table::empty() const noexcept
{
    return items.empty();
}

const std::vector<Table::Entry>& Table::entries() const noexcept
{
    return items;
}

const Table::Entry& Table::entry (std::size_t number) const noexcept
{
    // find gives 0 for a missing key, so its result must be tested before it is used here.
    assert (number >= 1 && number <= items.size());
    return items[number - 1];
}

Value& Table::value (std::size_t number) noexcept
{
    assert (number >= 1 && number <= items.size());
    return items[number - 1].value;
}

// Bytewise over the common length; a prefix sorts first.
int Table::compareWithKey (std::uint32_t node, std::string_view key) const noexcept
{
    const std::string& own = items[node - 1].key;
    const std::size_t common = std::min (own.size(), key.size());
    // An empty string_view may hold a null pointer, which memcmp must not be given even for length
    // 0.
    if (common > 0)
        if (const int c = std::memcmp (own.data(), key.data(), common); c != 0)
            return c;
    // With "ab" in the node and "abc" as the key, the two common bytes match and the shorter
    // length gives -1.
    if (own.size() == key.size())
        return 0;
    return own.size() < key.size() ? -1 : 1;
}

std::size_t Table::find (std::string_view key) const noexcept
{
    std::uint32_t node = root;
    while (node != 0)
    {
        const int c = compareWithKey (node, key);
        if (c == 0)
            return node;
        node = c > 0 ? nodes[node - 1].left : nodes[node - 1].right;
    }
    return 0;
}

std::int32_t Table::heightOf (std::uint32_t node) const noexcept
{
    return node == 0 ? 0 : nodes[node - 1].height;
}

void Table::updateHeight (std::uint32_t node) noexcept
{
    auto& n = nodes[node - 1];
    n.height = 1 + std::max (heightOf (n.left), heightOf (n.right));
}

std::uint32_t Table::rotateLeft (std::uint32_t node) noexcept
{
    const std::uint32_t pivot = nodes[node - 1].right;
    nodes[node - 1].right = nodes[pivot - 1].left;
    nodes[pivot - 1].left = node;
    // The old top now hangs below the pivot, so its height must be settled before the pivot's.
    updateHeight (node);
    updateHeight (pivot);
    return pivot;
}

std::uint32_t Table::rotateRight (std::uint32_t node) noexcept
{
    const std::uint32_t pivot = nodes[node - 1].left;
    nodes[node - 1].left = nodes[pivot - 1].right;
    nodes[pivot - 1].right = node;
    updateHeight (node);
    updateHeight (pivot);
    return pivot;
}

std::uint32_t Table::rebalance (std::uint32_t node) noexcept
{
    updateHeight (node);
    const auto& n = nodes[node - 1];
    const std::int32_t balance = heightOf (n.left) - heightOf (n.right);
    if (balance > 1)
    {
        const auto& l = nodes[n.left - 1];
        // One rotation cannot fix a tall inner grandchild, so the child turns first. Inserting c,
        // a, b leaves c with balance 2 and b to the right of a; rotateLeft lifts b over a, then
        // rotateRight makes b the top.
        if (heightOf (l.left) < heightOf (l.right))
            nodes[node - 1].left = rotateLeft (n.left);
        return rotateRight (node);
    }
    if (balance < -1)
    {
        const auto& r = nodes[n.right - 1];
        if (heightOf (r.right) < heightOf (r.left))
            nodes[node - 1].right = rotateRight (n.right);
        return rotateLeft (node);
    }
    return node;
}

// Recursion depth is the tree height, at most about 1.44 log2 of the entry count.
std::uint32_t Table::link (std::uint32_t node, std::uint32_t added) noexcept
{
    if (node == 0)
        return added;
    if (compareWithKey (node, items[added - 1].key) > 0)
        nodes[node - 1].left = link (nodes[node - 1].left, added);
    else
        nodes[node - 1].right = link (nodes[node - 1].right, added);
    return rebalance (node);
}

bool Table::insert (std::string key, Value value, Position keyPosition)
{
    if (find (key) != 0)
        return false;
    // link reads the new key from items and its node from nodes, so both must hold the entry
    // first.
    items.push_back (Entry{ std::move (key), std::move (value), keyPosition });
    nodes.push_back (IndexNode{ 0, 0, 1 });
    // A rotation can bring another entry to the top, so the root is stored again after each
    // insertion.
    root = link (root, static_cast<std::uint32_t> (items.size()));
    return true;
}

void Table::set (std::string key, Value value)
{
    insert (std::move (key), std::move (value), Position{});
}

} // namespace marrowind::toml
