// MAC address sources: the typed address check, the range and list rules,
// sequential and random, and the stored address lists.
#include "gui/board/mac/mac_addr.h"
#include "gui/shell/core/program_random.h"

#include "board_fixture.h"

#include <cstdlib>

namespace {

using MacLists = BoardFixture;

// Two helpers turn twelve hex digits into an address and back, so results are compared as
// lower-case text. The first tests cover the address alone: tidying typed text, counting up with
// carry, and ordering. The next ones set a source's mode and its range or list, usually call
// Reset, and pull addresses through GetNext. The fixture-based tests send lists through the
// settings store, where the source and destination kinds have separate keys, and look at the
// message boxes raised on the way.
CMacAddr Addr(const std::string& twelve_digits)
{
    CMacAddr a;
    a.Parse(twelve_digits);
    return a;
}

std::string Text(const CMacAddr& a)
{
    std::string t;
    a.Format(t);
    return t;
}

TEST(MacAddr, ValidateNormalisesOrRefuses)
{
    struct Case {
        std::string typed;
        bool valid;
        std::string result;  // the normalised text, or the message
    };
    // Short input is padded with zeros on the left, so "0A1B" becomes 000000000a1b and empty input
    // the zero address. The last text is both too long, at 14 characters, and holds a "g"; the
    // character message is expected, so that check takes precedence over the length.
    const Case cases[] = {
        {"0A1B", true, "000000000a1b"},
        {"", true, "000000000000"},
        {"AABBCCDDEEFF", true, "aabbccddeeff"},
        {"0a:1b", false, "Value contains one or more invalid hexadecimal characters."},
        {"0123456789abc", false, "MAC address must be less than or equal to 12 hex chars."},
        {"0123456789abcg", false, "Value contains one or more invalid hexadecimal characters."},
    };
    for (const Case& c : cases) {
        // Validate rewrites its first argument with the normalised text, so it gets a copy and the
        // typed form stays available for the failure output.
        std::string text = c.typed, message;
        EXPECT_EQ(CMacAddr::Validate(text, message), c.valid) << c.typed;
        EXPECT_EQ(c.valid ? text : message, c.result) << c.typed;
    }
}

TEST(MacAddr, CountingAndComparing)
{
    // Adding one to a last byte of ff must carry: 01ff becomes 0200.
    CMacAddr a = Addr("0000000001ff");
    EXPECT_TRUE(a.Increment());
    EXPECT_EQ(Text(a), "000000000200");
    // Past the highest address Increment returns false, yet still leaves the address wrapped to
    // zero.
    CMacAddr top = Addr("ffffffffffff");
    EXPECT_FALSE(top.Increment());
    EXPECT_EQ(Text(top), "000000000000");
    // The first byte weighs most: 01 followed by zeros beats 00 followed by ff bytes. Equal
    // addresses are not greater.
    EXPECT_TRUE(Addr("010000000000").IsGreater(Addr("00ffffffffff")));
    EXPECT_FALSE(Addr("00ffffffffff").IsGreater(Addr("010000000000")));
    EXPECT_FALSE(Addr("123456789abc").IsGreater(Addr("123456789abc")));
}

// Draw never calls Reset, so it continues from the source's current position and a second call
// carries on after the first.
std::vector<std::string> Draw(CMacAddrSource& s, int count)
{
    std::vector<std::string> drawn;
    CMacAddr a;
    for (int i = 0; i < count; ++i) {
        s.GetNext(a);
        drawn.push_back(Text(a));
    }
    return drawn;
}

TEST(MacAddrSource, SequentialRangeWrapsToItsMinimum)
{
    CMacAddrSource s(false);
    s.mode = CMacAddrSource::kRange;
    // Both ends belong to the range: fe, ff, 100 and 101 are four addresses, so the fifth draw is
    // the minimum again. The range also crosses a byte boundary, which exercises the carry.
    s.SetRange(true, Addr("0000000000fe"), Addr("000000000101"));
    s.Reset();
    EXPECT_EQ(Draw(s, 5), (std::vector<std::string>{"0000000000fe", "0000000000ff", "000000000100",
                                                    "000000000101", "0000000000fe"}));
    // Here the maximum is the highest address there is, where plain counting would go on to zero;
    // the third draw must be the minimum instead.
    s.SetRange(true, Addr("fffffffffffe"), Addr("ffffffffffff"));
    s.Reset();
    EXPECT_EQ(Draw(s, 3), (std::vector<std::string>{"fffffffffffe", "ffffffffffff", "fffffffffffe"}));
}

TEST(MacAddrSource, OneAddressRangeSequentialOrRandom)
{
    for (bool sequential : {true, false}) {
        CMacAddrSource s(true);
        s.mode = CMacAddrSource::kRange;
        s.SetRange(sequential, Addr("0a0b0c0d0e0f"), Addr("0a0b0c0d0e0f"));
        s.Reset();
        for (const std::string& a : Draw(s, 20))
            EXPECT_EQ(a, "0a0b0c0d0e0f");
    }
}

TEST(MacAddrSource, RandomRangeDrawsBytesFromTheMinimumOn)
{
    CMacAddrSource s(true);
    s.mode = CMacAddrSource::kRange;
    s.SetRange(false, Addr("000000000005"), Addr("000000000103"));
    s.Reset();
    // A fixed seed makes the 200 draws repeatable, so the two flags checked at the end do not
    // depend on luck.
    ProgramRandom().Seed(7);
    // The checks inside the loop would also pass if byte 4 never changed; the flags prove that
    // draws of both kinds occurred.
    bool saw_high = false, saw_low = false;
    for (const std::string& a : Draw(s, 200)) {
        CMacAddr d = Addr(a);
        EXPECT_EQ(a.substr(0, 8), "00000000");
        ASSERT_LE(d.bytes[4], 1) << a;
        // Byte 4 at the maximum's value leaves byte 5 at the minimum's,
        // which is above the maximum's own.
        if (d.bytes[4] == 1) {
            EXPECT_EQ(d.bytes[5], 5) << a;
        }
        saw_high |= d.bytes[4] == 1;
        saw_low |= d.bytes[4] == 0 && d.bytes[5] < 5;
    }
    EXPECT_TRUE(saw_high);
    EXPECT_TRUE(saw_low);
}

TEST(MacAddrSource, ListsInTurnOrAtRandom)
{
    CMacAddrSource s(false);
    s.mode = CMacAddrSource::kList;
    CMacAddr none;
    s.GetNext(none);
    EXPECT_EQ(Text(none), "000000000000");  // an empty list gives the zero address

    s.SetListSize(3);
    // Eleven zeros plus one digit make the twelve digits of an address, which works for indexes up
    // to 9. Entry 0 is therefore the zero address.
    for (int i = 0; i < 3; ++i)
        s.SetListEntry(i, Addr("00000000000" + std::to_string(i)));
    // Index 3 is just past a list of three: the entry is refused and the list does not grow.
    EXPECT_FALSE(s.SetListEntry(3, Addr("000000000009")));
    s.Reset();
    EXPECT_EQ(Draw(s, 4),
              (std::vector<std::string>{"000000000000", "000000000001", "000000000002", "000000000000"}));
    // The four draws above ended on entry 0 again, so this one takes entry 1 and leaves the
    // position at 2, beyond the one-entry list set next.
    Draw(s, 1);
    s.SetListSize(1);  // shortened below the position: the turn starts again
    s.SetListEntry(0, Addr("00000000000a"));
    EXPECT_EQ(Draw(s, 2), (std::vector<std::string>{"00000000000a", "00000000000a"}));

    s.SetListSize(3);
    for (int i = 0; i < 3; ++i)
        s.SetListEntry(i, Addr("00000000000" + std::to_string(i)));
    s.list_sequential = false;
    for (const std::string& a : Draw(s, 30))
        EXPECT_TRUE(a == "000000000000" || a == "000000000001" || a == "000000000002");
}

TEST(MacAddrSource, Descriptions)
{
    CMacAddrSource s(true);
    s.SetFixedAddr(Addr("0102030405a6"));
    struct Case {
        int mode;
        bool sequential;
        std::string text;
    };
    const Case cases[] = {{CMacAddrSource::kFixed, true, "0102030405a6"},
                          {CMacAddrSource::kRange, true, "Sequential from range"},
                          {CMacAddrSource::kRange, false, "Random from range"},
                          {CMacAddrSource::kList, true, "Sequential from list"},
                          {CMacAddrSource::kList, false, "Random from list"}};
    for (const Case& c : cases) {
        s.mode = c.mode;
        // One column can set both order flags because the mode decides which is described; a fixed
        // source shows its address and ignores them.
        s.range_sequential = s.list_sequential = c.sequential;
        std::string text;
        s.GetDescription(text);
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(MacLists, StoredListsByKind)
{
    CMacAddrSource source(true), dest(false);
    // Five entries are saved first so that the shorter save has old values to remove.
    source.SetListSize(5);
    source.SaveList();
    source.SetListSize(2);
    source.SetListEntry(0, Addr("aabbccddeeff"));
    source.SetListEntry(1, Addr("010203040506"));
    source.SaveList();
    const auto& stored = settings->Values("MAC Address List\\Source MAC Addresses");
    EXPECT_EQ(stored.size(), 2u);  // indexes 2 to 4 of the longer list are gone
    EXPECT_EQ(stored.at("MAC Address 1"), "hex:010203040506");

    CSettingsStore again = Reread();
    AttachBoardSettings(&again);
    CMacAddrSource loaded(true);
    loaded.LoadList();
    ASSERT_EQ(loaded.list.size(), 2u);
    EXPECT_EQ(Text(loaded.list[0]), "aabbccddeeff");
    EXPECT_EQ(Text(loaded.list[1]), "010203040506");
    // The four entries give LoadList something to discard: with nothing stored for this kind the
    // list becomes empty, and no message is raised.
    dest.SetListSize(4);
    dest.LoadList();  // the destination list is another list
    EXPECT_TRUE(dest.list.empty());
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(MacLists, AGapOrAWrongValueStopsTheLoading)
{
    const std::string key = "MAC Address List\\Dest MAC Addresses";
    // Two address values are stored, so the list gets two entries although one value is numbered
    // 2; "Note" does not count. Loading fails at the missing index 1, which leaves that entry zero
    // and raises one message.
    settings->SetString(key, "MAC Address 0", "hex:0a0b0c0d0e0f");
    settings->SetString(key, "MAC Address 2", "hex:010101010101");
    settings->SetString(key, "Note", "not an address");
    CMacAddrSource dest(false);
    dest.LoadList();
    ASSERT_EQ(dest.list.size(), 2u);
    EXPECT_EQ(Text(dest.list[0]), "0a0b0c0d0e0f");
    EXPECT_EQ(Text(dest.list[1]), "000000000000");
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Reading template value from registry failed."});

    // Eight bytes do not fit the six of an address. Three address values now give three entries,
    // entry 1 stays zero, and the second message joins the first.
    settings->SetString(key, "MAC Address 1", "hex:0102030405060708");  // longer than an address
    dest.LoadList();
    ASSERT_EQ(dest.list.size(), 3u);
    EXPECT_EQ(Text(dest.list[1]), "000000000000");
    EXPECT_EQ(boxes.texts.size(), 2u);
}

}  // namespace
