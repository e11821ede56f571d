// Playback of the analysed span, or of the part of it selected with the
// mouse on m_canvasPanelUp, through SoundClip.
#include "app/frame.h"

#include <cstddef>
#include <cstdint>

#include "canvas/canvas_panel.h"
#include "sound/sound_clip.h"

namespace {

constexpr std::size_t kHeaderBytes = 44;
// The longest span is one whole loaded stretch.
constexpr std::int64_t kMaxImageSamples = 100000;

// The WAV image handed to the sound object. SoundClip::Create copies what it
// is given, so the buffer is free again as soon as Create returns.
std::uint8_t s_waveImage[kHeaderBytes + 2 * kMaxImageSamples];
std::size_t s_waveImageSize = 0;

void PutTag(std::uint8_t* p, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(tag[i]);
}

void Put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v & 0xff);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xff);
}

}  // namespace

void MyFrame::OnPlay(wxCommandEvent& WXUNUSED(event))
{
    RefreshAllCanvases();
    wxBusyCursor busy;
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
        const wxString reason = wxString::FromUTF8(SoundClip::LastError().c_str());
        wxLogMessage(wxT("%s"), wxT("Playback failed: ") + reason);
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
    const std::int64_t start = static_cast<std::int64_t>(w.m_loadStart) + w.m_execOffset +
                               m_canvasPanelUp->m_playStart;
    if (!HasAnalysableSound() || length < 0 || length > kMaxImageSamples || start < 0 ||
        m_canvasPanelUp->m_playStart < 0 || start + length > w.m_totalLength)
        length = 0;

    const std::uint32_t dataBytes = static_cast<std::uint32_t>(2 * length);
    const std::int64_t bytesPerFrame = w.m_quantBit / 8;
    std::uint8_t* p = s_waveImage;
    PutTag(p + 0, "RIFF");
    Put32(p + 4, 36 + dataBytes);
    PutTag(p + 8, "WAVE");
    PutTag(p + 12, "fmt ");
    Put32(p + 16, 16);
    Put16(p + 20, 1);  // PCM
    Put16(p + 22, 1);  // one channel: the channel in use
    Put32(p + 24, static_cast<std::uint32_t>(w.m_sampleFreq));
    Put32(p + 28, static_cast<std::uint32_t>(bytesPerFrame * w.m_sampleFreq));
    Put16(p + 32, static_cast<std::uint16_t>(bytesPerFrame));
    Put16(p + 34, static_cast<std::uint16_t>(w.m_quantBit));
    PutTag(p + 36, "data");
    Put32(p + 40, dataBytes);
    std::uint8_t* out = p + kHeaderBytes;
    for (std::int64_t i = 0; i < length; ++i, out += 2)
        Put16(out, static_cast<std::uint16_t>(w.m_wavData[start + i]));

    s_waveImageSize = kHeaderBytes + dataBytes;
    sound->Create(s_waveImageSize, s_waveImage);
}

const std::uint8_t* MyFrame::LastWaveImage(std::size_t* size)
{
    if (size)
        *size = s_waveImageSize;
    return s_waveImage;
}
