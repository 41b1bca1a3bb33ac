/*
 * Supplies fixed texts by number, together with small string helpers. LoadString finds a text in a
 * constant table; FormatId looks a text up and hands it with its arguments to vformat, the one
 * printf-style expander, which Format also uses for a format given directly. Arguments meet their
 * format only at run time, so a table text and the calls that expand it have to change together.
 * The other helpers test a prefix, trim blanks and read one hex digit. The table is read-only and
 * the functions keep nothing between calls.
 */
#include "gui/shell/core/strings.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

// One row of the text table, pairing a number with its text. It stays a plain aggregate so that
// the table can be written as a brace list of constants with no code to run at start-up.
struct Entry {
    // The key that LoadString compares. Nothing checks that it is unique.
    int id;
    // Points at a string literal, which lives as long as the program, so a row owns nothing and
    // frees nothing. The text may be plain or a printf format, and the row does not say which.
    const char* text;
};

// Argument order differs even between near twins: IDS_QZBUS_PORT_RX_DISABLED takes port, device
// and count, but IDS_QZBUS_PORT_RX_STOP takes count, port and device. A reworded text must keep
// the order and types of its conversions. IDS_REVISION_OUT_OF_RANGE takes its upper bound as a
// string, not a number. File filters are pairs of label and pattern parted by "|" and closed by
// "||". Document type texts such as IDS_TEMPLATE_SOURCE are seven fields parted by newlines, the
// first one empty, so a field left out would shift those after it.
const Entry table[] = {
    {IDS_ERROR_OPENING_FILE, "Error opening file '%s'."},
    {IDS_ERROR_CLOSING_FILE, "Error closing file '%s'."},
    {IDS_ERROR_READING_FILE, "Error reading file '%s'."},
    {IDS_PREMATURE_EOF, "End-of-file reached prematurely while reading file '%s'."},
    {IDS_ERROR_SEEKING_FILE, "Error seeking in file '%s'."},
    {IDS_ERROR_WRITING_FILE, "Error writing to file '%s'."},
    {IDS_ERROR_TITLE, "QNV7700 Forgedesk - Error"},

    {IDS_INVALID_TITLE_LINE, "Invalid title line."},
    {IDS_INVALID_VERSION_LINE, "Invalid format version line."},
    {IDS_INVALID_WARNING_LINE, "Invalid warning line."},
    {IDS_UNEXPECTED_SECTION_LINE, "Unexpected section delimiting line."},
    {IDS_INVALID_ATTRIBUTE, "Invalid attribute."},
    {IDS_INVALID_LINE_CONTENT, "Line has invalid content or is invalid in current section."},
    {IDS_NO_MICROENGINE_NUMBER, "Start of MicroEngine section has no MicroEngine number."},
    {IDS_INVALID_SRAM_SIZE, "Invalid SRAM size."},
    {IDS_INVALID_SDRAM_SIZE, "Invalid SDRAM size."},
    {IDS_NO_PROJECT_NAME, "Project file has no project name."},
    {IDS_NO_CONTEXT_NUMBER, "Missing number field in # Begin Context line."},
    {IDS_INVALID_FLASH_SIZE, "Invalid Boot ROM memory size."},
    {IDS_ROOT_FILE_NOT_FOUND,
     "Root file '%s' specified at line %d does not match any specified source files."},
    {IDS_INVALID_MODEL_INIT, "Invalid value for model initialization state."},
    {IDS_INVALID_ASM_OPTIMIZE, "Invalid value for assembler optimization state."},
    {IDS_STARTUP_SCRIPT_NOT_FOUND, "Startup script file name does not match any of project's script files."},
    {IDS_INVALID_INCLUDE_IN_BUILD, "Invalid value for 'include in build' boolean."},
    {IDS_CHIP_NAME_NOT_FOUND, "Chip name not found in project."},
    {IDS_NEWER_PROJECT_FILE,
     "The project file cannot be read because it was written with a newer release of the "
     "Forgedesk than the one you are running.  Please upgrade to the newest release."},
    {IDS_INVALID_TAG_FLASH, "Invalid value for 'tag boot ROM memory' boolean."},
    {IDS_INVALID_TAG_SRAM, "Invalid value for 'tag SRAM' boolean."},
    {IDS_INVALID_TAG_SDRAM, "Invalid value for 'tag SDRAM' boolean."},
    {IDS_INVALID_ENABLE_CORVEX, "Invalid value for 'enable Corvex model' boolean"},
    {IDS_INVALID_STEP_UNIT, "Bad value for 'Use ZE Rav clock' boolean."},
    {IDS_FILE_PATH_MISSING, "The specified file path doesn't exist."},
    {IDS_INVALID_BOOLEAN, "Invalid boolean value."},
    {IDS_INVALID_ENABLE_PCI, "Invalid value for 'enable Pci interface' boolean"},
    {IDS_INVALID_EDIT_OVERRIDE, "Invalid value for assembler edit override state. "},
    {IDS_INVALID_LINKER_MAP, "List file name or micro engine # invalid."},
    {IDS_INVALID_DEBUG_INFO, "Invalid value for compiler produce debug info state. "},
    {IDS_LINE_TOO_LONG, "Line in file exceeds length of input buffer"},
    {IDS_INVALID_NEW_ALLOCATOR, "Invalid value for assembler 'use new register allocator' state."},
    {IDS_BAD_ENGINE_NUMBER, "Invalid value for microengine number."},
    {IDS_BAD_CONTEXT_NUMBER, "Invalid value for context number."},
    {IDS_LINKER_MAP_WITHOUT_CHIP, "Linker map of a linker target that names no chip."},

    {IDS_COULDNT_FIND_DIRECTORY, "Couldn't find directory %s."},
    {IDS_SAVE_CHANGES, "Save changes to project '%s'?"},
    {IDS_CLOSE_DOCUMENTS, "Do you want to close all document windows?"},
    {IDS_OPEN_PROJECT_FILTER, "Project Files (*.fdp)|*.fdp||"},
    {IDS_OPEN_PROJECT_TITLE, "Open Project"},
    {IDS_INSERT_SOURCE_TITLE, "Insert Assembler Source Files into Project"},
    {IDS_INSERT_SCRIPT_TITLE, "Insert Script Files into Project"},
    {IDS_SOURCE_FILTER, "Assembler Source Files (*.uc,*.h)|*.uc;*.h|All files (*.*)|*.*||"},
    {IDS_SCRIPT_FILTER, "Script Files (*.ind)|*.ind|All files (*.*)|*.*||"},
    {IDS_INSERT_BUTTON, "Insert"},
    {IDS_C_SOURCE_FILTER, "Compiler Source Files (*.c,*.h)|*.c;*.h|All files (*.*)|*.*||"},
    {IDS_INSERT_C_SOURCE_TITLE, "Insert Compiler Source Files into Project"},

    {IDS_UPDATING_DEPENDENCIES, "Updating dependencies..."},
    {IDS_DONE, "Done."},
    {IDS_CANT_FIND_INCLUDE, "Can't find file '%s' (included in %s)."},
    {IDS_INCLUDE_ADDED, "Included file '%s' added to project as source file."},

    {IDS_SYSTEM_CONFIGURATION, "System Configuration"},
    {IDS_CHOOSE_PROJECT_DIR, "Choose Project Directory"},
    {IDS_CHIP_NAME_TAKEN, "A existing chip already has the name '%s'."},
    {IDS_CHIP_NEEDS_NAME, "All chips in a multichip project must have a name."},
    {IDS_SELECT_CHIPS, "Select one or more chips:"},
    {IDS_SELECT_CHIP, "Select a chip:"},
    {IDS_PROJECT_NAME_MISSING, "You must specify a project name."},
    {IDS_PROJECT_NAME_SPACES, "Project name can't have embedded spaces."},
    {IDS_TAB_FILEVIEW, "FileView"},
    {IDS_TAB_THREADVIEW, "ThreadView"},
    {IDS_TAB_INFOVIEW, "InfoView"},
    {IDS_NO_ROOT_FILE_ENTRY, "no root file"},
    {IDS_OUTPUT_FILES, "Output files:"},
    {IDS_ASM_INCLUDES_CAPTION, "Additional assembler include directories:"},
    {IDS_C_INCLUDES_CAPTION, "Additional compiler include directories:"},
    {IDS_C_SOURCES_CAPTION, "Source files to compile:"},
    {IDS_LIST_FILE_FILTER, "List Files (*.list)|*.list|All files (*.*)|*.*||"},
    {IDS_NEW_LIST_FILE_TITLE, "Insert New List File into Project"},
    {IDS_INSERT_LIST_FILE, "Insert List File"},
    {IDS_LIST_FILE_IN_USE, "The list file named is already in use - select another"},
    {IDS_CHOOSE_ROOT_FILE, "You must choose a root file to assemble.\nDo you want to fix that now?"},
    {IDS_CHOOSE_C_SOURCES,
     "You must choose one or more source files to compile.\nDo you want to fix that now ?"},
    {IDS_FILENAME_CHARACTERS,
     "A filename cannot contain any of the following characters:\n\\ / : ? \" < > | *"},
    {IDS_NO_ENGINE_SELECTED, "You have not selected at least 1 microengine\nfor microcode file."},
    {IDS_FIX_IT_NOW, "\nDo you wish to fix that now?"},
    {IDS_SEGMENTS_COMMON,
     "Reserved memory segment for variables are common to all .uof files for each chip."},
    {IDS_LIST_FILE_NOT_OURS,
     "'%s' exists and is not a list file that the build writes, so the build would never replace it.\n"
     "Select another list file."},
    {IDS_READ_ONLY_OUTPUT, "'%s' is read-only.\nDelete it so that the build can write it again?"},
    {IDS_READ_ONLY_KEPT, "'%s' is read-only; it is left as it is and the step is not run."},
    {IDS_CUSTOMIZE, "Customize"},
    {IDS_COMMANDS_PAGE, "Commands"},
    {IDS_MENU_CATEGORY, "Menu"},
    {IDS_UNNAMED, "<unnamed>"},
    {IDS_THREAD, "Thread"},
    {IDS_MICROENGINE_TITLE, "MicroEngine %d"},

    {IDS_ERROR, "error"},
    {IDS_WARNING, "warning"},
    {IDS_BUILD_SETTINGS, "Build Settings"},
    {IDS_ASSEMBLING_FOR, "Assembling for %s..."},
    {IDS_ASSEMBLY_RESULTS, "\nAssembly results: (%d) errors, (%d) warnings"},
    {IDS_NO_ROOT_FILE, "Error : Can't assemble for target list file %s; It has no assigned root file."},
    {IDS_LINKING_FOR, "Linking for %s..."},
    {IDS_BUILD_RESULTS, "\nBuild results: (%d) errors, (%d) warnings"},
    {IDS_PRESS_F4, "     [press F4 to select errors/warnings]"},
    {IDS_ASSEMBLING_ROOT, "Assembling root file '%s' for list file %s"},
    {IDS_NOT_A_ROOT_FILE, "'%s' is not a root file or dependency for\nany MicroEngine in the project.\n"
                          "Assemble as standalone file?"},
    {IDS_BUILD_STOPS_DEBUGGING, "Performing a build will stop the debugging that is in progress.\nProceed?"},
    {IDS_UNRECOVERABLE_ASSEMBLER, "Unrecoverable assembler error."},
    {IDS_UNRECOVERABLE_LINKER, "Unrecoverable linker error."},
    {IDS_COMPILING_LIST_FILE, "Compiling list file %s"},
    {IDS_COMPILE_RESULTS, "\nCompile results: (%d) errors, (%d) warnings"},
    {IDS_NO_C_SOURCE, "No C language source file in project to compile."},
    {IDS_COMPILING_FOR, "Compiling for %s..."},
    {IDS_NO_LIMIT, "no limit"},
    {IDS_REVISION_OUT_OF_RANGE,
     "The project chip type corresponds to processor revision %d.  \nHowever, the build "
     "settings' revision range (%d - %s) does \nnot include this revision number.  This means "
     "that the \nmicrocode images that get built may not run correctly on the \nspecified "
     "chip type."},
    {IDS_TOOL_FAILED_SILENTLY, "The %s reported a failure without an error message."},
    {IDS_OUTPUT_NOT_OURS,
     "'%s' is not a file that the build writes; it is left as it is and the step is not run."},

    {IDS_DEFAULT_OPTIONS, "Default option settings will be used."},
    {IDS_STREAM_NOT_FOUND, "Stream assigned to port doesn't exist."},
    {IDS_INVALID_QUEUE_NAME, "Invalid queue name"},

    {IDS_NEWER_STREAM_FILE,
     "The stream file cannot be read because it was written with a newer release of the "
     "Forgedesk than the one you are running.  Please upgrade to the newest release."},
    {IDS_MISSING_STREAM_NAME, "Missing stream name in stream file %s."},
    {IDS_MISSING_STREAM_TYPE, "Missing or invalid stream type in stream file %s."},
    {IDS_INVALID_STREAM_TYPE, "Invalid stream type in data stream file %s."},
    {IDS_STREAM_ETHERNET_IP, "Ethernet IP"},
    {IDS_STREAM_ETHERNET_TCP_IP, "Ethernet TCP/IP"},
    {IDS_STREAM_PPP_TCP_IP, "PPP TCP/IP"},
    {IDS_STREAM_CUSTOM_ETHERNET_IP, "Custom Ethernet IP"},
    {IDS_STREAM_ATM, "ATM"},
    {IDS_STREAM_IP_PACKETS, "IP Packets"},

    {IDS_QZBUS_TX_OVERFLOW, "Transmit buffer overflow on Port %d in Device %d.\nSimulation halted."},
    {IDS_QZBUS_RX_OVERFLOW, "Receive buffer overflow on Port %d in Device %d.\nSimulation halted."},
    {IDS_QZBUS_TX_UNDERFLOW, "Transmit buffer underflow on Port %d in Device %d.\nSimulation halted."},
    {IDS_QZBUS_RX_UNDERFLOW, "Receive buffer underflow on Port %d in Device %d.\nSimulation halted."},
    {IDS_QZBUS_MAX_TX_PACKETS,
     "Max packets exceeded in transmit buffer on Port %d in Device %d.\nSimulation halted."},
    {IDS_QZBUS_ONE_TWO_MACS,
     "Chip %s has its ZE rav timing mode set to 1-2 MACS\nbut you have more than two devices connected to the ZE rav."},
    {IDS_QZBUS_NEEDS_UNIDIRECTIONAL,
     "Chip %s has its ZE rav mode set to birectional but is\nconnected to an QZB5150, which requires unidirectional mode."},
    {IDS_QZBUS_PORT_RX_DISABLED,
     "Port %d on device %d is being disabled because\nthe QNV received the next %d packets from this port."},
    {IDS_QZBUS_PORT_RX_STOP,
     "The simulation is being stopped because the QNV\nreceived the next %d packets from port %d on device %d."},
    {IDS_QZBUS_PORT_TX_STOP,
     "The simulation is being stopped because the QNV\nsent the next %d packets to port %d on device %d."},
    {IDS_QZBUS_PORT_TX_DISABLED,
     "Port %d on device %d is being disabled because\nthe QNV sent the next %d packets to this port."},
    {IDS_QZBUS_BUS_TX_STOP, "The simulation is being stopped because the QNV\nsent %d packets to ZE rav%s."},
    {IDS_QZBUS_BUS_RX_STOP,
     "The simulation is being stopped because the QNV\nreceived %d packets from ZE rav%s."},
    {IDS_QZBUS_TX_LOG_HEADER, "Packets transmitted by QNV to Port %d on Device %d\r\n"},
    {IDS_QZBUS_RX_LOG_HEADER, "Packets received by QNV from Port %d on Device %d\r\n"},
    {IDS_QZBUS_BUS_CLIENT_FAILED, "Error adding bus client for %s"},
    {IDS_QZBUS_PORT_TITLE, "Port %d on device %d %s"},
    {IDS_QZBUS_DLL_LOAD_FAILED, "Error loading transactor dynamic-link library (DLL)."},
    {IDS_QZBUS_DLL_MISSING_FUNCTION, "Network traffic DLL '%s' is missing the function '%s'."},
    {IDS_NEED_12_INSTRUCTIONS, "You must specify all 12 sequencer instructions."},
    {IDS_UNSPECIFIED_PROGRAM, "Unspecified program"},
    {IDS_LOOP_TIME_RANGE, "Loop time must be less than 65536."},
    {IDS_REFRESH_COUNT_RANGE, "Refresh count must be less than 4096"},
    {IDS_INIT_DELAY_RANGE, "Init Delay must be less than 65536"},
    {IDS_AUTOPUSH_PREVENT_TIME, "Autopush prevent time will be %d cycles"},
    {IDS_PLL_CFG_CUSTOM, "------"},
    {IDS_NEGATIVE_NOT_ALLOWED, "Negative value not allowed."},
    {IDS_VALUE_TOO_LARGE, "Value exceeds the amount that can be stored."},
    {IDS_BUS_CHIP_NAME, "Chip name"},
    {IDS_BUS_READY_BUS, "Ready Bus"},
    {IDS_BUS_ZE_RAV, "ZE Rav"},
    {IDS_TEMPLATE_NAME_MISSING, "You must specify a template name."},
    {IDS_TEMPLATE_OVERWRITE,
     "The template name you have specified is already defined.\nDo you want to overwrite the existing template?"},
    {IDS_TEMPLATE_FILE_FILTER, "Template files (*.fgt)|*.fgt||"},
    {IDS_SIMULATION_OPTIONS, "Simulation Options"},
    {IDS_FOREIGN_MODEL_TITLE, "Select Foreign Model DLL"},
    // Foreign models are shared libraries here.
    {IDS_FOREIGN_MODEL_FILTER, "Shared libraries (*.so)|*.so||"},
    {IDS_DLL_PATH_MISSING, "You must specify a DLL path name."},
    {IDS_DLL_MISSING, "Specified DLL doesn't exist."},
    {IDS_REMOTE_NODE_MISSING, "You must specify a remote node name."},
    {IDS_CORVEX_FILE_MISSING, "You must specify a filename."},
    {IDS_CORVEX_FILE_NOT_FOUND, "File doesn't exist."},
    {IDS_CORVEX_FILE_TITLE, "Select Corvex Executable File"},
    {IDS_CORVEX_FILE_FILTER, "All files (*)|*||"},
    {IDS_SELECT_MICROENGINE, "Select a MicroEngine:"},
    {IDS_SELECT_MICROENGINES, "Select one or more MicroEngines:"},
    {IDS_CHIP, "Chip"},
    {IDS_STREAM_NAME_IN_USE, "Stream name is already being used by another stream."},
    {IDS_STREAM_NAME_MISSING, "You must enter a stream name."},
    {IDS_XSW_CHIPS_INCONSISTENT,
     "Template not consistent with number of QNV chips\nDeselecting current template."},
    {IDS_XSW_TEMPLATE_NEEDED, "You must select a template name or select \"No QZB5150 to Configure\". "},
    {IDS_STREAM_NEEDS_A_FRAME, "A stream must have at least one frame."},
    {IDS_FRAME_SIZE_ORDER, "Maximum frame size must be greater than minimum frame size."},
    {IDS_FROM_LIST_EMPTY, "You can't have an empty list if 'From list' option is selected."},
    {IDS_IP_RANGE_ORDER, "Maximum IP address must be greater than or equal to the minimum IP address."},
    {IDS_IP_SOURCE_HEADING, "Specify how you want the IP source address to be determined:"},
    {IDS_IP_DEST_HEADING, "Specify how you want the IP destination address to be determined:"},
    {IDS_COMPUTED, "-computed-"},
    {IDS_AUTOMATIC_PTI, "- automatic -"},
    {IDS_COL_STREAM_NAME, "Stream Name"},
    {IDS_COL_FRAME_COUNT, "# Frames"},
    {IDS_COL_TYPE, "Type"},
    {IDS_COL_STREAM_TYPE, "Stream Type"},
    {IDS_COL_FRAME, "Frame"},
    {IDS_COL_LENGTH, "Length"},
    {IDS_COL_DEST_MAC, "Dest MAC Addr"},
    {IDS_COL_SRC_MAC, "Src MAC Addr"},
    {IDS_COL_SRC_IP, "Src Ip Addr"},
    {IDS_COL_DEST_IP, "Dest Ip Addr"},
    {IDS_COL_PAYLOAD, "Payload"},
    {IDS_COL_CUSTOM_HEADER, "Custom Header"},
    {IDS_COL_SOURCE_PORT, "Source Port"},
    {IDS_COL_DEST_PORT, "Dest Port"},
    {IDS_COL_PACKET, "Packet"},
    {IDS_COL_PDU, "PDU"},
    {IDS_COL_VPI, "VPI"},
    {IDS_COL_VCI, "VCI"},
    {IDS_COL_PDU_LENGTH, "PDU Length"},
    {IDS_COL_IP_PAYLOAD, "IP Payload"},
    {IDS_COL_PROTOCOL, "Protocol"},
    {IDS_CREATE_FRAMES_CAPTION, "Create Frame(s)"},
    {IDS_CREATE_BUTTON, "Create"},
    {IDS_CLOSE_BUTTON, "Close"},
    {IDS_EDIT_FRAME_CAPTION, "Edit Frame"},
    {IDS_CANCEL_BUTTON, "Cancel"},
    {IDS_TOTAL_FRAMES, "Total frames in stream: %d"},
    {IDS_TOTAL_PDUS, "Total PDUs in stream: %d"},
    {IDS_PACKET_SIZE_IS, "Packet size is\n%d bytes"},
    {IDS_DECREMENT_ACROSS, "Decrement across packets"},
    {IDS_INCREMENT_ACROSS, "Increment across packets"},
    {IDS_IMPORT_STREAM_TITLE, "Import Stream"},
    {IDS_PARSE_INT, "Please enter an integer."},
    {IDS_PARSE_INT_RANGE, "Please enter an integer between %s and %s."},
    {IDS_PARSE_UINT, "Please enter a positive integer."},
    {IDS_QZBUS_ORDER_RANDOM, "Random"},
    {IDS_QZBUS_ORDER_SEQUENTIAL, "Sequential, starting at %d"},
    {IDS_QZBUS_ORDER_INTERLEAVED, "Interleaved , starting at %d"},
    {IDS_TEMPLATE_KEY_FAILED, "Failed to create registry key for template."},
    {IDS_TEMPLATE_WRITE_FAILED, "Writing template value to registry failed."},
    {IDS_TEMPLATE_READ_FAILED, "Reading template value from registry failed."},
    {IDS_INCORRECT_FILE_TYPE, "Incorrect file type or format.\nCannot read the file - %s"},
    {IDS_XSW_CHIP_NAME,
     "The chip name '%s' cannot be used in a multi-chip system configuration: the bus-switch "
     "configuration needs chip names without blanks or '/'."},
    {IDS_MAC_INVALID_HEX, "Value contains one or more invalid hexadecimal characters."},
    {IDS_MAC_TOO_LONG, "MAC address must be less than or equal to 12 hex chars."},
    {IDS_MAC_SEQUENTIAL_RANGE, "Sequential from range"},
    {IDS_MAC_RANDOM_RANGE, "Random from range"},
    {IDS_MAC_SEQUENTIAL_LIST, "Sequential from list"},
    {IDS_MAC_RANDOM_LIST, "Random from list"},
    {IDS_QZBUS_DEVICE_N, "Device %d"},
    {IDS_QZBUS_PORT_N, "Port %d"},
    {IDS_QZBUS_COL_SELECTED, "Selected"},
    {IDS_QZBUS_COL_RX_FULLNESS, "Rx buffer\r\nfullness"},
    {IDS_QZBUS_COL_TX_FULLNESS, "Tx buffer\r\nfullness"},
    {IDS_QZBUS_COL_TX_EMPTINESS, "Tx buffer\r\nemptiness"},
    {IDS_QZBUS_COL_RECEIVED, "Packets rec'd\r\nby QNV"},
    {IDS_QZBUS_COL_RX_RATE, "Receive\r\nrate"},
    {IDS_QZBUS_COL_SENT, "Packets sent\r\nby QNV"},
    {IDS_QZBUS_COL_TX_RATE, "Transmit\r\nrate"},
    {IDS_QZBUS_SELECTED_RX_TX, "Rx,Tx"},
    {IDS_QZBUS_SELECTED_RX, "Rx"},
    {IDS_QZBUS_SELECTED_TX, "Tx"},
    {IDS_QZBUS_UNBOUNDED, "Unbounded"},
    {IDS_QZBUS_NO_PORT_SELECTED, "No port selected"},
    {IDS_QZBUS_BUS_LABEL, "ZE Rav"},
    {IDS_QZBUS_OPTIONS_BUTTON, "Options..."},
    {IDS_QZBUS_RECEIVED_LABEL, "Packets received by QNV"},
    {IDS_QZBUS_SENT_LABEL, "Packets sent by QNV"},
    {IDS_QZBUS_RX_RATE_LABEL, "Receive rate"},
    {IDS_QZBUS_TX_RATE_LABEL, "Transmit rate"},
    {IDS_QZBUS_NOT_ENABLED, "ZE Rav Device simulation is not enabled"},
    {IDS_QZBUS_MODE_BI_1_2, "Bidirectional, 1-2 MACs"},
    {IDS_QZBUS_MODE_BI_3_PLUS, "Bidirectional, 3+ MACs"},
    {IDS_QZBUS_MODE_UNI_3_PLUS, "Unidirectional, 3+ MACs"},
    {IDS_QZBUS_MODE_UNI_1_2, "Unidirectional, 1-2 MACs"},
    {IDS_QZBUS_SHOW_LOGICAL, "Show logical values"},
    {IDS_QZBUS_SHOW_ELECTRICAL, "Show electrical values"},
    {IDS_QZBUS_DEFAULT_PORT_CHARS, "Default port characteristics"},
    {IDS_QZBUS_PORT_CHARS, "Port characteristics"},
    {IDS_QZBUS_IMPORT_DEVICE_TITLE, "Import ZE Rav Device Template"},
    {IDS_QZBUS_TEMPLATE_FILTER, "Forgedesk template files (*.fgt)|*.fgt||"},
    {IDS_QZBUS_COL_DESCRIPTION, "Device description"},
    {IDS_QZBUS_COL_DATA_RATE, "Data rate"},
    {IDS_QZBUS_COL_RX_BUFFER_SIZE, "Rx buffer size"},
    {IDS_QZBUS_COL_TX_BUFFER_SIZE, "Tx buffer size"},
    {IDS_QZBUS_COL_RX_RDY, "Rx Rdy threshold"},
    {IDS_QZBUS_COL_TX_RDY, "Tx Rdy threshold"},
    {IDS_QZBUS_COL_TX_SEND, "Tx Send threshold"},
    {IDS_QZBUS_EDIT_PORT_MENU, "&Edit Port..."},
    {IDS_QZBUS_TOGGLE_PORT_MENU, "&Toggle Port Enable"},
    {IDS_QZBUS_CELL_TOO_LARGE, "Value too large."},
    {IDS_QZBUS_SIM_OPTIONS_TITLE, "ZE Rav Simulation Options"},
    {IDS_QZBUS_LOG_FILTER, "Packet log files (*.log)|*.log||"},
    {IDS_QZBUS_TX_LOG_MISSING, "You must specify a non-empty file for writing the transmitted packets."},
    {IDS_QZBUS_RX_LOG_MISSING, "You must specify a non-empty file for writing the received packets."},
    {IDS_QZBUS_IMPORT_MAP_TITLE, "Import Data Streams Mapping Template"},
    {IDS_QZBUS_MAP_DEVICES,
     "The template \"%s\" cannot be used because \nit has %d devices but the selected ZE rav has %d."},
    {IDS_QZBUS_MAP_PORTS,
     "The template \"%s\" cannot be used because \nit has %d ports in device %d but the selected ZE rav has %d ports \nin that device."},
    {IDS_QZBUS_MAP_STREAMS,
     "The template \"%s\" cannot be used because it uses \nthe following data streams, which are not in this project:\n\n%s"},
    {IDS_QZBUS_INTERNAL_ERROR, "Internal Forgedesk error."},
    {IDS_MAC_SOURCE_HEADING, "Specify how you want the MAC source address to be determined:"},
    {IDS_MAC_DEST_HEADING, "Specify how you want the MAC destination address to be determined:"},
    {IDS_MAC_RANGE_ORDER, "Maximum MAC address must be greater than or equal to the minimum MAC address."},
    {IDS_STREAM_FILE_FILTER, "Data Stream Files (*.strm)|*.strm|All files (*.*)|*.*||"},
    {IDS_STREAM_SAVE_TITLE, "Specify file where stream data will be saved"},
    {IDS_OK_BUTTON, "OK"},
    {IDS_NONE, "-none-"},
    {IDS_STREAM_TOO_FEW_BYTES, "The FIXED_DATA line holds fewer bytes than the part needs."},
    {IDS_STREAM_PAYLOAD_OVERRUN,
     "The DATA_PAYLOAD lines supply more bytes than DATA_PAYLOAD_SIZE declares, or come before it."},
    {IDS_STREAM_PAYLOAD_SHORT, "The DATA_PAYLOAD lines supply fewer bytes than DATA_PAYLOAD_SIZE declares."},
    {IDS_STREAM_ONLY_PDUS, "An ATM stream holds only AAL5 PDUs (Atm Frame blocks)."},
    {IDS_STREAM_SDU_TOO_LONG,
     "The AAL5 PDU's CS-SDU is longer than its 16-bit Length field can hold (65535 bytes)."},
    {IDS_STREAM_INCOMPLETE_PDU,
     "An Atm Frame block needs an Atm Header, an AAL5 Trailer and a CS-SDU Information Field holding an Ip Packet."},
    {IDS_TEMPLATE_SOURCE, "\nSource\nSource File\nSource Files (*.uc)\n.uc\nQNVUC\nQNV7700 Source File"},
    {IDS_TEMPLATE_TEXT, "\nText\nText File\nText Files (*.txt)\n.txt\nQNVTXT\nText File"},
    {IDS_TEMPLATE_SCRIPT, "\nScript\nScript file\nScript Files (*.ind)\n.ind\nQNVIND\nQNV7700 Script File"},
    {IDS_TEMPLATE_HEADER,
     "\nSource Header\nSource Header File\nSource Header Files (*.h)\n.h\nQNVH\nQNV7700 Source Header File"},
    {IDS_TEMPLATE_CSOURCE, "\nCSource\nC Source File\nC Source Files (*.c)\n.c\nQNVC\nQNV7700 C Source File"},
    {IDS_GO_TO_MACRO, "Go To Macro Definition"},
    {IDS_ASM_SOURCE_FILES, "Assembler Source Files"},
    {IDS_SCRIPT_FILES, "Script Files"},
    {IDS_MACROS, "Macros"},
    {IDS_BY_FILE, "By File"},
    {IDS_BY_NAME, "By Name"},
    {IDS_C_SOURCE_FILES, "Compiler Source Files"},
    {IDS_FILE_NOT_FOUND, "File not found"},
    {IDS_SOURCE_PROPERTIES, "Source File Properties"},
    {IDS_SCRIPT_PROPERTIES, "Script File Properties"},
    {IDS_SAVE_FILTER_TITLE, "Save Thread Filter"},
    {IDS_CHOOSE_DIRECTORY, "Choose Directory"},
    {IDS_FIND_IN_FILES_SECTION, "Settings\\FindInFiles"},
    {IDS_FOLDER_FORMAT, "Folder%d"},
    {IDS_TRAVERSE_ERROR, "System error while trying to traverse files in directory."},
    {IDS_SEARCHING_FOR, "Searching for '%s'..."},
    {IDS_OCCURRENCES_FOUND, "%d occurrence(s) have been found.     [press F4 to select occurrences]"},
    {IDS_CANNOT_FIND_STRING, "Cannot find the string '%s'."},
    {IDS_SEARCH_CANCELED, "*** Search canceled."},
    {IDS_NO_FILE_TYPES, "You must specify files/file types."},
    {IDS_NO_FOLDER, "You must specify a folder to be searched."},
    {IDS_FAILED_TO_CREATE_THREAD, "Failed to create thread"},
    {IDS_FIND_SECTION, "Settings\\Find"},
    {IDS_FIND_FORMAT, "Find%d"},
    {IDS_MATCH_CASE, "Match case"},
    {IDS_NO_DOC_DIRECTORY, "Couldn't find document directory."},
    {IDS_PROG_REF_MANUAL, "Programmer's Reference Manual"},
    {IDS_DEV_TOOLS_GUIDE, "Development Tools User's Guide"},
    {IDS_SPECIFY_FILE_PATH, "You must specify a complete file path."},
    {IDS_BITMAP_DAMAGED, "The bitmap file '%s' is damaged: %s."},
    {IDS_BITMAP_NOT_READ, "The bitmap file '%s' cannot be shown: %s."},
    {IDS_COLORING_FILE_ERROR, "Syntax coloring file '%s', line %d: %s."},
    {IDS_COLORING_FILE_MISSING,
     "Syntax coloring file '%s' cannot be read; its files are shown without colors."},
    {IDS_APP_NAME, "Forgedesk"},
    {IDS_MAIN_TITLE, "QNV7700 Forgedesk"},
    {IDS_END_OF_TAG_LIST, "Reached end of error/tag list"},
    {IDS_CYCLES_CORE, "uEng/Corvex: %s"},
    {IDS_CYCLES_ZERAV, "ZE Rav: %s"},
    {IDS_STOPPED, "Stopped"},
    {IDS_RUNNING, "Running"},
    {IDS_BATCH_MODE_LINE,
     "Second line in batch file didn't contain either of the debug mode specifiers: hardware or simulation."},
    {IDS_FILE_DOESNT_EXIST, "File '%s' doesn't exist."},
    {IDS_SAVE_CHANGES_TO, "Save changes to %s?"},
    {IDS_NO_EXIT,
     "You cannot 'exit' from the transactor in the Forgedesk\nenvironment. On the Debug menu, click Stop "
     "Debugging to\nend your debug session."},
    {IDS_BAR_OUTPUT, "Output"},
    {IDS_BAR_WORKSPACE, "Project Workspace"},
    {IDS_BAR_RUN_CONTROL, "Run Control"},
    {IDS_BAR_COMMAND_LINE, "Command Line"},
    {IDS_BAR_QUEUE_STATUS, "Queue Status"},
    {IDS_BAR_HISTORY, "History"},
    {IDS_BAR_DATA_WATCH, "Data Watch"},
    {IDS_BAR_THREAD_STATUS, "Thread Status"},
    {IDS_BAR_MEMORY_WATCH, "Memory Watch"},
    {IDS_BAR_DEVICE_STATUS, "ZE Rav Device Status"},
    {IDS_TAB_BUILD, "Build"},
    {IDS_TAB_FIND1, "Find in Files 1"},
    {IDS_TAB_FIND2, "Find in Files 2"},
    {IDS_TOOLBAR_FILE, "File"},
    {IDS_TOOLBAR_DEBUG, "Debug"},
    {IDS_TOOLBAR_EDIT, "Edit"},
    {IDS_TOOLBAR_VIEW, "View"},
    {IDS_PANE_CYCLES_CORE, "Ueng/Corvex: 99999999.99"},
    {IDS_PANE_CYCLES_ZERAV, "ZE Rav: 99999999.99"},
    {IDS_PANE_LINE_COLUMN, "Ln 9999, Col 9999"},
    {IDS_PANE_OVERWRITE, "OVR"},
    {IDS_PANE_READ, "READ"},
    {IDS_BATCH_ANSWERED, "(batch run: answered %s)"},
};

