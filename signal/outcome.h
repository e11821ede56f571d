// The one form in which the import, the spectrogram run, the writers, the
// command line and the Python package report a failure: a kind saying what
// went wrong, for the caller to map onto its own means (an exit status, an
// exception class, a log line), and a reason in a few plain words saying
// why. The window's classes keep their own small integer result codes.
#pragma once

#include <string>
#include <utility>

namespace quorvel {

enum class FailureKind {
    None,       // success
    Usage,      // the call itself is malformed (unknown option, missing argument)
    Input,      // an input cannot be read or is not what it claims to be
    Parameter,  // an analysis parameter is out of its range
    Range,      // a position or a range of blocks lies outside the recording
    Output,     // an output cannot be written
    NoMemory,   // a buffer or workspace could not be obtained
    Cancelled,  // stopped on request (Ctrl+C, a signal, a cancel flag)
};

struct Outcome {
    FailureKind kind = FailureKind::None;
    std::string reason;

    bool ok() const { return kind == FailureKind::None; }
    explicit operator bool() const { return ok(); }

    static Outcome success() { return {}; }
    static Outcome failure(FailureKind k, std::string why) { return {k, std::move(why)}; }
};

}  // namespace quorvel
