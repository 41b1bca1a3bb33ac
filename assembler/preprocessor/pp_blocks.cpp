/*
 * Writes labels, branches and condition tests in place of structured if and loop directives. An
 * opening directive pushes a block on the input buffer's own stack, and later directives look
 * there to find which labels to define or jump to. A handler expands its condition, if it has one,
 * then copies the directive line to the output, and only then writes generated code. The order
 * matters because branch markers are computed from a line count that has already passed the
 * directive. A closing directive defines the end label and deletes the block.
 */
#include "assembler/preprocessor/pp_blocks.h"

#include "assembler/preprocessor/pp_buffer.h"
#include "assembler/preprocessor/pp_expr.h"
#include "assembler/preprocessor/pp_preprocessor.h"
#include "assembler/preprocessor/pp_report.h"

ucp_SA::ucp_SA(int line, int kind, int number)
    : line(line), kind(kind), prefix(mcasm_format("l%03d_", number))
{
}

// The block keeps its opening line for this message, since reading has moved on by the time the
// end is found missing.
void ucp_SA_if::report_missing_end(ucp_Buffer_abs& in)
{
    report(in, UCP_ERROR, "Missing .endif, started at line: %d\n", line);
}

void ucp_SA_while::report_missing_end(ucp_Buffer_abs& in)
{
    report(in, UCP_ERROR, "Missing .endw, started at line: %d\n", line);
}

void ucp_SA_repeat::report_missing_end(ucp_Buffer_abs& in)
{
    report(in, UCP_ERROR, "Missing .until, started at line: %d\n", line);
}

namespace {

void write_branch(ucp_Buffer_abs& in, ucp_Buffer& out, const std::string& label)
{
    out.append_line_marker(in.line() - 1, in.file_name());
    out.append("\tbr[" + label + "]\n");
}

void write_plain(ucp_Buffer_abs& in, ucp_Buffer& out, int line, const std::string& text)
{
    // A line of -1 leaves out the marker.
    if (line != -1)
        out.append_line_marker(line, in.file_name());
    out.append(text + "\n");
}

std::string clause_label(const ucp_SA& b, int clause)
{
    // Clause 2 of block 7 gives "l007_02#". The label of clause n is where control goes when the
    // test of clause n fails.
    return b.prefix + mcasm_format("%02d#", clause);
}

}  // namespace

void ucp_SA_loop::emit_break(ucp_Buffer_abs& in, ucp_Buffer& out)
{
    write_branch(in, out, label("end#"));
}

void ucp_SA_loop::emit_continue(ucp_Buffer_abs& in, ucp_Buffer& out)
{
    // The cont# label stands on the test at the bottom of the loop, so .continue evaluates the
    // condition again instead of jumping straight to start#.
    write_branch(in, out, label("cont#"));
}

