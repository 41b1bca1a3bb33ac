/*
 * Saves a project and its build settings as a text file of nested "# Begin ..." and "# End ..."
 * sections holding key and value lines, and loads such a file back. WriteProjectFile and
 * ReadProjectFile are the ways in: each stores its arguments in project_, settings_ and path_,
 * which the section methods share. A section reader consumes lines up to its own end line and
 * refuses a key it does not know. Sections look up objects made by earlier ones, so their order in
 * the file matters; root files of assembler targets are the exception, noted in assignments_ and
 * resolved after the last section.
 */
#include "gui/shell/project/project_file.h"

#include "gui/shell/build/build_settings.h"
#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/textfile.h"
#include "gui/shell/project/project.h"
#include "gui/shell/project/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// This title heads each file written here. The other one is only handed to ReadHeader, so that
// files carrying it can still be opened.
const char* const kTitle = "# QNV7700 Forgedesk Project File";
const char* const kOldTitle = "# TL5400 Forgedesk Project File";

// The position in this table is the step unit's number: 0 is "Core", 1 is "Fbus", 2 is "PCI".
// WriteDebugStartupOptions indexes it and ReadDebugStartupOptions searches it, so reordering the
// names changes the meaning of stored settings. A fourth name would also need the 0 to 2 range
// test in the writer widened.
const char* const kStepUnits[] = {"Core", "Fbus", "PCI"};

}  // namespace

// ---------------------------------------------------------------- writing

bool CProjectFileMgr::WriteProjectFile(CProject& project, const CBuildSettings& settings)
{
    // The section writers take the project and settings from these members, so they are set before
    // anything is written. No separator is put between folder and name: the directory has to end
    // in one, as "/work/" with "demo" gives "/work/demo.fdp".
    project_ = &project;
    // The member is not const because the reader fills the settings through the same pointer.
    // While saving, the section writers only read through it.
    settings_ = const_cast<CBuildSettings*>(&settings);
    path_ = project.GetDirectory() + project.GetName() + ".fdp";
    // A file the user chose not to make writable is not saved, and the
    // caller is told so.
    if (CheckFileWritable(path_) != SaveCheck::kProceed)
        return false;
    // Starts from an empty buffer, so text left over from an earlier save cannot end up in this
    // file.
    text_.clear();
    try {
        WriteHeader(kTitle, kVersionWritten);
        WriteProject();
        SaveText();
    } catch (const CFatalError& error) {
        // Returning from here skips the clearing of flags below, so after a failed save the
        // targets and the project still count as modified.
        ErrorReporter().ReportFatalError(error);
        return false;
    }
    // Only a file that is whole on disk clears the modified flags.
    for (const auto& t : settings.assembler_targets)
        t->modified = false;
    for (const auto& t : settings.compiler_targets)
        t->modified = false;
    for (const auto& t : settings.linker_targets)
        t->modified = false;
    project.SetModified(false);
    return true;
}

// The order of the calls is part of the format, since the reader resolves names as it goes. Script
// files precede the startup options that name them, source files precede the compiler targets that
// list them, and chips, assembler targets and compiler targets precede the linker targets that
// refer to all three. Moving a section ahead of what it names makes the load fail or drops the
// reference.
void CProjectFileMgr::WriteProject()
{
    WriteBlankLine();
    WriteLine("# Begin Project " + project_->GetName());
    // This form puts no blank before the equals sign, giving "CHIP_TYPE= 3", while the counts in
    // WriteXswQzBusConfig have one on both sides. SplitKeyValue has to yield the bare key for
    // either spacing.
    WriteLine(Format("%s= %d", "CHIP_TYPE", project_->GetChipType()));
    WriteLine(Format("%s= %d", "MIN_REVISION_NUM", settings_->min_revision));
    WriteLine(Format("%s= %d", "MAX_REVISION_NUM", settings_->max_revision));
    WriteIncludeDirectories();
    WriteBlankLine();
    WriteSourceFiles();
    WriteBlankLine();
    WriteScriptFiles();
    WriteBlankLine();
    WriteDebugStartupOptions();
    WriteBlankLine();
    WriteClockFrequencies();
    for (const auto& chip : project_->Chips()) {
        WriteBlankLine();
        WriteChip(*chip);
    }
    for (const auto& target : settings_->assembler_targets) {
        WriteBlankLine();
        WriteAssemblerSettings(*target);
    }
    for (const auto& target : settings_->compiler_targets) {
        WriteBlankLine();
        WriteCompilerSettings(*target);
    }
    for (const auto& target : settings_->linker_targets) {
        WriteBlankLine();
        WriteLinkerSettings(*target);
    }
    WriteBlankLine();
    WriteXswQzBusConfig();
    WriteLine("# End Project");
}

// Each directory gets its own line, so a key repeats as often as its list is long. The reader adds
// them in the order met, which keeps the search lists in their order.
void CProjectFileMgr::WriteIncludeDirectories()
{
    for (const auto& dir : settings_->assembler_includes)
        WriteLine(attr("ASSEMBLER_INCLUDE", dir));
    for (const auto& dir : settings_->compiler_includes)
        WriteLine(attr("COMPILER_INCLUDE", dir));
    for (const auto& dir : settings_->library_includes)
        WriteLine(attr("LIBRARY_INCLUDE", dir));
}

// Both kinds of source share one group and differ only in the section name. That name is what
// tells ReadSourceFiles which list of the project a file belongs to, so it must not be unified.
void CProjectFileMgr::WriteSourceFiles()
{
    WriteLine("# Begin Group Source Files");
    for (const auto& file : project_->SourceFiles()) {
        WriteBlankLine();
        WriteLine("# Begin Source File");
        WriteLine(attr("PATH", file->GetRelativePath()));
        WriteLine("# End Source File");
    }
    for (const auto& file : project_->CSourceFiles()) {
        WriteBlankLine();
        WriteLine("# Begin Compiler Source File");
        WriteLine(attr("PATH", file->GetRelativePath()));
        WriteLine("# End Compiler Source File");
    }
    WriteLine("# End Group Source Files");
}

void CProjectFileMgr::WriteScriptFiles()
{
    WriteLine("# Begin Group Script Files");
    for (const auto& file : project_->ScriptFiles()) {
        WriteBlankLine();
        WriteLine("# Begin Script File");
        WriteLine(attr("PATH", file->GetRelativePath()));
        WriteLine("# End Script File");
    }
    WriteLine("# End Group Script Files");
}

void CProjectFileMgr::WriteDebugStartupOptions()
{
    const CSimStartupOptions& o = project_->StartupOptions();
    WriteLine("# Begin Debug Startup Options");
    WriteLine(attr_bool("DO_MODEL_INIT", o.run_model_init));
    WriteLine(attr_bool("ENABLE_CORVEX", o.enable_corvex));
    // The path goes out only while the option is on; a project saved with it off carries no
    // CORVEX_FILE line.
    if (o.enable_corvex)
        WriteLine(attr("CORVEX_FILE", o.corvex_file.GetRelativePath()));
    WriteLine(attr_bool("ENABLE_PCI_INTERFACE", o.enable_pci));
    WriteLine(attr_bool("TAG_SDRAM", o.tag_sdram));
    WriteLine(attr_bool("TAG_SRAM", o.tag_sram));
    WriteLine(attr_bool("TAG_FLASH_MEMORY", o.tag_flash));
    // Keeps the index inside kStepUnits: a unit of 2 writes "PCI", while -1 or 3 falls back to 0
    // and writes "Core".
    int unit = o.step_unit >= 0 && o.step_unit <= 2 ? o.step_unit : 0;
    WriteLine(attr("SIM_STEP_UNIT", kStepUnits[unit]));
    // A startup script is identified by its file name, not its path. On loading, the name is
    // searched among the scripts of the project, and one that is not in the script group stops the
    // load, so each script listed here must also be a project script.
    for (const CScriptFile* script : o.startup_scripts)
        WriteLine(attr("SCRIPT_FILE", script->GetFileName()));
    WriteLine("# End Debug Startup Options");
}

// The two bus clocks pass through ReadClock when read back, so a value above 500 would return as
// 66. The core clock is stored as a custom frequency and a standard index; the CORE_CLOCK_FREQ
// code is understood by the reader but not written.
void CProjectFileMgr::WriteClockFrequencies()
{
    const CClockFrequencies& c = project_->ClockFrequencies();
    WriteLine("# Begin Clock Frequencies");
    WriteLine(attr_bool("USE_STANDARD_FREQ", c.use_standard_freq));
    WriteLine(attr("STANDARD_FREQ_INDEX", c.standard_freq_index));
    WriteLine(attr("CUSTOM_CLK_FREQ", c.custom_core_clock));
    WriteLine(attr("QZ_BUS_CLK_FREQ", c.qz_bus_clock));
    WriteLine(attr("PCI_BUS_CLK_FREQ", c.pci_bus_clock));
    // Blank lines may stand inside a section as here. No section reader tests for one, so they
    // depend on ReadLine passing over blank lines; otherwise this one would be refused as an
    // unknown attribute.
    WriteBlankLine();
    WriteLine("# End Clock Frequencies");
}

