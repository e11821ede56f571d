// SoundClip on SDL2 audio: see sound_clip.h for the interface.
//
// Layout of this file:
//   1. ParseWaveImage: bounded, explicit little-endian reading of the image.
//   2. Rates: the device rate for a clip's rate, and the interpolation that
//      takes a slow clip up to it.
//   3. The player: one global PlaybackState (device, player, last error)
//      behind one mutex, and the audio callback.
//   4. SoundClip's members.
//
// Threads. The public calls may come from any thread; they serialise on
// PlaybackState::mutex. SDL runs the callback on its own audio thread with
// the device's lock held. The callback never takes PlaybackState::mutex
// (Stop holds it while it waits for the audio thread, so that would
// deadlock); it touches only the Player it was opened with, which the API
// side changes only before the device opens, under SDL_LockAudioDevice, or
// after SDL_CloseAudioDevice has joined the audio thread.

#include "sound/sound_clip.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "signal/byte_order.h"

namespace {

using byteorder::getLe16;
using byteorder::getLe16s;
using byteorder::getLe32;
using byteorder::tagIs;

// ---------------------------------------------------------------------------
// 1. Parsing

// Reads a RIFF WAVE image of 16-bit PCM mono. Every read is checked against
// `size` first. The RIFF size field at offset 4 is not trusted (writers that
// stream often leave it wrong); the chunk walk is bounded by the image
// itself. Chunks may come in any order, with others (LIST, fact, ...)
// between them; odd-sized chunks are followed by one pad byte, as RIFF
// requires. The "fmt " chunk must be whole and say PCM (1), 1 channel,
// 16 bits, 2 bytes per frame and a rate of 1 .. INT_MAX; the "data" chunk
// must lie inside the image (a trailing odd byte in it is ignored).
bool ParseWaveImage(std::size_t size, const std::uint8_t* data, int& rate,
                    std::vector<std::int16_t>& samples)
{
    if (data == nullptr || size < 12)
        return false;
    if (!tagIs(data, "RIFF") || !tagIs(data + 8, "WAVE"))
        return false;

    bool haveFmt = false;
    std::uint32_t fmtRate = 0;
    const std::uint8_t* dataBody = nullptr;
    std::size_t dataBytes = 0;

    std::size_t pos = 12;
    while (size - pos >= 8 && !(haveFmt && dataBody)) {
        const std::uint8_t* head = data + pos;
        const std::size_t chunkSize = getLe32(head + 4);
        const std::size_t bodyPos = pos + 8;
        const std::size_t avail = size - bodyPos;  // bytes after the chunk header

        if (tagIs(head, "fmt ")) {
            if (haveFmt || chunkSize < 16 || chunkSize > avail)
                return false;
            const std::uint8_t* f = data + bodyPos;
            const std::uint16_t formatTag = getLe16(f);
            const std::uint16_t channels = getLe16(f + 2);
            fmtRate = getLe32(f + 4);
            const std::uint16_t blockAlign = getLe16(f + 12);
            const std::uint16_t bits = getLe16(f + 14);
            if (formatTag != 1 || channels != 1 || bits != 16 || blockAlign != 2 || fmtRate == 0 ||
                fmtRate > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
                return false;
            haveFmt = true;
        } else if (tagIs(head, "data")) {
            if (dataBody || chunkSize > avail)
                return false;
            dataBody = data + bodyPos;
            dataBytes = chunkSize;
        }

        // Next chunk: body plus the pad byte of an odd size. A chunk that
        // runs past the image ends the walk.
        const std::size_t step = chunkSize + (chunkSize & 1u);
        if (step > avail)
            break;
        pos = bodyPos + step;
    }

    if (!haveFmt || !dataBody)
        return false;

    rate = static_cast<int>(fmtRate);
    const std::size_t count = dataBytes / 2;
    samples.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = getLe16s(dataBody + 2 * i);
    return true;
}

// ---------------------------------------------------------------------------
// 2. Rates
//
// When a device closes, SDL's audio thread first sleeps for two device
// buffers at the rate the device was opened with, and a sound server's
// stream opened at that rate drains the same way; so Stop takes two buffer
// lengths. Buffers are kept near 10 ms, and a clip slower than
// kMinDeviceRate is not handed to a device at its own rate (two buffers at
// 1 Hz are minutes): it is played through a device at a whole multiple of
// its rate, factor x rate in kMinDeviceRate .. 2 x kMinDeviceRate, with
// the frames between two clip samples interpolated. Every clip sample then
// lands unchanged on a device frame, and the clip keeps its duration.

constexpr int kMinDeviceRate = 8000;

// Device frames per clip sample.
int UpsampleFactor(int rate)
{
    return rate >= kMinDeviceRate ? 1 : (kMinDeviceRate + rate - 1) / rate;
}

// Device buffer in sample frames: the power of two at or below 12 ms,
// within 64 .. 8192 (8 ms at 8000 Hz, 11.6 ms at 44100 Hz, 10.7 ms at 48000
// and 384000 Hz). Stop waits about three buffers: the one being played and
// the two SDL lets drain.
Uint16 BufferFrames(int deviceRate)
{
    const long most = static_cast<long>(deviceRate) * 12 / 1000;
    long frames = 64;
    while (frames * 2 <= most && frames < 8192)
        frames *= 2;
    return static_cast<Uint16>(frames);
}

// Interpolation between clip samples: a Blackman-windowed sinc over
// kHalfTaps clip samples on each side, i.e. a low-pass at the clip's own
// Nyquist frequency, so the upsampled sound has no images of the clip's
// spectrum. One row of kTaps weights per phase (device frame index modulo
// the factor); row m weighs the clip samples i - kHalfTaps + 1 .. i +
// kHalfTaps for the frame m / factor of a sample after sample i. Each row
// is scaled to sum 1 (a constant stays constant); row 0 is exactly the
// clip sample itself.
constexpr int kHalfTaps = 16;
constexpr int kTaps = 2 * kHalfTaps;

std::vector<float> InterpolationWeights(int factor)
{
    const double pi = 3.14159265358979323846;
    std::vector<float> weights(static_cast<std::size_t>(factor) * kTaps);
    std::vector<double> row(kTaps);
    for (int m = 0; m < factor; ++m) {
        const double frac = static_cast<double>(m) / factor;
        double sum = 0.0;
        for (int t = 0; t < kTaps; ++t) {
            const double x = (t - kHalfTaps + 1) - frac;  // distance in clip samples
            const double sinc = x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
            const double u = (x + kHalfTaps) / (2.0 * kHalfTaps);  // 0 < u <= 1
            const double window =
                0.42 - 0.5 * std::cos(2.0 * pi * u) + 0.08 * std::cos(4.0 * pi * u);
            row[static_cast<std::size_t>(t)] = sinc * window;
            sum += sinc * window;
        }
        for (int t = 0; t < kTaps; ++t)
            weights[static_cast<std::size_t>(m) * kTaps + t] =
                static_cast<float>(row[static_cast<std::size_t>(t)] / sum);
    }
    return weights;
}

// ---------------------------------------------------------------------------
// 3. The player

// What the callback reads. `active` and `next` change on both sides and are
// guarded by the device lock (SDL holds it around the callback).
struct Player {
    std::vector<std::int16_t> samples;  // the player's own copy
    bool loop = false;
    int factor = 1;              // device frames per clip sample
    std::vector<float> weights;  // InterpolationWeights(factor), factor > 1
    std::uint64_t frames = 0;    // device frames of one pass
    std::uint64_t next = 0;      // next device frame of the pass
    bool active = true;          // false: emit silence

    bool Finished() const { return !loop && next >= frames; }

    // Clip sample `index`, which may lie before or after the clip: silence
    // around a once-only clip, the clip again around a loop.
    float Sample(std::int64_t index) const
    {
        const std::int64_t n = static_cast<std::int64_t>(samples.size());
        if (loop)
            index = ((index % n) + n) % n;
        else if (index < 0 || index >= n)
            return 0.0f;
        return samples[static_cast<std::size_t>(index)];
    }

    // Device frame `frame` of the pass (factor > 1).
    std::int16_t Interpolated(std::uint64_t frame) const
    {
        const std::int64_t i = static_cast<std::int64_t>(frame / static_cast<unsigned>(factor));
        const std::size_t phase = static_cast<std::size_t>(frame % static_cast<unsigned>(factor));
        if (phase == 0)
            return samples[static_cast<std::size_t>(i)];
        const float* w = weights.data() + phase * kTaps;
        float acc = 0.0f;
        for (int t = 0; t < kTaps; ++t)
            acc += w[t] * Sample(i + t - kHalfTaps + 1);
        const long v = std::lround(acc);
        return static_cast<std::int16_t>(std::min(32767L, std::max(-32768L, v)));
    }
};

struct PlaybackState {
    std::mutex mutex;  // guards everything below

    bool audioUp = false;       // SDL_InitSubSystem(SDL_INIT_AUDIO) holds
    bool driverEnvSet = false;  // SDL_AUDIODRIVER when it was initialised
    std::string driverEnv;

    SDL_AudioDeviceID device = 0;       // 0: nothing open
    std::unique_ptr<Player> player;     // set while a device is open
    unsigned long long generation = 0;  // counts the devices opened

    std::string lastError;
};

// Created once and never destroyed: SDL's audio thread may still run during
// static destruction if the program exits while a sound plays.
PlaybackState& State()
{
    static PlaybackState* state = new PlaybackState;
    return *state;
}

// Fills the device buffer (S16 mono at the device rate) from the player:
// the pass from where it stands, wrapping around for a loop, silence once a
// once-only clip has ended or the player was stopped.
void SDLCALL PlayerCallback(void* userdata, Uint8* stream, int len)
{
    auto* p = static_cast<Player*>(userdata);
    const std::size_t count = len > 0 ? static_cast<std::size_t>(len) / 2 : 0;
    std::size_t done = 0;
    while (done < count && p->active && !p->Finished()) {
        if (p->next >= p->frames)
            p->next = 0;  // a loop starts over
        const std::size_t run =
            static_cast<std::size_t>(std::min<std::uint64_t>(count - done, p->frames - p->next));
        if (p->factor == 1) {
            std::memcpy(stream + 2 * done, p->samples.data() + p->next, run * 2);
        } else {
            for (std::size_t k = 0; k < run; ++k) {
                const std::int16_t v = p->Interpolated(p->next + k);
                std::memcpy(stream + 2 * (done + k), &v, 2);
            }
        }
        done += run;
        p->next += run;
    }
    if (len > 0)
        std::memset(stream + 2 * done, 0, static_cast<std::size_t>(len) - 2 * done);
}

std::string CurrentDriverEnv(bool& set)
{
    const char* v = SDL_getenv("SDL_AUDIODRIVER");
    set = v != nullptr;
    return v ? std::string(v) : std::string();
}

// Needs s.mutex. Silence the player, pause, close; then the player can go.
// Takes about two device buffers (SDL lets the device drain before closing
// it): a few tens of milliseconds, see section 2.
void StopLocked(PlaybackState& s)
{
    if (s.device == 0)
        return;
    SDL_LockAudioDevice(s.device);
    s.player->active = false;
    SDL_UnlockAudioDevice(s.device);
    SDL_PauseAudioDevice(s.device, 1);
    SDL_CloseAudioDevice(s.device);  // joins the audio thread
    s.device = 0;
    s.player.reset();
}

// Needs s.mutex and no open device. Brings SDL audio up; if SDL_AUDIODRIVER
// changed since it was brought up, takes it down first so the new driver is
// used.
bool EnsureAudioLocked(PlaybackState& s)
{
    bool envSet = false;
    const std::string env = CurrentDriverEnv(envSet);
    if (s.audioUp && (envSet != s.driverEnvSet || env != s.driverEnv)) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        s.audioUp = false;
    }
    if (s.audioUp)
        return true;

    // SDL_INIT_AUDIO brings SDL's event subsystem along, which by default
    // takes over SIGINT and SIGTERM; the host program keeps them. Neither
    // hint overrides the environment.
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Quorvel", SDL_HINT_DEFAULT);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        s.lastError = std::string("SDL_InitSubSystem(SDL_INIT_AUDIO) failed: ") + SDL_GetError();
        return false;
    }
    s.audioUp = true;
    s.driverEnvSet = envSet;
    s.driverEnv = env;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// 4. SoundClip

SoundClip::SoundClip() = default;

// The player keeps its own copy of the samples, so a clip may go while its
// sound plays.
SoundClip::~SoundClip() = default;

bool SoundClip::Create(std::size_t size, const std::uint8_t* data)
{
    int rate = 0;
    std::vector<std::int16_t> samples;
    m_ok = ParseWaveImage(size, data, rate, samples);
    m_sampleRate = m_ok ? rate : 0;
    m_samples = m_ok ? std::move(samples) : std::vector<std::int16_t>();
    return m_ok;
}

bool SoundClip::IsOk() const
{
    return m_ok;
}

std::string SoundClip::RateRefusal(long long rate)
{
    if (rate < 1)
        return "a sample rate of " + std::to_string(rate) + " Hz has no playable duration";
    if (rate < kMinDeviceRate)
        return std::string();
    // From kMinDeviceRate up the device is opened at the clip's own rate, and
    // SDL converts it where the hardware runs at another: a rate its
    // converter refuses cannot be played on every driver.
    SDL_AudioCVT cvt;
    if (rate > std::numeric_limits<int>::max() ||
        SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, 1, static_cast<int>(rate), AUDIO_S16SYS, 1, 48000) <
            0)
        return "a sample rate of " + std::to_string(rate) + " Hz is beyond what SDL can convert";
    return std::string();
}