// Expands a printf format in at most two passes: the first writes into a fixed buffer and learns
// the full length, and the second runs only when the text did not fit. The caller still has to
// call va_end on args, and must not read arguments from it afterwards, because the second pass may
// have used them up.
std::string vformat(const char* format, va_list args)
{
    va_list copy;
    // A pass uses up the argument list it is given, and a used list cannot be read again. The copy
    // has to be taken before the first vsnprintf, so that args still stands at its first argument
    // if the second pass is needed.
    va_copy(copy, args);
    // The stack buffer spares a short text the heap buffer and the second pass. Its size does not
    // limit the result; it only sets the length from which the second pass is used.
    char small[512];
    // The return value is the length of the whole text without its terminator, even when the text
    // was cut to fit. For 600 characters, small holds the first 511 and a terminator, but n is
    // 600.
    int n = std::vsnprintf(small, sizeof small, format, copy);
    // The copy is ended before the first return below, so that each way out has matched its
    // va_copy.
    va_end(copy);
    // A negative result means that the formatting itself failed, and the caller sees only an empty
    // string. The test must come before the casts below: -1 turned into size_t is the largest
    // value there is, and adding 1 for the big buffer would wrap it to 0.
    if (n < 0)
        return std::string();
    // The comparison is strict because the terminator needs a byte as well: 511 characters fit
    // into the 512 bytes, while 512 characters do not and go on to the larger buffer.
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    // One byte is added for the terminator, so 512 characters get 513 bytes. Without it vsnprintf
    // would cut off the last character, and the string built from n characters would end in a zero
    // byte instead.
    std::vector<char> big(static_cast<size_t>(n) + 1);
    // This pass reads the original args, which the first pass left alone. Format and arguments are
    // the same as before, so the length is n again and the result is not looked at.
    std::vsnprintf(big.data(), big.size(), format, args);
    // The explicit length keeps the terminator out of the string. It also keeps a zero character
    // written by "%c", at which a string built from the pointer alone would end.
    return std::string(big.data(), static_cast<size_t>(n));
}

}  // namespace

