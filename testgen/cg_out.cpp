/*
 * Sends text to the open file, or to the console when there is none, and starts comment lines.
 */
#include "testgen/cg_out.h"

#include "kernel/messages.h"

void Cg_out::write(const std::string& text)
{
    if (file)
        std::fwrite(text.data(), 1, text.size(), file);
    else
        sim_print_strings(text.c_str());
}

void Cg_out::comment_prefix()
{
    std::string p = ";";
    p.append(static_cast<size_t>(indent > 0 ? indent : 0), '\t');
    write(p);
}
