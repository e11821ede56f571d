/*
 * Turns converted dB rows into a run's output files: a grey picture and an array for each chosen
 * estimate, plus one axes file for the set. The constructor decides which sinks exist and fills in
 * the axes fields describing them; open() then takes the column pictures' memory and opens the
 * files. From there row() feeds the pictures, while the arrays are filled either by row() in order
 * or by placeRows() from several threads. finish() encodes the pictures and writes the axes, and
 * commit() comes last.
 */
#include "writers/spectrogram_outputs.h"

#include <cerrno>
#include <new>
#include <system_error>
#include <thread>

#include "writers/npy_writer.h"
#include "writers/png_writer.h"

namespace quorvel {

namespace {

// The index is the estimate's number throughout: options.estimates, kinds_ and the row pointers in
// row() and placeRows() follow this order, so reordering here would put values under another
// estimate's file name.
const char* const kKinds[4] = {"ssft", "plain", "hamming", "reassigned"};

std::string baseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Pointers stay null for outputs that were not asked for, and with a picture exactly one of
// columns and sized is set. npyFile is declared before npy, so the writer built on it is destroyed
// first.
struct SpectrogramOutputs::Kind {
    std::unique_ptr<OutputFile> png, npyFile;
    std::unique_ptr<NpyWriter> npy;
    std::unique_ptr<ColumnPicture> columns;
    std::unique_ptr<BilinearPicture> sized;
};

std::int64_t spectrogramBlocksPerColumn(const SpectrogramOutputOptions& options,
                                        std::int64_t blocks)
{
    if (options.fullWidth || options.width > 0)
        return 1;
    return ColumnPicture::blocksPerColumnFor(blocks, options.maxColumns);
}

// The tests mirror those of the constructor and the order that of commit(), so the three must
// change together for these names to match the files written.
std::vector<std::string> spectrogramOutputPaths(const SpectrogramOutputOptions& options)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        if (!options.estimates[i])
            continue;
        const char* kind = kKinds[i];
        if (options.png)
            paths.push_back(options.prefix + "-" + kind + ".png");
        if (options.npy)
            paths.push_back(options.prefix + "-" + kind + ".npy");
    }
    if (options.json)
        paths.push_back(options.prefix + ".json");
    return paths;
}

SpectrogramOutputs::SpectrogramOutputs(const SpectrogramOutputOptions& options,
                                       const SpectrogramAxes& axes)
    : options_(options),
      axes_(axes),
      bins_(spectromap::binRange(axes.sampleRate, axes.ssftSize / 2, axes.freqLow, axes.freqHigh))
{
    const std::int64_t perColumn = spectrogramBlocksPerColumn(options_, axes_.blocks);
    for (int i = 0; i < 4; ++i) {
        axes_.estimates[i] = options_.estimates[i];
        axes_.pictures[i].clear();
        axes_.arrays[i].clear();
        if (!options_.estimates[i]) {
            kinds_.push_back(nullptr);
            continue;
        }
        auto k = std::make_unique<Kind>();
        const std::string stem = options_.prefix + "-" + kKinds[i];
        if (options_.png) {
            k->png = std::make_unique<OutputFile>(stem + ".png");
            axes_.pictures[i] = baseName(stem + ".png");
            if (options_.width > 0)
                k->sized = std::make_unique<BilinearPicture>(
                    options_.width, options_.height, axes_.blocks, axes_.ssftSize / 2,
                    axes_.sampleRate, axes_.freqLow, axes_.freqHigh, axes_.dbLow, axes_.dbHigh);
            else
                k->columns = std::make_unique<ColumnPicture>(axes_.blocks, perColumn, bins_,
                                                             axes_.dbLow, axes_.dbHigh);
        }
        if (options_.npy) {
            k->npyFile = std::make_unique<OutputFile>(stem + ".npy");
            k->npy = std::make_unique<NpyWriter>(*k->npyFile, axes_.blocks, bins_.count());
            axes_.arrays[i] = baseName(stem + ".npy");
        }
        kinds_.push_back(std::move(k));
    }
    // The first kind present stands for the rest, since the pictures all share one block count,
    // grouping and bin range.
    const Kind* shown = nullptr;
    for (const auto& k : kinds_)
        if (k && !shown)
            shown = k.get();
    if (options_.png && shown) {
        axes_.pictureWidth = options_.width > 0 ? options_.width : shown->columns->width();
        axes_.pictureHeight = options_.width > 0 ? options_.height : bins_.count();
        axes_.blocksPerColumn = options_.width > 0 ? 0 : perColumn;
    }
    if (options_.json)
        json_ = std::make_unique<OutputFile>(options_.prefix + ".json");
}

SpectrogramOutputs::~SpectrogramOutputs() = default;

Outcome SpectrogramOutputs::open()
{
    for (auto& k : kinds_) {
        if (!k)
            continue;
        // Memory is taken before this kind's files are opened. The failure is kept in failure_, as
        // no file carries it, so that outcome() can still report it.
        if (k->columns && !k->columns->allocate()) {
            failure_ = Outcome::failure(
                FailureKind::NoMemory,
                "not enough memory for pictures of " + std::to_string(axes_.blocks) + " blocks");
            return failure_;
        }
        if (k->png)
            if (Outcome o = k->png->open(); !o)
                return o;
        if (k->npyFile) {
            if (Outcome o = k->npyFile->open(); !o)
                return o;
            if (!k->npy->begin())
                return k->npyFile->outcome();
        }
    }
    if (json_)
        if (Outcome o = json_->open(); !o)
            return o;
    return Outcome::success();
}

