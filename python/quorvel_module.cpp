// quorvel._core: the bindings of the core's reentrant analysis for the
// Python package. The pure-Python layer (quorvel/__init__.py) checks and
// converts the arguments and builds the result types; this module runs the
// core with the GIL released and turns failures into Python exceptions.
//
// Sources: a path (str) is read piece by piece through FileSampleSource;
// a 1-D C-contiguous int16 array is read in place (MemorySampleSource).
// Options travel as a tuple (ssft_size, interval, noise, freq_low,
// freq_high, db_low, db_high), a run's plan as (start, blocks, ssft_size,
// interval, noise), levels as the six figures of RunLevels.
#include <Python.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "analysis/analysis_options.h"
#include "analysis/spectrogram_map.h"
#include "analysis/spectrogram_run.h"
#include "signal/audio_import.h"
#include "signal/sample_source.h"
#include "writers/axes_json.h"
#include "writers/npy_writer.h"
#include "writers/output_file.h"

namespace py = pybind11;
using quorvel::FailureKind;
using quorvel::Outcome;

namespace {

using OptionsTuple = std::tuple<int, int, double, int, int, double, double>;
using PlanTuple = std::tuple<std::int64_t, std::int64_t, int, int, double>;
using LevelsTuple = std::tuple<double, double, double, double, double, double>;
using Int16Array = py::array_t<std::int16_t, py::array::c_style>;

quorvel::AnalysisOptions optionsOf(const OptionsTuple& t)
{
    quorvel::AnalysisOptions o;
    std::tie(o.ssftSize, o.interval, o.noise, o.freqLow, o.freqHigh, o.dbLow, o.dbHigh) = t;
    return o;
}

OptionsTuple tupleOf(const quorvel::AnalysisOptions& o)
{
    return {o.ssftSize, o.interval, o.noise, o.freqLow, o.freqHigh, o.dbLow, o.dbHigh};
}

quorvel::RunPlan planOf(const PlanTuple& t)
{
    quorvel::RunPlan p;
    double noise = 0.0;
    std::tie(p.start, p.blocks, p.ssftSize, p.interval, noise) = t;
    p.noise = static_cast<float>(noise);
    return p;
}

RunLevels levelsOf(const LevelsTuple& t)
{
    RunLevels l;
    std::tie(l.powerLargest, l.powerLeast, l.ssftLargest, l.ssftLeast, l.rawLargest, l.rawLeast) =
        t;
    return l;
}

LevelsTuple tupleOf(const RunLevels& l)
{
    return {l.powerLargest, l.powerLeast, l.ssftLargest, l.ssftLeast, l.rawLargest, l.rawLeast};
}

// Raises the Python exception of a failure: a parameter that does not fit,
// or a position or range of blocks outside the recording (Range, for a
// file as for an array), is a ValueError; a file that cannot be read an
// OSError (its subclass for a missing file, a directory, no permission),
// short memory a MemoryError, a cancelled run the pending
// KeyboardInterrupt, an output that cannot be written an OSError.
[[noreturn]] void raise(const Outcome& o, const std::string& path = "")
{
    PyObject* type = PyExc_ValueError;
    std::string message = o.reason;
    switch (o.kind) {
    case FailureKind::Input:
        if (!path.empty()) {
            type = PyExc_OSError;
            if (o.reason == std::strerror(ENOENT))
                type = PyExc_FileNotFoundError;
            else if (o.reason == std::strerror(EISDIR))
                type = PyExc_IsADirectoryError;
            else if (o.reason == std::strerror(EACCES))
                type = PyExc_PermissionError;
            message = path + ": " + o.reason;
        }
        break;
    case FailureKind::Parameter:
    case FailureKind::Range: break;
    case FailureKind::NoMemory: type = PyExc_MemoryError; break;
    case FailureKind::Cancelled:
        if (PyErr_Occurred())
            throw py::error_already_set();
        type = PyExc_KeyboardInterrupt;
        break;
    case FailureKind::Output: type = PyExc_OSError; break;
    default: break;
    }
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

// Normalised float64 samples in memory (not copied), for samples="full":
// read() gives them as the package's 16-bit conversion does
// (sampleFromNormalised), readFull() unrounded on the same scale
// (fullFromNormalised), as a float file's samples.
class NormalisedSampleSource final : public quorvel::SampleSource {
public:
    NormalisedSampleSource(const double* values, std::int64_t frames)
        : values_(values), frames_(frames)
    {
    }
    std::int64_t frames() const override { return frames_; }
    int sampleRate() const override { return 0; }
    Outcome read(std::int64_t first, std::int64_t count, short* out) const override
    {
        return convert(first, count, out, [](double x) { return sampleFromNormalised(x); });
    }
    Outcome readFull(std::int64_t first, std::int64_t count, double* out) const override
    {
        return convert(first, count, out, [](double x) { return fullFromNormalised(x); });
    }

private:
    template <typename T, typename Convert>
    Outcome convert(std::int64_t first, std::int64_t count, T* out, Convert to) const
    {
        Outcome range = quorvel::checkFrameRange(first, count, frames_);
        if (!range)
            return range;
        for (std::int64_t i = 0; i < count; ++i)
            out[i] = static_cast<T>(to(values_[first + i]));
        return Outcome::success();
    }

    const double* values_;
    std::int64_t frames_;
};

// The samples of a call: a file opened here, or the caller's array.
struct Source {
    std::unique_ptr<quorvel::FileSampleSource> file;
    std::unique_ptr<quorvel::SampleSource> memory;
    py::object keep;  // the array, alive while the call reads it
    std::string path;

    const quorvel::SampleSource& get() const
    {
        return file ? static_cast<const quorvel::SampleSource&>(*file) : *memory;
    }
};

Source sourceOf(const py::object& obj)
{
    Source s;
    if (py::isinstance<py::str>(obj)) {
        s.path = obj.cast<std::string>();
        Outcome opened;
        {
            py::gil_scoped_release free;
            opened = quorvel::FileSampleSource::open(s.path, s.file);
        }
        if (!opened)
            raise(opened, s.path);
        return s;
    }
    // The Python layer hands over only 1-D C-contiguous int16 arrays, or
    // float64 ones of normalised values for samples="full".
    auto a = py::reinterpret_borrow<py::array>(obj);
    if (py::isinstance<py::array_t<double>>(obj) && a.ndim() == 1 &&
        (a.flags() & py::array::c_style) && a.dtype().is(py::dtype::of<double>())) {
        s.keep = obj;
        s.memory = std::make_unique<NormalisedSampleSource>(
            static_cast<const double*>(a.data()), static_cast<std::int64_t>(a.shape(0)));
        return s;
    }
    if (!py::isinstance<Int16Array>(obj) || a.ndim() != 1 ||
        !(a.flags() & py::array::c_style))
        throw py::type_error("samples must be a 1-D C-contiguous int16 array");
    s.keep = obj;
    s.memory = std::make_unique<quorvel::MemorySampleSource>(
        static_cast<const short*>(a.data()), static_cast<std::int64_t>(a.shape(0)));
    return s;
}

// Lets Ctrl+C stop a call that runs with the GIL released: the calling
// thread, when it is Python's main thread, looks for a pending signal at
// most every 50 ms (Python's handler raises KeyboardInterrupt there) and
// then sets the cancel flag the run polls.
class Interrupts {
public:
    Interrupts()
    {
        const py::object main = py::module_::import("threading").attr("main_thread")();
        onMain_ = main.attr("ident").cast<unsigned long>() == PyThread_get_thread_ident();
    }
    const std::atomic<bool>* flag() const { return &cancel_; }
    // Called without the GIL.
    void poll()
    {
        if (!onMain_ || cancel_.load())
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(50))
            return;
        last_ = now;
        py::gil_scoped_acquire hold;
        if (PyErr_CheckSignals() != 0)
            cancel_.store(true);  // the exception stays pending for raise()
    }

private:
    bool onMain_ = false;
    std::atomic<bool> cancel_{false};
    std::chrono::steady_clock::time_point last_{};
};

int threadsOf(int threads)
{
    if (threads < 1)
        throw py::value_error("threads must be at least 1, not " + std::to_string(threads));
    return threads;
}

py::dict infoDict(const AudioImportInfo& info)
{
    py::dict d;
    d["format"] = info.formatName;
    d["encoding"] = info.encodingName;
    d["bit_depth"] = info.bitDepth;
    d["rate"] = info.sampleRate;
    d["channels"] = info.channels;
    d["frames"] = info.frames;
    d["seconds"] = info.seconds;
    d["window_reads_it"] = info.narrowReadable;
    d["window_reason"] = info.narrowReason;
    return d;
}

py::dict describe(const std::string& path)
{
    std::unique_ptr<quorvel::FileSampleSource> file;
    Outcome opened;
    {
        py::gil_scoped_release free;
        opened = quorvel::FileSampleSource::open(path, file);
    }
    if (!opened)
        raise(opened, path);
    py::dict d = infoDict(file->info());
    // The analysed channel's facts (the window's reader may state others
    // than libsndfile for a file it reads as it is).
    d["analysed_rate"] = file->sampleRate();
    d["analysed_frames"] = file->frames();
    return d;
}

py::tuple readFile(const std::string& path)
{
    Source s = sourceOf(py::str(path));
    const quorvel::FileSampleSource& file = *s.file;
    Int16Array samples(static_cast<py::ssize_t>(file.frames()));
    short* out = static_cast<short*>(samples.mutable_data());
    Interrupts interrupts;
    Outcome read;
    {
        py::gil_scoped_release free;
        constexpr std::int64_t kPiece = 1 << 20;
        for (std::int64_t at = 0; read && at < file.frames(); at += kPiece) {
            interrupts.poll();
            if (interrupts.flag()->load()) {
                read = Outcome::failure(FailureKind::Cancelled, "cancelled");
                break;
            }
            read = file.read(at, std::min(kPiece, file.frames() - at), out + at);
        }
    }
    if (!read)
        raise(read, path);
    py::dict info = infoDict(file.info());
    return py::make_tuple(samples, file.sampleRate(), info);
}

Int16Array fromFloat(const py::array_t<double, py::array::c_style>& values)
{
    if (values.ndim() != 1)
        throw py::value_error("samples must be one-dimensional");
    const py::ssize_t n = values.shape(0);
    Int16Array out(n);
    const double* in = values.data();
    std::int16_t* o = out.mutable_data();
    {
        py::gil_scoped_release free;
        for (py::ssize_t i = 0; i < n; ++i)
            o[i] = sampleFromNormalised(in[i]);
    }
    return out;
}

// A finding of the parameter check in the terms of the package's
// arguments (ssft_size=, interval=, noise=, freq=, db=).
std::string pythonMessage(const quorvel::ParamFinding& f)
{
    using quorvel::ParamFault;
    using quorvel::ParamKey;
    const auto number = [](double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", v);
        return std::string(buf);
    };
    const bool freq = f.key == ParamKey::FreqRange;
    const std::string pair = freq ? "(" + std::to_string(static_cast<long long>(f.low)) + ", " +
                                        std::to_string(static_cast<long long>(f.high)) + ")"
                                  : "(" + number(f.low) + ", " + number(f.high) + ")";
    const std::string nyquist = std::to_string(f.nyquist);
    switch (f.fault) {
    case ParamFault::NotBlockSize:
        return "ssft_size must be one of 512 1024 2048 4096 8192 16384 32768, not " +
               std::to_string(f.value);
    case ParamFault::TooSmall:
        return std::string(f.key == ParamKey::Interval ? "interval" : "repeat") +
               " must be at least " + std::to_string(f.least) + ", not " +
               std::to_string(f.value);
    case ParamFault::NoiseRange: return "noise must be a finite number from 0 up to the largest float";
    case ParamFault::NotAscending:
        return std::string(freq ? "freq" : "db") +
               " must have its low bound below its high bound, not " + pair;
    case ParamFault::AboveNyquist:
        return "freq=" + pair + " lies above the Nyquist frequency " + nyquist + " Hz";
    case ParamFault::NoBin:
        return "freq=" + pair + " holds no bin (the Nyquist frequency is " + nyquist + " Hz)";
    default: return quorvel::describeInBlockTerms(f);
    }
}

// The options checked for the rate (0: only what holds for every rate)
// by the parameter check the command line uses, their ranges clamped as
// the window takes them, with the range of bins drawn: (options, bin_low,
// bin_high). A wrong value is a ValueError naming the argument.
py::tuple checkOptions(int rate, const OptionsTuple& t)
{
    quorvel::ParamSet set;
    set.options = optionsOf(t);
    quorvel::ParamRules rules;
    rules.sampleRate = rate;
    const quorvel::ParamFinding found = quorvel::checkParameters(set, rules);
    if (!found.ok())
        throw py::value_error(pythonMessage(found));
    const quorvel::AnalysisOptions& o = set.options;
    const spectromap::BinRange bins =
        spectromap::binRange(rate, o.ssftSize / 2, o.freqLow, o.freqHigh);
    return py::make_tuple(tupleOf(o), bins.low, bins.high);
}

std::int64_t secondsToSample(double seconds, int rate, const std::string& what)
{
    std::int64_t sample = 0;
    if (!quorvel::sampleAtSeconds(seconds, rate, sample))
        throw py::value_error(what + " must be a time in seconds (0 or more), not " +
                              py::repr(py::float_(seconds)).cast<std::string>());
    return sample;
}

py::tuple plan(std::int64_t frames, const OptionsTuple& t, std::int64_t start, std::int64_t stop,
               std::int64_t repeat)
{
    quorvel::RunPlan p;
    const Outcome planned = quorvel::planRun(frames, optionsOf(t), start, stop, repeat, p);
    if (!planned)
        raise(planned);
    return py::make_tuple(p.start, p.blocks);
}

// A levels mode by its name ("window", "power", "dbfs").
LevelsMode levelsModeOf(const std::string& name)
{
    LevelsMode mode = LevelsMode::Window;
    if (!levelsModeFromName(name, mode))
        throw py::value_error("levels must be one of 'window', 'power', 'dbfs', not " +
                              py::repr(py::str(name)).cast<std::string>());
    return mode;
}

// The three spectra, and the reassigned one (None unless asked for).
py::tuple spectra(const py::object& source, std::int64_t position, const OptionsTuple& t,
                  const std::string& levelsName, bool reassigned, bool fullSamples)
{
    const LevelsMode mode = levelsModeOf(levelsName);
    Source s = sourceOf(source);
    quorvel::BlockSpectra b;
    Outcome computed;
    {
        py::gil_scoped_release free;
        computed = quorvel::computeSpectra(s.get(), position, optionsOf(t), b, mode, reassigned,
                                           fullSamples);
    }
    if (!computed)
        raise(computed, s.path);
    const auto array = [](const std::vector<double>& v) {
        return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
    };
    return py::make_tuple(array(b.ssftDb), array(b.plainDb), array(b.hammingDb),
                          reassigned ? py::object(array(b.reassignedDb)) : py::object(py::none()));
}

LevelsTuple levels(const py::object& source, const PlanTuple& planTuple, std::int64_t first,
                   std::int64_t count, int threads)
{
    Source s = sourceOf(source);
    Interrupts interrupts;
    quorvel::RunControl control;
    control.threads = threadsOf(threads);
    control.cancel = interrupts.flag();
    control.progress = [&](std::int64_t, std::int64_t) { interrupts.poll(); };
    RunLevels l;
    Outcome done;
    {
        py::gil_scoped_release free;
        done = quorvel::runLevels(s.get(), planOf(planTuple), first, count, control, l);
    }
    if (!done)
        raise(done, s.path);
    return tupleOf(l);
}

// Writes the bins [low, high) of each delivered row as float32 into three
// (count, high - low) arrays, row block - first, and the reassigned rows
// into a fourth when given.
class ArraySink : public quorvel::RowSink {
public:
    ArraySink(std::int64_t first, int low, int high, float* ssft, float* plain, float* hamming,
              float* reassigned = nullptr)
        : first_(first), low_(low), bins_(high - low), out_{ssft, plain, hamming},
          reassigned_(reassigned)
    {
    }
    bool reassignedRow(std::int64_t block, const double* db) override
    {
        if (reassigned_) {
            float* to = reassigned_ + static_cast<std::size_t>(block - first_) * bins_;
            for (int b = 0; b < bins_; ++b)
                to[b] = static_cast<float>(db[low_ + b]);
        }
        return true;
    }
    bool row(std::int64_t block, const double* ssftDb, const double* plainDb,
             const double* hammingDb) override
    {
        const double* rows[3] = {ssftDb, plainDb, hammingDb};
        const std::size_t at = static_cast<std::size_t>(block - first_) * bins_;
        for (int k = 0; k < 3; ++k)
            for (int b = 0; b < bins_; ++b)
                out_[k][at + b] = static_cast<float>(rows[k][low_ + b]);
        return true;
    }

private:
    std::int64_t first_;
    int low_, bins_;
    float* out_[3];
    float* reassigned_;
};

// The control of a call that converts the bins [low, high) in a levels
// mode on `threads` threads, stopped by Ctrl+C (interrupts).
quorvel::RunControl rowsControl(LevelsMode mode, int threads, Interrupts& interrupts, int low,
                                int high)
{
    quorvel::RunControl control;
    control.levels = mode;
    control.threads = threadsOf(threads);
    control.cancel = interrupts.flag();
    control.progress = [&interrupts](std::int64_t, std::int64_t) { interrupts.poll(); };
    control.binLow = low;
    control.binHigh = high;
    return control;
}

// Phase 2 alone over blocks [first, first + count) with the levels given,
// or both phases over exactly these blocks without (None). Without the GIL.
Outcome convertOrRun(const quorvel::SampleSource& source, const quorvel::RunPlan& p,
                     std::int64_t first, std::int64_t count, const py::object& levelsObj,
                     const quorvel::RunControl& control, quorvel::RowSink& sink)
{
    const bool given = !levelsObj.is_none();
    const RunLevels l = given ? levelsOf(levelsObj.cast<LevelsTuple>()) : RunLevels();
    py::gil_scoped_release free;
    return given ? quorvel::convertBlocks(source, p, first, count, l, control, sink)
                 : quorvel::runBlocks(source, p, first, count, control, sink);
}

// Writes the bins [low, high) of each delivered row as little-endian
// float32 straight into three open files, row block - first at byte
// offset + (block - first) * bins * 4 of each (the rows of one chunk of an
// NPY array whose header and earlier rows are written by others). Rows
// are gathered a few hundred at a time and written with pwrite, so no
// array of the whole chunk is made. The first failed write stops the run;
// its errno and the file it went to are kept.
class FileRowsSink : public quorvel::RowSink {
public:
    FileRowsSink(std::int64_t first, int low, int high, const std::array<int, 3>& fds,
                 std::int64_t offset)
        : first_(first), low_(low), bins_(high - low), fds_(fds), offset_(offset)
    {
        for (auto& b : buffers_)
            b.resize(static_cast<std::size_t>(kRows) * bins_ * 4);
    }
    bool row(std::int64_t block, const double* ssftDb, const double* plainDb,
             const double* hammingDb) override
    {
        if (held_ == 0)
            heldFirst_ = block;
        const double* rows[3] = {ssftDb, plainDb, hammingDb};
        for (int k = 0; k < 3; ++k)
            quorvel::toFloat32Le(rows[k] + low_, bins_,
                                 buffers_[k].data() + static_cast<std::size_t>(held_) * bins_ * 4);
        ++held_;
        return held_ < kRows || flush();
    }
    // Writes what is held; false (errno and file kept) on a failed write.
    bool flush()
    {
        if (held_ == 0)
            return true;
        const std::size_t bytes = static_cast<std::size_t>(held_) * bins_ * sizeof(float);
        const std::int64_t at =
            offset_ + (heldFirst_ - first_) * static_cast<std::int64_t>(bins_) * 4;
        for (int k = 0; k < 3; ++k) {
            const char* from = reinterpret_cast<const char*>(buffers_[k].data());
            std::size_t done = 0;
            while (done < bytes) {
                const ssize_t n = ::pwrite(fds_[k], from + done, bytes - done,
                                           static_cast<off_t>(at + static_cast<std::int64_t>(done)));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    error_ = n < 0 ? errno : EIO;
                    failed_ = k;
                    return false;
                }
                done += static_cast<std::size_t>(n);
            }
        }
        held_ = 0;
        return true;
    }
    int error() const { return error_; }
    int failedFile() const { return failed_; }

private:
    static constexpr int kRows = 256;
    std::int64_t first_;
    int low_, bins_;
    std::array<int, 3> fds_;
    std::int64_t offset_;
    std::array<std::vector<std::uint8_t>, 3> buffers_;  // little-endian float32
    int held_ = 0;
    std::int64_t heldFirst_ = 0;
    int error_ = 0;
    int failed_ = -1;
};

