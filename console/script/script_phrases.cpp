// The script language's phrases in the console grammar: the language
// itself and the shared phrases that the console commands refer to
// (state names, file names, qualifiers, macro tokens...), and the console
// entries of the script language.
#include "console/script/script_phrases.h"

#include <cstring>
#include <string>

#include "console/script/script_expr.h"
#include "console/script/script_watch.h"
#include "console/sim_cmd.h"
#include "kernel/messages.h"

namespace {

// Builds the console's grammar from a table of phrase definitions and gives the rest of the
// console access to two of the resulting tokens. define_script_grammar feeds the rows in order to
// the shared console parser and, on the way, remembers the tokens for expr and array_spec in
// file-level pointers. The two accessor functions hand those pointers out, so they return null
// until the grammar has been defined. The command handlers at the end just forward a parsed line
// to the code that runs it.
struct Descriptor {
    // Travels with the phrase into its token. For binary operators a higher code binds tighter:
    // mult has 13 and add 12, so a+b*c forms the product first, while add and sub share 12 and
    // rank equally. Changing a code therefore changes how scripts are read. Many shared phrases
    // carry 0 and have to be told apart by name, as execute_declaration does with declare_arg.
    int code;
    const char* text;
};

// In definition order; the codes are read back from parse trees (statement
// kinds and operator precedences).
const Descriptor script_descriptors[] = {
    {0, R"d(default_delimiter( /(\s|\/\/.*|!\/.*|\/\*(\*\/){>+})*/ ))d"},
    {0, R"d(ws!( /\s/+ ))d"},
    {116, R"d(code_block( =/\{/! c_statement* =/}/! ))d"},
    {117, R"d(if( =/if/! =/\(/! expr =/)/! c_statement (=/else/! c_statement)? ))d"},
    {120, R"d(break( =/break/! =/;/! ))d"},
    {121, R"d(continue( =/continue/! =/;/! ))d"},
    {122, R"d(return( =/return/! (=/;/! | (expr =/;/!)) ))d"},
    {119, R"d(while( =/while/! =/\(/! expr =/)/! c_statement ))d"},
    {118, R"d(for( =/for/! =/\(/! expr_statement? expr_statement? expr? =/)/! c_statement ))d"},
    {115, R"d(expr_statement( expr? =/;/! ))d"},
    {100, R"d(expr( uop* operand post_uop? (bin_op uop* operand post_uop?)* ))d"},
    {100, R"d(expr_no_comma( uop* operand post_uop? (bin_op_no_comma uop* operand post_uop?)* ))d"},
    {101, R"d(=sub_expr( /\(/! expr =/)/! ))d"},
    {102, R"d(=uop( auto_incr | auto_decr | not | bit_inv | neg | deref | addr ))d"},
    {104, R"d(=post_uop( auto_incr | auto_decr ))d"},
    {105, R"d(operand( number | ext_c_var | sub_expr | string ))d"},
    {106, R"d(number( hex_num | int_num ))d"},
    {107, R"d(=hex_num( /0x{i}[0-9a-fA-F]+/ ))d"},
    {108, R"d(=int_num( /[0-9]+/ ))d"},
    {130, R"d(=c_var( /\w+/ ))d"},
    {109, R"d(=ext_c_var( /(\w|@|\$)+/ (index | arguments)? ))d"},
    {110, R"d(=string( pstring+ ))d"},
    {110, R"d(=pstring( /"/! /(\\"|[^"])*/ /"/! ))d"},
    {111, R"d(=index( /\[/! expr =/]/! ))d"},
    {112, R"d(=arguments( /\(/! expr? =/)/! ))d"},
    {103,
     R"d(=bin_op( assign_lsh | assign_rsh | ptr | eqs | neq | log_and | log_or |  assign_add | assign_sub | assign_mult | assign_div | assign_mod |  assign_or | assign_and | assign_xor |  l_shf | r_shf | leq | geq |  period | mult | divide | mod | add | sub |  xor | les | gtr | bit_and | assign |  bit_or | comma ))d"},
    {103,
     R"d(=bin_op_no_comma( assign_lsh | assign_rsh | ptr | eqs | neq | log_and | log_or |  assign_add | assign_sub | assign_mult | assign_div | assign_mod |  assign_or | assign_and | assign_xor |  l_shf | r_shf | leq | geq |  period | mult | divide | mod | add | sub |  xor | les | gtr | bit_and | assign |  bit_or ))d"},
    {14, R"d(not( /!/ ))d"},
    {14, R"d(bit_inv( /~/ ))d"},
    {14, R"d(auto_incr( /+\+/ ))d"},
    {14, R"d(auto_decr( /--/ ))d"},
    {14, R"d(neg( /-/ ))d"},
    {14, R"d(deref( /*/ ))d"},
    {14, R"d(addr( /&/ ))d"},
    {15, R"d(ptr( /->/ ))d"},
    {15, R"d(period( /\./ ))d"},
    {13, R"d(mult( /*/ ))d"},
    {13, R"d(divide( /\// ))d"},
    {13, R"d(mod( /%/ ))d"},
    {12, R"d(add( /+/ ))d"},
    {12, R"d(sub( /-/ ))d"},
    {11, R"d(l_shf( /<</ ))d"},
    {11, R"d(r_shf( />>/ ))d"},
    {10, R"d(les( /</ ))d"},
    {10, R"d(leq( /<=/ ))d"},
    {10, R"d(gtr( />/ ))d"},
    {10, R"d(geq( />=/ ))d"},
    {9, R"d(eqs( /==/ ))d"},
    {9, R"d(neq( /!=/ ))d"},
    {8, R"d(bit_and( /&/ ))d"},
    {7, R"d(xor( /\^/ ))d"},
    {6, R"d(bit_or( /\|/ ))d"},
    {5, R"d(log_and( /&&/ ))d"},
    {4, R"d(log_or( /\|\|/ ))d"},
    {2, R"d(assign( /=/ ))d"},
    {2, R"d(assign_add( /+=/ ))d"},
    {2, R"d(assign_sub( /-=/ ))d"},
    {2, R"d(assign_mult( /*=/ ))d"},
    {2, R"d(assign_div( /\/=/ ))d"},
    {2, R"d(assign_mod( /%=/ ))d"},
    {2, R"d(assign_and( /&=/ ))d"},
    {2, R"d(assign_or( /\|=/ ))d"},
    {2, R"d(assign_xor( /\^=/ ))d"},
    {2, R"d(assign_rsh( /<<=/ ))d"},
    {2, R"d(assign_lsh( />>=/ ))d"},
    {1, R"d(comma( /,/ ))d"},
    {126, R"d(decl_int( /int/ ))d"},
    {127, R"d(decl_char( /char/ ))d"},
    {128, R"d(decl_void( /void/ ))d"},
    {0, R"d(struct_def( =/{/! =struct_mem_def+ =/}/! ))d"},
    {129, R"d(decl_struct( /struct/! ws struct_name =struct_def? ))d"},
    {125, R"d(typedef( (decl_struct | decl_int | decl_char | decl_void) ))d"},
    {0, R"d(declare_arg( =/**/ =expr_no_comma ))d"},
    {124, R"d(declare( =typedef declare_arg? (=/,/! declare_arg)* =/;/! ))d"},
    {0, R"d(function_arg( =typedef =declare_arg ))d"},
    {0, R"d(function_arg_list( =/\(/! function_arg? (=/,/! function_arg)* =/)/! ))d"},
    {0, R"d(page_name( ws /\w+|\*/)d"},
    {0, R"d(file_name( /(\w|-|\.|\\|\/|:)+/ | (/"/! /[^"]+/ /"/! ))d"},
    {0, R"d(index_spec( (=inum /:/! inum) | =inum ) ))d"},
    {1, R"d(array_index( /\s*/! /\[{1,2}/ =((=/*/) | (expr =/:/?! /+/? expr?)) =/]/! ))d"},
    {0, R"d(bit_field_spec( /\s*</! ((inum /:/! inum) | inum) />/! ))d"},
    {0, R"d(=var_name( /\w+/ ))d"},
    {0, R"d(=state_name( /(*|\w|\.|@|\$)+/ array_index? bit_field_spec? ))d"},
    {0, R"d(dep_qual( ( =/\/\s*/! /(silent){i,#1}|(multiple){i,#1}/ )+ ))d"},
    {0, R"d(path_spec( (=/%(path){i}%( |\t)*/) | =/[a-zA-Z0-9_ .:/\-]*/ ))d"},
    {0, R"d(array_spec( =/\[/! =/[0-9]+/ =/]/! ))d"},
    {0, R"d(=alloc_array( =/alloc_array/ =/\(/! =inum =/)/! ))d"},
    {0, R"d(=alloc_list( =/alloc_list/ =/\(/! =inum (=/,/! =struct_name)? (=/,/! =struct_name)? =/)/! ))d"},
    {0, R"d(=init_spec( =/=/! (=inum | alloc_array | alloc_list) ))d"},
    {0,
     R"d(exam_qual( (/\s*\/\s*/!  /(bus_client){i,#4}|(bus){i,#1}|(signal){i,#2}|(statistic){i,#3}|(register){i,#1}|(artifact){i,#3}|(array){i,#3}|(fifo){i,#2}|(function){i,#1}|(variable){i,#1}|(watch){i,#1}|(delay){i,#1}|(struct){i,#3}|(ustore){i,#1}|(macro){i,#1}/ )+ ))d"},
    {0, R"d(=struct_name( /\w+/ (=/:/! =state_name)? ))d"},
    {0, R"d(struct_mem_types( =((/struct/?! ws struct_name) | /word/ | /int/ ) ))d"},
    {0,
     R"d(struct_mem_def( (/align/ ws)? (/const/ ws)? struct_mem_types =/\*/? struct_name array_spec? =init_spec? =/;/! ))d"},
    {0, R"d(log_type( /(commands){i,#1}/ | /(responses){i,#1}/ | /(sdram){i,#2}/ | /(sram){i,#2}/ ))d"},
    {0, R"d(log_ext( ws file_name (ws log_type)* ))d"},
    {0, R"d(trace_ext( ws file_name ws (state_name)+ ))d"},
    {0, R"d(trace_sig_list( state_name* ))d"},
    {0, R"d(trace_type_switch( /\s*/! (/\/(verilog){i,#2}/ | /\/(vcd){i,#2}/) ))d"},
    {2, R"d(label_tok( /\w+#/ | (/"/! /\w+#/ /"/!) ))d"},
    {3, R"d(uaddr_tok( /\d+/ /#/! ))d"},
    {0,
     R"d(relate_qual( (/\/(fbus){i,#1}/ | /\/(pci){i,#1}/ | /\/(core){i,#1}/)? (=/\/(transplant){i,#1}/ | =/\/(vout){i,#2}/ | =/\/(vin){i,#2}/ | =/\/(vbidirectional){i,#2}/ | =/\/(equate){i,#1}/)? ))d"},
    {0,
     R"d(sdram_config_params( /\s*/! ((/\/(sdram_csr){i}\=/hnum) |(/\/(sdram_meminit){i}\=/hnum) |(/\/(sdram_memctl0){i}\=/hnum) |(/\/(sdram_memctl1){i}\=/hnum) ))d"},
    {0,
     R"d(sram_config_params( /\s*/! ((/\/(sram_slowport_config){i}\=/hnum) |(/\/(sram_boot_config){i}\=/hnum) |(/\/(sram_csr){i}\=/hnum) |(/\/(sram_slow_config){i}\=/hnum) ))d"},
    {0, R"d(pre_proc_macro( /\w+/ (/\(/! /\s*/! /\w+/ (/\s*,\s*/! /\w+/)* =/)/! )? ))d"},
    {0, R"d(macro_tokenizer( /\s*/ =/("((\\")|[^"])*")|\w+|#+|\S/ ))d"},
    {0, R"d(macro_token_list( macro_tokenizer* ))d"},
    {0, R"d(fbus_prefix_state( (/\/(fbus=){i}/! /\w+/ ))d"},
    {0, R"d(rdybus_prefix_state( (/\/(rdybus=){i}/! /\w+/ ))d"},
};

// Stays null if the definition of expr is rejected.
Token_def* g_expr = nullptr;
// Stays null if array_spec is rejected; that row is number 86, whose failure prints nothing.
Token_def* g_array_spec = nullptr;

}  // namespace

