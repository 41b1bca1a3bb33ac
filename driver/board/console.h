// The board's console, as cardterm shows it: the board greets with a line
// and a prompt, echoes each key, and runs a line when Enter comes. Its
// commands reach the host's files through the board's file client (cardfs
// on that channel) and show the flash that flashtool wrote.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/board/file_client.h"
#include "driver/board/flash_agent.h"
#include "driver/card_model.h"

namespace qnvboard {

class Console : public qnvdrv::Channel_program, public std::enable_shared_from_this<Console> {
public:
    static constexpr size_t longest_line = 256;
    static constexpr char prompt[] = "board> ";

    // files or flash may be null: the board then has none of them.
    // files_channel is the channel cardfs serves, for the messages.
    Console(qnvdrv::Chip_channel& channel, std::shared_ptr<File_client> files, int files_channel,
            std::shared_ptr<Flash_agent> flash);
    // Says hello on the channel; called once the board runs.
    void greet();

    void on_message(qnvdrv::Chip_channel& ch, const std::vector<uint8_t>& m) override;
    void on_reset(qnvdrv::Chip_channel& ch) override;

private:
    void key(uint8_t k);
    void run(const std::string& line);
    // Ends the file command number id with what it has to say.
    void file_done(uint64_t id, const std::string& what);
    std::string file_error(const std::string& what, int error) const;

    qnvdrv::Chip_channel& ch_;
    std::shared_ptr<File_client> files_;
    const int files_channel_;
    std::shared_ptr<Flash_agent> flash_;
    std::mutex m_;
    std::string line_;
    bool after_cr_ = false;
    uint64_t waiting_ = 0;  // the file command under way, 0 for none
    uint64_t next_id_ = 1;
    bool line_open_ = false;  // a cat printed text that did not end its line
};

}  // namespace qnvboard
