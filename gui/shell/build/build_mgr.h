// The build: every assembler target, then every C target, then, when none
// of them failed, every linker target, each skipped when up to date, with
// the results in the Build pane; the Assemble and Compile commands for one
// file; and the cache of linked images' debug information.
#pragma once

#include "gui/debug/image_file.h"
#include "gui/shell/build/build_output.h"
#include "gui/shell/build/build_settings.h"
#include "gui/shell/build/tools.h"
#include "gui/shell/project/project_mgr.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CBuildMgr : public IBuildSide {
public:
    CBuildMgr();

    CBuildSettings& Settings() { return settings_; }
    CBuildOutput& Output() { return output_; }
    CAssembler& Assembler() { return assembler_; }
    CCompiler& Compiler() { return compiler_; }
    CLinker& Linker() { return linker_; }

    // Where the open project and the debug state come from, and the
    // windows that are told to save their documents.
    void Attach(CProjectMgr* projects, IDebugSide* debug, IProjectViews* views);
    // Registers the three tools' callbacks (once the Build pane exists).
    void ConnectTools();

    bool BuildProject(CProject& project, bool rebuild);
    void OnBuild();
    void OnRebuild();
    bool CanBuild() const;
    bool HasProject() const { return Project() != nullptr; }
    bool IsBuildNeeded();
    bool IsLinkOutputUpToDate(const CLinkerSettings& target) const;
    bool IsAssemblyUpToDate(const CAssemblerSettings& target) const;

    void OnAssemble(const std::string& path);
    void AssembleSourceFile(CSourceFile& file);
    void AssembleStandalone(const std::string& path);
    void AssembleFile(const std::string& path);
    void CollectTargetsForFile(const CSourceFile& file, std::vector<CAssemblerSettings*>& targets) const;
    void OnCompile(const std::string& path);
    void CompileSourceFile(CSourceFile& file);
    void CompileStandalone(const std::string& path);
    void CompileFile(const std::string& path);

    void OnVerboseOutput() { output_.verbose = !output_.verbose; }
    // The Build Settings sheet on a working copy of the settings: the sheet
    // (run_sheet) calls apply for OK and for Apply, which each make the copy
    // the project's settings; Cancel leaves them as they are.
    void OnSettings(
        const std::function<void(CBuildSettings& copy, const std::function<void()>& apply)>& run_sheet);
    // The Build Settings sheet's OK: its edited copy (made with
    // CBuildSettings::operator=) becomes the project's settings.
    void ApplyBuildSettings(const CBuildSettings& edited);
    void CheckRevisionRange(int revision) override;
    void OnProjectClosed() override;

    void LoadImageFiles();
    void UnloadImageFiles() { images_.clear(); }
    bool GetEngineImageData(const CChip& chip, int engine, CMicrostoreDebugData*& data);
    const std::vector<std::unique_ptr<CImageFile>>& Images() const { return images_; }

private:
    CProject* Project() const;
    void SaveModifiedDocuments();
    void ResultLine(int id, int errors, int warnings);

    CBuildSettings settings_;
    CBuildOutput output_;
    CAssembler assembler_;
    CCompiler compiler_;
    CLinker linker_;
    CProjectMgr* projects_ = nullptr;
    IDebugSide* debug_ = nullptr;
    IProjectViews* views_ = nullptr;
    std::vector<std::unique_ptr<CImageFile>> images_;
};