void CProjectFileMgr::WriteChip(const CChip& chip)
{
    WriteLine("# Begin Chip " + chip.GetName());
    // A chip without a bus still gets the line, with an empty name, so that the null pointer is
    // never followed. The same holds for the next line.
    WriteLine(attr("FBUS_NAME", chip.GetFbus() ? chip.GetFbus()->name : std::string()));
    WriteLine(attr("RDYBUS_NAME", chip.GetRdybus() ? chip.GetRdybus()->name : std::string()));
    WriteBlankLine();
    WriteChipConfigInfo(chip.GetConfigInfo());
    // Each engine gets a section, even one with no named thread, and is identified by the number
    // in its begin line.
    for (int e = 0; e < CChip::kEngines; ++e) {
        WriteBlankLine();
        WriteMicroEngine(chip.GetEngine(e));
    }
    WriteLine("# End Chip");
}

// The four parts may stand in any order for ReadChipConfigInfo, which picks a reader by the begin
// line. Their begin lines have to stay as they are, since that text is what is matched.
void CProjectFileMgr::WriteChipConfigInfo(const CChipConfigInfo& info)
{
    WriteLine("# Begin Chip Configuration Info");
    WriteBlankLine();
    WriteQzbiConfigInfo(info.qzbi);
    WriteBlankLine();
    WritePciConfigInfo(info.pci);
    WriteBlankLine();
    WriteSdramConfigInfo(info.sdram);
    WriteBlankLine();
    WriteSramConfigInfo(info.sram);
    WriteLine("# End Chip Configuration Info");
}

// The format chosen for a value must agree with its parse in ReadQzbiConfigInfo: attr_hex pairs
// with ReadHex and attr_bool with ReadBool. Changing one side alone alters the number that comes
// back or has the line refused.
void CProjectFileMgr::WriteQzbiConfigInfo(const CQzbiConfigInfo& q)
{
    WriteLine("# Begin Qzbi Configuration Info");
    WriteLine(attr("TEMPLATE_NAME", q.template_name));
    WriteLine(attr_bool("PROGRAM_VALID", q.program_valid));
    WriteLine(attr_hex("RDYBUS_TEMPLATE_CTL", q.rdybus_template_ctl));
    WriteLine(attr_hex("RCV_RDY_CTL", q.rcv_rdy_ctl));
    WriteLine(attr_hex("XMIT_RDY_CTL", q.xmit_rdy_ctl));
    WriteLine(attr_hex("FP_READY_WAIT", q.fp_ready_wait));
    WriteLine(attr_hex("RDYBUS_TEMPLATE_PROG1", q.rdybus_template_prog1));
    WriteLine(attr_hex("RDYBUS_TEMPLATE_PROG2", q.rdybus_template_prog2));
    WriteLine(attr_hex("RDYBUS_TEMPLATE_PROG3", q.rdybus_template_prog3));
    WriteLine(attr_hex("RDYBUS_SYNCH_COUNT_DEFAULT", q.rdybus_synch_count_default));
    WriteLine("# End Qzbi Configuration Info");
}

void CProjectFileMgr::WritePciConfigInfo(const CPciConfigInfo& p)
{
    WriteLine("# Begin Pci Configuration Info");
    WriteLine(attr("TEMPLATE_NAME", p.template_name));
    WriteLine(attr_bool("INIT_CONFIG_SPACE", p.init_config_space));
    WriteLine(attr_bool("PERFORM_CFI", p.perform_cfi));
    WriteLine(attr_bool("ENABLE_IO_SPACE", p.enable_io_space));
    WriteLine(attr_bool("ENABLE_MASTER", p.enable_master));
    WriteLine(attr_bool("ENABLE_MASTER_WRITE_INVALIDATE", p.enable_master_write_invalidate));
    WriteLine(attr_bool("ENABLE_MEM_SPACE", p.enable_mem_space));
    // The settings hold an index into the possible window sizes, but the file stores the mask
    // belonging to that index. On loading, the mask goes to SetDramWindowSize and
    // SetMemoryWindowSize, so the index itself never appears in the file.
    WriteLine(attr_hex("DRAM_WINDOW_SIZE", CPciConfigInfo::DramWindowMask(p.dram_window_index)));
    WriteLine(attr_hex("MEMORY_WINDOW_SIZE", CPciConfigInfo::MemoryWindowMask(p.memory_window_index)));
    WriteLine(attr_hex("DRAM_BASE_ADDR_EDIT", p.dram_base_addr));
    WriteLine(attr_hex("IO_BASE_ADDR_EDIT", p.io_base_addr));
    WriteLine(attr_hex("MEM_BASE_ADDR_EDIT", p.mem_base_addr));
    WriteLine(attr_bool("ENABLE_PCI_BUS_ARBITER", p.enable_pci_bus_arbiter));
    WriteLine(attr_bool("ENABLE_PCI_CENTRAL_FUNCTION", p.enable_pci_central_function));
    WriteLine("# End Pci Configuration Info");
}

void CProjectFileMgr::WriteSdramConfigInfo(const CSdramConfigInfo& d)
{
    WriteLine("# Begin Sdram Configuration Info");
    WriteLine(attr("TEMPLATE_NAME", d.template_name));
    WriteLine(attr_hex("SDRAM_CSR", d.sdram_csr));
    WriteLine(attr_hex("SDRAM_MEMINIT", d.sdram_meminit));
    WriteLine(attr_hex("SDRAM_MEMCTL0", d.sdram_memctl0));
    WriteLine(attr_hex("SDRAM_MEMCTL1", d.sdram_memctl1));
    // Unlike the register values above, the unit count is written with attr and read with
    // ReadDecimal.
    WriteLine(attr("SDRAM_UNITS", d.sdram_units));
    WriteLine("# End Sdram Configuration Info");
}

// Register values are in hex and the two bank counts in decimal, matching ReadSramConfigInfo. If
// all three of the slow port, slow and boot values are zero, the reader treats them as not given.
void CProjectFileMgr::WriteSramConfigInfo(const CSramConfigInfo& s)
{
    WriteLine("# Begin Sram Configuration Info");
    WriteLine(attr_hex("SRAM_CSR", s.sram_csr));
    WriteLine(attr_hex("SRAM_SLOWPORT_CONFIG", s.slowport_config));
    WriteLine(attr_hex("SRAM_SLOW_CONFIG", s.slow_config));
    WriteLine(attr_hex("SRAM_BOOT_CONFIG", s.boot_config));
    WriteLine(attr("NUM_SRAM_BANKS", s.num_sram_banks));
    WriteLine(attr("NUM_BOOT_ROM_BANKS", s.num_boot_rom_banks));
    WriteLine(attr("SLOW_PORT_TEMPLATE_NAME", s.slow_port_template_name));
    WriteLine(attr("BOOT_ROM_TEMPLATE_NAME", s.boot_rom_template_name));
    WriteLine("# End Sram Configuration Info");
}

// Only threads with a name given to them are written; the others keep whatever name they are
// created with on loading. With just thread 2 named, the engine holds a single "# Begin Context 2"
// section, and the reader goes by that number, not by position. The four contexts match the range
// 0 to 3 that ReadMicroEngine accepts.
void CProjectFileMgr::WriteMicroEngine(const CMicroEngine& engine)
{
    WriteLine(Format("# Begin MicroEngine %d", engine.GetNumber()));
    for (int c = 0; c < 4; ++c) {
        const CThread& thread = engine.GetThread(c);
        if (!thread.HasGivenName())
            continue;
        WriteBlankLine();
        WriteContext(c, thread);
    }
    WriteLine("# End MicroEngine");
}

void CProjectFileMgr::WriteContext(int context, const CThread& thread)
{
    WriteLine(Format("# Begin Context %d", context));
    WriteLine(attr("THREAD_NAME", thread.GetName()));
    WriteLine("# End Context");
}

void CProjectFileMgr::WriteAssemblerSettings(const CAssemblerSettings& target)
{
    WriteLine("# Begin Assembler Settings");
    // A target with no root file still gets a section, but without this line.
    // ReadAssemblerSettings drops such a section, and WriteLinkerMaps relies on that when it
    // decides which list files to name.
    if (target.GetRootFile())
        WriteLine(attr("ROOT_FILE", target.GetRootFile()->GetRelativePath()));
    WriteLine(attr_bool("OPTIMIZE", target.optimize));
    WriteLine(attr_bool("NEW_REGISTER_ALLOCATOR", target.new_register_allocator));
    WriteLine(attr("OUTPUT", target.GetOutputFile()));
    for (const auto& define : target.defines)
        WriteLine(attr("DEFINE", define));
    WriteLine(attr_bool("EDIT_OVERRIDE", target.edit_override));
    WriteLine("# End Assembler Settings");
}

