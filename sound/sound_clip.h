// SoundClip: plays a complete in-memory RIFF WAVE image (16-bit PCM, mono)
// asynchronously, once or in a loop, through SDL2's audio subsystem.
//
// It has the shape of the calls the frame makes on a sound object:
// Create(size, bytes) copies and checks the image, IsOk() tells whether it
// holds something playable, Play(flags) starts it and returns at once, and
// the static Stop() ends whatever any clip is playing. Only one clip sounds
// at a time: Play stops the one before.
//
// Play reports a failure (no audio device, bad image, a rate it cannot
// play) by returning false; the reason is then in LastError(). Nothing here
// touches wxWidgets or SDL's video subsystem.
//
// Any rate from 1 Hz up to what SDL's converter takes (about 4.19 MHz)
// plays as it is: the same samples over the same duration. A clip below
// 8000 Hz is played through a device at a whole multiple of its rate (at
// least 8000 Hz), each clip sample on one device frame and band-limited
// interpolation between them, so that Stop stays short at any rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum : unsigned {
    SOUNDCLIP_ASYNC = 1,  // play in the background and return at once
    SOUNDCLIP_LOOP = 2,   // repeat until Stop()
};

class SoundClip {
public:
    SoundClip();
    ~SoundClip();
    SoundClip(const SoundClip&) = delete;
    SoundClip& operator=(const SoundClip&) = delete;

    // Copies the image; true when it is a RIFF/WAVE image with a 16-bit PCM
    // mono format chunk and a data chunk that lies inside the image.
    bool Create(std::size_t size, const std::uint8_t* data);
    bool IsOk() const;

    // Starts playback (flags: SOUNDCLIP_ASYNC, optionally | SOUNDCLIP_LOOP).
    // A clip with no samples plays nothing and succeeds. Without
    // SOUNDCLIP_ASYNC the clip plays once and Play returns when it has ended;
    // SOUNDCLIP_LOOP without SOUNDCLIP_ASYNC is refused. Whatever played
    // before is stopped first (a clip that is not IsOk(), or whose rate is
    // refused, touches nothing).
    bool Play(unsigned flags);

    // Ends whatever is playing and closes the audio device. Safe to call
    // when nothing plays, and from any thread. Returns once the device is
    // closed (SDL lets it drain two device buffers of 8 to 12 ms,
    // whatever the clip's rate).
    static void Stop();

    // Why a clip at `rate` samples per second cannot be played at all, in
    // English; empty when it can. Play refuses such a clip (with this reason
    // in LastError()) before it touches what plays.
    static std::string RateRefusal(long long rate);

    // True while a clip is sounding (a once-only play that has run out of
    // samples counts as finished).
    static bool IsPlaying();

    // Reason of the last failed Play, in English (kept until another Play
    // fails; empty if none has).
    static std::string LastError();

    int SampleRate() const { return m_sampleRate; }
    const std::vector<std::int16_t>& Samples() const { return m_samples; }

private:
    bool m_ok = false;
    int m_sampleRate = 0;
    std::vector<std::int16_t> m_samples;
};
