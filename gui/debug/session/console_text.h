// Text spliced into a simulator console line. A file name goes in double
// quotes, where the console takes every character up to the next quote
// as the name: so a name holding a quote (or a line break, which would
// end the line and start the next command), a brace or "/*" (which the
// console counts across the whole line to join it with the next ones)
// cannot be passed at all and is refused, while blanks, ';', '#', '$' or
// a word that is also a macro's name stay part of the name. A script
// string (the text of a cmd("...") call) keeps a backslash as it is and
// cannot hold a quote at all, so a name goes there bare, and only a name
// of letters, digits and "_.:/-" can.
#pragma once

#include <string>

// False when the name cannot be given safely (see above); the caller
// reports it and sends nothing.
bool ConsoleFileArgument(const std::string& path, std::string& argument);
// The name as it can stand inside a script string literal.
bool ScriptStringFileArgument(const std::string& path, std::string& argument);
// Whether a folder can stand in the "path" command, whose folders take
// letters, digits and "_ .:/-" only and are separated by ';'.
bool IsSearchPathFolder(const std::string& folder);
