/*
 * Turns the keys that arrive on a channel into lines and runs each line as a command, answering on
 * the same channel. A file command is only started by run; its text, result and prompt come later
 * through callbacks from the file client, which may be on another thread. One mutex covers the
 * line and the pending command, and a command number tells a late callback from a current one.
 */
#include "driver/board/console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qnvboard {

namespace {

// The help text and the message in run repeat these by hand in hexadecimal: 40 is 64 bytes, 1000
// is 4096.
constexpr uint32_t default_dump = 0x40, largest_dump = 0x1000;

const char help_text[] =
    "help                  this list\n"
    "echo TEXT             prints TEXT\n"
    "put FILE TEXT         writes TEXT and a line end to the host's FILE (served by cardfs)\n"
    "cat FILE              prints the host's FILE\n"
    "del FILE              deletes the host's FILE\n"
    "flash OFFSET [COUNT]  shows COUNT bytes (40 if not given) of flash bank 0 from OFFSET;\n"
    "                      both are hexadecimal\n";

// The first word of text, and the rest after the blanks that follow it.
std::string split(const std::string& text, std::string* rest)
{
    // From 'put a.txt two words' come the word 'put' and the rest 'a.txt two words', which a
    // second call splits again. Blanks inside the rest and at its end stay.
    size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos) {
        rest->clear();
        return "";
    }
    size_t e = text.find(' ', b);
    std::string word = text.substr(b, e == std::string::npos ? std::string::npos : e - b);
    size_t r = e == std::string::npos ? std::string::npos : text.find_first_not_of(' ', e);
    *rest = r == std::string::npos ? "" : text.substr(r);
    return word;
}

bool hex(const std::string& s, uint32_t* v)
{
    if (s.empty() || s.size() > 8)
        return false;
    char* end = nullptr;
    unsigned long x = std::strtoul(s.c_str(), &end, 16);
    // strtoul skips leading blanks and takes a sign, turning -1 into a huge number, so these are
    // refused along with anything after the digits.
    if (*end || s[0] == '-' || s[0] == '+' || s[0] == ' ')
        return false;
    *v = uint32_t(x);
    return true;
}

}  // namespace

Console::Console(qnvdrv::Chip_channel& channel, std::shared_ptr<File_client> files, int files_channel,
                 std::shared_ptr<Flash_agent> flash)
    : ch_(channel), files_(std::move(files)), files_channel_(files_channel), flash_(std::move(flash))
{
}

void Console::greet()
{
    ch_.send(std::string("\nQNV7700 board console (help lists the commands)\n") + prompt);
}

void Console::on_message(qnvdrv::Chip_channel&, const std::vector<uint8_t>& m)
{
    std::lock_guard<std::mutex> lk(m_);
    for (uint8_t k : m)
        key(k);
}

void Console::on_reset(qnvdrv::Chip_channel&)
{
    {
        std::lock_guard<std::mutex> lk(m_);
        line_.clear();
        after_cr_ = line_open_ = false;
        // Forgets the file command under way, so its late callbacks no longer match and stay
        // silent.
        waiting_ = 0;
    }
    greet();
}

void Console::key(uint8_t k)
{
    // Kept in a member, so that a CR LF pair split over two messages still counts as one Enter.
    const bool cr_before = after_cr_;
    after_cr_ = false;
    if (k == '\r' || k == '\n') {
        if (k == '\n' && cr_before)
            return;  // the second half of CR LF
        after_cr_ = k == '\r';
        std::string line;
        // Takes the line and leaves line_ empty, even when the command is then refused as busy.
        line.swap(line_);
        ch_.send(std::string("\n"));
        if (waiting_ != 0)
            ch_.send(std::string("busy: the last command has not ended\n"));
        else
            run(line);
    } else if (k == 0x08 || k == 0x7F) {
        if (!line_.empty()) {
            line_.pop_back();
            // Steps back, blanks the character and steps back again. An empty line sends nothing,
            // which keeps the prompt whole.
            ch_.send(std::string("\b \b"));
        }
    } else if (k >= 0x20 && k < 0x7F) {
        if (line_.size() >= longest_line) {
            ch_.send(std::string("\a"));
            return;
        }
        line_.push_back(char(k));
        ch_.send(&k, 1);
    }
}