void CProjectFileMgr::WriteCompilerSettings(const CCompilerSettings& target)
{
    WriteLine("# Begin Compiler Settings");
    WriteLine(attr("OUTPUT", target.GetOutputFile()));
    // The path is made relative to the project folder here because the reader finds the source
    // again by its relative path. A source must therefore also be among the project's files to
    // survive a round trip.
    for (const CSourceFile* source : target.sources)
        WriteLine(
            attr("C_SOURCE_FILE", MakeRelativePath(source->GetAbsolutePath(), project_->GetDirectory())));
    WriteLine(attr("OPTIMIZE", target.optimize));
    WriteLine(attr("INLINING", target.inlining));
    WriteLine(attr("ENDIAN_MODE", target.endian_mode));
    WriteLine(attr("MEMORY_REGION", target.memory_region));
    WriteLine(attr_bool("DEBUG_INFO", target.debug_info));
    WriteLine(attr("WARNING_LEVEL", target.warning_level));
    for (const auto& define : target.defines)
        WriteLine(attr("DEFINE", define));
    WriteLine(attr_bool("EDIT_OVERRIDE", target.edit_override));
    WriteLine("# End Compiler Settings");
}

void CProjectFileMgr::WriteLinkerSettings(const CLinkerSettings& target)
{
    WriteLine("# Begin Linker Settings");
    WriteLine(attr("CHIP_NAME", target.GetChip() ? target.GetChip()->GetName() : std::string()));
    // No line is written for an empty output path, so the reader leaves the output of the new
    // target as it was created.
    if (!target.GetOutputFile().GetPathAsGiven().empty())
        WriteLine(attr("OUTPUT", target.GetOutputFile().GetPathAsGiven()));
    // Fill mode 1 is written as the word DEFAULT and mode 2 as the pattern itself. With another
    // mode there is no FILL line, and the reader does not call SetFill.
    if (target.GetFillMode() == 1)
        WriteLine(attr("FILL", "DEFAULT"));
    if (target.GetFillMode() == 2)
        WriteLine(attr("FILL", target.GetFillPattern()));
    WriteLine(attr_bool("GEN_HEX_C_FILE", target.write_c_array));
    // These settings matter only when the compiler is installed; the reader ignores them on the
    // same condition. Saving without the compiler therefore leaves them out of the file.
    if (AppFlags().compiler_installed) {
        WriteLine(attr("SCRATCH_BASE_ADDR", target.scratch_base));
        WriteLine(attr("SCRATCH_SIZE", target.scratch_size));
        WriteLine(attr("SRAM_BASE_ADDR", target.sram_base));
        WriteLine(attr("SRAM_SIZE", target.sram_size));
        WriteLine(attr("SDRAM_BASE_ADDR", target.sdram_base));
        WriteLine(attr("SDRAM_SIZE", target.sdram_size));
        WriteLine(attr_bool("GEN_SEG_H_FILE", target.write_segment_header));
    }
    WriteLinkerMaps(target);
    WriteLine("# End Linker Settings");
}

// Writes one map per engine that the target links. A map may hold just the engine number:
// ReadLinkerMap takes that as an engine linked without a list file, which differs from an engine
// not linked at all.
void CProjectFileMgr::WriteLinkerMaps(const CLinkerSettings& target)
{
    for (int e = 0; e < 6; ++e) {
        if (!target.LinksEngine(e))
            continue;
        WriteLine("# Begin Linker Map");
        WriteLine(attr("MICROENGINE_NUMBER", e));
        // An assembler target without a root file is not written (a
        // section without ROOT_FILE is no target when read): its list file
        // would name nothing, and the whole file would not read back.
        const CListSettings* list = target.GetEngineAssembler(e);
        // The cast gives null both for a null list and for a target of another kind. That is why
        // the condition tests list first and then lets a target that is not an assembler target
        // through: a compiler target has no root file to ask for.
        const auto* assembler = dynamic_cast<const CAssemblerSettings*>(list);
        if (list && (!assembler || assembler->GetRootFile()))
            WriteLine(attr("MICROENGINE_LIST_FILE", list->GetOutputFile()));
        WriteLine("# End Linker Map");
    }
}

void CProjectFileMgr::WriteXswQzBusConfig()
{
    const CXswQzBusConfig& x = project_->XswConfig();
    WriteLine("# Begin Xsw-QZBus Configuration Info");
    // Written as the words true and false, not through attr_bool, because the reader compares this
    // value with "true" itself.
    WriteLine(attr("XSW_USE_CONFIG", x.use_config ? "true" : "false"));
    WriteLine(attr("XSW_TEMPLATE_NAME", x.template_name));
    WriteLine(attr("XSW_TEMPLATE_DESC", x.template_desc));
    WriteLine(attr("XSW_TEMPLATE_LINK", x.GetTemplateLink()));
    WriteLine(attr("XSW_TEMPLATE_BMP_LINK", x.GetBitmapLink()));
    WriteLine(attr("XSW_FOREIGN_MODEL_COMMAND", x.foreign_model_command));
    // The counts go out as signed numbers and come back through ReadAnyInt, which accepts negative
    // values as well.
    WriteLine(Format("%s = %i", "XSW_NUM_OF_QNV", x.num_chips));
    WriteLine(Format("%s = %i", "XSW_NUM_OF_XSW", x.num_xsw));
    WriteLine(Format("%s = %i", "XSW_NUM_OF_QZBUS", x.num_buses));
    WriteLine("# End Xsw-QZBus Configuration Info");
}

// ---------------------------------------------------------------- reading

std::string CProjectFileMgr::ReadLine()
{
    // The call has to be qualified; without the class name this method would call itself without
    // end.
    const std::string line = CSettingsFile::ReadLine();
    // The file is text. A NUL byte (a damaged file) cannot be written
    // back, as the writer writes text, and a name or path holding one
    // names no file: the line is refused rather than saved cut short.
    if (line.find('\0') != std::string::npos)
        ThrowLineError(IDS_INVALID_LINE_CONTENT);
    return line;
}

// Must not return. Callers carry on as if the check had passed: ReadLinkerSettings, for one, uses
// a chip pointer that is set only when the lookup succeeded.
void CProjectFileMgr::ThrowLineError(int id)
{
    CSettingsFile::ThrowLineError(LoadString(id));
}

// Takes the id of the message for a bad value, so that each attribute can report its own error.
bool CProjectFileMgr::ReadBool(const std::string& value, int error_id)
{
    return CSettingsFile::ReadBool(value, LoadString(error_id));
}