// A run into a FileRowsSink: the rows still held written, and a failed
// write raised as the OSError of its errno naming the file (names[k]).
void finishFileRows(FileRowsSink& sink, Outcome done, const std::vector<std::string>& names,
                    const std::function<void(const Outcome&)>& raiseOther)
{
    if (done && !sink.flush())
        done = Outcome::failure(FailureKind::Output, "write failed");
    if (sink.error() != 0) {
        const int k = sink.failedFile();
        const std::string name = k >= 0 && k < static_cast<int>(names.size()) ? names[k] : "";
        PyErr_SetObject(PyExc_OSError,
                        py::make_tuple(sink.error(), std::strerror(sink.error()), name).ptr());
        throw py::error_already_set();
    }
    if (!done)
        raiseOther(done);
}

std::array<int, 3> fdsOf(const std::vector<int>& fds)
{
    if (fds.size() != 3)
        throw py::value_error("into takes three file descriptors, not " +
                              std::to_string(fds.size()));
    return {fds[0], fds[1], fds[2]};
}

// The converted rows of blocks [first, first + count): with levels, phase
// 2 alone; without (None), both phases over exactly these blocks, which
// is the whole run when they are all the plan's blocks. In the levels mode
// named; with reassigned, a fourth array of the reassigned rows.
py::tuple rows(const py::object& source, const PlanTuple& planTuple, std::int64_t first,
               std::int64_t count, const py::object& levelsObj, int low, int high, int threads,
               const std::string& levelsName, bool reassigned, bool fullSamples)
{
    const LevelsMode mode = levelsModeOf(levelsName);
    Source s = sourceOf(source);
    const quorvel::RunPlan p = planOf(planTuple);
    if (low < 0 || high <= low || high > p.ssftSize / 2)
        throw py::value_error("bins " + std::to_string(low) + " to " + std::to_string(high) +
                              " are not bins of a block of " + std::to_string(p.ssftSize));
    if (count < 0 || first < 0 || first > p.blocks || count > p.blocks - first)
        throw py::value_error("blocks " + std::to_string(first) + " to " +
                              std::to_string(first + count) + " are not blocks of the " +
                              std::to_string(p.blocks) + " of the run");
    const py::ssize_t bins = high - low;
    py::array_t<float> ssft({static_cast<py::ssize_t>(count), bins});
    py::array_t<float> plain({static_cast<py::ssize_t>(count), bins});
    py::array_t<float> hamming({static_cast<py::ssize_t>(count), bins});
    py::array_t<float> moved(reassigned ? std::vector<py::ssize_t>{static_cast<py::ssize_t>(count), bins}
                                        : std::vector<py::ssize_t>{0, 0});
    Interrupts interrupts;
    ArraySink sink(first, low, high, ssft.mutable_data(), plain.mutable_data(),
                   hamming.mutable_data(), reassigned ? moved.mutable_data() : nullptr);
    quorvel::RunControl control = rowsControl(mode, threads, interrupts, low, high);
    control.reassigned = reassigned;
    control.fullSamples = fullSamples;
    const Outcome done = convertOrRun(s.get(), p, first, count, levelsObj, control, sink);
    if (!done)
        raise(done, s.path);
    if (reassigned)
        return py::make_tuple(ssft, plain, hamming, moved);
    return py::make_tuple(ssft, plain, hamming);
}

