/*
 * Builds a program for each of a card's four channels from a Choice, installs them on the card and
 * takes them off again. Debug_agent_program passes channel messages to a framed link as a byte
 * stream, and Monitor_program deals each message to one of two agents sharing a channel. The
 * constructor makes the consoles in a second pass, because they hold the first file client and
 * flash agent found, and lets them greet once all four programs are installed.
 */
#include "driver/board/board_software.h"

#include "driver/agent/agent_scomm.h"
#include "driver/board/console.h"

namespace qnvboard {

namespace {

// The microcode debug agent: the agent's core over the framed link on the
// channel.
class Debug_agent_program : public qnvdrv::Channel_program {
public:
    // The link keeps a reference to ch and sends from its own threads, so the channel has to
    // outlive this program.
    explicit Debug_agent_program(qnvdrv::Chip_channel& ch)
        : link_(dbgagent::ScommAgent::open_stream(core_, [&ch](const uint8_t* p, size_t n) { ch.send(p, n); },
                                                  {}))
    {
    }
    void on_message(qnvdrv::Chip_channel&, const std::vector<uint8_t>& m) override
    {
        link_->feed(m.data(), m.size());
    }
    void on_reset(qnvdrv::Chip_channel&) override { link_->restart(); }
    dbgagent::AgentCore& core() { return core_; }

private:
    // Declared before link_, which takes a reference to it: the core is built first and destroyed
    // last.
    dbgagent::AgentCore core_;
    std::unique_ptr<dbgagent::ScommAgent> link_;
};

// The boot monitor's flash agent and the RTOS's WDB agent on one channel,
// as on a board whose monitor stays at its commands while the RTOS runs.
// A message is the WDB agent's while a frame of its is under way, or when
// it starts a frame (END first) while the flash agent waits for a command;
// anything else is the flash agent's (whose DATA bytes may hold END too).
class Monitor_program : public qnvdrv::Channel_program {
public:
    Monitor_program(std::shared_ptr<Flash_agent> flash, std::shared_ptr<Wdb_agent> wdb)
        : flash_(std::move(flash)), wdb_(std::move(wdb))
    {
    }
    void on_message(qnvdrv::Chip_channel& ch, const std::vector<uint8_t>& m) override
    {
        if (m.empty())
            return;
        // A message goes whole to one agent. An END in front is not enough while the flash agent
        // is busy, but a WDB frame already begun keeps its later messages whatever they start
        // with.
        if (wdb_->in_frame() || (m[0] == slip_end && flash_->idle()))
            wdb_->feed(m.data(), m.size(), [&ch](const std::vector<uint8_t>& f) { ch.send(f); });
        else
            flash_->feed(m.data(), m.size(), [&ch](const std::string& s) { ch.send(s); });
    }
    void on_reset(qnvdrv::Chip_channel&) override
    {
        // Both start over, or a half-received WDB frame would go on claiming the messages after
        // the reset.
        flash_->reset();
        wdb_->reset();
    }

private:
    std::shared_ptr<Flash_agent> flash_;
    std::shared_ptr<Wdb_agent> wdb_;
};

}  // namespace

const std::vector<Program_info>& program_names()
{
    static const std::vector<Program_info> names = {
        {Program::debug, "debug"}, {Program::console, "console"}, {Program::files, "files"},
        {Program::flash, "flash"}, {Program::wdb, "wdb"},         {Program::flash_wdb, "flash+wdb"},
        {Program::echo, "echo"},
    };
    return names;
}

const char* name_of(Program p)
{
    for (const Program_info& i : program_names())
        if (i.program == p)
            return i.name;
    return "";
}

Choice default_choice()
{
    return {Program::debug, Program::console, Program::flash_wdb, Program::files};
}

bool parse_choice(const std::string& text, Choice* choice, std::string* error)
{
    // Three characters is the least that leaves a name after the equals sign, so 0= is refused
    // here. 2=echo passes and puts Program::echo in (*choice)[2].
    if (text.size() < 3 || text[0] < '0' || text[0] > '3' || text[1] != '=') {
        *error = "a program is chosen as CHANNEL=NAME, CHANNEL 0 to 3: '" + text + "'";
        return false;
    }
    const std::string name = text.substr(2);
    for (const Program_info& i : program_names()) {
        // The match is exact, case included. Only the named channel is set: the others keep what
        // the caller had, and a channel given twice ends with the later program.
        if (name == i.name) {
            (*choice)[size_t(text[0] - '0')] = i.program;
            return true;
        }
    }
    std::string known;
    for (const Program_info& i : program_names())
        known += std::string(known.empty() ? "" : ", ") + i.name;
    *error = "no program is called '" + name + "' (there are " + known + ")";
    return false;
}

Board_software::Board_software(qnvdrv::Card_model& card, const Choice& choice, const Flash_geometry& flash,
                               std::chrono::milliseconds file_timeout)
    : card_(card)
{
    int files_channel = -1;
    for (int c = 0; c < 4; ++c) {
        qnvdrv::Chip_channel& ch = card.channel(c);
        std::shared_ptr<qnvdrv::Channel_program> p;
        switch (choice[size_t(c)]) {
        case Program::debug: p = std::make_shared<Debug_agent_program>(ch); break;
        case Program::console: break;  // made below, once the others exist
        case Program::files: {
            auto f = std::make_shared<File_client>(ch, file_timeout);
            if (!files_)
                files_ = f, files_channel = c;
            p = f;
            break;
        }
        case Program::flash:
        case Program::flash_wdb: {
            auto a = std::make_shared<Flash_agent>(flash);
            // A second flash channel runs an agent of its own, but flash() and the consoles see
            // just the lowest one.
            if (!flash_)
                flash_ = a;
            if (choice[size_t(c)] == Program::flash)
                p = std::make_shared<Flash_agent_program>(a);
            else
                p = std::make_shared<Monitor_program>(a, std::make_shared<Wdb_agent>());
            break;
        }
        case Program::wdb: p = std::make_shared<Wdb_agent_program>(std::make_shared<Wdb_agent>()); break;
        case Program::echo: p = std::make_shared<qnvdrv::Echo_program>(); break;
        }
        programs_[size_t(c)] = p;
    }
    // The consoles reach the board's file client and flash.
    std::vector<std::shared_ptr<Console>> consoles;
    // With the default choice the console is on channel 1 but flash is on 2 and files on 3, so a
    // single pass would hand it null pointers.
    for (int c = 0; c < 4; ++c) {
        if (choice[size_t(c)] != Program::console)
            continue;
        auto con = std::make_shared<Console>(card.channel(c), files_, files_channel, flash_);
        programs_[size_t(c)] = con;
        consoles.push_back(con);
    }
    for (int c = 0; c < 4; ++c)
        card.set_program(c, programs_[size_t(c)]);
    for (auto& con : consoles)
        con->greet();
}

Board_software::~Board_software()
{
    // card_ is a reference, so the card must still exist here. It lets go of the programs before
    // programs_ is destroyed.
    for (int c = 0; c < 4; ++c)
        card_.set_program(c, nullptr);
}

// The core lives inside the program on the lowest debug channel, so the pointer must not be used
// after this object is gone.
dbgagent::AgentCore* Board_software::debug_core() const
{
    for (const auto& p : programs_)
        if (auto d = std::dynamic_pointer_cast<Debug_agent_program>(p))
            return &d->core();
    return nullptr;
}

}  // namespace qnvboard