// Scans the table from the top, so rows need no order and a new one may go anywhere; the price is
// that a lookup takes longer the further down its row stands. The returned pointer stays valid for
// the whole run and must not be freed or written through.
const char* LoadString(int id)
{
    // The first match ends the scan, so if two rows had the same id, the later one would have no
    // effect.
    for (const Entry& e : table)
        if (e.id == id)
            return e.text;
    // An id without a row yields a valid pointer and not null, because the result goes straight
    // into vformat and callers may build a string from it. No error is raised, so a row forgotten
    // for a new id shows up only as a text that is absent.
    return "";
}

// Expands a format given by the caller, as the recent-file list does for its entry names: "Find%d"
// with 3 gives "Find3". Arguments pass through unconverted, so a std::string has to be handed over
// by c_str(), and each type must fit its conversion. Text that comes from a user or a file belongs
// in an argument for "%s" and not in the format, where a percent sign would be read as a
// conversion.
std::string Format(const char* format, ...)
{
    va_list args;
    // va_start has to name the last parameter before the dots, so it changes if another one is
    // added. That parameter cannot become a const std::string reference, since va_start is
    // undefined for a reference.
    va_start(args, format);
    // The text is kept in a local so that va_end can run before the return. It is a new string, so
    // an argument may point into the very string to which the caller assigns the result.
    std::string s = vformat(format, args);
    va_end(args);
    return s;
}