// The bins of a block and the blocks of a plan a call was given, checked.
void checkRange(const quorvel::RunPlan& p, std::int64_t first, std::int64_t count, int low,
                int high)
{
    if (low < 0 || high <= low || high > p.ssftSize / 2)
        throw py::value_error("bins " + std::to_string(low) + " to " + std::to_string(high) +
                              " are not bins of a block of " + std::to_string(p.ssftSize));
    if (count < 0 || first < 0 || first > p.blocks || count > p.blocks - first)
        throw py::value_error("blocks " + std::to_string(first) + " to " +
                              std::to_string(first + count) + " are not blocks of the " +
                              std::to_string(p.blocks) + " of the run");
}

// Raises a failure about the file of kept rows at path as an OSError
// (FileNotFoundError when it is missing) naming it.
[[noreturn]] void raiseKept(Outcome o, const std::string& path)
{
    if (o.kind == FailureKind::Input || o.kind == FailureKind::Output) {
        const std::string prefix = path + ": ";
        if (o.reason.rfind(prefix, 0) == 0)
            o.reason.erase(0, prefix.size());
        o.kind = FailureKind::Input;
    }
    raise(o, path);
}

// levels() that also keeps the raw rows of bins [low, high) in a file of
// kept rows at keep_path (runLevelsKept).
LevelsTuple levelsKept(const py::object& source, const PlanTuple& planTuple, std::int64_t first,
                       std::int64_t count, int low, int high, int threads,
                       const std::string& keepPath)
{
    Source s = sourceOf(source);
    const quorvel::RunPlan p = planOf(planTuple);
    checkRange(p, first, count, low, high);
    Interrupts interrupts;
    quorvel::RunControl control;
    control.threads = threadsOf(threads);
    control.cancel = interrupts.flag();
    control.progress = [&](std::int64_t, std::int64_t) { interrupts.poll(); };
    control.binLow = low;
    control.binHigh = high;
    RunLevels l;
    Outcome done;
    {
        py::gil_scoped_release free;
        done = quorvel::runLevelsKept(s.get(), p, first, count, control, keepPath, l);
    }
    if (!done) {
        if (done.kind == FailureKind::Output)
            raiseKept(done, keepPath);
        raise(done, s.path);
    }
    return tupleOf(l);
}

