// The microcode linker's public face: one run per call, messages through a
// callback. Callable from C (the development environment loads it as a
// library) as well as from the mclink program.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { MCLINK_MSG_INFO = 0, MCLINK_MSG_WARNING = 1, MCLINK_MSG_ERROR = 2 } MCLINK_MSG_SEVERITY;

// file may be null; line is 0 when there is none. The texts live only for
// the call.
typedef void (*Mclink_msg_callback)(const char* file, int line, MCLINK_MSG_SEVERITY severity,
                                    const char* text);

// One complete link as the command line says; argv[0] is not read.
// Returns 0 on success, 1 on any failure. Never exits the process.
int mclink_main(int argc, const char* const argv[]);

// Installs callback (null: messages are dropped) and returns the one it
// replaces. Replace it only between runs.
Mclink_msg_callback mclink_register_msg_callback(Mclink_msg_callback callback);

// The program's own callback: one line per message on standard output.
void mclink_print_msg(const char* file, int line, MCLINK_MSG_SEVERITY severity, const char* text);

#ifdef __cplusplus
}
#endif