// Looks a text up and expands it: IDS_MICROENGINE_TITLE with 3 gives "MicroEngine 3", and
// IDS_CYCLES_CORE with "12.34" gives "uEng/Corvex: 12.34". The number, order and types of the
// arguments must fit the table row. The compiler sees only an id here and cannot check them, so
// read the row before adding a call.
std::string FormatId(int id, ...)
{
    va_list args;
    // The last named parameter must have a type that argument promotion leaves as it is. An int
    // does; a char, a short or a reference would make va_start undefined.
    va_start(args, id);
    // The list goes to vformat and not to Format, because a va_list cannot be passed on as the
    // arguments behind the dots.
    std::string s = vformat(LoadString(id), args);
    // After a long text args has been used up, so ending it is all that may still be done with it.
    va_end(args);
    return s;
}

// Compares exactly, with upper and lower case distinct. An empty prefix matches any string, and a
// prefix longer than s matches none.
bool StartsWith(const std::string& s, const char* prefix)
{
    // Searching backwards from position 0 leaves 0 as the only place where a match can start. For
    // "abc" and the prefix "bc" the match at 1 is not considered and the result is false. A
    // forward find would give the same answer but would scan the whole string when the prefix is
    // absent.
    return s.rfind(prefix, 0) == 0;
}

