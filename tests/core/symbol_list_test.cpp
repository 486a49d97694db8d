/*
 * Checks a list of at most twenty text entries, each with a mark, through adding, marking,
 * removing and access by index. A full list or an empty text makes Add return false, while a bad
 * index or an oversized initial list throws. Marks select what RemoveMarked deletes. Contents are
 * mostly compared as one joined string.
 */
#include "core/Errors.h"
#include "core/SymbolList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace zufall;
using testing::ElementsAre;
using testing::ThrowsMessage;

namespace {

// Runs the entries together without separators, so entry boundaries are not visible in the result.
std::string Joined(const SymbolList& list)
{
    std::string all;
    for (const auto& e : list.Entries())
        all += e;
    return all;
}

void MarkAll(SymbolList& list, std::initializer_list<int> indices)
{
    for (const int i : indices)
        list.SetMarked(i, true);
}

} // namespace

TEST(SymbolList, StartsWithTheTwentyDefaultsUnmarkedAndFull)
{
    SymbolList list;
    EXPECT_EQ(list.Count(), 20);
    EXPECT_EQ(Joined(list), "acdefghiklmnpqrstvwy");
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_FALSE(list.IsMarked(i)) << i;
    EXPECT_FALSE(list.Add("x")) << "a full list takes nothing";
    EXPECT_EQ(list.Count(), 20);
}

TEST(SymbolList, AddAppendsUnmarkedUpToTwentyEntries)
{
    SymbolList list({"b"});
    list.SetMarked(0, true);
    EXPECT_FALSE(list.Add("")) << "an empty text is never added";
    EXPECT_TRUE(list.Add("a")) << "goes after the last entry, unsorted";
    EXPECT_TRUE(list.Add("a")) << "duplicates are kept";
    EXPECT_TRUE(list.Add("A")) << "case is kept";
    EXPECT_TRUE(list.Add(" ")) << "a blank is a symbol";
    EXPECT_EQ(Joined(list), "baaA ");
    EXPECT_TRUE(list.IsMarked(0)) << "add leaves other marks alone";
    EXPECT_FALSE(list.IsMarked(4));

    // Ends when Add refuses: five entries are there already, so fifteen z are taken.
    while (list.Add("z")) {
    }
    EXPECT_EQ(list.Count(), 20);
    EXPECT_EQ(Joined(list), "baaA zzzzzzzzzzzzzzz");
}

TEST(SymbolList, RemoveMarkedKeepsTheOrderOfTheRest)
{
    struct Case {
        const char* name;
        std::initializer_list<int> marked;
        const char* left;
    };
    // Neighbouring marks catch a loop that steps past an entry after deleting the one before it.
    // Removing the even indices leaves 1, 3, 5 and so on: c, e, g up to y.
    const Case cases[] = {
        {"none marked", {}, "acdefghiklmnpqrstvwy"},
        {"adjacent c d e", {1, 2, 3}, "afghiklmnpqrstvwy"},
        {"first and last", {0, 19}, "cdefghiklmnpqrstvw"},
        {"every other", {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}, "cegilnqsvy"},
        {"all", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, ""},
    };
    for (const auto& c : cases) {
        SymbolList list;
        MarkAll(list, c.marked);
        EXPECT_EQ(list.RemoveMarked(), static_cast<int>(c.marked.size())) << c.name;
        EXPECT_EQ(Joined(list), c.left) << c.name;
        // A mark must not pass to the entry that moves into a removed place.
        for (int i = 0; i < list.Count(); ++i)
            EXPECT_FALSE(list.IsMarked(i)) << c.name;
    }
}

TEST(SymbolList, EmptiedListFillsAgainToTwenty)
{
    SymbolList list({"a", "b"});
    MarkAll(list, {0, 1});
    list.RemoveMarked();
    EXPECT_EQ(list.Count(), 0);
    // Twenty of the 25 calls add an entry; the last five are refused, and their result is ignored
    // here.
    for (int i = 0; i < 25; ++i)
        list.Add("q");
    EXPECT_EQ(list.Count(), 20);
}

TEST(SymbolList, IndexOutsideTheListIsAListIndexError)
{
    SymbolList list({"a", "b"});
    // Two entries have the indices 0 and 1, so 2 is the first beyond the end. The message quotes
    // the index as passed, even a negative one.
    EXPECT_THAT([&] { (void)list.Entry(2); }, ThrowsMessage<EStringListError>("List index out of bounds (2)"));
    EXPECT_THAT([&] { (void)list.IsMarked(-1); }, ThrowsMessage<EStringListError>("List index out of bounds (-1)"));
    EXPECT_THAT([&] { list.SetMarked(5, true); }, ThrowsMessage<EStringListError>("List index out of bounds (5)"));
    SymbolList empty(std::vector<std::string>{});
    EXPECT_THAT([&] { (void)empty.Entry(0); }, ThrowsMessage<EStringListError>("List index out of bounds (0)"));
}

TEST(SymbolList, RefusesMoreThanTwentyEntriesAtConstruction)
{
    // One entry above the limit throws std::length_error rather than EStringListError; exactly
    // twenty are accepted.
    EXPECT_THROW(SymbolList(std::vector<std::string>(21, "a")), std::length_error);
    EXPECT_THAT(SymbolList(std::vector<std::string>(20, "a")).Entries(), testing::SizeIs(20));
}
