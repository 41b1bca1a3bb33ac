// How a dialog reads a number field: an unsigned decimal number, blanks
// around it allowed, within a range. The messages are the framework's own,
// shown when a field is refused; the dialog then keeps the focus in it.
#pragma once

#include <string>

// False with "Please enter a positive integer." for a text that is no such
// number, "Please enter an integer between <min> and <max>." for a number
// outside the range.
bool ReadUnsignedField(const std::string& text, unsigned min, unsigned max, unsigned& value, std::string& message);
std::string RangeMessage(unsigned min, unsigned max);
