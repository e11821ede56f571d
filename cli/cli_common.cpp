#include "cli/cli_common.h"

#include <signal.h>

#include <csignal>
#include <cstdio>

namespace qexport {

std::atomic<bool> g_interrupted{false};

namespace {

extern "C" void onStopSignal(int)
{
    // Every one of them only raises the flag: a second Ctrl+C while the
    // work is stopping must not end the program before it has removed its
    // temporaries. The work looks at the flag at every block.
    g_interrupted.store(true);
}

}  // namespace

void installSignalHandlers()
{
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;  // the handler stays for every later signal
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

int exitCodeOf(quorvel::FailureKind kind)
{
    switch (kind) {
    case quorvel::FailureKind::None: return 0;
    case quorvel::FailureKind::Usage: return kExitUsage;
    case quorvel::FailureKind::Output: return kExitWrite;
    case quorvel::FailureKind::Cancelled: return kExitInterrupted;
    case quorvel::FailureKind::Input:
    case quorvel::FailureKind::Parameter:
    case quorvel::FailureKind::Range:
    case quorvel::FailureKind::NoMemory: return kExitInput;
    }
    return kExitInput;
}

Failure failureOf(const quorvel::Outcome& outcome, const std::string& prefix)
{
    return {exitCodeOf(outcome.kind), prefix + outcome.reason};
}

int report(const Failure& f)
{
    // The message is ignored here, so callers may pass an empty one. The leading newline keeps the
    // text off a terminal line where Ctrl+C was echoed.
    if (f.code == kExitInterrupted)
        std::fprintf(stderr, "\nquorvel-export: interrupted; no output written\n");
    else
        std::fprintf(stderr, "quorvel-export: %s\n", f.message.c_str());
    return f.code;
}

}  // namespace qexport
