// The simulated chips: one process-wide list in creation order, and what
// the kernel's event loop, status prints and Ctrl-C handling need of them
// (installed into the kernel's hooks at start-up).
#pragma once

#include <string>

struct Ast_node;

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

private:
    std::string name_;
    std::string prefix_;
    Chip* next_ = nullptr;
};

Chip* chip_list();
int chip_count();

// The chip whose name is the first dotted component of the name, else the
// unnamed default chip for names that start with a unit or memory name,
// else null.
Chip* find_chip(const char* name);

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
