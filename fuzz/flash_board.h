// A board with a flash agent on the channel flashtool writes to, played
// in-process (fuzz/card_link.h), and flashtool run against it: the flash
// harnesses share it. The board's answers are the agent's own, unless a
// script (the flash_replies harness's input) says, for each message of
// flashtool, what the board does instead.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "driver/board/flash_agent.h"
#include "driver/client/qnvcard.h"
#include "fuzz/card_link.h"
#include "fuzz/harness.h"
#include "utils/flashtool.h"

namespace fuzz {

class Flash_board : public Card_board {
public:
    // What the board did with one of flashtool's messages.
    enum Act { genuine, replaced, remark_first, dropped, reset };
    // The agent's answer to each message becomes the message the board
    // sends (one per line, as the agent writes them).
    explicit Flash_board(qnvboard::Flash_agent& agent) : agent_(agent) {}

    // With a script: one byte per message of flashtool chooses what the
    // board does (most values: the agent's answer; or a line of the
    // script's own in its place, a remark line before the answer, no
    // answer, a reset of the board); a replacing or remark line is a
    // length byte and that many bytes (one line of at most 78 characters,
    // its line feeds taken out, never a remark where it replaces), so that
    // each answer flashtool waits for is what it reads. The script's end
    // leaves the agent to answer.
    void set_script(const uint8_t* data, size_t size) { script_ = data, left_ = size; }
    bool altered() const { return altered_; }

    uint32_t on_write(const uint8_t* p, size_t n) override
    {
        std::vector<std::string> lines;
        agent_.feed(p, n, [&lines](const std::string& s) { lines.push_back(s); });
        // Data of a DATA command awaits no answer: the board answers
        // none of it (flashtool would take such a line for the next
        // answer it reads), but may be reset meanwhile.
        const bool data = data_left_ > 0;
        if (data)
            data_left_ -= std::min<uint64_t>(data_left_, n);
        else if (n == 13 && std::memcmp(p, "DATA", 4) == 0)
            data_left_ = uint32_t(p[8]) | uint32_t(p[9]) << 8 | uint32_t(p[10]) << 16 | uint32_t(p[11]) << 24;
        Act act = genuine;
        if (left_) {
            const uint8_t c = take();
            act = c % 8 < 4 ? genuine : Act(c % 8 - 3);
            if (data && act != reset)
                act = genuine;
        }
        if (act != genuine)
            altered_ = true;
        switch (act) {
        case genuine: break;
        case replaced: lines = {line()}; break;
        case remark_first: lines.insert(lines.begin(), "*" + line()); break;
        case dropped: lines.clear(); break;
        case reset:
            lines.clear();
            agent_.reset();
            card_link::go_offline();
            break;
        }
        watch(p, n, lines, act);
        for (const std::string& l : lines)
            card_link::queue(l);
        return QNVCARD_STATUS_SUCCESS;
    }

    // Called for every message with what the board did and the lines it
    // answers with; the harnesses check the exchange here.
    virtual void watch(const uint8_t*, size_t, const std::vector<std::string>&, Act) {}

private:
    uint8_t take()
    {
        --left_;
        return *script_++;
    }
    std::string line()
    {
        std::string l;
        size_t n = left_ ? take() % 79 : 0;
        while (n-- && left_) {
            const char c = char(take());
            if (c != '\n' && c != '\r')
                l += c;
        }
        while (!l.empty() && l[0] == '*')
            l.erase(0, 1);
        return l + "\n";
    }

    qnvboard::Flash_agent& agent_;
    const uint8_t* script_ = nullptr;
    size_t left_ = 0;
    bool altered_ = false;
    uint64_t data_left_ = 0;
};

// The one flash part both harnesses write: 16 bits wide, its boot block
// at the bottom, 2 MiB.
inline qnvboard::Flash_geometry flash_geometry()
{
    qnvboard::Flash_geometry g;
    g.codes = {0x52, 0, 0, 0};
    g.bank_size = 0x200000;
    return g;
}

// flashtool writing img.bin into flash from offset 0 to 0x10000 over the
// board's channel, with no question asked; its exit status. What it says
// is kept in said (stdout and stderr together).
// True when what flashtool said holds an error message ("ERROR: ...",
// "Error ...", or the board's flash parts refused by name).
inline bool says_error(const std::string& said)
{
    if (said.find("No recognized flash types found on board") != std::string::npos)
        return true;
    for (size_t at = 0; (at = said.find_first_of("Ee", at)) != std::string::npos; ++at)
        if (strncasecmp(said.c_str() + at, "error", 5) == 0)
            return true;
    return false;
}

inline int run_flashtool(std::string& said)
{
    static char* text = nullptr;
    static size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    utils::Flash_env env;
    env.out = env.err = out;
    env.in_fd = -1;
    env.reply_timeout_ms = 5000;
    std::vector<std::string> args = {"flashtool", "-H", "-n", "-d", "-f", "img.bin", "-e", "10000"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = utils::flashtool_main(int(args.size()), argv.data(), env);
    std::fclose(out);
    said.assign(text, length);
    if (std::getenv("KIT_FUZZ_VERBOSE"))
        std::fwrite(text, 1, length, stderr);
    std::free(text);
    text = nullptr;
    return status;
}

}  // namespace fuzz