bool SpectrogramOutputs::row(std::int64_t block, const double* ssftDb, const double* plainDb,
                             const double* hammingDb, const double* reassignedDb)
{
    const double* rows[4] = {ssftDb, plainDb, hammingDb, reassignedDb};
    for (int i = 0; i < 4; ++i) {
        if (!kinds_[i])
            continue;
        if (!rows[i]) {
            failure_ = Outcome::failure(FailureKind::Output,
                                        std::string("no ") + kKinds[i] + " row for block " +
                                            std::to_string(block));
            return false;
        }
        Kind& k = *kinds_[i];
        // This picture gets no block number and counts the rows itself, so row() must be called
        // for 0, 1, 2 and on without a gap. Both pictures take the whole row; the array below
        // starts at bins_.low because it holds only the range's bins.
        if (k.sized)
            k.sized->addRow(rows[i]);
        if (k.columns)
            k.columns->addRow(block, rows[i]);
        // The reassigned estimate comes only here, in order, placed or not.
        if (k.npy && !(placed_ && i < 3) && !k.npy->writeRow(rows[i] + bins_.low))
            return false;
    }
    return true;
}

bool SpectrogramOutputs::placeRows(std::int64_t first, int count, std::size_t stride,
                                   const double* ssftDb, const double* plainDb,
                                   const double* hammingDb)
{
    const double* rows[3] = {ssftDb, plainDb, hammingDb};
    if (first < 0 || count < 0 || first + count > axes_.blocks) {
        // Refused before any write, by the first array.
        for (int i = 0; i < 3; ++i)
            if (kinds_[i] && kinds_[i]->npy) {
                // Several threads can fail at once; checking and marking under one lock lets the
                // first cause stand.
                std::lock_guard<std::mutex> lock(placeFailure_);
                if (!kinds_[i]->npyFile->failed())
                    kinds_[i]->npyFile->markFailed(EINVAL);
                return false;
            }
        return true;
    }
    // Each file's writes take its lock in turn: threads placing neighbouring
    // chunks start on different files, so that fewer of them queue on one.
    const int from = static_cast<int>((count > 0 ? first / count : first) % 3);
    for (int j = 0; j < 3; ++j) {
        // With chunks of 64 blocks, first 128 gives from = 2, so the files are taken as hamming,
        // ssft, plain; the next chunk, at 192, starts with ssft.
        const int i = (from + j) % 3;
        if (!kinds_[i] || !kinds_[i]->npy)
            continue;
        Kind& k = *kinds_[i];
        // Only the start moves to bins_.low; the stride still spans whole rows, so row r is read
        // from rows[i] + bins_.low + r * stride.
        const int err = k.npy->placeRows(first, rows[i] + bins_.low, stride, count);
        if (err != 0) {
            std::lock_guard<std::mutex> lock(placeFailure_);
            if (!k.npyFile->failed())
                k.npyFile->markFailed(err);
            return false;
        }
    }
    return true;
}

Outcome SpectrogramOutputs::finish()
{
    // The pictures are encoded at once, each on a thread of its own (each
    // writes its own file), the first in the kinds' order reported.
    const auto encode = [](Kind& k) {
        // An exception leaving a thread's function would end the program, so a shortage of memory
        // is turned into an outcome inside it.
        try {
            return k.sized ? writeGreyPng(*k.png, k.sized->width(), k.sized->height(),
                                          k.sized->image().data())
                           : writeGreyPng(*k.png, k.columns->width(), k.columns->height(),
                                          k.columns->image().data());
        } catch (const std::bad_alloc&) {
            return Outcome::failure(FailureKind::NoMemory,
                                    k.png->path() + ": not enough memory for the picture");
        }
    };
    // Sized before a thread starts: each thread then writes its own element with no lock, and the
    // vector does not move under them. Kinds without a picture keep a default Outcome, which
    // counts as success below.
    std::vector<Outcome> encoded(kinds_.size());
    {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < kinds_.size(); ++i) {
            if (!kinds_[i] || !kinds_[i]->png)
                continue;
            Kind& k = *kinds_[i];
            try {
                threads.emplace_back([&encoded, &encode, &k, i] { encoded[i] = encode(k); });
            } catch (const std::system_error&) {
                encoded[i] = encode(k);  // no thread to be had: here
            }
        }
        for (std::thread& t : threads)
            t.join();
    }
    for (const Outcome& o : encoded)
        if (!o)
            return o;
    if (json_)
        if (Outcome o = writeSpectrogramAxes(*json_, axes_); !o)
            return o;
    // A failed array write from row() or placeRows() has not been looked at so far and surfaces
    // through this call.
    return outcome();
}

Outcome SpectrogramOutputs::commit()
{
    std::vector<OutputFile*> files;
    for (auto& k : kinds_) {
        if (!k)
            continue;
        if (k->png)
            files.push_back(k->png.get());
        if (k->npyFile)
            files.push_back(k->npyFile.get());
    }
    if (json_)
        files.push_back(json_.get());
    return commitAll(files);
}

// First means first in the kinds' order, picture before array, not first in time; failure_ goes
// ahead of them because it has no file. The file marks are read without placeFailure_, so the
// placing threads must have ended.
Outcome SpectrogramOutputs::outcome() const
{
    if (!failure_.ok())
        return failure_;
    for (const auto& k : kinds_) {
        if (!k)
            continue;
        if (k->png && k->png->failed())
            return k->png->outcome();
        if (k->npyFile && k->npyFile->failed())
            return k->npyFile->outcome();
    }
    if (json_ && json_->failed())
        return json_->outcome();
    return Outcome::success();
}

}  // namespace quorvel
