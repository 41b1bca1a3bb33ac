#include "remote/protocol/bounded_args.h"

#include "remote/protocol/rpc_server.h"

namespace remote {

namespace {

// The words one record of the largest size a connection takes can hold.
constexpr u_int max_words = max_record_bytes / 4;

bool_t words_in(XDR* x, u_int* count, u_int** words)
{
    return xdr_array(x, reinterpret_cast<char**>(words), count, max_words, sizeof(u_int),
                     reinterpret_cast<xdrproc_t>(xdr_u_int));
}

}  // namespace

bool_t xdr_set_value_args_in(XDR* x, rs_set_value_args* args)
{
    return xdr_int(x, &args->handle) && words_in(x, &args->words.words_len, &args->words.words_val);
}

bool_t xdr_array_value_args_in(XDR* x, rs_array_value_args* args)
{
    return xdr_u_int(x, &args->handle) && xdr_u_int(x, &args->index) &&
           words_in(x, &args->words.words_len, &args->words.words_val);
}

}  // namespace remote
