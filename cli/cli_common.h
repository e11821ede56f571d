// What every subcommand of quorvel-export shares: the exit statuses, the
// one-line failure report, and the flag a signal raises to stop the work.
//
// Exit statuses: 0 success; 1 usage error (the usage is printed); 2 an
// input that cannot be read or a wrong parameter ("quorvel-export: FILE:
// reason"); 3 an output that cannot be written; 130 interrupted (Ctrl+C,
// SIGTERM, SIGHUP). Outputs are written to temporaries beside their names
// and renamed at the end; a failure or a signal removes them.
#pragma once

#include <atomic>
#include <string>

#include "signal/outcome.h"

namespace qexport {

constexpr int kExitUsage = 1;
constexpr int kExitInput = 2;
constexpr int kExitWrite = 3;
constexpr int kExitInterrupted = 130;

// Raised by SIGINT, SIGTERM and SIGHUP (see installSignalHandlers); the
// work stops at the next block or chunk and the temporaries go.
extern std::atomic<bool> g_interrupted;

// Catches SIGINT, SIGTERM and SIGHUP into g_interrupted (a second one as
// the first: the temporaries still go; SIGQUIT or SIGKILL end the program
// at once) and ignores SIGPIPE, so a closed pipe shows up as
// EPIPE on the write and the program can end quietly.
void installSignalHandlers();

// A failure with its exit status and the text after "quorvel-export: ".
struct Failure {
    int code;
    std::string message;
};

// The exit status of an outcome's kind.
int exitCodeOf(quorvel::FailureKind kind);
// A Failure from an outcome, its reason prefixed (e.g. with "FILE: ").
Failure failureOf(const quorvel::Outcome& outcome, const std::string& prefix = "");

// Prints the failure's line to stderr; its exit status.
int report(const Failure& f);

}  // namespace qexport
