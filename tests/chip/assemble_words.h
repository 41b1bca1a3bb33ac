// Microcode source assembled by the kit's own assembler program (mcasm,
// beside the tests in the build), for tests that run real words.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace chip_test {

// Assembles the source with the kit's assembler program; address -> word
// of the listing (empty when the assembly failed).
inline std::map<unsigned, uint32_t> assemble(const std::string& source, std::string* messages)
{
    std::map<unsigned, uint32_t> words;
    std::string tmpl = testing::TempDir() + "kit_refwords_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return words;
    namespace fs = std::filesystem;
    const fs::path dir = buf.data();
    std::ofstream(dir / "t.uc") << source;
    const std::string mcasm = std::string(KIT_BINARY_DIR) + "/assembler/mcasm";
    const std::string def = std::string(KIT_SOURCE_DIR) + "/assembler/data/uword.def";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(125);
        int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0)
            _exit(125);
        dup2(out, 1);
        dup2(out, 2);
        execl(mcasm.c_str(), mcasm.c_str(), "-m", def.c_str(), "-o", "t.list", "t.uc",
              static_cast<char*>(nullptr));
        _exit(126);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    std::ifstream out(dir / "out.txt");
    std::stringstream ss;
    ss << out.rdbuf();
    *messages = ss.str();
    std::ifstream in(dir / "t.list");
    std::string line;
    while (std::getline(in, line)) {
        unsigned address = 0, word = 0;
        if (line.size() > 1 && line[0] == '.' && std::sscanf(line.c_str(), ".%u %x", &address, &word) == 2)
            words[address] = word;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return words;
}

}  // namespace chip_test
