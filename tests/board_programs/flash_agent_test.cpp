// The boot monitor's flash agent on its own: an image loaded, filled and
// written into a bank, what it refuses (the host is outside input), and
// what a reset keeps.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "driver/board/flash_agent.h"

using qnvboard::Flash_agent;
using qnvboard::Flash_geometry;

namespace {

std::vector<uint8_t> command(const std::string& op, std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> m(op.begin(), op.end());
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            m.push_back(uint8_t(w >> (8 * i)));
    m.push_back('\n');
    return m;
}

std::string stat(uint32_t address)
{
    char b[32];
    std::snprintf(b, sizeof b, "stat %08X\n", address);
    return b;
}

class Flash : public ::testing::Test {
protected:
    // Feeds bytes; the reply lines they brought.
    std::vector<std::string> send(const std::vector<uint8_t>& bytes)
    {
        std::vector<std::string> got;
        agent_.feed(bytes.data(), bytes.size(), [&](const std::string& s) { got.push_back(s); });
        return got;
    }
    std::vector<std::string> send(const std::string& text)
    {
        return send(std::vector<uint8_t>(text.begin(), text.end()));
    }
    // Loads data through DATA and INFL at offset; the replies.
    std::vector<std::string> load(const std::vector<uint8_t>& data, uint32_t offset)
    {
        uLongf n = compressBound(uLong(data.size()));
        std::vector<uint8_t> z(n);
        compress(z.data(), &n, data.data(), uLong(data.size()));
        z.resize(n);
        std::vector<std::string> r = send(command("DATA", {0, uint32_t(n)}));
        z.push_back('\n');
        for (const std::string& s : send(z))
            r.push_back(s);
        for (const std::string& s : send(command("INFL", {0, uint32_t(n), offset})))
            r.push_back(s);
        crc_ = uint32_t(crc32(0, z.data(), uInt(n)));
        return r;
    }
    static Flash_geometry two_banks()
    {
        Flash_geometry g;
        g.codes = {0x52, 0x52, 0, 0};
        return g;
    }
    Flash_agent agent_{two_banks()};
    uint32_t crc_ = 0;
};

TEST_F(Flash, GreetingAndInformation)
{
    EXPECT_EQ(send("\nHELO\n"), std::vector<std::string>{"QNV boot monitor flash agent\n"});
    EXPECT_EQ(send("INFO\n"), (std::vector<std::string>{"*agent: reading the flash parts\n",
                                                        "okin 69052000 10 8 52 52 00 00\n"}));
}

TEST_F(Flash, AnImageIntoBankOne)
{
    std::vector<uint8_t> data(0x18000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 31 + i / 977);
    std::vector<std::string> r = load(data, 0x10000);
    char okda[32];
    std::snprintf(okda, sizeof okda, "okda %08X\n", crc_);
    EXPECT_EQ(r, (std::vector<std::string>{"ok\n", okda, "okin\n"}));
    EXPECT_EQ(send(command("FILL", {0x20000, 0x100, 0})), std::vector<std::string>{"okfi\n"});
    // Bank 1 in 32-bit mode on this 16-bit flash: its base is twice the
    // default bank size (8 x 16 x 8 KiB) up; a line per 64 KiB written.
    const uint32_t base = 2 * 0x100000;
    EXPECT_EQ(send(command("WRIT", {0x10000, 0x18000, 0x10000 | 1u << 30, 1})),
              (std::vector<std::string>{stat(base + 0x20000), stat(base + 0x28000), "okwr\n"}));
    EXPECT_EQ(agent_.read_flash(1, 0x10000, 0x10000),
              std::vector<uint8_t>(data.begin(), data.begin() + 0x10000));
    std::vector<uint8_t> tail = agent_.read_flash(1, 0x20000, 0x8000);
    EXPECT_EQ(std::vector<uint8_t>(tail.begin(), tail.begin() + 0x100),
              std::vector<uint8_t>(0x100, 0));  // the fill
    EXPECT_EQ(std::vector<uint8_t>(tail.begin() + 0x100, tail.end()),
              std::vector<uint8_t>(data.begin() + 0x10100, data.end()));
    EXPECT_EQ(agent_.read_flash(0, 0, 16), std::vector<uint8_t>(16, 0xFF));  // bank 0 untouched
    EXPECT_EQ(agent_.read_flash(1, 0x1FFFF8, 100).size(), 8u);               // nothing past the bank
    EXPECT_TRUE(agent_.read_flash(2, 0, 16).empty());                        // a bank without parts

    // A reset loses the image, not the flash.
    agent_.reset();
    EXPECT_EQ(agent_.read_flash(1, 0x10000, 4), std::vector<uint8_t>(data.begin(), data.begin() + 4));
    EXPECT_EQ(send(command("WRIT", {0x10000, 4, 0x10000 | 1u << 30, 1})).back(), "okwr\n");
    EXPECT_EQ(agent_.read_flash(1, 0x10000, 4), std::vector<uint8_t>(4, 0));
}

// What a command asks for beyond the agent's memory or the board's banks
// is refused with a line flashtool reports, and the agent answers the next
// command as ever.
TEST_F(Flash, RefusesWhatDoesNotFit)
{
    load(std::vector<uint8_t>(100, 7), 0);
    struct Case {
        std::vector<uint8_t> bytes;
        std::string reply;
    };
    const Case cases[] = {
        {command("DATA", {0, Flash_agent::receive_size + 1}), "bad data length\n"},
        {command("INFL", {0, 5, 0}), "bad inflate\n"},  // not the length loaded
        {command("FILL", {Flash_agent::image_size - 0x10, 0x20, 0}), "bad fill\n"},
        {command("FILL", {0x10, 0xFFFFFFF8u, 0}), "bad fill\n"},
        {command("WRIT", {0, 0x100, 2u << 30, 0}), "bad write\n"},  // a bank without parts
        {command("WRIT", {0x1FFF00, 0x200, 0x1FFF00, 0}), "bad write\n"},
        {command("WRIT", {0xFFFFFF00u, 0x200, 0, 0}), "bad write\n"},
        {command("BOGU", {}), "*unknown command\n"},
        {std::vector<uint8_t>(300, 'x'), "*unknown command\n"},  // no line end in sight
    };
    for (const Case& c : cases) {
        std::vector<std::string> r = send(c.bytes);
        ASSERT_EQ(r.size(), 1u) << c.reply;
        EXPECT_EQ(r[0], c.reply);
        EXPECT_TRUE(agent_.idle()) << c.reply;
        EXPECT_EQ(send("HELO\n"), std::vector<std::string>{"QNV boot monitor flash agent\n"}) << c.reply;
    }
    std::vector<uint8_t> bad_inflate(50, 0x33);  // not zlib
    send(command("DATA", {0, 50}));
    bad_inflate.push_back('\n');
    send(bad_inflate);
    EXPECT_EQ(send(command("INFL", {0, 50, 0})), std::vector<std::string>{"bad inflate\n"});
}

TEST_F(Flash, IdleOnlyBetweenCommands)
{
    EXPECT_TRUE(agent_.idle());
    send(std::vector<uint8_t>{'D', 'A'});
    EXPECT_FALSE(agent_.idle());  // half a command
    std::vector<uint8_t> rest = command("DATA", {0, 3});
    send(std::vector<uint8_t>(rest.begin() + 2, rest.end()));
    EXPECT_FALSE(agent_.idle());  // its data to come
    send(std::vector<uint8_t>{0xC0, 1, 2});
    EXPECT_FALSE(agent_.idle());  // its line feed to come
    std::vector<std::string> r = send(std::vector<uint8_t>{'\n'});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rfind("okda ", 0), 0u);
    EXPECT_TRUE(agent_.idle());
    send(std::vector<uint8_t>{'I', 'N'});
    agent_.reset();
    EXPECT_TRUE(agent_.idle());
}

}  // namespace