namespace {

// The directive line as written, names in lower case, so that the front
// end sees the directive at its own line.
void copy_directive_line(ucp_Preprocessor& pp, ucp_Buffer_abs& in)
{
    // The line may already have been consumed by expansion, so it is read a second time from its
    // saved start.
    in.return_to_line_start();
    for (;;) {
        const char* message = nullptr;
        ucp_Token t = in.next_token(&message);
        if (t.kind == TK_EOL || t.kind == TK_EOF)
            break;
        if (t.kind == TK_ERROR) {
            report_line(in, in.saved_line(), UCP_ERROR, "%s", message ? message : "");
            in.skip_line();
            break;
        }
        // The bytes between start and text precede the token proper; copying them keeps the
        // spacing of the line.
        pp.output.append(t.start, static_cast<size_t>(t.text - t.start));
        if (t.kind == TK_IDENT)
            pp.output.append_lower(t.text, t.length());
        else
            pp.output.append(t.text, t.length());
    }
    pp.flush_newlines(in);
}

std::unique_ptr<ucp_CE> read_condition(ucp_Preprocessor& pp, ucp_Buffer_abs& in, int line)
{
    // Expansion must come before the copy below, which rereads the line. The expanded text is kept
    // in a string of its own, so parsing does not depend on the buffer any more.
    ucp_Buffer& e = pp.expand_line(in, false, true);
    std::string text(e.data_begin(), e.size());
    copy_directive_line(pp, in);
    std::string err;
    // By this point the directive line is in the output, so it stays there even when the condition
    // is rejected and null is returned.
    ucp_ExprNode* tree = pp.expr.parse(text.data(), text.data() + text.size(), &err, true);
    if (!tree) {
        report_at(in, -1, UCP_ERROR, "Invalid conditional expression: %s\n", err.c_str());
        return nullptr;
    }
    std::unique_ptr<ucp_CE> cond;
    try {
        // The tree is a raw pointer owned here, so it has to be freed on the exception path as
        // well as the normal one.
        cond = build_condition(in, line, tree);
    } catch (...) {
        free_expr(tree);
        throw;
    }
    free_expr(tree);
    return cond;
}

// Reports a misplaced directive and consumes its line.
void misplaced(ucp_Preprocessor& pp, ucp_Buffer_abs& in, const char* message)
{
    report_line(in, in.saved_line(), UCP_ERROR, "%s", message);
    pp.finish_line(in);
}

void push_block(ucp_Buffer_abs& in, ucp_SA* b)
{
    // The stack belongs to the buffer being read, so a block opened in one buffer cannot be closed
    // from another. The buffer owns the block from here on.
    b->outer = in.blocks;
    in.blocks = b;
}

void pop_block(ucp_Buffer_abs& in)
{
    ucp_SA* b = in.blocks;
    in.blocks = b->outer;
    delete b;
}

ucp_SA_if* innermost_if(ucp_Buffer_abs& in)
{
    // Only the top of the stack counts: an .endif inside a still open .while is misplaced, even if
    // an .if lies further out.
    return in.blocks && in.blocks->kind == UCP_SA_IF ? static_cast<ucp_SA_if*>(in.blocks) : nullptr;
}

}  // namespace

void ucp_Preprocessor::do_sa_if(ucp_Buffer_abs& in)
{
    int line = in.saved_line();
    std::unique_ptr<ucp_CE> cond = read_condition(*this, in, line);
    // A rejected condition opens no block and uses up no number.
    if (!cond)
        return;
    auto* b = new ucp_SA_if(line, block_counter++, std::move(cond));
    b->clause = 1;
    push_block(in, b);
    // In block 7 a failed test jumps to l007_01#, which the next .elif, .else or .endif defines.
    b->cond->emit_br(output, clause_label(*b, 1), false, false, std::string());
}

void ucp_Preprocessor::do_sa_elif(ucp_Buffer_abs& in)
{
    ucp_SA_if* b = innermost_if(in);
    if (!b)
        return misplaced(*this, in, ".elif found with no matching .if\n");
    // After .else a further clause would define the current clause label
    // a second time.
    if (b->else_seen)
        return misplaced(*this, in, ".elif found after previous .else\n");
    std::unique_ptr<ucp_CE> cond = read_condition(*this, in, in.saved_line());
    if (!cond)
        return;
    // The clause above ends by jumping past the rest of the chain. In block 7 the first .elif
    // writes br[l007_end#], then puts l007_01# before its own test, which jumps to l007_02# on
    // failure.
    write_branch(in, output, b->label("end#"));
    // Built before the increment, because it must name the label that the previous test jumps to.
    std::string prefix = clause_label(*b, b->clause) + ": ";
    ++b->clause;
    cond->emit_br(output, clause_label(*b, b->clause), false, false, prefix);
}

void ucp_Preprocessor::do_sa_else(ucp_Buffer_abs& in)
{
    ucp_SA_if* b = innermost_if(in);
    if (!b)
        return misplaced(*this, in, ".else found with no matching .if\n");
    if (b->else_seen)
        return misplaced(*this, in, ".else found after previous .else\n");
    int line = in.saved_line();
    copy_directive_line(*this, in);
    write_branch(in, output, b->label("end#"));
    // The last failed test lands here. The clause number stays as it is, since .else has no test
    // of its own that needs a new label.
    write_plain(in, output, line, clause_label(*b, b->clause) + ": ");
    b->else_seen = true;
}

