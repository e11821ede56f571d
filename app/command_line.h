// The program's own command line: `quorvel [FILE]`, `quorvel --help` and
// `quorvel --version`. Help and version are answered before the toolkit
// starts, so they need no display.
#pragma once

#include <cstdio>

// The usage, as the man page quorvel(1) lists it.
void printUsage(std::FILE* out);

// Answers -h, --help and --version (the first of them before a "--") on
// standard output. True, with the exit status in status, when one was
// answered; false when the window is to be started.
bool answerWithoutWindow(int argc, char** argv, int& status);
