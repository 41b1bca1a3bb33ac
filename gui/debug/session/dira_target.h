// The one face of a simulated chip that a debug session drives: the
// simulator's programmatic interface as 42 operations, served by the
// simulator library loaded into this process or by a simulation server
// reached through the remote client library.
//
// Boolean operations are true on success. Value operations pass the
// simulator's result through: a handle (-1 unknown), a cycle, or the
// simulator's own success word.
#pragma once

#include "kernel/dira.h"

#include <cstdint>
#include <string>

class CDiraInterface {
public:
    virtual ~CDiraInterface() = default;
    virtual bool initialize() = 0;
    // What made the last initialize or release fail (then cleared); the
    // session shows it on the GUI thread.
    virtual std::string TakeError() { return std::string(); }
    // 1 a name was copied, 0 no more names, -1 the buffer is too small.
    virtual int find_wildcard_state_name(const char* pattern, char* buffer, int size) = 0;
    virtual int get_handle(const char* name, int element) = 0;
    virtual int get_fifo_handle(const char* name, int entry) = 0;
    virtual bool delete_handle(int handle) = 0;
    virtual bool get_state_info(int handle, char* name, int name_size, int* width, int* array_size) = 0;
    virtual int get_state_value(int handle, uint32_t* words) = 0;
    virtual int get_array_state_value(int handle, int element, uint32_t* words) = 0;
    virtual int get_fifo_state_value(int handle, int entry, uint32_t* words) = 0;
    virtual bool set_state_value(int handle, const uint32_t* words) = 0;
    virtual bool set_array_state_value(int handle, int element, const uint32_t* words) = 0;
    virtual bool set_fifo_state_value(int handle, int entry, const uint32_t* words) = 0;
    virtual bool get_fifo_fullness(int handle, int* in_use, int* capacity) = 0;
    virtual bool decompose_ref_packet(const uint32_t* packet, uint32_t* record, int unit) = 0;
    virtual bool get_meta_tag(const uint32_t* packet, uint32_t* record) = 0;
    virtual bool get_cam_data(int handle, int entry, uint32_t* words, int capacity, int* width) = 0;
    virtual int64_t clock_cycle(int domain) = 0;
    virtual int64_t clock_cycle_with_remainder(int domain, double* percent) = 0;
    virtual bool Define_Callback_Default_Go_Clock_Domain(DIRA_CB_INT callback) = 0;
    virtual bool Define_Callback_Create_Chip(DIRA_CB_CHIP_NAME callback) = 0;
    virtual bool Define_Callback_Init_Sim(DIRA_CB_VOID callback) = 0;
    virtual bool Define_Callback_Sim_Reset(DIRA_CB_VOID callback) = 0;
    virtual bool Define_Callback_Restore(DIRA_CB_VOID callback) = 0;
    virtual bool Define_Callback_Load_Ucode(DIRA_CB_LOAD_UCODE callback) = 0;
    virtual bool Define_Callback_Breakpoint(DIRA_CB_BREAKPOINT callback) = 0;
    virtual bool Define_Callback_Breakpoint_Event(DIRA_CB_BREAKPOINT callback) = 0;
    virtual bool Define_Callback_State_Transition(int handle, int priority, DIRA_CB_STATE_TRANSITION callback,
                                                  void* user) = 0;
    virtual bool Define_Cancel_Callback_State_Transition(int handle, DIRA_CB_STATE_TRANSITION cancel) = 0;
    virtual bool Cancel_State_Transition_Callback(int handle) = 0;
    virtual bool Define_Callback_Output_Message(DIRA_CB_TEXT callback) = 0;
    virtual bool Define_Callback_Set_Prompt(DIRA_CB_TEXT callback) = 0;
    virtual bool gui_execute_command(const char* line) = 0;
    virtual bool init_gui_console() = 0;
    virtual bool Define_Automatic_Sim_Halt(DIRA_CB_INT callback) = 0;
    virtual bool stop_execution() = 0;
    virtual bool stop_execution_at_clk(int domain) = 0;
    virtual bool get_stat_characteristic(int handle, DIRA_STAT_CHARACTERISTIC* record) = 0;
    virtual bool get_stat_bucket_data(int handle, int bucket, int32_t* count, char* name, int name_size) = 0;
    virtual bool Define_Callback_Ref_Status(DIRA_CB_REF_STATUS callback) = 0;
    virtual bool add_bus_client(const char* bus, const char* client) = 0;
    virtual bool register_console_function(const char* name, DIRA_CONSOLE_FUNCTION function, int text_args,
                                           int int_args) = 0;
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

