// Internal to the import and the file sample source: libsndfile handles
// opened with the import's checks and reasons.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>

#include "signal/audio_import.h"

namespace audio_import_detail {

struct SndCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndHandle = std::unique_ptr<SNDFILE, SndCloser>;

// Opens path for reading and describes it in info. Null, with reason,
// when it is not a file libsndfile reads, or has no channel or rate.
SndHandle openSound(const char* path, SF_INFO& sfi, AudioImportInfo& info, std::string& reason);

// libsndfile's last message for f (null: the last failed open), without
// its trailing full stop.
std::string sndfileMessage(SNDFILE* f);

// The description of a file the narrow reader takes as it is: libsndfile's
// when it gives one, else the header's facts; narrowReadable set.
AudioImportInfo narrowFileInfo(const char* path, const NarrowLayout& layout);

}  // namespace audio_import_detail