// rows() with levels, from a file of kept rows instead of the samples
// (convertKept).
py::tuple keptRows(const std::string& keepPath, const PlanTuple& planTuple, std::int64_t first,
                   std::int64_t count, const LevelsTuple& levelsTuple, int low, int high,
                   int threads, const std::string& levelsName)
{
    const LevelsMode mode = levelsModeOf(levelsName);
    const quorvel::RunPlan p = planOf(planTuple);
    checkRange(p, first, count, low, high);
    const py::ssize_t bins = high - low;
    py::array_t<float> ssft({static_cast<py::ssize_t>(count), bins});
    py::array_t<float> plain({static_cast<py::ssize_t>(count), bins});
    py::array_t<float> hamming({static_cast<py::ssize_t>(count), bins});
    Interrupts interrupts;
    ArraySink sink(first, low, high, ssft.mutable_data(), plain.mutable_data(),
                   hamming.mutable_data());
    quorvel::RunControl control = rowsControl(mode, threads, interrupts, low, high);
    const RunLevels l = levelsOf(levelsTuple);
    Outcome done;
    {
        py::gil_scoped_release free;
        done = quorvel::convertKept(keepPath, p, first, count, l, control, sink);
    }
    if (!done)
        raiseKept(done, keepPath);
    return py::make_tuple(ssft, plain, hamming);
}

