#include "inc.uc"
included_file_ended_alone
#if 1
#else
#elif 1
not_reached