void ucp_Preprocessor::do_sa_endif(ucp_Buffer_abs& in)
{
    ucp_SA_if* b = innermost_if(in);
    if (!b)
        return misplaced(*this, in, ".endif found with no matching .if\n");
    int line = in.saved_line();
    copy_directive_line(*this, in);
    output.append_line_marker(line, in.file_name());
    // Without an .else the last test's target is still undefined, so both labels go on one line:
    // "l007_02#: l007_end#: ". After .else it is already defined, and repeating it would define it
    // twice.
    if (!b->else_seen)
        output.append(clause_label(*b, b->clause) + ": ");
    output.append(b->label("end#: ") + "\n");
    pop_block(in);
}

void ucp_Preprocessor::do_sa_while(ucp_Buffer_abs& in)
{
    int line = in.saved_line();
    std::unique_ptr<ucp_CE> cond = read_condition(*this, in, line);
    if (!cond)
        return;
    auto* b = new ucp_SA_while(line, block_counter++, std::move(cond));
    push_block(in, b);
    // The condition is tested once here to skip the loop entirely, and again at .endw. The block
    // therefore keeps the condition until the loop closes.
    b->cond->emit_br(output, b->label("end#"), false, false, std::string());
    write_plain(in, output, line, b->label("start#: "));
}

void ucp_Preprocessor::do_sa_endw(ucp_Buffer_abs& in)
{
    if (!in.blocks || in.blocks->kind != UCP_SA_WHILE)
        return misplaced(*this, in, ".endw found with no matching .while\n");
    auto* b = static_cast<ucp_SA_while*>(in.blocks);
    int line = in.saved_line();
    copy_directive_line(*this, in);
    // In block 4 this puts l004_cont# before a test that jumps back to l004_start# while the
    // condition holds. The fourth argument is true in the two calls that jump backwards and false
    // in the forward ones.
    b->cond->emit_br(output, b->label("start#"), true, true, b->label("cont#: "));
    write_plain(in, output, line, b->label("end#: "));
    pop_block(in);
}

void ucp_Preprocessor::do_sa_repeat(ucp_Buffer_abs& in)
{
    int line = in.saved_line();
    copy_directive_line(*this, in);
    auto* b = new ucp_SA_repeat(line, block_counter++);
    push_block(in, b);
    // No test is written here, so the body runs at least once.
    write_plain(in, output, line, b->label("start#: "));
}

void ucp_Preprocessor::do_sa_until(ucp_Buffer_abs& in)
{
    if (!in.blocks || in.blocks->kind != UCP_SA_REPEAT)
        return misplaced(*this, in, ".until found with no matching .repeat\n");
    ucp_SA* b = in.blocks;
    int line = in.saved_line();
    std::unique_ptr<ucp_CE> cond = read_condition(*this, in, line);
    // The third argument is false here but true at .endw, because .until repeats while its
    // condition does not hold.
    if (cond)
        cond->emit_br(output, b->label("start#"), false, true, b->label("cont#: "));
    // Reached even when the condition was rejected, so that end# is defined for any .break and the
    // block does not stay open.
    write_plain(in, output, line, b->label("end#: "));
    pop_block(in);
}

void ucp_Preprocessor::do_sa_break(ucp_Buffer_abs& in)
{
    // The search passes through enclosing .if blocks, so a .break within an .if leaves the loop
    // around it. No block is popped, as the text up to the loop's end still belongs to it.
    ucp_SA* loop = in.blocks ? in.blocks->innermost_loop() : nullptr;
    if (!loop)
        return misplaced(*this, in, ".break found with no matching loop construct\n");
    copy_directive_line(*this, in);
    loop->emit_break(in, output);
}

void ucp_Preprocessor::do_sa_continue(ucp_Buffer_abs& in)
{
    ucp_SA* loop = in.blocks ? in.blocks->innermost_loop() : nullptr;
    if (!loop)
        return misplaced(*this, in, ".continue found with no matching loop construct\n");
    copy_directive_line(*this, in);
    loop->emit_continue(in, output);
}