// rows() written into three open files (see FileRowsSink) instead of
// returned: the three estimates only.
void rowsInto(const py::object& source, const PlanTuple& planTuple, std::int64_t first,
              std::int64_t count, const py::object& levelsObj, int low, int high, int threads,
              const std::string& levelsName, const std::vector<int>& into, std::int64_t offset,
              const std::vector<std::string>& names)
{
    const LevelsMode mode = levelsModeOf(levelsName);
    Source s = sourceOf(source);
    const quorvel::RunPlan p = planOf(planTuple);
    checkRange(p, first, count, low, high);
    Interrupts interrupts;
    FileRowsSink sink(first, low, high, fdsOf(into), offset);
    quorvel::RunControl control = rowsControl(mode, threads, interrupts, low, high);
    const Outcome done = convertOrRun(s.get(), p, first, count, levelsObj, control, sink);
    finishFileRows(sink, done, names, [&](const Outcome& o) { raise(o, s.path); });
}

// kept_rows() written into three open files.
void keptRowsInto(const std::string& keepPath, const PlanTuple& planTuple, std::int64_t first,
                  std::int64_t count, const LevelsTuple& levelsTuple, int low, int high,
                  int threads, const std::string& levelsName, const std::vector<int>& into,
                  std::int64_t offset, const std::vector<std::string>& names)
{
    const LevelsMode mode = levelsModeOf(levelsName);
    const quorvel::RunPlan p = planOf(planTuple);
    checkRange(p, first, count, low, high);
    Interrupts interrupts;
    FileRowsSink sink(first, low, high, fdsOf(into), offset);
    quorvel::RunControl control = rowsControl(mode, threads, interrupts, low, high);
    const RunLevels l = levelsOf(levelsTuple);
    Outcome done;
    {
        py::gil_scoped_release free;
        done = quorvel::convertKept(keepPath, p, first, count, l, control, sink);
    }
    finishFileRows(sink, done, names, [&](const Outcome& o) { raiseKept(o, keepPath); });
}

