// Constant expressions of the preprocessor: one tokenizer and one
// operator-precedence parser for #if, #define_eval, #repeat and #while (where
// everything must fold to a 32-bit constant) and for the conditions of the
// structured directives (where names and unknown functions stay in a tree).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum ucp_ExprClass : uint8_t { EC_OPERAND, EC_OPERATOR, EC_ERROR, EC_END };

enum ucp_ExprKind : uint8_t {
    EK_NAME = 0,
    EK_CONST = 1,
    EK_OP = 2,
    EK_FUNC = 3,
    EK_TOKEN = 4,  // operator, error or end token while parsing
};

// Operator flags.
enum : uint8_t {
    EF_PREFIX = 0x01,
    EF_INFIX = 0x02,
    EF_QUESTION = 0x04,
    EF_COLON = 0x08,
    EF_OPEN = 0x10,
    EF_CLOSE = 0x20,
    EF_COMMA = 0x40,
    EF_CC = 0x80,  // may stand alone before 0: a test of the condition codes
};

// Codes of the two-character operators; the others are their character.
enum : int {
    OP_NE = 128,
    OP_SHR = 129,
    OP_SHL = 130,
    OP_GE = 131,
    OP_LE = 132,
    OP_EQ = 133,
    OP_LAND = 134,
    OP_LOR = 135,
};

struct ucp_ExprNode {
    ucp_ExprClass cls;
    ucp_ExprKind kind;
    uint8_t flags;      // operator token
    uint8_t prec;       // operator token
    bool div_error;     // constant
    uint8_t count;      // operands of an operator, arguments of a function
    int code;           // operator token or node
    int32_t value;      // constant
    const char* start;  // name or function name
    const char* end;
    ucp_ExprNode* arg[3];

    bool is_operand() const { return cls == EC_OPERAND; }
    bool is_name() const { return cls == EC_OPERAND && kind == EK_NAME; }
    bool is_const() const { return cls == EC_OPERAND && kind == EK_CONST; }
    bool is_op_node() const { return cls == EC_OPERAND && kind == EK_OP; }
    bool is_func() const { return cls == EC_OPERAND && kind == EK_FUNC; }
    bool is_op_token(int c) const { return cls == EC_OPERATOR && code == c; }
    std::string name_text() const { return std::string(start, static_cast<size_t>(end - start)); }
    std::string to_text() const;
};

std::string operator_text(int code);

// Frees a node and all its operands.
void free_expr(ucp_ExprNode* node);

class ucp_ExprStack {
public:
    ucp_ExprStack();
    ~ucp_ExprStack();
    ucp_ExprStack(const ucp_ExprStack&) = delete;
    ucp_ExprStack& operator=(const ucp_ExprStack&) = delete;

    // The root of the folded tree, or null with error set.
    ucp_ExprNode* parse(const char* start, const char* end, std::string* error, bool condition_mode);

private:
    void push(ucp_ExprNode* n);
    void reduce(const ucp_ExprNode* lookahead);
    void clear();

    std::vector<ucp_ExprNode*> stack_;
};

// A constant without division error, or false with the error text.
bool evaluate_constant(ucp_ExprStack& stack, const char* start, const char* end, int32_t* value,
                       std::string* error);
// As evaluate_constant, but a name result is accepted too: is_name is set
// and name receives its text.
bool evaluate_value(ucp_ExprStack& stack, const char* start, const char* end, int32_t* value, bool* is_name,
                    std::string* name, std::string* error);
