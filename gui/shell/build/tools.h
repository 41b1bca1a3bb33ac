// The tool runners: each turns a target into its tool's argument vector,
// runs the tool library in the project folder, and counts and forwards the
// messages its callback receives to the Build pane. One runner of each kind
// serves the whole program (the libraries are not reentrant).
#pragma once

#include <string>
#include <vector>

class CAssemblerSettings;
class CBuildOutput;
class CCompilerSettings;
class CLinkerSettings;
class CProject;
class CSourceFile;

// Where the runners are and what they report to.
struct CToolRunners;

// A path kept relative to the project folder, as the file system names it.
std::string ResolveInProject(const std::string& path, const std::string& project_dir);

// Before a step replaces its output: true when there is nothing there, or
// a file of the kind the step writes (a listing, or an object image) that
// is none of the project's files. The build never deletes anything else.
enum class OutputKind { kListing, kImage };
bool IsReplaceableOutput(const std::string& path, OutputKind kind, const CProject* project);

std::vector<std::string> BuildAssemblerArgList(const CSourceFile& root,
                                               const std::vector<std::string>& includes, int min_revision,
                                               int max_revision, const CAssemblerSettings& target,
                                               const std::string& project_dir);
std::vector<std::string> BuildCompilerArgList(const std::vector<std::string>& includes, int min_revision,
                                              int max_revision, const CCompilerSettings& settings,
                                              const std::string& project_dir);
std::vector<std::string> BuildLinkerArgList(const CLinkerSettings& settings, const std::string& project_name,
                                            const std::string& project_dir, bool compiler_installed);

class CToolRunner {
public:
    int errors = 0;
    int warnings = 0;
    CBuildOutput* output = nullptr;

    // A message of the tool: counted, and written to the Build pane.
    void Message(const char* file, int line, int severity, const char* text);

protected:
    // Runs fn with the project folder as the current folder and puts the
    // folder back afterwards, also when fn throws.
    template <typename Fn>
    bool InProjectFolder(const std::string& project_dir, int unrecoverable_id, Fn fn);
    // A tool that failed without saying why still fails the build.
    void FailedSilently(const char* tool);
    // Counted and said when the output is not the build's to replace.
    bool RefuseOutput(const std::string& path);
    // A read-only old output is replaced only when the user agrees; a
    // refusal is counted and said.
    bool MayReplace(const std::string& path);
    // The assembler's and the compiler's common run: the listing is the
    // output that must be the build's to replace. Returns as Run does; the
    // counts are added to the running ones.
    bool RunListingTool(std::vector<std::string>& args, const std::string& listing, const CProject* project,
                        const std::string& project_dir, int (*tool_main)(int, char**), const char* tool,
                        int& error_count, int& warning_count);
};

class CAssembler : public CToolRunner {
public:
    // Registers this runner's callback with the assembler library; the
    // definition files are looked for in the program's folder.
    void RegisterCallback(CBuildOutput* pane);
    void SetDefinitionFolders(const std::string& uword_folder, const std::string& cmc_folder);
    // The microword definition file the assembler takes for the revision,
    // and the parse definition file.
    std::string GetUwordDefPath(int revision) const;
    std::string GetCmcDefPath() const;

    // Assembles one target; adds its counts to the running counts; true
    // when the assembler reported success.
    bool Run(const CSourceFile& root, const std::vector<std::string>& includes, int min_revision,
             int max_revision, const CAssemblerSettings& target, const CProject* project,
             const std::string& project_dir, int& error_count, int& warning_count);

private:
    std::string uword_folder_;
    std::string cmc_folder_;
};

class CCompiler : public CToolRunner {
public:
    void RegisterCallback(CBuildOutput* pane);
    bool Run(const std::vector<std::string>& includes, const CCompilerSettings& settings, int min_revision,
             int max_revision, const CProject* project, const std::string& project_dir, int& error_count,
             int& warning_count);
};

class CLinker : public CToolRunner {
public:
    void RegisterCallback(CBuildOutput* pane);
    void Run(const CLinkerSettings& settings, const CProject* project, const std::string& project_name,
             const std::string& project_dir, int& error_count, int& warning_count);
};

struct CToolRunners {
    CAssembler* assembler = nullptr;
    CCompiler* compiler = nullptr;
    CLinker* linker = nullptr;
};