// Base 0 lets the text choose its base: "12" is 12, "0x10" is 16, "010" is 8, and "-1" is
// accepted. Text without a number in front is refused, while anything after the number is ignored,
// so "12 x" reads as 12.
int CProjectFileMgr::ReadAnyInt(const std::string& value)
{
    const char* begin = value.c_str();
    char* end;
    // strtol sets errno on overflow but never clears it, so an old ERANGE would make a good value
    // look out of range. The explicit bounds are needed too, because long can be wider than 32
    // bits and the cast below would then lose the upper part.
    errno = 0;
    long v = std::strtol(begin, &end, 0);
    if (end == begin || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        ThrowLineError(IDS_INVALID_LINE_CONTENT);
    return static_cast<int>(v);
}

// Bus clocks above 500 MHz were never real: they read as 66.
int CProjectFileMgr::ReadClock(const std::string& value)
{
    // The limit itself is kept: 500 stays 500 and 501 becomes 66.
    int v = ReadDecimal(value);
    return v > 500 ? 66 : v;
}

// Path values from the file are converted here before they are used or looked up. Plain names,
// such as the startup scripts and template names, do not pass through it.
std::string CProjectFileMgr::ReadPath(const std::string& value) const
{
    return PathFromFile(value);
}

// Returns false after reporting the error. The sections fill the project and settings directly as
// they are read, so after a failure both may hold part of the file and the caller has to discard
// them.
bool CProjectFileMgr::ReadProjectFile(const std::string& given, CProject& project, CBuildSettings& settings)
{
    // The project folder is the file's: always an absolute one.
    const std::string path = !given.empty() && given[0] != '/' ? GetCurrentDir() + "/" + given : given;
    project_ = &project;
    settings_ = &settings;
    path_ = path;
    assignments_.clear();
    CLineReader in;
    // The reader lives on this function's stack, so in_ must be set back to null on both ways out,
    // or it would point at a dead object.
    in_ = &in;
    try {
        if (!in.Open(path))
            throw CFatalError(IDS_ERROR_OPENING_FILE, path, SystemError{errno});
        // Counting starts before the header, since error messages and the noted root files quote
        // this number as the line in the file.
        line_number_ = 0;
        ReadHeader(kTitle, kOldTitle, kVersionWritten, LoadString(IDS_NEWER_PROJECT_FILE));
        std::string line = ReadLine();
        if (!StartsWith(line, "# Begin Project "))
            ThrowLineError(IDS_UNEXPECTED_SECTION_LINE);
        std::string name = line.substr(std::string("# Begin Project ").size());
        if (name.empty())
            ThrowLineError(IDS_NO_PROJECT_NAME);
        // The name comes from the begin line and not from the file name, while the folder comes
        // from the path. This has to happen before the sections are read, because they resolve
        // relative paths against the project directory.
        project.SetNameAndDirectory(name, GetPathDirectory(path));
        settings.project = &project;
        // ReadFileSection sets this when the user agrees to drop a file. It is reset for each load
        // so that an answer from an earlier project does not mark this one.
        file_reference_removed_ = false;
        ReadProjectSections();
        // Set after the sections, so it replaces any mark left while filling the project. A
        // freshly loaded project counts as modified only if a file reference was removed, because
        // the file on disk then still names it.
        project.SetModified(file_reference_removed_);
        if (!in.Close())
            throw CFatalError(IDS_ERROR_CLOSING_FILE, path, SystemError{errno});
    } catch (const CFatalError& error) {
        // An error can strike with the file still open. The noted assignments are dropped as well,
        // since they point at targets of the load that has just failed.
        in.Close();
        in_ = nullptr;
        assignments_.clear();
        ErrorReporter().ReportFatalError(error);
        return false;
    }
    in_ = nullptr;
    return true;
}

// Reads the body of the project up to "# End Project", handing each section to its reader and
// taking other lines as project attributes. Neither this loop nor those of the section readers
// test for the end of the file, so a file cut short ends them only if ReadLine throws.
void CProjectFileMgr::ReadProjectSections()
{
    // Used when the file has no revision lines: the range is then 0 to -1. The values are
    // collected and applied together after the loop, so the two lines may come in either order.
    int min_revision = 0, max_revision = -1;
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Project"))
            break;
        if (StartsWith(line, "# Begin Group Source Files")) {
            ReadSourceFiles();
        } else if (StartsWith(line, "# Begin Group Script Files")) {
            ReadScriptFiles();
        } else if (StartsWith(line, "# Begin Debug Startup Options")) {
            ReadDebugStartupOptions();
        } else if (StartsWith(line, "# Begin Clock Frequencies")) {
            ReadClockFrequencies();
        } else if (StartsWith(line, "# Begin ZE Rav ")) {
            std::string bus_name = line.substr(std::string("# Begin ZE Rav ").size());
            CQzBus* bus;
            // The bus is created only if no earlier line named it. Nothing but the name is taken
            // from this section; the rest is skipped.
            if (!project_->QzBusMgr().FindBus(bus_name, bus))
                project_->QzBusMgr().AddBus(std::make_unique<CQzBus>(bus_name));
            SkipQzBusSection();
        } else if (StartsWith(line, "# Begin Chip ")) {
            auto made = std::make_unique<CChip>(project_);
            // Without the blanks around it, as the targets' CHIP_NAME values
            // that name the chip are read.
            std::string name = TrimBlanks(line.substr(std::string("# Begin Chip ").size()));
            // With nothing but blanks after the keyword, the chip keeps the name it was
            // constructed with.
            if (!name.empty())
                made->SetName(name);
            // The chip is handed to the project before its section is read. Buses and linker
            // targets made while reading keep a pointer to it, so that must be the project's own
            // object.
            CChip* chip = project_->AddChip(std::move(made));
            ReadChip(*chip);
        } else if (StartsWith(line, "# Begin Xsw-QZBus Configuration Info")) {
            ReadXswQzBusConfig();
            project_->XswConfig().LoadTemplateList();
        } else if (StartsWith(line, "# Begin Assembler Settings") && !IsOlderFormat()) {
            ReadAssemblerSettings();
        } else if (StartsWith(line, "# Begin Compiler Settings") && !IsOlderFormat()) {
            ReadCompilerSettings();
        } else if (StartsWith(line, "# Begin Linker Settings")) {
            // No chip encloses the section at this level, so it has to name one itself through
            // CHIP_NAME.
            ReadLinkerSettings(nullptr);
        } else if (StartsWith(line, "# Begin Assembler Settings") ||
                   StartsWith(line, "# Begin Compiler Settings")) {
            // Older layouts kept these inside the microengines: here the
            // section's lines are read as project attributes (and refused).
        } else {
            std::string key, value;
            SplitKeyValue(line, key, value);
            // INCLUDE is accepted as another name for ASSEMBLER_INCLUDE, which is the one written.
            if (key == "INCLUDE" || key == "ASSEMBLER_INCLUDE") {
                settings_->AddAssemblerInclude(ReadPath(value));
            } else if (key == "COMPILER_INCLUDE") {
                settings_->AddCompilerInclude(ReadPath(value));
            } else if (key == "LIBRARY_INCLUDE") {
                settings_->AddLibraryInclude(ReadPath(value));
            } else if (key == "CHIP_TYPE") {
                // Type 2 is stored as 3 and other types are kept. The two revision numbers below
                // are treated alike, so a range of 2 to 2 becomes 3 to 3.
                int type = ReadDecimal(value);
                project_->SetChipType(type == 2 ? 3 : type);
            } else if (key == "MIN_REVISION_NUM") {
                min_revision = ReadDecimal(value);
                if (min_revision == 2)
                    min_revision = 3;
            } else if (key == "MAX_REVISION_NUM") {
                max_revision = ReadDecimal(value);
                if (max_revision == 2)
                    max_revision = 3;
            } else {
                ThrowLineError(IDS_INVALID_ATTRIBUTE);
            }
        }
    }
    // Done after the loop, and before the modified flag is cleared, so that setting the range from
    // the file does not count as a change by the user.
    settings_->SetRevisionRange(min_revision, max_revision);
    settings_->SetModified(false);
    // Comes last because it needs the complete list of sources, and for older layouts the complete
    // list of linker targets.
    ResolveRootFiles();
}

// Gives each assembler target the root file noted while reading. A source that cannot be found is
// reported and its target stays without a root file, but the load goes on. In older layouts,
// targets that share a list file are merged here as well.
void CProjectFileMgr::ResolveRootFiles()
{
    const std::string& dir = project_->GetDirectory();
    std::vector<CRootFileAssignment> pending;
    // Takes the notes out of the member, so none are left for a later load.
    pending.swap(assignments_);
    for (const CRootFileAssignment& a : pending) {
        // The value was kept as it stands in the file and is converted only for the lookup, so the
        // message can quote the user's own text and line.
        CSourceFile* file;
        if (!project_->FindSourceByRelativePath(ReadPath(a.value), file)) {
            ErrorReporter().ReportText(FormatId(IDS_ROOT_FILE_NOT_FOUND, a.value.c_str(), a.line_number));
            continue;
        }
        CAssemblerSettings* target = a.target;
        if (IsOlderFormat()) {
            // Every microengine had its own target: targets that write the
            // same list file become one.
            std::string output = target->GetOutputFile();
            // A target without an output is compared under the name made from its root file: title
            // "main" gives main.list in the project folder. The name serves only for the
            // comparison; it is not stored in the target here.
            if (output.empty())
                output = MakeRelativePath(dir + file->GetFileTitle() + ".list", dir);
            // Say two targets both write main.list. The notes run from the last target in the file
            // to the first, so the second one is looked at first, finds the first, hands over its
            // engines and is removed. When the first one's turn comes there is no other left, and
            // it receives its root file.
            CAssemblerSettings* same = nullptr;
            for (const auto& other : settings_->assembler_targets)
                if (other.get() != target && other->GetOutputFile() == output) {
                    same = other.get();
                    break;
                }
            if (same) {
                // Linker targets hold plain pointers to the assembler target, so each engine that
                // uses it is moved to the surviving one before it is removed. The flags are
                // cleared because this regrouping is part of loading, not an edit that would call
                // for a new link.
                for (const auto& linker : settings_->linker_targets) {
                    bool reassigned = false;
                    for (int e = 0; e < 6; ++e)
                        if (linker->GetEngineAssembler(e) == target) {
                            linker->SetEngineAssembler(e, same);
                            reassigned = true;
                        }
                    if (reassigned)
                        linker->modified = linker->relink_needed = false;
                }
                // From here on the pointer must not be used, which is why the loop goes straight
                // to the next note.
                settings_->RemoveAssemblerTarget(target);
                continue;
            }
        }
        // The root file is set first and the flags are cleared afterwards, so attaching it does
        // not make a freshly loaded target look edited or in need of a build.
        target->SetRootFile(file, dir);
        target->modified = false;
        target->changed_since_build = false;
    }
}

