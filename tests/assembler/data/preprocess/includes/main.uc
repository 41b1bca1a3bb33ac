; includes: the name as given, beside the including file, then -I folders
#include "a.uc"
#include "b"
#include "sub\inner.uc"
#include "both.uc"
#include "only_in_path2"
line_after_includes
#include "missing.uc"
#include no_quotes
#include "eol
last_line
