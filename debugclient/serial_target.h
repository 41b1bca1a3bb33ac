// The framed-link transport's knob that tests may set.
#pragma once

namespace dbglink {

// Time-out of every step of an exchange, in seconds (5 unless set).
void serial_set_timeout(int seconds);

}  // namespace dbglink
