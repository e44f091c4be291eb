// The terminal a standard stream writes to, for progress lines that rewrite
// themselves in place: each platform's file service implements it.
#pragma once

#include <cstdio>

namespace korvo {

// True when `stream` writes to a terminal (a console window on Windows).
bool isTerminal(std::FILE* stream);

// The terminal's width in columns; 0 when unknown or not a terminal.
int terminalColumns(std::FILE* stream);

}  // namespace korvo
