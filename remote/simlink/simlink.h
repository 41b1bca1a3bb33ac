/* The remote simulator client: the simulator's programmatic interface for a
 * process that runs no simulator. Each RS_DIRA_* function is one call to
 * simserver; Open_Connection and Close_Connection open and end the one
 * connection of the process; CreateDiraCallBackServer and
 * RS_DIRA_start_console start the service through which the server's
 * call-backs reach the functions registered here.
 *
 * Statuses: 0 success; 4 the simulator function reported 0; 5 no reply
 * from the server; 6 out of memory; 9 null argument; 11 no connection
 * (nothing was sent) or, for RS_DIRA_get_stat_characteristic, no such
 * statistic. Exports that return a handle or a cycle count give -1 when no
 * connection is open or no reply came.
 *
 * One connection serves every thread; calls are made one at a time.
 */
#ifndef KIT_REMOTE_SIMLINK_H
#define KIT_REMOTE_SIMLINK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define RS_EXPORT __attribute__((visibility("default")))
#else
#define RS_EXPORT
#endif

enum {
    RS_OK = 0,
    RS_FALSE = 4,
    RS_NO_REPLY = 5,
    RS_NO_MEMORY = 6,
    RS_NULL_ARGUMENT = 9,
    RS_NO_CONNECTION = 11
};

/* Open_Connection modes. */
enum { RS_MODE_SIMULATION = 1689, RS_MODE_MODEL = 1099 };

/* The record a reference-status call-back receives. */
typedef struct RS_REF_STATUS {
    char name[65];
    int32_t unit, command, signal_kind, value0, value1, value2, engine, context, length, last_address, flag;
    uint32_t issue_cycle;
    int32_t event, history0, history1, history2, history3, history4;
} RS_REF_STATUS;

/* A statistics collector's characteristics (texts of at most 299
 * characters). */
typedef struct RS_STAT_CHARACTERISTIC {
    int32_t min, max, samples, total, first_bucket_value, last_bucket_value, bucket_width, bucket_count,
        has_bucket_names;
    char title[300];
    char units[300];
} RS_STAT_CHARACTERISTIC;

/* Call-back types. Texts live only for the call. */
typedef void (*RS_CB_TEXT)(const char* text);
/* Returns the next console line (the library copies it). */
typedef const char* (*RS_CB_CONSOLE_INPUT)(void);
typedef void (*RS_CB_LOAD_UCODE)(const char* chip, int engine, const char* file);
typedef void (*RS_CB_BREAKPOINT)(const char* chip, int engine, int address, int mask_or_context);
typedef void (*RS_CB_STATE_TRANSITION)(int handle, uint32_t user_value);
typedef void (*RS_CB_VOID)(void);
typedef void (*RS_CB_REF_STATUS)(const RS_REF_STATUS* record);
typedef void (*RS_CB_INT)(int value);

RS_EXPORT int Open_Connection(const char* server_name, int mode);
RS_EXPORT int Close_Connection(const char* server_name);
RS_EXPORT int CreateDiraCallBackServer(void);

RS_EXPORT int RS_DIRA_initialize(void);
/* Runs the server's console until it ends: call-backs arrive meanwhile on
 * the library's threads. 0 when the console ended. */
RS_EXPORT int RS_DIRA_start_console(void);
RS_EXPORT int RS_DIRA_Define_Callback_Set_Prompt(RS_CB_TEXT fn);
RS_EXPORT int RS_DIRA_Define_Callback_Output_Message(RS_CB_TEXT fn);
RS_EXPORT int RS_DIRA_Define_Callback_Get_Console_Input(RS_CB_CONSOLE_INPUT fn);
RS_EXPORT int RS_DIRA_get_handle(const char* state_name, int element);
RS_EXPORT int RS_DIRA_delete_handle(int handle);
/* Stores every word of the value (one per started 32 bits of the state's
 * width). */
