// The load_uof_file console command: reads a UOF object into the named chip
// (the unnamed chip when no name is given), writes its images into the
// control stores and verifies every microengine's store.
#include <cstdio>
#include <string>

#include "chip/ustore_load.h"
#include "console/sim_cmd.h"
#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/state.h"

namespace {

Src_pos pos_of(const Ast_node* n)
{
    return n ? Src_pos{n->start, n->end} : Src_pos{};
}

std::string trimmed(const char* text)
{
    std::string s(text ? text : "");
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The chip version for the incompatible-version message.
std::string chip_version_text()
{
    State* s = dynamic_cast<State*>(find_name("param.major_stepping"));
    uint32_t v = 0;
    if (!s || s->read(&v) != 1)
        return "(undefined)";
    return std::to_string(v);
}

// Puts the previous target chip back however the command ends.
class Target_chip_scope {
public:
    explicit Target_chip_scope(const std::string& chip) : saved_(get_target_chip_name())
    {
        set_target_chip_name(chip.c_str());
    }
    ~Target_chip_scope() { set_target_chip_name(saved_.c_str()); }
    Target_chip_scope(const Target_chip_scope&) = delete;
    Target_chip_scope& operator=(const Target_chip_scope&) = delete;

private:
    std::string saved_;
};

}  // namespace

int load_uof_file_cmd(Ast_node* tree)
{
    Ast_node* file_node = tree ? tree->child(0) : nullptr;
    std::string typed = trimmed(ast_text(file_node));
    std::string chip;
    for (int i = 1; tree && i < tree->child_count; ++i)
        if (Ast_node* c = tree->child(i); c && !c->empty && chip.empty())
            chip = trimmed(ast_text(c));

    std::string full;
    FILE* probe = open_file(typed.c_str(), "rb", &full, ".uof", 0, 0);
    if (!probe) {
        sim_error_at(pos_of(file_node), "File, \"%s\", could not be opened.\n", typed.c_str());
        return CMD_DONE;
    }
    std::fclose(probe);

    Target_chip_scope target(chip);
    uof_load_hook();

    Uof_object* object = nullptr;
    // The initial memory values are written once the control stores are:
    // a refused image leaves memory as it was.
    int r = uof_read_object_file(&object, full.c_str(), false);
    if (r != UOF_OK) {
        if (r == UOF_BAD_REVISION && sched)
            sim_error("INCOMPATIBLE CHIP VERSION: The uof file %s is not compatible with chip "
                      "version %s.\n",
                      typed.c_str(), chip_version_text().c_str());
        else
            sim_error_at(pos_of(file_node), "Read of uof file, \"%s\", failed.\n", full.c_str());
        return CMD_DONE;
    }

    if (uof_write_ustores(object) != UOF_OK) {
        sim_error("Load of uof file, \"%s\", failed. Couldn't write to ustore.\n", full.c_str());
    } else {
        uof_write_initial_memory(object);
        bool verified = true;
        for (int e = 0; e < UOF_ENGINES; ++e) {
            int v = uof_verify_ustore(object, e);
            if (v == UOF_OK) {
                sim_print("Verified fbox %d control store.\n", e);
            } else if (v == UOF_NO_IMAGE) {
                sim_print("Ignored fbox %d control store.\n", e);
            } else {
                sim_print("Could not verify fbox %d control store.\n", e);
                verified = false;
            }
        }
        if (verified)
            sim_print("Loaded uof file, \"%s\", into control store.\n", full.c_str());
        else
            sim_error("Load of uof file, \"%s\", failed. Couldn't verify control store.\n", full.c_str());
    }
    uof_free_object(object);
    return CMD_DONE;
}
