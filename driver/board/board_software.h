// What a card model runs: a program on each of its four channels, chosen
// by name, and the parts of the board they share (its flash, its file
// client, its microengines as the debug agent sees them).
//
// By default channel 0 runs the microcode debug agent (the debug client's
// board channel), channel 1 the console (cardterm 01), channel 2 the boot
// monitor's flash agent together with the RTOS's WDB agent (flashtool -H
// and libwdbcard.so, both on channel 2 by default: a WDB frame that comes
// while the flash agent is between commands is the WDB agent's) and
// channel 3 the file client (cardfs 03, driven by the console's file
// commands).
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "driver/agent/agent_core.h"
#include "driver/board/file_client.h"
#include "driver/board/flash_agent.h"
#include "driver/board/wdb_agent.h"
#include "driver/card_model.h"

namespace qnvboard {

enum class Program { debug, console, files, flash, wdb, flash_wdb, echo };

struct Program_info {
    Program program;
    const char* name;
};
// Every program by its name, in the order a usage text lists them.
const std::vector<Program_info>& program_names();
const char* name_of(Program p);

using Choice = std::array<Program, 4>;
Choice default_choice();
// Sets choice[C] from "C=NAME"; false with a message in *error otherwise.
bool parse_choice(const std::string& text, Choice* choice, std::string* error);

class Board_software {
public:
    Board_software(qnvdrv::Card_model& card, const Choice& choice, const Flash_geometry& flash = {},
                   std::chrono::milliseconds file_timeout = std::chrono::seconds(30));
    // Takes its programs off the card.
    ~Board_software();
    Board_software(const Board_software&) = delete;
    Board_software& operator=(const Board_software&) = delete;

    // Of the lowest channel that runs one; null when none does.
    std::shared_ptr<Flash_agent> flash() const { return flash_; }
    std::shared_ptr<File_client> files() const { return files_; }
    dbgagent::AgentCore* debug_core() const;

private:
    qnvdrv::Card_model& card_;
    std::array<std::shared_ptr<qnvdrv::Channel_program>, 4> programs_;
    std::shared_ptr<Flash_agent> flash_;
    std::shared_ptr<File_client> files_;
};

}  // namespace qnvboard