// Anything but the two file sections has to be the end of the group; a stray attribute here is an
// error.
void CProjectFileMgr::ReadSourceFiles()
{
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# Begin Source File")) {
            ReadFileSection(false);
        } else if (StartsWith(line, "# Begin Compiler Source File")) {
            ReadFileSection(true);
        } else {
            if (!StartsWith(line, "# End Group Source Files"))
                ThrowLineError(IDS_INVALID_LINE_CONTENT);
            return;
        }
    }
}

// Reads one file entry and adds it to the list chosen by the flag. A section without a PATH is
// dropped without a message, and a path that does not exist on disk leads to a question to the
// user.
void CProjectFileMgr::ReadFileSection(bool compiler)
{
    auto file = std::make_unique<CSourceFile>();
    bool have_path = false;
    for (;;) {
        std::string line = ReadLine();
        // Either end line closes the section, whichever kind it was opened as.
        if (StartsWith(line, "# End Source File") || StartsWith(line, "# End Compiler Source File"))
            break;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key != "PATH")
            ThrowLineError(IDS_INVALID_ATTRIBUTE);
        file->SetPath(ReadPath(value), project_->GetDirectory());
        have_path = true;
    }
    if (!have_path)
        return;
    // Compiler sources are left out when the compiler is not installed. The test stands before the
    // check on disk so that the user is not asked about files that would not be loaded anyway.
    if (compiler && !AppFlags().compiler_installed)
        return;
    if (FileExists(file->GetAbsolutePath())) {
        if (compiler)
            project_->AddCSourceFile(file);
        else
            project_->AddSourceFile(file);
        return;
    }
    std::string question = std::string(LoadString(IDS_FILE_PATH_MISSING)) + "\nRemove file reference for \"" +
                           file->GetAbsolutePath() + "\" from project?";
    // A yes is only remembered here; ReadProjectFile turns it into the project's modified mark
    // once everything is read.
    if (AskUser(question, Buttons::YesNo, BoxIcon::Question) == Answer::Yes)
        file_reference_removed_ = true;
}

// Filled before the startup options are read, which search this list by file name.
void CProjectFileMgr::ReadScriptFiles()
{
    for (;;) {
        std::string line = ReadLine();
        if (!StartsWith(line, "# Begin Script File")) {
            if (!StartsWith(line, "# End Group Script Files"))
                ThrowLineError(IDS_INVALID_LINE_CONTENT);
            return;
        }
        ReadScriptFileSection();
    }
}

// Whether the script exists is not asked: it may be written later.
void CProjectFileMgr::ReadScriptFileSection()
{
    auto file = std::make_unique<CScriptFile>();
    bool have_path = false;
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Script File"))
            break;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key != "PATH")
            ThrowLineError(IDS_INVALID_ATTRIBUTE);
        file->SetPath(ReadPath(value), project_->GetDirectory());
        have_path = true;
    }
    // An entry without a PATH adds nothing.
    if (have_path)
        project_->AddScriptFile(file);
}

// Each key may appear in any order, with SCRIPT_FILE repeated once per startup script.
// DO_STARTUP_AT_DEBUG is accepted without effect, so files containing it still load. The modified
// flag is cleared at the end because the setters are used here only to restore saved values.
void CProjectFileMgr::ReadDebugStartupOptions()
{
    CSimStartupOptions& o = project_->StartupOptions();
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Debug Startup Options"))
            break;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "DO_MODEL_INIT") {
            o.SetRunModelInit(ReadBool(value, IDS_INVALID_MODEL_INIT));
        } else if (key == "TAG_SDRAM") {
            o.SetTagSdram(ReadBool(value, IDS_INVALID_TAG_SDRAM));
        } else if (key == "TAG_SRAM") {
            o.SetTagSram(ReadBool(value, IDS_INVALID_TAG_SRAM));
        } else if (key == "TAG_FLASH_MEMORY") {
            o.SetTagFlash(ReadBool(value, IDS_INVALID_TAG_FLASH));
        } else if (key == "ENABLE_CORVEX") {
            o.SetEnableCorvex(ReadBool(value, IDS_INVALID_ENABLE_CORVEX));
        } else if (key == "ENABLE_PCI_INTERFACE") {
            o.SetEnablePci(ReadBool(value, IDS_INVALID_ENABLE_PCI));
        } else if (key == "SIM_STEP_UNIT") {
            // The match is exact, including case, and its position becomes the unit: "Fbus" is
            // found at index 1. Text not in the table is refused, unlike the writer, which
            // replaces a bad unit by the first.
            auto it = std::find(std::begin(kStepUnits), std::end(kStepUnits), value);
            if (it == std::end(kStepUnits))
                ThrowLineError(IDS_INVALID_STEP_UNIT);
            o.SetStepUnit(static_cast<int>(it - std::begin(kStepUnits)));
        } else if (key == "CORVEX_FILE") {
            o.SetCorvexFile(ReadPath(value), project_->GetDirectory());
        } else if (key == "SCRIPT_FILE") {
            CScriptFile* script;
            if (!project_->FindScriptFile(value, script))
                ThrowLineError(IDS_STARTUP_SCRIPT_NOT_FOUND);
            o.AddStartupScript(script);
        } else if (key != "DO_STARTUP_AT_DEBUG") {
            ThrowLineError(IDS_INVALID_ATTRIBUTE);
        }
    }
    o.modified = false;
}

// CUSTOM_FREQ_INDEX and STANDARD_FREQ_INDEX set the same value. Several of these keys are also
// accepted inside a chip's configuration and change the same project-wide object, so the line read
// last decides.
void CProjectFileMgr::ReadClockFrequencies()
{
    CClockFrequencies& c = project_->ClockFrequencies();
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Clock Frequencies"))
            return;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "USE_STANDARD_FREQ")
            c.use_standard_freq = ReadBool(value, IDS_INVALID_BOOLEAN);
        else if (key == "CUSTOM_CLK_FREQ")
            c.SetCustomCoreClock(ReadDecimal(value));
        else if (key == "CORE_CLOCK_FREQ")
            c.SetCoreClockCode(static_cast<int>(ReadHex(value)));
        else if (key == "CUSTOM_FREQ_INDEX" || key == "STANDARD_FREQ_INDEX")
            c.SetStandardFreqIndex(ReadDecimal(value));
        else if (key == "QZ_BUS_CLK_FREQ")
            c.SetQzBusClock(ReadClock(value));
        else if (key == "PCI_BUS_CLK_FREQ")
            c.SetPciBusClock(ReadClock(value));
        else
            ThrowLineError(IDS_INVALID_ATTRIBUTE);
    }
}

