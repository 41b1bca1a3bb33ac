// The script language's built-in functions and its text formatter.
#pragma once

#include <cstdint>
#include <string>

#include "console/script/script_expr.h"

// Calls a script function or a built-in; 0 on failure, else 1 (or the
// status of the command that cmd ran).
int call_builtin(Expr_node* call, Variable** slot);

// Formats the text of printf, fprintf and rec_error from the format at
// argument format_arg and the arguments after it. Every conversion is
// built here, never by the C library from user text. 1 on success.
int format_script_text(const char* builtin, Expr_node* call, int format_arg, std::string* out);

// One possibly escaped character at *p; advances past it.
char unescape_char(const char** p);

// What the built-ins need of units that live outside the console (chips,
// the AMBA queue, the PCI transactor). The chip library fills the table at
// start-up; a null entry means the unit is not in this build, and the
// built-in says so.
struct Amba_request {
    int32_t write = 0;
    int32_t address = 0;
    int32_t size = 0;
    int32_t burst = 0;
    int32_t data[8] = {};
    int32_t blank_cycles = 0;
};

struct Script_device_hooks {
    // A chip of that name exists (find_chip).
    bool (*chip_exists)(const char* name) = nullptr;
    // Queues AMBA requests for the chip; the result of the queue.
    int (*amba_add_req)(const char* chip, int count, const Amba_request* requests, int end_marker) = nullptr;
    // The PCI bus transactor's multi-bus operations; the console uses bus 0.
    // Messages reach the callback formatted (level 0 error, 1 warning, 2
    // information).
    void (*pcit_set_msg_callback)(int (*callback)(int level, const char* file, int line,
                                                  const char* text)) = nullptr;
    void (*pcit_m_init_bus)(int bus) = nullptr;
    void (*pcit_m_command)(int bus, int device, int unused, uint32_t address, int command, int option1,
                           int option2, int burst, int delay) = nullptr;
    void (*pcit_m_set_data)(int bus, int device, int phase, uint32_t word) = nullptr;
    void (*pcit_m_set_byte_enables)(int bus, int device, int phase, int enables) = nullptr;
    void (*pcit_m_validate)(int bus, int device) = nullptr;
    int (*pcit_m_queue_room)(int bus, int device) = nullptr;
    void (*pcit_m_set_slave_address)(int bus, int device, int unused1, uint32_t bottom, int unused2,
                                     uint32_t top) = nullptr;
    int (*pcit_m_slave_read)(int bus, int device, int command, int unused, uint32_t address,
                             uint32_t* word) = nullptr;
    int (*pcit_m_slave_write)(int bus, int device, int command, int unused, uint32_t address, uint32_t word,
                              int byte_disables) = nullptr;
    void (*pcit_m_set_irdy_delay)(int bus, int device, int phase, int cycles) = nullptr;
    void (*pcit_m_set_cmd_delay)(int bus, int device, int cycles) = nullptr;
    void (*pcit_m_set_max_retry)(int bus, int device, int count) = nullptr;
    void (*pcit_m_set_discard_limit)(int bus, int count) = nullptr;
    void (*pcit_m_set_mark_disc_as_err)(int bus, int flag) = nullptr;
    void (*pcit_m_set_id_sel_range)(int bus, int high_bit, int low_bit) = nullptr;
    void (*pcit_m_unset_bit64_device)(int bus, int device) = nullptr;
    void (*pcit_m_unset_slv64_device)(int bus, int device) = nullptr;
    void (*pcit_m_add_slave_behavior)(int bus, int device, int unused, uint32_t address, int kind,
                                      int count) = nullptr;
    void (*pcit_m_add_slave_behavior_once)(int bus, int device, int unused, uint32_t address,
                                           int kind) = nullptr;
    // The random test generator's hardware run.
    int (*run_code_gen_hw_test)(const char* test_file, const char* name) = nullptr;
};

extern Script_device_hooks script_device_hooks;
