#include "cli/cli_common.h"

#include <csignal>
#include <cstdio>

namespace qexport {

std::atomic<bool> g_interrupted{false};

namespace {

extern "C" void onStopSignal(int sig)
{
    g_interrupted.store(true);
    // A second one ends the program at once.
    std::signal(sig, SIG_DFL);
}

}  // namespace

void installSignalHandlers()
{
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGHUP, onStopSignal);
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
    if (f.code == kExitInterrupted)
        std::fprintf(stderr, "\nquorvel-export: interrupted; no output written\n");
    else
        std::fprintf(stderr, "quorvel-export: %s\n", f.message.c_str());
    return f.code;
}

}  // namespace qexport