// Reads a chip with its engines, configuration and, in some files, linker targets. The chip's name
// must be set before the call, because it decides which bus the chip belongs to and names the
// buses that the section leaves out.
void CProjectFileMgr::ReadChip(CChip& chip)
{
    bool have_fbus = false, have_rdybus = false;
    CQzBusMgr& buses = project_->QzBusMgr();
    // Creates a bus when it is first mentioned, so chips that give the same name share one object.
    // The lambda for the ready buses does the same with the project's own list.
    auto find_or_add_bus = [&buses](const std::string& name) {
        CQzBus* bus;
        if (!buses.FindBus(name, bus))
            bus = buses.AddBus(std::make_unique<CQzBus>(name));
        return bus;
    };
    auto find_or_add_rdybus = [this](const std::string& name) {
        CRdybus* bus;
        if (!project_->FindRdybus(name, bus))
            bus = project_->AddRdybus(std::make_unique<CRdybus>(name));
        return bus;
    };
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Chip"))
            break;
        if (StartsWith(line, "# Begin MicroEngine ")) {
            std::string rest = line.substr(std::string("# Begin MicroEngine ").size());
            char* end;
            // Text with no digits and a number outside the engines get different messages. A
            // number too large for long comes back as the largest long and so fails the range test
            // below.
            long number = std::strtol(rest.c_str(), &end, 10);
            if (end == rest.c_str())
                ThrowLineError(IDS_NO_MICROENGINE_NUMBER);
            if (number < 0 || number >= CChip::kEngines)
                ThrowLineError(IDS_BAD_ENGINE_NUMBER);
            ReadMicroEngine(chip.GetEngine(static_cast<int>(number)));
        } else if (StartsWith(line, "# Begin Linker Settings")) {
            ReadLinkerSettings(&chip);
        } else if (StartsWith(line, "# Begin Chip Configuration Info")) {
            ReadChipConfigInfo(chip);
        } else {
            std::string key, value;
            SplitKeyValue(line, key, value);
            if (key == "FBUS_NAME") {
                CQzBus* bus = find_or_add_bus(value);
                chip.SetFbus(bus);
                // Using a bus and being its chip are different things. Chip "A1" with FBUS_NAME
                // "A1" becomes the chip of that bus; with FBUS_NAME "shared" it only uses it.
                if (value == chip.GetName())
                    bus->SetChip(&chip);
                have_fbus = true;
            } else if (key == "RDYBUS_NAME") {
                chip.SetRdybus(find_or_add_rdybus(value));
                have_rdybus = true;
            } else if (key == "SRAM_SIZE") {
                // The file gives kilobytes and the setting takes bytes: 8192 becomes 8388608. The
                // limit of 2^30 KB gives at most 2^40 bytes, and the product is formed in 64 bits
                // because a 32-bit long could not hold it.
                char* end;
                long kb = std::strtol(value.c_str(), &end, 10);
                if (end == value.c_str() || kb < 0 || kb > (1L << 30))
                    ThrowLineError(IDS_INVALID_SRAM_SIZE);
                chip.GetConfigInfo().SetSramSize(int64_t{kb} * 1024);
            } else if (key == "SDRAM_SIZE") {
                // This size is passed on in the unit of the file, without scaling. The upper bound
                // only makes sure that the cast to int keeps the value.
                char* end;
                long mb = std::strtol(value.c_str(), &end, 10);
                if (end == value.c_str() || mb < 0 || mb > INT32_MAX)
                    ThrowLineError(IDS_INVALID_SDRAM_SIZE);
                chip.GetConfigInfo().SetSdramSize(static_cast<int>(mb));
            } else if (key == "FLASH_SIZE") {
                // In kilobytes with the same limit and conversion as the SRAM size.
                char* end;
                long kb = std::strtol(value.c_str(), &end, 10);
                if (end == value.c_str() || kb < 0 || kb > (1L << 30))
                    ThrowLineError(IDS_INVALID_FLASH_SIZE);
                chip.GetConfigInfo().SetFlashSize(int64_t{kb} * 1024);
            } else if (key != "INCLUDE_IN_BUILD") {
                ThrowLineError(IDS_INVALID_ATTRIBUTE);
            }
        }
    }
    // Without an FBUS_NAME line the chip gets a bus of its own name, and becomes that bus's chip
    // as it would if the line had named it. The ready bus below has the same fallback.
    if (!have_fbus) {
        CQzBus* bus = find_or_add_bus(chip.GetName());
        chip.SetFbus(bus);
        bus->SetChip(&chip);
    }
    if (!have_rdybus)
        chip.SetRdybus(find_or_add_rdybus(chip.GetName()));
    chip.SetModified(false);
}

// Reads the four configuration parts along with clock and endian keys that may stand beside them.
// The clocks belong to the project, not the chip, so with several chips the last line read
// decides. OSCILLATOR_FREQ is accepted and ignored.
void CProjectFileMgr::ReadChipConfigInfo(CChip& chip)
{
    CChipConfigInfo& info = chip.GetConfigInfo();
    CClockFrequencies& clocks = project_->ClockFrequencies();
    bool have_endian = false;
    int endian = 0;
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Chip Configuration Info"))
            break;
        if (StartsWith(line, "# Begin Qzbi Configuration Info")) {
            ReadQzbiConfigInfo(info);
        } else if (StartsWith(line, "# Begin Pci Configuration Info")) {
            ReadPciConfigInfo(info);
        } else if (StartsWith(line, "# Begin Sdram Configuration Info")) {
            ReadSdramConfigInfo(info);
        } else if (StartsWith(line, "# Begin Sram Configuration Info")) {
            ReadSramConfigInfo(info);
        } else {
            std::string key, value;
            SplitKeyValue(line, key, value);
            if (key == "CORE_CLOCK_FREQ") {
                clocks.SetCoreClockCode(static_cast<int>(ReadHex(value)));
            } else if (key == "STANDARD_FREQ_INDEX") {
                clocks.SetStandardFreqIndex(ReadDecimal(value));
            } else if (key == "QZ_BUS_CLK_FREQ") {
                clocks.SetQzBusClock(ReadClock(value));
            } else if (key == "PCI_BUS_CLK_FREQ") {
                clocks.SetPciBusClock(ReadClock(value));
            } else if (key == "ENDIAN_MODE") {
                endian = ReadDecimal(value);
                have_endian = true;
            } else if (key != "OSCILLATOR_FREQ") {
                ThrowLineError(IDS_INVALID_ATTRIBUTE);
            }
        }
    }
    // Applied after the loop because the mode concerns both the Qzbi and the SDRAM settings.
    // Wherever the line stood, it then takes effect on top of register values read from those
    // sections.
    if (have_endian) {
        info.qzbi.SetEndianMode(endian);
        info.sdram.SetEndianMode(endian);
    }
}

// QZ_BUS_CLK_FREQ is also accepted in this section, but it changes the project's clock and not the
// chip's settings.
void CProjectFileMgr::ReadQzbiConfigInfo(CChipConfigInfo& info)
{
    CQzbiConfigInfo& q = info.qzbi;
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Qzbi Configuration Info"))
            return;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "TEMPLATE_NAME")
            q.SetTemplateName(value);
        else if (key == "PROGRAM_VALID")
            q.SetProgramValid(ReadBool(value, IDS_INVALID_BOOLEAN));
        else if (key == "RDYBUS_TEMPLATE_CTL")
            q.SetTemplateCtl(ReadHex(value));
        else if (key == "RCV_RDY_CTL")
            q.SetRcvRdyCtl(ReadHex(value));
        else if (key == "XMIT_RDY_CTL")
            q.SetXmitRdyCtl(ReadHex(value));
        else if (key == "FP_READY_WAIT")
            q.SetFpReadyWait(ReadHex(value));
        else if (key == "RDYBUS_TEMPLATE_PROG1")
            q.SetTemplateProg1(ReadHex(value));
        else if (key == "RDYBUS_TEMPLATE_PROG2")
            q.SetTemplateProg2(ReadHex(value));
        else if (key == "RDYBUS_TEMPLATE_PROG3")
            q.SetTemplateProg3(ReadHex(value));
        else if (key == "RDYBUS_SYNCH_COUNT_DEFAULT")
            q.SetSynchCountDefault(ReadHex(value));
        else if (key == "QZ_BUS_CLK_FREQ")
            project_->ClockFrequencies().SetQzBusClock(ReadClock(value));
        else
            ThrowLineError(IDS_INVALID_ATTRIBUTE);
    }
}

// As with the Qzbi part, a PCI_BUS_CLK_FREQ line found here goes to the clocks of the project.
void CProjectFileMgr::ReadPciConfigInfo(CChipConfigInfo& info)
{
    CPciConfigInfo& p = info.pci;
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Pci Configuration Info"))
            return;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "TEMPLATE_NAME")
            p.SetTemplateName(value);
        else if (key == "INIT_CONFIG_SPACE")
            p.SetInitConfigSpace(ReadBool(value, IDS_INVALID_BOOLEAN));
        else if (key == "PERFORM_CFI")
            p.SetPerformCfi(ReadBool(value, IDS_INVALID_BOOLEAN));
        else if (key == "ENABLE_IO_SPACE")
            p.SetEnableIoSpace(ReadBool(value, IDS_INVALID_BOOLEAN));
        else if (key == "ENABLE_MASTER")
            p.SetEnableMaster(ReadBool(value, IDS_INVALID_BOOLEAN));
        else if (key == "ENABLE_MASTER_WRITE_INVALIDATE")
            p.SetEnableMasterWriteInvalidate(ReadBool(value, IDS_INVALID_BOOLEAN));
        else if (key == "ENABLE_MEM_SPACE")
            p.SetEnableMemSpace(ReadBool(value, IDS_INVALID_BOOLEAN));
        else if (key == "DRAM_WINDOW_SIZE")
            p.SetDramWindowSize(ReadHex(value));
        else if (key == "MEMORY_WINDOW_SIZE")
            p.SetMemoryWindowSize(ReadHex(value));
        else if (key == "DRAM_BASE_ADDR_EDIT")
            p.SetDramBaseAddr(ReadHex(value));
        else if (key == "IO_BASE_ADDR_EDIT")
            p.SetIoBaseAddr(ReadHex(value));
        else if (key == "MEM_BASE_ADDR_EDIT")
            p.SetMemBaseAddr(ReadHex(value));
        else if (key == "ENABLE_PCI_BUS_ARBITER")
            p.SetEnablePciBusArbiter(ReadBool(value, IDS_INVALID_BOOLEAN));
        else if (key == "ENABLE_PCI_CENTRAL_FUNCTION")
            p.SetEnablePciCentralFunction(ReadBool(value, IDS_INVALID_BOOLEAN));
        else if (key == "PCI_BUS_CLK_FREQ")
            project_->ClockFrequencies().SetPciBusClock(ReadClock(value));
        else
            ThrowLineError(IDS_INVALID_ATTRIBUTE);
    }
}

