// SoundClip on SDL2 audio: see sound_clip.h for the interface.
//
// Layout of this file:
//   1. ParseWaveImage: bounded, explicit little-endian reading of the image.
//   2. The player: one global PlaybackState (device, loop buffer, last
//      error) behind one mutex, and the loop callback.
//   3. SoundClip's members.
//
// Threads. The public calls may come from any thread; they serialise on
// PlaybackState::mutex. SDL runs the loop callback on its own audio thread
// with the device's lock held. The callback never takes PlaybackState::mutex
// (Stop holds it while it waits for the audio thread, so that would
// deadlock); it touches only the LoopPlayer it was opened with, which the
// API side changes only before the device opens, under SDL_LockAudioDevice,
// or after SDL_CloseAudioDevice has joined the audio thread.

#include "sound/sound_clip.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace {

// ---------------------------------------------------------------------------
// 1. Parsing

std::uint16_t ReadLE16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t ReadLE32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool TagIs(const std::uint8_t* p, const char* tag)
{
    return std::memcmp(p, tag, 4) == 0;
}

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
    if (!TagIs(data, "RIFF") || !TagIs(data + 8, "WAVE"))
        return false;

    bool haveFmt = false;
    std::uint32_t fmtRate = 0;
    const std::uint8_t* dataBody = nullptr;
    std::size_t dataBytes = 0;

    std::size_t pos = 12;
    while (size - pos >= 8 && !(haveFmt && dataBody)) {
        const std::uint8_t* head = data + pos;
        const std::size_t chunkSize = ReadLE32(head + 4);
        const std::size_t bodyPos = pos + 8;
        const std::size_t avail = size - bodyPos;  // bytes after the chunk header

        if (TagIs(head, "fmt ")) {
            if (haveFmt || chunkSize < 16 || chunkSize > avail)
                return false;
            const std::uint8_t* f = data + bodyPos;
            const std::uint16_t formatTag = ReadLE16(f);
            const std::uint16_t channels = ReadLE16(f + 2);
            fmtRate = ReadLE32(f + 4);
            const std::uint16_t blockAlign = ReadLE16(f + 12);
            const std::uint16_t bits = ReadLE16(f + 14);
            if (formatTag != 1 || channels != 1 || bits != 16 || blockAlign != 2 ||
                fmtRate == 0 ||
                fmtRate > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
                return false;
            haveFmt = true;
        } else if (TagIs(head, "data")) {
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
        samples[i] = static_cast<std::int16_t>(ReadLE16(dataBody + 2 * i));
    return true;
}

// ---------------------------------------------------------------------------
// 2. The player

// What the loop callback reads. `active` and `pos` change on both sides and
// are guarded by the device lock (SDL holds it around the callback).
struct LoopPlayer {
    std::vector<std::int16_t> samples;  // the player's own copy
    std::size_t pos = 0;                // next sample to emit
    bool active = true;                 // false: emit silence
};

struct PlaybackState {
    std::mutex mutex;  // guards everything below

    bool audioUp = false;      // SDL_InitSubSystem(SDL_INIT_AUDIO) holds
    bool driverEnvSet = false; // SDL_AUDIODRIVER when it was initialised
    std::string driverEnv;

    SDL_AudioDeviceID device = 0;        // 0: nothing open
    std::unique_ptr<LoopPlayer> loop;    // set while a loop plays
    unsigned long long generation = 0;   // counts the devices opened

    std::string lastError;
};

// Created once and never destroyed: SDL's audio thread may still run during
// static destruction if the program exits while a sound plays.
PlaybackState& State()
{
    static PlaybackState* state = new PlaybackState;
    return *state;
}

void SDLCALL LoopCallback(void* userdata, Uint8* stream, int len)
{
    auto* p = static_cast<LoopPlayer*>(userdata);
    std::size_t bytes = len > 0 ? static_cast<std::size_t>(len) : 0;
    if (!p->active || p->samples.empty()) {
        std::memset(stream, 0, bytes);
        return;
    }
    const std::size_t n = p->samples.size();
    while (bytes >= 2) {
        const std::size_t run = std::min(bytes / 2, n - p->pos);
        std::memcpy(stream, p->samples.data() + p->pos, run * 2);
        stream += run * 2;
        bytes -= run * 2;
        p->pos += run;
        if (p->pos == n)
            p->pos = 0;
    }
    if (bytes)  // cannot happen for S16 mono; keep the buffer defined anyway
        *stream = 0;
}

// Device buffer in sample frames: the power of two nearest above about
// 20 ms, within 256 .. 4096. SDL's default is about twice that; the buffer
// sets the latency, and SDL_CloseAudioDevice (so Stop) waits two buffer
// lengths for the device to drain, which the frame pays at every step.
Uint16 BufferFrames(int rate)
{
    const long target = rate / 50;
    long frames = 256;
    while (frames < target && frames < 4096)
        frames *= 2;
    return static_cast<Uint16>(frames);
}

std::string CurrentDriverEnv(bool& set)
{
    const char* v = SDL_getenv("SDL_AUDIODRIVER");
    set = v != nullptr;
    return v ? std::string(v) : std::string();
}

// Needs s.mutex. Pause, clear, close; then the loop buffer can go. Takes
// about two device buffers: SDL lets the device drain before closing it.
void StopLocked(PlaybackState& s)
{
    if (s.device == 0)
        return;
    if (s.loop) {
        SDL_LockAudioDevice(s.device);
        s.loop->active = false;
        SDL_UnlockAudioDevice(s.device);
    }
    SDL_PauseAudioDevice(s.device, 1);
    SDL_ClearQueuedAudio(s.device);
    SDL_CloseAudioDevice(s.device);  // joins the audio thread
    s.device = 0;
    s.loop.reset();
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
// 3. SoundClip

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
        StopLocked(s);
        if (m_samples.empty())
            return true;
        if (!EnsureAudioLocked(s))
            return false;

        std::unique_ptr<LoopPlayer> player;
        SDL_AudioSpec want;
        SDL_zero(want);
        want.freq = m_sampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = BufferFrames(m_sampleRate);
        if (loop) {
            player.reset(new LoopPlayer);
            player->samples = m_samples;
            want.callback = LoopCallback;
            want.userdata = player.get();
        }
        SDL_AudioSpec have;
        // No allowed changes: SDL converts to whatever the device takes, so
        // the callback and the queue always see S16 mono at the clip's rate.
        const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (dev == 0) {
            s.lastError = std::string("SDL_OpenAudioDevice failed: ") + SDL_GetError();
            return false;
        }
        if (!loop &&
            SDL_QueueAudio(dev, m_samples.data(),
                           static_cast<Uint32>(m_samples.size() * sizeof(std::int16_t))) != 0) {
            s.lastError = std::string("SDL_QueueAudio failed: ") + SDL_GetError();
            SDL_CloseAudioDevice(dev);
            return false;
        }
        s.device = dev;
        s.loop = std::move(player);
        mine = ++s.generation;
        bufferMs = have.freq > 0 ? static_cast<Uint32>(
                                       (static_cast<Uint64>(have.samples) * 1000 + have.freq - 1) /
                                       static_cast<Uint64>(have.freq))
                                 : 0;
        SDL_PauseAudioDevice(dev, 0);
    }
    if (async)
        return true;

    // Synchronous once-only play: wait until the queue has drained (or
    // someone else stopped or replaced the sound), let the device play its
    // last buffer, then close it if it is still ours.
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
    if (s.loop)
        return true;
    return SDL_GetQueuedAudioSize(s.device) > 0;
}

std::string SoundClip::LastError()
{
    PlaybackState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.lastError;
}
