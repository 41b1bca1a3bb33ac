// The one face of a simulated chip that a debug session drives: the
// simulator's programmatic interface as 43 operations, served by the
// simulator library loaded into this process or by a simulation server
// reached through the remote client library.
//
// Boolean operations are true on success. Value operations pass the
// simulator's result through: a handle (-1 unknown), a cycle, or the
// simulator's own success word.
#pragma once

#include "kernel/dira/dira.h"

#include <cstdint>
#include <string>
#include <vector>

// The operations in the order of the simulator's interface: result,
// name, parameters. find_wildcard_state_name gives 1 when a name was
// copied, 0 when no more names match and -1 when the buffer is too small.
// get_state_values reads the low word of each handle's state into values
// (0 unless read with 1) and get_state_value's result into results (which may
// be null), and gives the number read with 1: the collectors' read of
// their states each cycle, one call for the set.
#define DIRA_TARGET_OPERATIONS(X)                                                                            \
    X(bool, initialize, ())                                                                                  \
    X(int, find_wildcard_state_name, (const char* pattern, char* buffer, int size))                          \
    X(int, get_handle, (const char* name, int element))                                                      \
    X(int, get_fifo_handle, (const char* name, int entry))                                                   \
    X(bool, delete_handle, (int handle))                                                                     \
    X(bool, get_state_info, (int handle, char* name, int name_size, int* width, int* array_size))            \
    X(int, get_state_value, (int handle, uint32_t* words))                                                   \
    X(int, get_state_values, (const int* handles, int count, uint32_t* values, int* results))                \
    X(int, get_array_state_value, (int handle, int element, uint32_t* words))                                \
    X(int, get_fifo_state_value, (int handle, int entry, uint32_t* words))                                   \
    X(bool, set_state_value, (int handle, const uint32_t* words))                                            \
    X(bool, set_array_state_value, (int handle, int element, const uint32_t* words))                         \
    X(bool, set_fifo_state_value, (int handle, int entry, const uint32_t* words))                            \
    X(bool, get_fifo_fullness, (int handle, int* in_use, int* capacity))                                     \
    X(bool, decompose_ref_packet, (const uint32_t* packet, uint32_t* record, int unit))                      \
    X(bool, get_meta_tag, (const uint32_t* packet, uint32_t* record))                                        \
    X(bool, get_cam_data, (int handle, int entry, uint32_t* words, int capacity, int* width))                \
    X(int64_t, clock_cycle, (int domain))                                                                    \
    X(int64_t, clock_cycle_with_remainder, (int domain, double* percent))                                    \
    X(bool, Define_Callback_Default_Go_Clock_Domain, (DIRA_CB_INT callback))                                 \
    X(bool, Define_Callback_Create_Chip, (DIRA_CB_CHIP_NAME callback))                                       \
    X(bool, Define_Callback_Init_Sim, (DIRA_CB_VOID callback))                                               \
    X(bool, Define_Callback_Sim_Reset, (DIRA_CB_VOID callback))                                              \
    X(bool, Define_Callback_Restore, (DIRA_CB_VOID callback))                                                \
    X(bool, Define_Callback_Load_Ucode, (DIRA_CB_LOAD_UCODE callback))                                       \
    X(bool, Define_Callback_Breakpoint, (DIRA_CB_BREAKPOINT callback))                                       \
    X(bool, Define_Callback_Breakpoint_Event, (DIRA_CB_BREAKPOINT callback))                                 \
    X(bool, Define_Callback_State_Transition,                                                                \
      (int handle, int priority, DIRA_CB_STATE_TRANSITION callback, void* user))                             \
    X(bool, Define_Cancel_Callback_State_Transition, (int handle, DIRA_CB_STATE_TRANSITION cancel))          \
    X(bool, Cancel_State_Transition_Callback, (int handle))                                                  \
    X(bool, Define_Callback_Output_Message, (DIRA_CB_TEXT callback))                                         \
    X(bool, Define_Callback_Set_Prompt, (DIRA_CB_TEXT callback))                                             \
    X(bool, gui_execute_command, (const char* line))                                                         \
    X(bool, init_gui_console, ())                                                                            \
    X(bool, Define_Automatic_Sim_Halt, (DIRA_CB_INT callback))                                               \
    X(bool, stop_execution, ())                                                                              \
    X(bool, stop_execution_at_clk, (int domain))                                                             \
    X(bool, get_stat_characteristic, (int handle, DIRA_STAT_CHARACTERISTIC* record))                         \
    X(bool, get_stat_bucket_data, (int handle, int bucket, int32_t* count, char* name, int name_size))       \
    X(bool, Define_Callback_Ref_Status, (DIRA_CB_REF_STATUS callback))                                       \
    X(bool, add_bus_client, (const char* bus, const char* client))                                           \
    X(bool, register_console_function,                                                                       \
      (const char* name, DIRA_CONSOLE_FUNCTION function, int text_args, int int_args))

#define DIRA_TARGET_PURE(result, name, params) virtual result name params = 0;
#define DIRA_TARGET_OVERRIDE(result, name, params) result name params override;

class CDiraInterface {
public:
    virtual ~CDiraInterface() = default;
    DIRA_TARGET_OPERATIONS(DIRA_TARGET_PURE)
    // What made the last initialize or release fail (then cleared); the
    // session shows it on the GUI thread.
    virtual std::string TakeError() { return std::string(); }
};

// The simulator library in this process, loaded when a session thread
// starts and freed once that thread has ended. Its folder is the program's by default;
// tests and other hosts name another (the build tree's).
class CLocalDiraInterface : public CDiraInterface {
public:
    static constexpr const char* kLibraryName = "libsimcore.so";
    static void SetLibraryFolder(const std::string& folder);
    static std::string GetLibraryFolder();

    ~CLocalDiraInterface() override;

    // initialize loads the library, binds every entry by name and
    // initialises the simulator; false (the reason kept for TakeError)
    // when any step fails.
    DIRA_TARGET_OPERATIONS(DIRA_TARGET_OVERRIDE)
    std::string TakeError() override;
    bool Register_Foreign_Model(const char* name, DIRA_FOREIGN_MODEL_FN initialize,
                                DIRA_FOREIGN_MODEL_FN pre_sim, DIRA_FOREIGN_MODEL_FN post_sim,
                                DIRA_FOREIGN_MODEL_FN exit, DIRA_FOREIGN_MODEL_FN reset);
    void ReleaseLibrary();
    bool IsLoaded() const { return library_ != nullptr; }

private:
    struct Entries;
    void* library_ = nullptr;
    Entries* api_ = nullptr;
    std::string error_;
};

// A simulation server reached through the remote client library; the
// session manager opens and closes the connection.
class CRemoteDiraInterface : public CDiraInterface {
public:
    // The server offers no client get_fifo_fullness, decompose_ref_packet,
    // get_meta_tag, get_cam_data, add_bus_client or
    // register_console_function: they succeed without effect. It has no
    // batched read either: get_state_values asks for each state in turn.
    DIRA_TARGET_OPERATIONS(DIRA_TARGET_OVERRIDE)

    // The server's console: its lines come from input, called on the
    // client library's console-input thread. The call-back service starts
    // first (it accepts calls only from the connection's server); then
    // RunConsole runs the console until it ends (false when the server
    // went away or refused it).
    bool StartCallbackService(const char* (*input)());
    bool RunConsole();

private:
    std::vector<uint32_t> words_;  // a value read whole by get_state_values
};