void CProjectFileMgr::ReadSdramConfigInfo(CChipConfigInfo& info)
{
    CSdramConfigInfo& d = info.sdram;
    // The two control values are held back until the section ends, since whether they count
    // depends on both. With 0x12b8 and 0x100000 neither is applied and the settings keep what they
    // had. With 0x12b8 and any other second value both are applied, and a value that comes alone
    // is applied too.
    bool have0 = false, have1 = false;
    unsigned ctl0 = 0, ctl1 = 0;
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Sdram Configuration Info"))
            break;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "TEMPLATE_NAME")
            d.SetTemplateName(value);
        else if (key == "SDRAM_CSR")
            d.SetSdramCsr(ReadHex(value));
        else if (key == "SDRAM_MEMINIT")
            d.SetMeminit(ReadHex(value));
        else if (key == "SDRAM_MEMCTL0")
            ctl0 = ReadHex(value), have0 = true;
        else if (key == "SDRAM_MEMCTL1")
            ctl1 = ReadHex(value), have1 = true;
        else if (key == "SDRAM_UNITS")
            d.SetSdramUnits(ReadDecimal(value));
        else
            ThrowLineError(IDS_INVALID_ATTRIBUTE);
    }
    // An older release wrote this pair in place of real settings.
    if (have0 && have1 && ctl0 == 0x12b8 && ctl1 == 0x100000)
        return;
    if (have0)
        d.SetMemctl0(ctl0);
    if (have1)
        d.SetMemctl1(ctl1);
}

void CProjectFileMgr::ReadSramConfigInfo(CChipConfigInfo& info)
{
    CSramConfigInfo& s = info.sram;
    // Collected first and judged together at the end, because three zeros mean something different
    // from a single zero. The flags tell a value given as zero from one that was not in the file.
    bool have_slowport = false, have_slow = false, have_boot = false;
    unsigned slowport = 0, slow = 0, boot = 0;
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Sram Configuration Info"))
            break;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "SRAM_CSR")
            s.SetSramCsr(ReadHex(value));
        else if (key == "SRAM_SLOWPORT_CONFIG")
            slowport = ReadHex(value), have_slowport = true;
        else if (key == "SRAM_SLOW_CONFIG")
            slow = ReadHex(value), have_slow = true;
        else if (key == "SRAM_BOOT_CONFIG")
            boot = ReadHex(value), have_boot = true;
        else if (key == "NUM_SRAM_BANKS")
            s.SetNumSramBanks(ReadDecimal(value));
        else if (key == "NUM_BOOT_ROM_BANKS")
            s.SetNumBootRomBanks(ReadDecimal(value));
        else if (key == "SLOW_PORT_TEMPLATE_NAME")
            s.SetSlowPortTemplateName(value);
        else if (key == "BOOT_ROM_TEMPLATE_NAME")
            s.SetBootRomTemplateName(value);
        else
            ThrowLineError(IDS_INVALID_ATTRIBUTE);
    }
    // With all three given as zero, the existing settings stay. Otherwise a zero slow value alone
    // is passed over: slow port 0, slow 0 and boot 5 sets the slow port to 0, leaves the slow
    // setting and sets boot to 5.
    if (have_slowport && have_slow && have_boot && slowport == 0 && slow == 0 && boot == 0)
        return;
    if (have_slowport)
        s.SetSlowportConfig(slowport);
    if (have_slow && slow != 0)
        s.SetSlowConfig(slow);
    if (have_boot)
        s.SetBootConfig(boot);
}

// Reads thread names and, for older layouts, the assembler target kept inside the engine. The
// engine already exists in its chip; this only fills it.
void CProjectFileMgr::ReadMicroEngine(CMicroEngine& engine)
{
    CChip& chip = *engine.GetChip();
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End MicroEngine"))
            break;
        if (StartsWith(line, "# Begin Context ")) {
            std::string rest = line.substr(std::string("# Begin Context ").size());
            char* end;
            long context = std::strtol(rest.c_str(), &end, 10);
            if (end == rest.c_str())
                ThrowLineError(IDS_NO_CONTEXT_NUMBER);
            if (context < 0 || context > 3)
                ThrowLineError(IDS_BAD_CONTEXT_NUMBER);
            ReadContext(engine, static_cast<int>(context));
        } else if (StartsWith(line, "# Begin Assembler Settings")) {
            CAssemblerSettings* target = ReadAssemblerSettings();
            // An older layout says which engine runs a target only by nesting, so a linker target
            // for this single engine is made to record it. ReadLinkerSettings may later fold
            // several of these into one. The result is null when the section named no root file,
            // and then there is nothing to link.
            if (target && IsOlderFormat()) {
                auto linker = std::make_unique<CLinkerSettings>(&chip);
                linker->SetLinksEngine(engine.GetNumber(), true);
                linker->SetEngineAssembler(engine.GetNumber(), target);
                linker->modified = linker->relink_needed = false;
                settings_->AddLinkerTarget(std::move(linker));
            }
        } else {
            std::string key, value;
            SplitKeyValue(line, key, value);
            if (key == "INCLUDE_IN_BUILD") {
                // Only a true value acts: it links the engine in the first linker target found for
                // the chip. If the chip has none yet, the line has no effect.
                if (ReadBool(value, IDS_INVALID_INCLUDE_IN_BUILD)) {
                    std::vector<CLinkerSettings*> linkers;
                    if (settings_->GetLinkerSettingsForChip(linkers, &chip)) {
                        linkers.front()->SetLinksEngine(engine.GetNumber(), true);
                        linkers.front()->modified = linkers.front()->relink_needed = false;
                    }
                }
            } else {
                ThrowLineError(IDS_INVALID_ATTRIBUTE);
            }
        }
    }
    engine.modified = false;
}

void CProjectFileMgr::ReadContext(CMicroEngine& engine, int context)
{
    CThread& thread = engine.GetThread(context);
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Context"))
            break;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key != "THREAD_NAME")
            ThrowLineError(IDS_INVALID_ATTRIBUTE);
        thread.SetName(value);
    }
    // Cleared after the name is set, since naming a thread from the file is not an edit.
    thread.modified = false;
}

// Returns the target now owned by the settings, or null for a section without ROOT_FILE, which is
// dropped. The root file is not looked up here: its text and line number are noted for
// ResolveRootFiles.
CAssemblerSettings* CProjectFileMgr::ReadAssemblerSettings()
{
    auto target = std::make_unique<CAssemblerSettings>();
    int root_line = 0;
    std::string root_value;
    bool have_root = false;
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Assembler Settings"))
            break;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "ROOT_FILE") {
            root_line = line_number_;
            root_value = value;
            have_root = true;
        } else if (key == "OPTIMIZE") {
            target->SetOptimize(ReadBool(value, IDS_INVALID_ASM_OPTIMIZE));
        } else if (key == "NEW_REGISTER_ALLOCATOR") {
            target->SetNewRegisterAllocator(ReadBool(value, IDS_INVALID_NEW_ALLOCATOR));
        } else if (key == "EDIT_OVERRIDE") {
            target->edit_override = ReadBool(value, IDS_INVALID_EDIT_OVERRIDE);
        } else if (key == "OUTPUT") {
            target->SetOutputFile(ReadPath(value), project_->GetDirectory());
        } else if (key == "DEFINE") {
            target->AddDefine(value);
        } else {
            ThrowLineError(IDS_INVALID_ATTRIBUTE);
        }
    }
    // The flags are cleared before the target is moved into the settings, because the local
    // pointer is empty afterwards.
    target->modified = false;
    target->changed_since_build = false;
    if (!have_root)
        return nullptr;
    CAssemblerSettings* added = settings_->AddAssemblerTarget(std::move(target));
    // Inserting at the front makes ResolveRootFiles work from the last target in the file back to
    // the first.
    assignments_.insert(assignments_.begin(), CRootFileAssignment{root_line, root_value, added});
    return added;
}