// Strips spaces and tabs from both ends and leaves those between words. Line ends do not count as
// blanks here: "a" followed by a blank and a carriage return comes back unchanged, because its
// last character is not a blank.
std::string TrimBlanks(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    // The string is empty or holds nothing but blanks. It has to be dealt with here, since substr
    // throws std::out_of_range for a start of npos.
    if (b == std::string::npos)
        return std::string();
    // This search cannot fail: a character that is not a blank was found at b, so e is at least b.
    size_t e = s.find_last_not_of(" \t");
    // Both positions belong to the result, hence the 1. With two blanks, "a b" and a tab, b is 2
    // and e is 4, so three characters are taken and "a b" remains.
    return s.substr(b, e - b + 1);
}

// Gives 0 to 15 for one hex digit in either case and -1 for other characters. A caller has to test
// for -1 before it combines digits; "2F" is then 2 * 16 + 15 = 47.
int HexDigit(char c)
{
    // C++ guarantees that the ten digits have consecutive codes, so the distance from '0' is the
    // value.
    if (c >= '0' && c <= '9')
        return c - '0';
    // The distance from 'a' starts at 0, so 10 is added: 'c' gives 2 + 10 = 12. This relies on a
    // to f being adjacent, as they are in ASCII; the language itself promises that only for the
    // digits.
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Capitals have a range of their own, so no case conversion that depends on the locale is
    // needed; 'F' gives 5 + 10 = 15.
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // The terminating zero, blanks, the "x" of a "0x" prefix and bytes above 127 end up here too.
    // Plain comparisons handle such bytes even where char is signed, whereas isxdigit must not be
    // given a negative char.
    return -1;
}