LevelsTuple mergeLevels(const py::iterable& parts)
{
    RunLevels all;
    for (const py::handle& part : parts)
        all.merge(levelsOf(part.cast<LevelsTuple>()));
    return tupleOf(all);
}

// ---- The writers (writers/npy_writer.h, writers/axes_json.h) ----

py::bytes npyHeaderBytes(std::int64_t rows, std::int64_t cols)
{
    const std::vector<std::uint8_t> h = quorvel::npyHeader(rows, cols);
    return py::bytes(reinterpret_cast<const char*>(h.data()), h.size());
}

void createNpy(const std::string& path, std::int64_t rows, std::int64_t cols)
{
    Outcome made;
    {
        py::gil_scoped_release free;
        made = quorvel::createNpyFile(path, rows, cols);
    }
    if (!made)
        raise(made);
}

void writeNpyRows(const std::string& path, std::int64_t rows, std::int64_t cols,
                  std::int64_t firstRow, const py::array_t<double, py::array::c_style>& values)
{
    if (values.ndim() != 2 || values.shape(1) != cols)
        throw py::value_error("values must be an array of shape (count, " + std::to_string(cols) +
                              ")");
    Outcome written;
    {
        py::gil_scoped_release free;
        written = quorvel::writeNpyRowsAt(path, rows, cols, firstRow, values.data(),
                                          static_cast<std::int64_t>(values.shape(0)));
    }
    if (!written)
        raise(written);
}

