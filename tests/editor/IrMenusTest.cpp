// Titles of user folders and the factory submenus of the IR menu.
#include "editor/IrMenus.h"

#include <gtest/gtest.h>

namespace
{

// Feeds hand-written folder lists to folderMenuTitle and pathTail, then lets addFactoryIrMenus
// fill a PopupMenu and reads it back with nested iterators, from maker to bank to item. One menu
// test uses a five-entry catalogue whose runs and ticks can be worked out by hand; the other takes
// factoryIrCatalogue and pins its names and counts. No menu is shown on screen: the checks compare
// texts, item ids and tick flags.
TEST (FolderMenuTitle, TakesTheShortestTailNoOtherFolderShares)
{
    const juce::StringArray two{ "C:\\IRs\\Mesa\\V30", "D:\\Other\\V30" };
    EXPECT_EQ (kestrune::folderMenuTitle (two[0], two), "Mesa/V30");
    EXPECT_EQ (kestrune::folderMenuTitle (two[1], two), "Other/V30");

    // V30 and Cabs/V30 both end two of these paths, so the title grows to three parts, while
    // Greenback is unique with one.
    const juce::StringArray three{ "/home/a/Cabs/V30", "/home/b/Cabs/V30", "/home/a/Greenback" };
    EXPECT_EQ (kestrune::folderMenuTitle (three[0], three), "a/Cabs/V30");
    EXPECT_EQ (kestrune::folderMenuTitle (three[2], three), "Greenback");

    // The trailing slash adds no part, so no tail tells these two apart and the title falls back
    // to the whole path.
    const juce::StringArray same{ "/x/y", "/x/y/" };
    EXPECT_EQ (kestrune::folderMenuTitle ("/x/y", same), "/x/y");
    EXPECT_EQ (kestrune::folderMenuTitle ("", {}), "");
    // Both kinds of slash separate, and doubled or trailing ones yield no empty parts. Asking for
    // more parts than exist returns the path with its leading slash.
    EXPECT_EQ (kestrune::pathTail ("//a\\\\b/c/", 2), "b/c");
    EXPECT_EQ (kestrune::pathTail ("/a/b", 9), "a/b");
}

TEST (FactoryIrMenus, GroupRunsByMakerThenBankAndTickTheCurrentItem)
{
    std::vector<kestrune::FactoryIr> catalogue{
        { "01.wav", "Bank A", "Maker X" }, { "02.wav", "Bank A", "Maker X" }, { "03.wav", "Bank B", "Maker X" },
        { "04.wav", "Bank C", "Maker Y" }, { "05.wav", "Bank A", "Maker X" },
    };
    juce::PopupMenu menu;
    // The 2 is a catalogue index, so it means 03.wav, whose item id is 3.
    kestrune::addFactoryIrMenus (menu, catalogue, 2);

    struct Seen
    {
        juce::String maker, bank, item;
        int id;
        bool makerTicked, bankTicked, itemTicked;
    };
    std::vector<Seen> seen;
    for (juce::PopupMenu::MenuItemIterator makers (menu); makers.next();)
    {
        auto& m = makers.getItem();
        // Must be an ASSERT: the inner loop dereferences this pointer.
        ASSERT_NE (m.subMenu, nullptr);
        for (juce::PopupMenu::MenuItemIterator banks (*m.subMenu); banks.next();)
        {
            auto& b = banks.getItem();
            ASSERT_NE (b.subMenu, nullptr);
            for (juce::PopupMenu::MenuItemIterator items (*b.subMenu); items.next();)
            {
                auto& i = items.getItem();
                seen.push_back ({ m.text, b.text, i.text, i.itemID, m.isTicked, b.isTicked, i.isTicked });
            }
        }
    }
    ASSERT_EQ (seen.size(), 5u);
    EXPECT_EQ (seen[0].maker, "Maker X");
    EXPECT_EQ (seen[2].bank, "Bank B");
    // The tick shows at every level, so the current IR can be found from the top menu.
    EXPECT_TRUE (seen[2].itemTicked && seen[2].bankTicked && seen[2].makerTicked);
    EXPECT_FALSE (seen[0].bankTicked);
    EXPECT_EQ (seen[3].maker, "Maker Y");
    EXPECT_FALSE (seen[3].makerTicked);
    // A later run of an earlier maker gets a submenu of its own.
    EXPECT_EQ (seen[4].maker, "Maker X");
    EXPECT_FALSE (seen[4].makerTicked);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (seen[(size_t)i].id, i + 1);
}

TEST (FactoryIrMenus, FactoryCatalogueReadsMakerBankIrWithTheFourBanks)
{
    const auto catalogue = kestrune::factoryIrCatalogue();
    juce::PopupMenu menu;
    // An index of -1 stands for no current IR.
    kestrune::addFactoryIrMenus (menu, catalogue, -1);

    struct Bank
    {
        juce::String maker, name;
        juce::StringArray items;
    };
    std::vector<Bank> banks;
    int makers = 0, id = 0;
    for (juce::PopupMenu::MenuItemIterator m (menu); m.next();)
    {
        ++makers;
        ASSERT_NE (m.getItem().subMenu, nullptr);
        for (juce::PopupMenu::MenuItemIterator b (*m.getItem().subMenu); b.next();)
        {
            ASSERT_NE (b.getItem().subMenu, nullptr);
            banks.push_back ({ m.getItem().text, b.getItem().text, {} });
            for (juce::PopupMenu::MenuItemIterator i (*b.getItem().subMenu); i.next();)
            {
                // Ids run on across banks: the second bank starts at 11 after the ten items of the
                // first.
                EXPECT_EQ (i.getItem().itemID, ++id);
                banks.back().items.add (i.getItem().text);
            }
        }
    }
    EXPECT_EQ (makers, 1);
    ASSERT_EQ (banks.size(), 4u);
    const std::pair<const char*, int> expected[] = { { "Studio", 10 }, { "Vintage", 12 }, { "Modern", 15 },
                                                     { "Low End", 6 } };
    for (size_t b = 0; b < 4; ++b)
    {
        EXPECT_EQ (banks[b].maker, "Brambleworth");
        EXPECT_EQ (banks[b].name, expected[b].first);
        EXPECT_EQ (banks[b].items.size(), expected[b].second) << banks[b].name;
    }
    // The file names keep their numbering: one family runs 02 to 12 without 05.
    EXPECT_EQ (banks[0].items[0], "Studio 02.wav");
    EXPECT_FALSE (banks[0].items.contains ("Studio 05.wav"));
    EXPECT_EQ (banks[2].items[0], "01 Vessel V30 4x12.wav");
    // 10 + 12 + 15 + 6 = 43 items, so the walk must account for the whole catalogue.
    EXPECT_EQ (id, (int)catalogue.size());
}

} // namespace
