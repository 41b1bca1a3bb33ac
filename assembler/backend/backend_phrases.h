// The phrases of the parse definition file with which the back end reads the
// intermediate file, each looked up once for every load of the file instead
// of by name on every line, and the two ways the back end matches them.
#pragma once

#include "kernel/parse/phrase_file.h"

namespace backend_phrase {
inline const Phrase_ref address{"address"};
inline const Phrase_ref comma{"comma"};
inline const Phrase_ref dcl_first_relative_segment{"dcl_first_relative_segment"};
inline const Phrase_ref dcl_relative_segment{"dcl_relative_segment"};
inline const Phrase_ref dcl_segment{"dcl_segment"};
inline const Phrase_ref default_field{"default_field"};
inline const Phrase_ref default_mac_op{"default_mac_op"};
inline const Phrase_ref empty_line{"empty_line"};
inline const Phrase_ref end_macro_def{"end_macro_def"};
inline const Phrase_ref eol{"eol"};
inline const Phrase_ref field_bit{"field_bit"};
inline const Phrase_ref field_def{"field_def"};
inline const Phrase_ref field_inst{"field_inst"};
inline const Phrase_ref hex_num{"hex_num"};
inline const Phrase_ref label{"label"};
inline const Phrase_ref macro_def{"macro_def"};
inline const Phrase_ref macro_inst{"macro_inst"};
inline const Phrase_ref macro_ops{"macro_ops"};
inline const Phrase_ref macro_sub_name{"macro_sub_name"};
inline const Phrase_ref microcode_listing{"microcode_listing"};
inline const Phrase_ref multiple_bits{"multiple_bits"};
inline const Phrase_ref next_segment{"next_segment"};
inline const Phrase_ref num{"num"};
inline const Phrase_ref operand{"operand"};
inline const Phrase_ref operand_inst{"operand_inst"};
inline const Phrase_ref or_mask{"or_mask"};
inline const Phrase_ref page_def{"page_def"};
inline const Phrase_ref param_def{"param_def"};
inline const Phrase_ref param_def_to_constant{"param_def_to_constant"};
inline const Phrase_ref param_value{"param_value"};
inline const Phrase_ref scalar_param{"scalar_param"};
inline const Phrase_ref seg_def{"seg_def"};
inline const Phrase_ref segment{"segment"};
inline const Phrase_ref submacro_operand{"submacro_operand"};
inline const Phrase_ref substitute{"substitute"};
inline const Phrase_ref switch_name{"switch_name"};
inline const Phrase_ref switches{"switches"};
inline const Phrase_ref synonym{"synonym"};
inline const Phrase_ref ucode_size{"ucode_size"};
inline const Phrase_ref value_def{"value_def"};
inline const Phrase_ref value_field_ptr{"value_field_ptr"};
inline const Phrase_ref value_int{"value_int"};
inline const Phrase_ref value_uint{"value_uint"};
inline const Phrase_ref value_uint_or_inv{"value_uint_or_inv"};
inline const Phrase_ref version{"version"};
inline const Phrase_ref width{"width"};
inline const Phrase_ref close_quote{"]quote"};
}  // namespace backend_phrase

// One phrase against text; end (when given) receives where it stopped.
bool backend_match(const char* text, const Phrase_ref& phrase, const char** end = nullptr);

// The same for a phrase that a loop steps along a line by: it must take
// something, because one that matches no character (a damaged phrase file
// can define one) would match at the same place again, without end.
bool backend_match_some(const char* text, const Phrase_ref& phrase, const char** end);