// The axes of a run from a dict with the keys of SpectrogramAxes in
// snake case (quorvel.writers builds it from a Plan).
quorvel::SpectrogramAxes axesOf(const py::dict& d)
{
    quorvel::SpectrogramAxes a;
    a.version = d["version"].cast<std::string>();
    a.input = d["input"].cast<std::string>();
    a.sampleRate = d["sample_rate"].cast<int>();
    a.frames = d["frames"].cast<std::int64_t>();
    a.ssftSize = d["ssft_size"].cast<int>();
    a.interval = d["interval"].cast<int>();
    a.noise = d["noise"].cast<double>();
    a.freqLow = d["freq_low"].cast<int>();
    a.freqHigh = d["freq_high"].cast<int>();
    a.dbLow = d["db_low"].cast<double>();
    a.dbHigh = d["db_high"].cast<double>();
    a.startSample = d["start_sample"].cast<std::int64_t>();
    a.blocks = d["blocks"].cast<std::int64_t>();
    const auto names = d["arrays"].cast<std::vector<std::string>>();
    const auto pictures = d["pictures"].cast<std::vector<std::string>>();
    if ((names.size() != 3 && names.size() != 4) || pictures.size() != names.size())
        throw py::value_error(
            "arrays and pictures name three files (ssft, plain, hamming) or four (and "
            "reassigned)");
    for (std::size_t k = 0; k < names.size(); ++k) {
        a.arrays[k] = names[k];
        a.pictures[k] = pictures[k];
    }
    if (d.contains("levels"))
        a.levels = levelsModeOf(d["levels"].cast<std::string>());
    if (d.contains("samples")) {
        const std::string samples = d["samples"].cast<std::string>();
        if (samples != "16bit" && samples != "full")
            throw py::value_error("samples must be '16bit' or 'full', not " +
                                  py::repr(py::str(samples)).cast<std::string>());
        a.fullSamples = samples == "full";
    }
    if (d.contains("estimates")) {
        const auto chosen = d["estimates"].cast<std::vector<std::string>>();
        for (int k = 0; k < 4; ++k)
            a.estimates[k] = false;
        for (const std::string& name : chosen) {
            int k = 0;
            while (k < 4 && name != quorvel::estimateName(static_cast<Estimate>(k)))
                ++k;
            if (k == 4)
                throw py::value_error("estimates are of 'ssft', 'plain', 'hamming', "
                                      "'reassigned', not " +
                                      py::repr(py::str(name)).cast<std::string>());
            a.estimates[k] = true;
        }
    }
    a.pictureWidth = d["picture_width"].cast<int>();
    a.pictureHeight = d["picture_height"].cast<int>();
    a.blocksPerColumn = d["blocks_per_column"].cast<std::int64_t>();
    return a;
}

