// The simulated chips: one process-wide list in creation order, and what
// the kernel's event loop, status prints and Ctrl-C handling need of them
// (installed into the kernel's hooks at start-up).
#pragma once

#include <optional>
#include <string>

struct Ast_node;
class Fbox;

class Chip {
public:
    // Creates a chip and appends it to the list; an empty name makes the
    // unnamed default chip.
    explicit Chip(const char* name);
    ~Chip();
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    const char* name() const { return name_.c_str(); }
    // The name and ".", empty for the unnamed default chip.
    const char* prefix() const { return prefix_.c_str(); }
    Chip* next() const { return next_; }

    // Prints the chip's line of the configuration.
    void print_status() const;

    // Prefixes of the chips whose ZE Rav (fbus) and ready bus this chip
    // uses ("/fbus=" and "/rdybus=" of the chip command); none until set.
    const std::optional<std::string>& fbus_prefix() const { return fbus_prefix_; }
    const std::optional<std::string>& rdybus_prefix() const { return rdybus_prefix_; }
    void set_partner_prefixes(std::optional<std::string> fbus, std::optional<std::string> rdybus)
    {
        fbus_prefix_ = std::move(fbus);
        rdybus_prefix_ = std::move(rdybus);
    }

    // The microengine named exactly name ("f0" .. "f5"); a warning and null
    // when there is none.
    Fbox* find_fbox(const char* name) const;

private:
    std::string name_;
    std::string prefix_;
    Chip* next_ = nullptr;
    std::optional<std::string> fbus_prefix_;
    std::optional<std::string> rdybus_prefix_;
};

Chip* chip_list();
int chip_count();

// The chip whose name is the first dotted component of the name, else the
// unnamed default chip for names that start with a unit or memory name,
// else null.
Chip* find_chip(const char* name);

// The chip whose name is the first dotted component of name, else the first
// unnamed chip, else null.
Chip* find_chip_of_state(const char* name);

// 1 when the n-th dotted component of name (from 0) is exactly word.
int name_component_equals(const char* name, const char* word, int n);

// prefix followed by name. The text stays valid until the next call of the
// same function; the _alt form keeps a second one (a bus client and its
// bus).
const char* make_state_name(const char* prefix, const char* name);
const char* make_state_name_alt(const char* prefix, const char* name);

// The chip command: creates a chip before "init". Returns 1.
int chip_cmd(Ast_node* tree);

// The init command as far as the models go today: checks, the foreign
// models' initialisation, the Init_Sim callback and the configuration.
int init_cmd(Ast_node* tree);

// Installs the chip-side handlers into the console's command table.
void install_chip_commands();

// Prints every chip's status in order.
void print_chips_status();

// The fbox command: the status of every microengine and the simulation
// time. Called with no tree by the Ctrl-C handling. Returns 1.
int fbox_cmd(const Ast_node* tree);

// Work of one clock edge of each domain.
void core_domain_step();
void fbus_domain_step();
void pci_domain_step();

// Fills the kernel's hooks with the chip models' entries. Start-up calls it
// before the top object is created.
void install_chip_hooks();