// Runs with m_ held by on_message. Each path ends with a prompt except a file command that was
// accepted, which leaves it to file_done.
void Console::run(const std::string& line)
{
    std::string rest;
    const std::string cmd = split(line, &rest);
    std::string out;
    if (cmd.empty()) {
    } else if (cmd == "help") {
        out = help_text;
    } else if (cmd == "echo") {
        out = rest + "\n";
    } else if (cmd == "put" || cmd == "cat" || cmd == "del") {
        std::string text;
        const std::string name = split(rest, &text);
        if (name.empty()) {
            out = cmd + ": which file?\n";
        } else if (!files_) {
            out = cmd + ": this board has no file client\n";
        } else {
            // Numbers start at 1 because waiting_ uses 0 for none.
            const uint64_t id = next_id_++;
            // The file client keeps these callbacks, so a strong pointer in them would hold the
            // console alive. weak_from_this needs the console to be owned by a shared_ptr.
            std::weak_ptr<Console> self = weak_from_this();
            // For put, size counts the added line end: 'put a.txt hello' reports 6 bytes. A cat
            // that succeeds says nothing more, its text being out already.
            auto done = [self, id, cmd, name, size = text.size() + 1](int error) {
                auto c = self.lock();
                if (!c)
                    return;
                std::string said;
                if (error != 0)
                    said = c->file_error(cmd + ": " + name, error);
                else if (cmd == "put")
                    said = "wrote " + std::to_string(size) + " bytes to " + name + "\n";
                else if (cmd == "del")
                    said = "deleted " + name + "\n";
                c->file_done(id, said);
            };
            int e = 0;
            if (cmd == "put") {
                std::string data = text + "\n";
                e = files_->write_file(name, std::vector<uint8_t>(data.begin(), data.end()), done);
            } else if (cmd == "cat") {
                auto data = [self, id](const std::vector<uint8_t>& bytes) {
                    auto c = self.lock();
                    if (!c)
                        return;
                    std::lock_guard<std::mutex> lk(c->m_);
                    if (c->waiting_ != id || bytes.empty())
                        return;
                    c->ch_.send(bytes);
                    c->line_open_ = bytes.back() != '\n';
                };
                e = files_->read_file(name, data, done);
            } else {
                e = files_->delete_file(name, done);
            }
            // Setting waiting_ after the start is in time: a callback on another thread needs m_,
            // which is held until run returns.
            if (e == 0) {
                waiting_ = id;
                line_open_ = false;
                return;  // the prompt comes with the result
            }
            out = cmd + ": " + name +
                  (e == EBUSY ? ": the file client is busy\n" : ": not a name the file server takes\n");
        }
    } else if (cmd == "flash") {
        std::string count_text;
        const std::string offset_text = split(rest, &count_text);
        uint32_t offset = 0, count = default_dump;
        if (!hex(offset_text, &offset) || (!count_text.empty() && !hex(count_text, &count)) || count == 0 ||
            count > largest_dump) {
            out = "flash: give a hexadecimal offset and a count of 1 to 1000\n";
        } else if (!flash_) {
            out = "flash: this board has no flash agent\n";
        } else {
            std::vector<uint8_t> bytes = flash_->read_flash(0, offset, count);
            if (bytes.empty())
                out = "flash: offset " + offset_text + " is past the bank\n";
            char b[16];
            for (size_t i = 0; i < bytes.size(); ++i) {
                // Rows start at the offset given, not at a multiple of 16: offset 1F8 with count
                // 14 gives 16 bytes at 1F8 and 4 at 208.
                if (i % 16 == 0) {
                    std::snprintf(b, sizeof b, "%s%08X:", i ? "\n" : "", uint32_t(offset + i));
                    out += b;
                }
                std::snprintf(b, sizeof b, " %02X", bytes[i]);
                out += b;
            }
            if (!bytes.empty())
                out += "\n";
        }
    } else {
        out = "unknown command '" + cmd + "' (help lists the commands)\n";
    }
    ch_.send(out + prompt);
}

void Console::file_done(uint64_t id, const std::string& what)
{
    std::lock_guard<std::mutex> lk(m_);
    if (waiting_ != id)
        return;  // the board was reset meanwhile
    waiting_ = 0;
    // After a cat whose text lacked a line end, the extra one puts the result or the prompt on a
    // fresh line.
    ch_.send(std::string(line_open_ ? "\n" : "") + what + prompt);
    line_open_ = false;
}

std::string Console::file_error(const std::string& what, int error) const
{
    if (error == ETIMEDOUT)
        return what + ": the host's file server does not answer (is cardfs serving channel " +
               std::to_string(files_channel_) + "?)\n";
    // Negative numbers, such as the -1 that a short answer becomes, are no errno values for
    // strerror to name.
    if (error < 0)
        return what + ": the host reported an error\n";
    return what + ": " + std::strerror(error) + " (error " + std::to_string(error) + ")\n";
}

}  // namespace qnvboard