bool SoundClip::Play(unsigned flags)
{
    PlaybackState& s = State();
    const bool loop = (flags & SOUNDCLIP_LOOP) != 0;
    const bool async = (flags & SOUNDCLIP_ASYNC) != 0;
    unsigned long long mine = 0;
    Uint32 bufferMs = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!m_ok) {
            s.lastError = "SoundClip: no valid 16-bit PCM mono RIFF WAVE image to play";
            return false;
        }
        if (loop && !async) {
            s.lastError = "SoundClip: a sound can only loop asynchronously";
            return false;
        }
        const std::string refusal = RateRefusal(m_sampleRate);
        if (!refusal.empty()) {
            s.lastError = "SoundClip: " + refusal;
            return false;
        }
        StopLocked(s);
        if (m_samples.empty())
            return true;
        if (!EnsureAudioLocked(s))
            return false;

        std::unique_ptr<Player> player(new Player);
        player->samples = m_samples;
        player->loop = loop;
        player->factor = UpsampleFactor(m_sampleRate);
        if (player->factor > 1)
            player->weights = InterpolationWeights(player->factor);
        player->frames = static_cast<std::uint64_t>(m_samples.size()) *
                         static_cast<std::uint64_t>(player->factor);

        SDL_AudioSpec want;
        SDL_zero(want);
        want.freq = m_sampleRate * player->factor;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = BufferFrames(want.freq);
        want.callback = PlayerCallback;
        want.userdata = player.get();
        SDL_AudioSpec have;
        // No allowed changes: SDL converts to whatever the device takes, so
        // the callback always writes S16 mono at want.freq.
        const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (dev == 0) {
            s.lastError = std::string("SDL_OpenAudioDevice failed: ") + SDL_GetError();
            return false;
        }
        s.device = dev;
        s.player = std::move(player);
        mine = ++s.generation;
        bufferMs =
            have.freq > 0
                ? static_cast<Uint32>((static_cast<Uint64>(have.samples) * 1000 + have.freq - 1) /
                                      static_cast<Uint64>(have.freq))
                : 0;
        SDL_PauseAudioDevice(dev, 0);
    }
    if (async)
        return true;

    // Synchronous once-only play: wait until the player has handed out its
    // last frame (or someone else stopped or replaced the sound), let the
    // device play its last buffer, then close it if it is still ours.
    while (IsPlaying())
        SDL_Delay(2);
    SDL_Delay(bufferMs);
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.generation == mine)
        StopLocked(s);
    return true;
}

void SoundClip::Stop()
{
    PlaybackState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    StopLocked(s);
}

bool SoundClip::IsPlaying()
{
    PlaybackState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.device == 0)
        return false;
    SDL_LockAudioDevice(s.device);
    const bool playing = !s.player->Finished();
    SDL_UnlockAudioDevice(s.device);
    return playing;
}

std::string SoundClip::LastError()
{
    PlaybackState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.lastError;
}
