// Directive lines: each becomes a Uword_directive or one of its subclasses.
// A directive generates no microword; it acts when its line is parsed
// (synonyms, transfer orders, manual registers, imports, exports, scopes,
// source position, macro context, segments) and is written back into the
// intermediate file for the back end.
#pragma once

#include <string>

#include "assembler/frontend/uword.h"

class LocalRegion;

class Uword_directive : public Uword {
public:
    explicit Uword_directive(Token_list tokens, int kind = UK_DIRECTIVE);

    bool is_directive() override { return true; }
    bool verify_operands(Register* a, Register* b) override;
    // The common part of bind (the operand checks), then the action.
    bool bind(const Source_pos& pos) override;

protected:
    virtual bool action() { return true; }
    // "No operands are expected for %s opcode."
    bool check_no_operands();
    // The first exporting directive of a label is where its export errors
    // point.
    void note_export_position(const std::string& label);
    // At least one operand, each of the kinds in mask.
    bool check_all_operands(int mask);
    int operand_count() const { return opcode ? static_cast<int>(opcode->subs.size()) : 0; }
};

class Uword_dir_synonym : public Uword_directive {
public:
    using Uword_directive::Uword_directive;
    bool verify_operands(Register* a, Register* b) override;

protected:
    bool action() override;
};

class Uword_dir_xfer : public Uword_directive {
public:
    using Uword_directive::Uword_directive;
    bool verify_operands(Register* a, Register* b) override;

protected:
    bool action() override;
};

class Uword_dir_manual_reg : public Uword_directive {
public:
    using Uword_directive::Uword_directive;
    bool verify_operands(Register* a, Register* b) override;

protected:
    bool action() override;
};

class Uword_dir_import : public Uword_directive {
public:
    using Uword_directive::Uword_directive;
    bool verify_operands(Register* a, Register* b) override;

protected:
    bool action() override;
};

class Uword_dir_export : public Uword_directive {
public:
    using Uword_directive::Uword_directive;
    bool verify_operands(Register* a, Register* b) override;

protected:
    bool action() override;

private:
    int32_t in_len_ = 0;
    int32_t out_len_ = 0;
};

class Uword_dir_table : public Uword_directive {
public:
    using Uword_directive::Uword_directive;
    bool verify_operands(Register* a, Register* b) override;

protected:
    bool action() override;
};

class Uword_dir_subroutine : public Uword_directive {
public:
    using Uword_directive::Uword_directive;
    bool verify_operands(Register* a, Register* b) override;

protected:
    bool action() override;
};

class Uword_dir_endsub : public Uword_directive {
public:
    using Uword_directive::Uword_directive;
    bool verify_operands(Register* a, Register* b) override;

protected:
    bool action() override;
};

class Uword_dir_local : public Uword_directive {
public:
    using Uword_directive::Uword_directive;
    bool verify_operands(Register* a, Register* b) override;
    Region* local_region() override;

protected:
    bool action() override;

private:
    LocalRegion* region_ = nullptr;
};

class Uword_dir_endlocal : public Uword_directive {
public:
    explicit Uword_dir_endlocal(Token_list tokens) : Uword_directive(std::move(tokens), UK_ENDLOCAL) {}
    bool verify_operands(Register* a, Register* b) override;
    Region* local_region() override;

protected:
    bool action() override;

private:
    LocalRegion* region_ = nullptr;
};

class Uword_dir_line : public Uword_directive {
public:
    using Uword_directive::Uword_directive;
    bool verify_operands(Register* a, Register* b) override;
    void emit(FILE* f, bool line_records) override;

protected:
    bool action() override;
};

class Uword_dir_mac_ref : public Uword_directive {
public:
    using Uword_directive::Uword_directive;
    bool verify_operands(Register* a, Register* b) override;
    bool check_sequence() override;

protected:
    bool action() override;
};

class Uword_dir_mac_eref : public Uword_directive {
public:
    using Uword_directive::Uword_directive;
    bool verify_operands(Register* a, Register* b) override;
    bool check_sequence() override;

protected:
    bool action() override;
};

class Uword_dir_segment : public Uword_directive {
public:
    using Uword_directive::Uword_directive;
    bool verify_operands(Register* a, Register* b) override;

protected:
    bool action() override;

private:
    int32_t number_ = 0;
};

// The directive object a directive name asks for; null for a name that is
// no directive.
Uword* make_directive(Token_list tokens, const std::string& name);