    // Loads the library, binds every entry by name and initialises the
    // simulator; false (reported) when any step fails.
    bool initialize() override;
    bool Register_Foreign_Model(const char* name, DIRA_FOREIGN_MODEL_FN initialize, DIRA_FOREIGN_MODEL_FN pre_sim,
                                DIRA_FOREIGN_MODEL_FN post_sim, DIRA_FOREIGN_MODEL_FN exit,
                                DIRA_FOREIGN_MODEL_FN reset);
    void ReleaseLibrary();
    bool IsLoaded() const { return library_ != nullptr; }
    std::string TakeError() override;

    int find_wildcard_state_name(const char* pattern, char* buffer, int size) override;
    int get_handle(const char* name, int element) override;
    int get_fifo_handle(const char* name, int entry) override;
    bool delete_handle(int handle) override;
    bool get_state_info(int handle, char* name, int name_size, int* width, int* array_size) override;
    int get_state_value(int handle, uint32_t* words) override;
    int get_array_state_value(int handle, int element, uint32_t* words) override;
    int get_fifo_state_value(int handle, int entry, uint32_t* words) override;
    bool set_state_value(int handle, const uint32_t* words) override;
    bool set_array_state_value(int handle, int element, const uint32_t* words) override;
    bool set_fifo_state_value(int handle, int entry, const uint32_t* words) override;
    bool get_fifo_fullness(int handle, int* in_use, int* capacity) override;
    bool decompose_ref_packet(const uint32_t* packet, uint32_t* record, int unit) override;
    bool get_meta_tag(const uint32_t* packet, uint32_t* record) override;
    bool get_cam_data(int handle, int entry, uint32_t* words, int capacity, int* width) override;
    int64_t clock_cycle(int domain) override;
    int64_t clock_cycle_with_remainder(int domain, double* percent) override;
    bool Define_Callback_Default_Go_Clock_Domain(DIRA_CB_INT callback) override;
    bool Define_Callback_Create_Chip(DIRA_CB_CHIP_NAME callback) override;
    bool Define_Callback_Init_Sim(DIRA_CB_VOID callback) override;
    bool Define_Callback_Sim_Reset(DIRA_CB_VOID callback) override;
    bool Define_Callback_Restore(DIRA_CB_VOID callback) override;
    bool Define_Callback_Load_Ucode(DIRA_CB_LOAD_UCODE callback) override;
    bool Define_Callback_Breakpoint(DIRA_CB_BREAKPOINT callback) override;
    bool Define_Callback_Breakpoint_Event(DIRA_CB_BREAKPOINT callback) override;
    bool Define_Callback_State_Transition(int handle, int priority, DIRA_CB_STATE_TRANSITION callback,
                                          void* user) override;
    bool Define_Cancel_Callback_State_Transition(int handle, DIRA_CB_STATE_TRANSITION cancel) override;
    bool Cancel_State_Transition_Callback(int handle) override;
    bool Define_Callback_Output_Message(DIRA_CB_TEXT callback) override;
    bool Define_Callback_Set_Prompt(DIRA_CB_TEXT callback) override;
    bool gui_execute_command(const char* line) override;
    bool init_gui_console() override;
    bool Define_Automatic_Sim_Halt(DIRA_CB_INT callback) override;
    bool stop_execution() override;
    bool stop_execution_at_clk(int domain) override;
    bool get_stat_characteristic(int handle, DIRA_STAT_CHARACTERISTIC* record) override;
    bool get_stat_bucket_data(int handle, int bucket, int32_t* count, char* name, int name_size) override;
    bool Define_Callback_Ref_Status(DIRA_CB_REF_STATUS callback) override;
    bool add_bus_client(const char* bus, const char* client) override;
    bool register_console_function(const char* name, DIRA_CONSOLE_FUNCTION function, int text_args,
                                   int int_args) override;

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
    bool initialize() override;
    int find_wildcard_state_name(const char* pattern, char* buffer, int size) override;
    int get_handle(const char* name, int element) override;
    int get_fifo_handle(const char* name, int entry) override;
    bool delete_handle(int handle) override;
    bool get_state_info(int handle, char* name, int name_size, int* width, int* array_size) override;
    int get_state_value(int handle, uint32_t* words) override;
    int get_array_state_value(int handle, int element, uint32_t* words) override;
    int get_fifo_state_value(int handle, int entry, uint32_t* words) override;
    bool set_state_value(int handle, const uint32_t* words) override;
    bool set_array_state_value(int handle, int element, const uint32_t* words) override;
    bool set_fifo_state_value(int handle, int entry, const uint32_t* words) override;
    // The server offers these four and the two below to no client: they
    // succeed without effect.
    bool get_fifo_fullness(int, int*, int*) override { return true; }
    bool decompose_ref_packet(const uint32_t*, uint32_t*, int) override { return true; }
    bool get_meta_tag(const uint32_t*, uint32_t*) override { return true; }
    bool get_cam_data(int, int, uint32_t*, int, int*) override { return true; }
    int64_t clock_cycle(int domain) override;
    int64_t clock_cycle_with_remainder(int domain, double* percent) override;
    bool Define_Callback_Default_Go_Clock_Domain(DIRA_CB_INT callback) override;
    bool Define_Callback_Create_Chip(DIRA_CB_CHIP_NAME callback) override;
    bool Define_Callback_Init_Sim(DIRA_CB_VOID callback) override;
    bool Define_Callback_Sim_Reset(DIRA_CB_VOID callback) override;
    bool Define_Callback_Restore(DIRA_CB_VOID callback) override;
    bool Define_Callback_Load_Ucode(DIRA_CB_LOAD_UCODE callback) override;
    bool Define_Callback_Breakpoint(DIRA_CB_BREAKPOINT callback) override;
    bool Define_Callback_Breakpoint_Event(DIRA_CB_BREAKPOINT callback) override;
    bool Define_Callback_State_Transition(int handle, int priority, DIRA_CB_STATE_TRANSITION callback,
                                          void* user) override;
    bool Define_Cancel_Callback_State_Transition(int handle, DIRA_CB_STATE_TRANSITION cancel) override;
    bool Cancel_State_Transition_Callback(int handle) override;
    bool Define_Callback_Output_Message(DIRA_CB_TEXT callback) override;
    bool Define_Callback_Set_Prompt(DIRA_CB_TEXT callback) override;
    bool gui_execute_command(const char* line) override;
    bool init_gui_console() override;
    bool Define_Automatic_Sim_Halt(DIRA_CB_INT callback) override;
    bool stop_execution() override;
    bool stop_execution_at_clk(int domain) override;
    bool get_stat_characteristic(int handle, DIRA_STAT_CHARACTERISTIC* record) override;
    bool get_stat_bucket_data(int handle, int bucket, int32_t* count, char* name, int name_size) override;
    bool Define_Callback_Ref_Status(DIRA_CB_REF_STATUS callback) override;
    bool add_bus_client(const char*, const char*) override { return true; }
    bool register_console_function(const char*, DIRA_CONSOLE_FUNCTION, int, int) override { return true; }
};
