// Playback of the analysed span, or of the part of it selected with the
// mouse on m_canvasPanelUp, through SoundClip.
#include "app/frame.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "canvas/canvas_panel.h"
#include "messages/log_message.h"
#include "messages/messages.h"
#include "signal/wav_image.h"
#include "sound/sound_clip.h"

namespace {

// The longest span is one whole loaded stretch.
constexpr std::int64_t kMaxImageSamples = 100000;

// The WAV image handed to the sound object. SoundClip::Create copies what it
// is given, so the buffer is free again as soon as Create returns.
std::uint8_t s_waveImage[kWavHeaderBytes + 2 * kMaxImageSamples];
std::size_t s_waveImageSize = 0;

}  // namespace

void MyFrame::OnPlay(wxCommandEvent& WXUNUSED(event))
{
    RefreshAllCanvases();
    wxBusyCursor busy;
    // A sound at a rate the player cannot take at all is refused, and what
    // plays and the sound object stay as they are.
    const std::string refusal = SoundClip::RateRefusal(m_wavePara->m_sampleFreq);
    if (HasAnalysableSound() && !refusal.empty()) {
        logMessage(formatMessage(msg::kRateNotPlayable, m_wavePara->m_sampleFreq,
                                 messageText(refusal.c_str())));
        return;
    }
    if (m_sound) {
        SoundClip::Stop();
        delete m_sound;
        m_sound = nullptr;
    }
    m_sound = new SoundClip();
    BuildWaveImage(m_sound);
    if (!m_sound->IsOk())
        return;
    const unsigned flags =
        m_playRepeat->GetValue() ? (SOUNDCLIP_ASYNC | SOUNDCLIP_LOOP) : SOUNDCLIP_ASYNC;
    if (!m_sound->Play(flags)) {
        const wxString reason = messageText(SoundClip::LastError().c_str());
        logMessage(formatMessage(msg::kPlaybackFailed, reason));
    }
}

void MyFrame::OnStop(wxCommandEvent& WXUNUSED(event))
{
    RefreshAllCanvases();
    SoundClip::Stop();
}

void MyFrame::BuildWaveImage(SoundClip* sound)
{
    const CWavPara& w = *m_wavePara;

    // The samples: the playback range of the span panel, taken from the
    // recorded channel. Anything that would read outside the channel (no
    // usable sound, a range that does not fit) gives an image without
    // samples, which plays nothing.
    std::int64_t length = m_canvasPanelUp->m_playLength;
    const std::int64_t start =
        static_cast<std::int64_t>(w.m_loadStart) + w.m_execOffset + m_canvasPanelUp->m_playStart;
    if (!HasAnalysableSound() || length < 0 || length > kMaxImageSamples || start < 0 ||
        m_canvasPanelUp->m_playStart < 0 || start + length > w.m_totalLength)
        length = 0;

    // One channel (the channel in use) of 16-bit samples.
    writeWavHeader(s_waveImage, 1, w.m_sampleFreq, static_cast<std::uint32_t>(length));
    if (length > 0)
        writeLe16Samples(s_waveImage + kWavHeaderBytes, w.m_wavData + start,
                         static_cast<std::size_t>(length));

    s_waveImageSize = kWavHeaderBytes + 2 * static_cast<std::size_t>(length);
    sound->Create(s_waveImageSize, s_waveImage);
}

const std::uint8_t* MyFrame::LastWaveImage(std::size_t* size)
{
    if (size)
        *size = s_waveImageSize;
    return s_waveImage;
}
