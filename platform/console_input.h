// Unbuffered key input from a terminal: the Linux form of reading console
// keys without echo. Raw mode is entered only while a line is being read,
// and the saved terminal settings come back on every exit path (normal
// exit, fatal signals, job-control stops).
#pragma once

namespace platform {

// True when fd refers to a terminal.
bool is_terminal(int fd);

class Raw_terminal {
public:
    explicit Raw_terminal(int fd);
    ~Raw_terminal();
    Raw_terminal(const Raw_terminal&) = delete;
    Raw_terminal& operator=(const Raw_terminal&) = delete;

    // Switches to byte-at-a-time input without echo; Ctrl-C still raises
    // SIGINT. False when fd is not a terminal (nothing changed).
    bool enter();
    // Gives the saved settings back; harmless when not raw.
    void leave();
    bool raw() const { return raw_; }

private:
    int fd_;
    bool raw_ = false;
};

// Reads one byte from fd. timeout_ms < 0 waits without limit. Returns the
// byte (0..255), -1 on time-out, -2 at end of input or on a read error.
// A signal that interrupts the wait does not end it.
int read_byte(int fd, int timeout_ms);

}  // namespace platform