RS_EXPORT int RS_DIRA_get_state_value(int handle, uint32_t* words);
RS_EXPORT int RS_DIRA_start_of_cycle(int domain);
RS_EXPORT int RS_DIRA_clock_cycle(int domain);
RS_EXPORT int RS_DIRA_Define_Callback_Create_Chip(RS_CB_TEXT fn);
RS_EXPORT int RS_DIRA_Define_Callback_Load_Ucode(RS_CB_LOAD_UCODE fn);
RS_EXPORT int RS_DIRA_Define_Callback_Breakpoint(RS_CB_BREAKPOINT fn);
RS_EXPORT int RS_DIRA_Define_Callback_Breakpoint_Event(RS_CB_BREAKPOINT fn);
RS_EXPORT int RS_DIRA_Define_Callback_State_Transition(int handle, int priority, RS_CB_STATE_TRANSITION fn,
                                                       uint32_t user_value);
RS_EXPORT int RS_DIRA_Define_Cancel_Callback_State_Transition(int handle, RS_CB_STATE_TRANSITION fn);
RS_EXPORT int RS_DIRA_Cancel_State_Transition_Callback(int handle);
/* name: at least 65 bytes, or null. */
RS_EXPORT int RS_DIRA_get_state_info(int handle, char* name, int* width, int* array_size);
RS_EXPORT int RS_DIRA_get_array_state_value(int handle, int index, uint32_t* words);
/* Sends as many words as the state is wide. */
RS_EXPORT int RS_DIRA_set_state_value(int handle, const uint32_t* words);
RS_EXPORT int RS_DIRA_set_array_state_value(int handle, int index, const uint32_t* words);
RS_EXPORT int RS_DIRA_ExecuteCommandStr(const char* command);
/* A pattern starts a search, null continues it; the name (at most 64
 * characters) goes into buffer, cut to buffer_size. The simulator's
 * result: 1 found, 0 no more, -1 too long. */
RS_EXPORT int RS_DIRA_find_wildcard_state_name(const char* pattern, char* buffer, int buffer_size);
RS_EXPORT int RS_DIRA_Define_Callback_Init_Sim(RS_CB_VOID fn);
RS_EXPORT int RS_DIRA_Define_Callback_Sim_Reset(RS_CB_VOID fn);
RS_EXPORT int RS_DIRA_Define_Callback_Restore(RS_CB_VOID fn);
RS_EXPORT int RS_DIRA_get_stat_characteristic(int handle, RS_STAT_CHARACTERISTIC* record);
/* name: at least 300 bytes, or null. */
RS_EXPORT int RS_DIRA_get_stat_bucket_data(int handle, int bucket, int* value, char* name);
RS_EXPORT int RS_DIRA_stop_execution(void);
RS_EXPORT int RS_DIRA_get_fifo_state_value(int handle, int index, uint32_t* words);
RS_EXPORT int RS_DIRA_set_fifo_state_value(int handle, int index, const uint32_t* words);
RS_EXPORT int RS_DIRA_get_fifo_handle(const char* fifo_name, int index);
RS_EXPORT int RS_DIRA_Define_CallbackRef_Status(RS_CB_REF_STATUS fn);
RS_EXPORT int RS_DIRA_Define_Automatic_Sim_Halt(RS_CB_INT fn);
/* The domain's cycle count (-1 without a connection or reply), and the
 * percentage of the current cycle elapsed in *percent. */
RS_EXPORT int RS_DIRA_clock_cycle_with_remainder(int domain, double* percent);
RS_EXPORT int RS_DIRA_Define_Callback_Default_Go_Clock_Domain(RS_CB_INT fn);
RS_EXPORT int RS_DIRA_stop_execution_at_clk(int domain);
RS_EXPORT int RS_DIRA_init_gui_console(void);
RS_EXPORT int RS_DIRA_gui_execute_command(const char* line);

#ifdef __cplusplus
}
#endif

#endif /* KIT_REMOTE_SIMLINK_H */
