// The route-table console functions, and the word-access functions that
// chipsim_route adds after them.
#pragma once

namespace route_cmds {

// Registers the route-table functions; false after a refused one.
bool rtm_model_initialize();
// The same followed by SRAM_Write .. IO_Read (chipsim_route).
bool route_model_initialize();

int rt_help();
int rt_init();
int rt_init_ex(const char* chip_name);
int rt_load_ucfile(const char* uof_file);
int rt_add(const char* ipda, const char* netmask, int fwd_port);
int route_add(const char* ipda, const char* netmask, const char* next_hop, int fwd_port, int da_hi32,
              int da_lo16);
int rt_lookup(const char* ipda);
int rt_delete(const char* ipda, const char* netmask);
int rt_trie_show(int block);
int rt_ent_info(const char* ipda);
int rt_ent_show(int route_table_index);
int rt_hi256_show();
int rt_hi64k_show();

int SRAM_Write(int word, int value);
int SRAM_Read(int word);
int SDRAM_Write(int word, int value);
int SDRAM_Read(int word);
int IO_Write(int address, int value);
int IO_Read(int address);

}  // namespace route_cmds