void writeAxes(const std::string& path, const py::dict& d)
{
    const quorvel::SpectrogramAxes axes = axesOf(d);
    Outcome written;
    {
        py::gil_scoped_release free;
        quorvel::OutputFile file(path);
        written = file.open();
        if (written)
            written = quorvel::writeSpectrogramAxes(file, axes);
        if (written)
            written = file.commit();
    }
    if (!written)
        raise(written);
}

}  // namespace

PYBIND11_MODULE(_core, m)
{
    m.doc() = "The compiled core of the quorvel package (use the functions of quorvel).";
    m.def("describe", &describe, py::arg("path"));
    m.def("read", &readFile, py::arg("path"));
    m.def("from_float", &fromFloat, py::arg("values"));
    m.def("check_options", &checkOptions, py::arg("rate"), py::arg("options"));
    m.def("seconds_to_sample", &secondsToSample, py::arg("seconds"), py::arg("rate"),
          py::arg("what"));
    m.def("plan", &plan, py::arg("frames"), py::arg("options"), py::arg("start"), py::arg("stop"),
          py::arg("repeat"));
    m.def("spectra", &spectra, py::arg("source"), py::arg("position"), py::arg("options"),
          py::arg("levels") = "window", py::arg("reassigned") = false,
          py::arg("full_samples") = false);
    m.def("levels", &levels, py::arg("source"), py::arg("plan"), py::arg("first"),
          py::arg("count"), py::arg("threads"));
    m.def("rows", &rows, py::arg("source"), py::arg("plan"), py::arg("first"), py::arg("count"),
          py::arg("levels"), py::arg("low"), py::arg("high"), py::arg("threads"),
          py::arg("mode") = "window", py::arg("reassigned") = false,
          py::arg("full_samples") = false);
    m.def("block_levels_kept", &levelsKept, py::arg("source"), py::arg("plan"), py::arg("first"),
          py::arg("count"), py::arg("low"), py::arg("high"), py::arg("threads"),
          py::arg("keep_path"));
    m.def("kept_rows", &keptRows, py::arg("keep_path"), py::arg("plan"), py::arg("first"),
          py::arg("count"), py::arg("levels"), py::arg("low"), py::arg("high"),
          py::arg("threads"), py::arg("mode") = "window");
    m.def("rows_into", &rowsInto, py::arg("source"), py::arg("plan"), py::arg("first"),
          py::arg("count"), py::arg("levels"), py::arg("low"), py::arg("high"),
          py::arg("threads"), py::arg("mode"), py::arg("into"), py::arg("offset"),
          py::arg("names"));
    m.def("kept_rows_into", &keptRowsInto, py::arg("keep_path"), py::arg("plan"),
          py::arg("first"), py::arg("count"), py::arg("levels"), py::arg("low"), py::arg("high"),
          py::arg("threads"), py::arg("mode"), py::arg("into"), py::arg("offset"),
          py::arg("names"));
    m.def("merge_levels", &mergeLevels, py::arg("parts"));
    m.def("bin_frequency", &spectromap::binFrequency, py::arg("rate"), py::arg("half"),
          py::arg("bin"));
    m.def("npy_header", &npyHeaderBytes, py::arg("rows"), py::arg("cols"));
    m.def("npy_row_offset", &quorvel::npyRowOffset, py::arg("rows"), py::arg("cols"),
          py::arg("row"));
    m.def("create_npy", &createNpy, py::arg("path"), py::arg("rows"), py::arg("cols"));
    m.def("write_npy_rows", &writeNpyRows, py::arg("path"), py::arg("rows"), py::arg("cols"),
          py::arg("first_row"), py::arg("values"));
    m.def("axes_json", [](const py::dict& d) { return quorvel::spectrogramAxesJson(axesOf(d)); },
          py::arg("axes"));
    m.def("write_axes", &writeAxes, py::arg("path"), py::arg("axes"));
    m.def("levels_unit", [](const std::string& name) {
        return std::string(levelsDescriptor(levelsModeOf(name)).unit);
    });
    m.def(
        "levels_meaning",
        [](const std::string& name, const std::vector<std::string>& estimates, bool overRun) {
            const LevelsMode mode = levelsModeOf(name);
            py::dict d;
            for (const std::string& e : estimates)
                for (int k = 0; k < 4; ++k)
                    if (e == quorvel::estimateName(static_cast<Estimate>(k)))
                        d[py::str(e)] = quorvel::levelsMeaning(mode, static_cast<Estimate>(k), overRun);
            return d;
        },
        py::arg("levels"), py::arg("estimates"), py::arg("over_run"));
    m.def("hardware_threads", [] { return std::max(1u, std::thread::hardware_concurrency()); });
}
