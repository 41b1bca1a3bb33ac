// The configuration text: which texts make a system, and how entries split.
#include <gtest/gtest.h>

#include "models/xsw/config.h"

namespace {

// The device count doubles as the verdict: zero can mark an invalid text because a system of no
// devices is itself refused, as the "xsw_init 0" row shows.
struct Validity_case {
    std::string text;
    int devices;  // 0: invalid
};

class ConfigValidity : public ::testing::TestWithParam<Validity_case> {};

TEST_P(ConfigValidity, DevicesAndEntriesMustAgree)
{
    const auto& c = GetParam();
    const auto cfg = xsw::parse_config(c.text);
    if (c.devices == 0) {
        EXPECT_FALSE(cfg.has_value()) << c.text;
        return;
    }
    ASSERT_TRUE(cfg.has_value()) << c.text;
    EXPECT_EQ(cfg->devices, c.devices);
    // Each device brings two links, so a text for 4 devices must hold exactly 8 entries.
    EXPECT_EQ(cfg->links.size(), static_cast<size_t>(2 * c.devices));
}

// The leading space lets the list follow the device count directly, as in "xsw_init 2" + four. It
// must stay defined before eight, which is built from it during static initialisation.
const std::string four = " a/m/a b/m/b c/m/c d/m/d";
const std::string eight = four + " e/m/e f/m/f g/m/g h/m/h";

// Three devices are refused even with the matching six entries. An entry needs exactly three
// fields, but a run of slashes counts as one separator, so a//m/a passes while a/m and a/m/a/x
// fail.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigValidity,
    ::testing::Values(
        Validity_case{xsw::default_config, 1}, Validity_case{"xsw_init 1 a/m/a b/s/b", 1},
        Validity_case{"  xsw_init\t1  a/m/a\nb/m/b  ", 1}, Validity_case{"xsw_init 2" + four, 2},
        Validity_case{"xsw_init 4" + eight, 4}, Validity_case{"xsw_init 2 a/m/a b/m/b c/m/c", 0},
        Validity_case{"xsw_init 1 a/m/a", 0}, Validity_case{"xsw_init 1 a/m/a b/m/b c/m/c", 0},
        Validity_case{"xsw_init 2" + eight, 0}, Validity_case{"xsw_init 4" + eight + " i/m/i", 0},
        Validity_case{"xsw_init 3 a/m/a b/m/b c/m/c d/m/d e/m/e f/m/f", 0}, Validity_case{"xsw_init 0", 0},
        Validity_case{"xsw_init -1 a/m/a b/m/b", 0}, Validity_case{"xsw_init x a/m/a b/m/b", 0},
        Validity_case{"xsw_init1 a/m/a b/m/b", 0}, Validity_case{"xsw_setup 1 a/m/a b/m/b", 0},
        Validity_case{"", 0}, Validity_case{"xsw_init", 0}, Validity_case{"xsw_init 1 a/m b/m/b", 0},
        Validity_case{"xsw_init 1 a/m/a/x b/m/b", 0}, Validity_case{"xsw_init 1 a//m/a b/m/b", 1}));

TEST(Config, EntriesSplitIntoChipKindAndPeer)
{
    const auto cfg = xsw::parse_config("xsw_init 1 qnv0//s//qnv1 qnv1/m/qnv0");
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->links[0].chip, "qnv0");
    EXPECT_TRUE(cfg->links[0].slave);
    EXPECT_EQ(cfg->links[0].peer, "qnv1");
    EXPECT_EQ(cfg->links[1].chip, "qnv1");
    EXPECT_FALSE(cfg->links[1].slave);
    // The text names qnv0 here, yet the parser does not keep it, so code must look at slave before
    // it uses peer.
    EXPECT_EQ(cfg->links[1].peer, "BAD") << "a master link has no peer";
}

// The kind is compared with a lower-case s only, so a capital S gives a master link and no error.
TEST(Config, AnyKindButSIsAMasterLink)
{
    const auto cfg = xsw::parse_config("xsw_init 1 a/x/a b/S/b");
    ASSERT_TRUE(cfg);
    EXPECT_FALSE(cfg->links[0].slave);
    EXPECT_FALSE(cfg->links[1].slave);
}

TEST(Config, LongTextsAndEntriesAreTakenWhole)
{
    // The first entry is 400 + 3 + 400 = 803 characters long, so a fixed buffer of a few hundred
    // bytes would cut it short and fail the comparisons.
    const std::string chip(400, 'c');
    const auto cfg = xsw::parse_config("xsw_init 1 " + chip + "/s/" + chip + " b/m/b");
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->links[0].chip, chip);
    EXPECT_EQ(cfg->links[0].peer, chip);
}

}  // namespace
