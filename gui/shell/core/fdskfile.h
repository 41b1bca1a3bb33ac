// A project's reference to a file: the absolute path that is opened, the
// path relative to the project folder that project and options files hold,
// and whether the user gave it in relative form. Paths are POSIX; the same
// conversions also run over the Windows form ("\" and drive letters) for
// texts written on Windows.
#pragma once

#include <string>

struct PathStyle {
    char separator;
    // Drive-letter form: the root is the first three characters ("C:\"),
    // compared without regard to case, and directories likewise.
    bool windows;
};

extern const PathStyle kPosixPaths;
extern const PathStyle kWindowsPaths;

bool IsRelativePath(const std::string& path, const PathStyle& style = kPosixPaths);
std::string MakeRelativePath(std::string path, std::string base, const PathStyle& style = kPosixPaths);
std::string MakeAbsolutePath(const std::string& path, std::string base, const PathStyle& style = kPosixPaths);
// Drive and directory of a path, ending with the separator; empty when the
// path is a bare name.
std::string GetPathDirectory(const std::string& path, const PathStyle& style = kPosixPaths);
// Name with extension / without extension / the extension with its dot.
std::string GetPathFileName(const std::string& path);
std::string GetPathFileTitle(const std::string& path);
std::string GetPathExtension(const std::string& path);

// A path text read from a project or options file that may have been
// written on Windows: every "\" becomes "/", and a drive letter in front
// ("C:") is dropped, so "C:\inc\x.h" names /inc/x.h and ".\a\b.uc" ./a/b.uc.
std::string PathFromFile(const std::string& text);

class CFdskFile {
public:
    void SetAbsolutePath(const std::string& path);
    void SetPath(const std::string& path, const std::string& base);

    const std::string& GetAbsolutePath() const { return absolute_; }
    const std::string& GetRelativePath() const { return relative_; }
    bool IsGivenAsRelative() const { return given_as_relative_; }
    std::string GetFileName() const { return GetPathFileName(absolute_); }
    std::string GetFileTitle() const { return GetPathFileTitle(absolute_); }
    std::string GetDirectory() const { return GetPathDirectory(absolute_); }
    const std::string& GetPathAsGiven() const { return given_as_relative_ ? relative_ : absolute_; }
    bool IsEmpty() const { return absolute_.empty(); }

    bool operator==(const CFdskFile&) const = default;

private:
    std::string absolute_;
    std::string relative_;
    bool given_as_relative_ = false;
};