void CProjectFileMgr::ReadCompilerSettings()
{
    // Unlike an assembler target, this one joins the settings at once and is kept whatever its
    // section holds.
    CCompilerSettings* target = settings_->AddCompilerTarget(std::make_unique<CCompilerSettings>());
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Compiler Settings"))
            break;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "OUTPUT") {
            target->SetOutputFile(ReadPath(value), project_->GetDirectory());
        } else if (key == "C_SOURCE_FILE") {
            CSourceFile* source;
            // A source that the project does not have is passed over without an error. That
            // happens in normal use, for example when ReadFileSection left out compiler sources
            // because the compiler is not installed.
            if (project_->FindSourceByRelativePath(ReadPath(value), source))
                target->AddSource(source);
        } else if (key == "OPTIMIZE") {
            target->SetOptimize(ReadDecimal(value));
        } else if (key == "INLINING") {
            target->SetInlining(ReadDecimal(value));
        } else if (key == "ENDIAN_MODE") {
            target->SetEndianMode(ReadDecimal(value));
        } else if (key == "WARNING_LEVEL") {
            target->SetWarningLevel(ReadDecimal(value));
        } else if (key == "MEMORY_REGION") {
            target->SetMemoryRegion(value);
        } else if (key == "DEBUG_INFO") {
            target->SetDebugInfo(ReadBool(value, IDS_INVALID_DEBUG_INFO));
        } else if (key == "EDIT_OVERRIDE") {
            target->SetEditOverride(ReadBool(value, IDS_INVALID_EDIT_OVERRIDE));
        } else if (key == "DEFINE") {
            target->AddDefine(value);
        } else {
            ThrowLineError(IDS_INVALID_ATTRIBUTE);
        }
    }
    target->modified = false;
    target->rebuild_needed = false;
}

// Reads one linker target. The chip is given when the section stands inside a chip, and a
// CHIP_NAME line is then ignored; with null, CHIP_NAME must come before the first linker map and
// must name a chip already read.
void CProjectFileMgr::ReadLinkerSettings(CChip* chip)
{
    auto target = std::make_unique<CLinkerSettings>(chip);
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Linker Settings"))
            break;
        if (StartsWith(line, "# Begin Linker Map")) {
            if (!target->GetChip())
                ThrowLineError(IDS_LINKER_MAP_WITHOUT_CHIP);
            ReadLinkerMap(*target);
            continue;
        }
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "CHIP_NAME") {
            if (!target->GetChip()) {
                CChip* found;
                // A target must belong to a chip of the project.
                if (!project_->FindChip(value, found))
                    ThrowLineError(IDS_CHIP_NAME_NOT_FOUND);
                target->SetChip(found);
            }
        } else if (key == "OUTPUT") {
            CFdskFile file;
            file.SetPath(ReadPath(value), project_->GetDirectory());
            target->SetOutputFile(file);
        } else if (key == "FILL") {
            // The word DEFAULT selects mode 1 with the built-in pattern, and other text selects
            // mode 2 with that text as the pattern, the reverse of WriteLinkerSettings.
            if (value == "DEFAULT")
                target->SetFill(1, CLinkerSettings::kDefaultFill);
            else
                target->SetFill(2, value);
        } else if (key == "MICROENGINE_NUMBER") {
            // An engine number may also stand directly in the section, outside a map. It links the
            // engine but names no list file.
            int engine = ReadDecimal(value);
            if (engine < 0 || engine >= CChip::kEngines)
                ThrowLineError(IDS_BAD_ENGINE_NUMBER);
            target->SetLinksEngine(engine, true);
        } else if (key == "GEN_HEX_C_FILE") {
            target->SetWriteCArray(ReadBool(value, IDS_INVALID_BOOLEAN));
        } else if (key == "GEN_SEG_H_FILE") {
            // Parsed before the compiler test, so a bad value is refused on every installation
            // even where the flag itself is not used.
            bool flag = ReadBool(value, IDS_INVALID_BOOLEAN);
            if (AppFlags().compiler_installed)
                target->SetWriteSegmentHeader(flag);
        } else if (key == "SCRATCH_BASE_ADDR" || key == "SCRATCH_SIZE" || key == "SRAM_BASE_ADDR" ||
                   key == "SRAM_SIZE" || key == "SDRAM_BASE_ADDR" || key == "SDRAM_SIZE") {
            // Without the compiler these values are skipped unread, as the writer would not write
            // them either.
            if (!AppFlags().compiler_installed)
                continue;
            if (key == "SCRATCH_BASE_ADDR")
                target->SetScratchBase(value);
            else if (key == "SCRATCH_SIZE")
                target->SetScratchSize(value);
            else if (key == "SRAM_BASE_ADDR")
                target->SetSramBase(value);
            else if (key == "SRAM_SIZE")
                target->SetSramSize(value);
            else if (key == "SDRAM_BASE_ADDR")
                target->SetSdramBase(value);
            else
                target->SetSdramSize(value);
        } else {
            ThrowLineError(IDS_INVALID_ATTRIBUTE);
        }
    }
    // Catches a section that never named its chip, before the code below looks up the targets of
    // that chip.
    if (!target->GetChip())
        ThrowLineError(IDS_CHIP_NAME_NOT_FOUND);
    if (IsOlderFormat()) {
        // Older layouts had a linker target per microengine: the chip's
        // targets for the same engines become this one.
        for (int e = 0; e < 6; ++e) {
            if (!target->LinksEngine(e))
                continue;
            // For example, engines 0 and 1 each got a target in ReadMicroEngine and this section
            // lists both: it takes over their assembler targets and removes the two. The list is
            // fetched anew for each engine because a removal in an earlier round would leave a
            // pointer to a removed target in it. The assembler is copied before its holder goes.
            std::vector<CLinkerSettings*> others;
            settings_->GetLinkerSettingsForChip(others, target->GetChip());
            for (CLinkerSettings* other : others)
                if (other->LinksEngine(e)) {
                    target->SetEngineAssembler(e, other->GetEngineAssembler(e));
                    settings_->RemoveLinkerTarget(other);
                }
        }
    }
    target->modified = false;
    target->relink_needed = false;
    settings_->AddLinkerTarget(std::move(target));
}

void CProjectFileMgr::ReadLinkerMap(CLinkerSettings& target)
{
    int engine = -1;
    CListSettings* list = nullptr;
    // Separates a map without a list file, which is allowed, from one whose list file matches no
    // target, which is refused. The null pointer alone could not tell them apart.
    bool named_list = false;
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Linker Map"))
            break;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "MICROENGINE_NUMBER") {
            engine = ReadDecimal(value);
            if (engine < 0 || engine >= CChip::kEngines)
                ThrowLineError(IDS_BAD_ENGINE_NUMBER);
            target.SetLinksEngine(engine, true);
        } else if (key == "MICROENGINE_LIST_FILE") {
            named_list = true;
            // The target is found by its output path, so the assembler and compiler sections must
            // already have been read.
            list = settings_->FindTargetByOutput(ReadPath(value));
        } else {
            ThrowLineError(IDS_INVALID_ATTRIBUTE);
        }
    }
    // A linked engine without a list file is written that way too.
    if (engine < 0 || (named_list && !list))
        ThrowLineError(IDS_INVALID_LINKER_MAP);
    // Done after the loop, so the engine number and the list file may come in either order.
    if (list)
        target.SetEngineAssembler(engine, list);
}

void CProjectFileMgr::ReadXswQzBusConfig()
{
    CXswQzBusConfig& x = project_->XswConfig();
    bool connections_cleared = false;
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Xsw-QZBus Configuration Info"))
            return;
        std::string key, value;
        SplitKeyValue(line, key, value);
        // Only the exact word "true" turns this on; other text turns it off without an error.
        if (key == "XSW_USE_CONFIG")
            x.SetUseConfig(value == "true");
        else if (key == "XSW_TEMPLATE_NAME")
            x.SetTemplateName(value);
        else if (key == "XSW_TEMPLATE_DESC")
            x.SetTemplateDesc(value);
        else if (key == "XSW_TEMPLATE_LINK")
            x.SetTemplateLink(ReadPath(value));
        else if (key == "XSW_TEMPLATE_BMP_LINK")
            x.SetBitmapLink(ReadPath(value));
        else if (key == "XSW_FOREIGN_MODEL_COMMAND")
            x.SetForeignModelCommand(value);
        else if (key == "XSW_NUM_OF_QNV")
            x.SetNumChips(ReadAnyInt(value));
        else if (key == "XSW_NUM_OF_XSW")
            x.SetNumXsw(ReadAnyInt(value));
        else if (key == "XSW_NUM_OF_QZBUS")
            x.SetNumBuses(ReadAnyInt(value));
        else {
            // A key not matched above may still be the name of a connection, and is refused only
            // if the configuration does not know it either.
            int index = x.FindConnectionIndex(key);
            if (index < 0)
                ThrowLineError(IDS_INVALID_ATTRIBUTE);
            // The first connection in the file clears the ones already present, and later ones add
            // to it. A file without any leaves the existing connections alone.
            if (!connections_cleared)
                x.connections.clear(), connections_cleared = true;
            x.connections[index] = value;
        }
    }
}

// Reads and drops lines up to and including the end line, so the project loop continues with what
// follows.
void CProjectFileMgr::SkipQzBusSection()
{
    while (!StartsWith(ReadLine(), "# End ZE Rav")) {
    }
}