Token_def* script_expr_token()
{
    return g_expr;
}
Token_def* script_array_spec_token()
{
    return g_array_spec;
}

// Returns 0 only when the first row fails. Any other failing row is skipped and the result is
// still 1, so a result of 1 does not prove that every phrase exists.
int define_script_grammar()
{
    // Held by reference, so the phrases go into the console's own parser and remain there after
    // the return.
    Token_parser& g = console_grammar();
    // Taken from the table itself, so a new row is picked up without touching the loop; the row
    // numbers tested below are not adjusted that way.
    const int count = int(sizeof script_descriptors / sizeof script_descriptors[0]);
    for (int i = 0; i < count; ++i) {
        std::string err;
        Token_def* t = g.define_token(script_descriptors[i].text, script_descriptors[i].code, &err);
        // Counted from 1: default_delimiter is 1 and expr, at index 10, is 11. Inserting or
        // removing a row shifts the numbers of all rows after it, so the limits below have to move
        // along.
        int n = i + 1;  // descriptor number
        if (!t) {
            if (n == 1)
                return 0;  // without its delimiter the grammar is useless
            // Rows 2 to 10 (ws to expr_statement) and 77 to 86 (page_name to array_spec) fail
            // silently. For example, a rejected expr (11) is reported, a rejected array_index (80)
            // is not.
            if (n >= 11 && !(n >= 77 && n <= 86))
                sim_print("Error occurred defining a parse token.\n");
            // Later rows still get their chance, and the null token must not reach the name test
            // below.
            continue;
        }
        // The names must match those in the definition texts: renaming either phrase in the table
        // alone would leave its pointer null.
        if (t->name == "expr")
            g_expr = t;
        else if (t->name == "array_spec")
            g_array_spec = t;
    }
    // Comes after the loop, so both remembered tokens are already in place when the hooks are
    // installed.
    install_script_hooks();
    return 1;
}

// Yields 1 after a parse or execution error, otherwise the SR_ result of the statement.
int c_statement_cmd(Ast_node* tree)
{
    return run_c_statement_line(tree);
}
// Yields 1 whether or not the function could be defined, since run_decl_function_line ignores that
// outcome.
int decl_function_cmd(Ast_node* tree)
{
    return run_decl_function_line(tree);
}
// The result of the watch code goes back to the console unchanged.
int watch_cmd(Ast_node* tree)
{
    return watch_cmd_body(tree);
}
