in_inner
#include "sibling.uc"
#include "beside.uc"
back_in_inner
