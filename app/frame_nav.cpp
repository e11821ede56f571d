// Navigation: steps, jumps, the slider and the redraw button.
//
// Three levels of the sound are moved here: the loaded stretch through the
// file (jumps change m_loadStart) and the analysed span inside the stretch
// (steps, jumps and the slider change m_execOffset). Every move keeps
//   0 <= m_execOffset <= m_execOffsetMax,
//   0 <= m_loadStart and m_loadStart + m_loadLength <= m_totalLength,
// and all position arithmetic that a user-typed number can reach is done in
// 64 bits, so no jump size overflows or moves the stretch out of the file.
#include "app/frame.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "analysis/ssft.h"
#include "canvas/canvas_panel.h"
#include "messages/log_message.h"
#include "messages/messages.h"
#include "sound/sound_clip.h"

namespace {

// Reads a decimal integer from the start of text the way "%ld" does:
// leading white space and one sign are allowed, reading stops at the first
// character that is not a digit. The value saturates at the 64-bit limits
// instead of overflowing. False when the text does not begin with an
// integer.
bool ReadLeadingInteger(const std::string& text, std::int64_t& value)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\v' ||
                     text[i] == '\f' || text[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= n || text[i] < '0' || text[i] > '9')
        return false;
    const std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t v = 0;
    bool saturated = false;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (!saturated && v > (limit - digit) / 10)
            saturated = true;
        if (!saturated)
            v = v * 10 + digit;
    }
    if (saturated)
        v = limit;
    value = negative ? -v : v;
    return true;
}

// The jump size typed by the user: a positive number of samples, or false
// when the text is not one.
bool ReadJumpSize(const wxTextCtrl* jumptext, std::int64_t& size)
{
    const wxString value = jumptext->GetValue();
    const std::string text(value.utf8_str());
    std::int64_t n = 0;
    if (!ReadLeadingInteger(text, n) || n <= 0)
        return false;
    size = n;
    return true;
}

}  // namespace

void MyFrame::RefreshAllCanvases()
{
    m_canvasPanelUp->RedrawValues();
    m_canvasPanel->RedrawSpectrum();
    m_canvasPanelLeft->RedrawSpectrum();
    m_canvasPanelRigth->RedrawSpectrum();
    m_canvasPanelSub->RedrawWaveform();
    m_canvasPanelSub2->RedrawValues();
}

void MyFrame::StepExecOffset(int delta)
{
    if (!HasAnalysableSound())
        return;
    CWavPara& w = *m_wavePara;
    const CWorkMemory& k = *m_workPara;
    if (k.m_ssftSize > k.m_dataLength)
        return;
    // Highest offset at which the span still lies inside the stretch; it
    // equals m_execOffsetMax whenever the two are consistent.
    const std::int64_t high = std::min<std::int64_t>(
        w.m_execOffsetMax, static_cast<std::int64_t>(w.m_loadLength) - k.m_excutionSize);
    if (high < 0)
        return;

    std::int64_t o = static_cast<std::int64_t>(w.m_execOffset) + delta;
    o = std::max<std::int64_t>(0, std::min(o, high));
    w.m_execOffset = static_cast<int>(o);

    double max = 0.0;
    double min = 0.0;
    ChannelScale(max, min);
    // The move is logged as soon as the position text shows it, before the
    // panels are redrawn and the block is analysed.
    if (TakeSpan()) {
        logMessage(formatMessage(msg::kMovedTo, PositionText()));
        ShowSpan(max, min);
    }

    SetSliderFromOffset();
}

void MyFrame::RefillLoadData()
{
    CWavPara& w = *m_wavePara;
    if (!w.m_loadData || !w.m_wavData)
        return;
    if (w.m_loadStart < 0 || w.m_loadLength < 0 ||
        static_cast<std::int64_t>(w.m_loadStart) + w.m_loadLength > w.m_totalLength)
        return;
    const short* from = w.m_wavData + w.m_loadStart;
    double* to = w.m_loadData.get();
    for (int i = 0; i < w.m_loadLength; ++i)
        to[i] = static_cast<double>(from[i]);
}

namespace {

// Repaints the frame after a move. The forced repaint draws the slider
// before the toolkit has laid out its knob at the value StepExecOffset
// set, and nothing would draw it again (the knob would stay where it was,
// e.g. at the far left after a jump back that holds the span at the end of
// the earlier stretch): the slider is asked for one more repaint once the
// layout has caught up.
void RepaintAfterMove(MyFrame& frame)
{
    frame.Refresh(true);
    frame.Update();
    frame.m_slider->Refresh();
}

// The six step buttons share one sequence; only the distance differs.
void StepBy(MyFrame& frame, int delta)
{
    SoundClip::Stop();
    frame.RefreshAllCanvases();
    frame.StepExecOffset(delta);
    RepaintAfterMove(frame);
}

}  // namespace

void MyFrame::OnStepLLLeft(wxCommandEvent& WXUNUSED(event))
{
    StepBy(*this, -100);
}

void MyFrame::OnStepLLeft(wxCommandEvent& WXUNUSED(event))
{
    StepBy(*this, -20);
}

void MyFrame::OnStepLeft(wxCommandEvent& WXUNUSED(event))
{
    StepBy(*this, -1);
}

void MyFrame::OnStepRight(wxCommandEvent& WXUNUSED(event))
{
    StepBy(*this, 1);
}

void MyFrame::OnStepRRight(wxCommandEvent& WXUNUSED(event))
{
    StepBy(*this, 20);
}

void MyFrame::OnStepRRRight(wxCommandEvent& WXUNUSED(event))
{
    StepBy(*this, 100);
}

namespace {

// Moves the loaded stretch through the file by the jump size: towards the
// start (it stops at the file's first sample) or towards the end (it stops
// at least one sample before the file's last). The span keeps its file
// position while it stays inside the moved stretch.
void JumpStretch(MyFrame& f, bool towardsStart)
{
    SoundClip::Stop();
    f.RefreshAllCanvases();

    CWavPara& w = *f.m_wavePara;
    // The whole file fits into one stretch: nothing to jump over.
    if (w.m_totalLength < w.m_maxLoadLength)
        return;
    if (!w.m_wavData || !w.m_loadData)
        return;
    std::int64_t n = 0;
    if (!ReadJumpSize(f.m_jumptext, n))
        return;

    if (towardsStart) {
        if (static_cast<std::int64_t>(w.m_loadStart) - n < 0)
            n = w.m_loadStart;
        w.m_loadStart -= static_cast<int>(n);
    } else {
        // Compared as n >= room so that no sum with n can overflow.
        const std::int64_t room =
            static_cast<std::int64_t>(w.m_totalLength) - w.m_loadLength - w.m_loadStart;
        if (n >= room)
            n = std::max<std::int64_t>(0, room - 1);
        w.m_loadStart += static_cast<int>(n);
    }

    f.m_canvasPanelSub2->DiscardHighlight();
    f.RefillLoadData();
    f.StepExecOffset(towardsStart ? static_cast<int>(n) : -static_cast<int>(n));
    f.m_canvasPanelSub->HighlightWaveRange(w.m_loadStart, w.m_loadStart + w.m_loadLength);
    RepaintAfterMove(f);
}

}  // namespace

void MyFrame::OnJumpLeft(wxCommandEvent& WXUNUSED(event))
{
    JumpStretch(*this, true);
}

void MyFrame::OnJumpRight(wxCommandEvent& WXUNUSED(event))
{
    JumpStretch(*this, false);
}

void MyFrame::OnSliderScroll(wxScrollEvent& event)
{
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_SCROLL_THUMBTRACK)
        OnSliderTrack();
    else if (type == wxEVT_SCROLL_CHANGED)
        OnSliderChanged();
    else
        return;
    Refresh(true);
    Update();
}

namespace {

// Offset of the span for slider value v: samplesPerStep x v truncated
// toward zero, limited to 0 .. high.
int SliderOffset(double samplesPerStep, int v, int high)
{
    const double o = samplesPerStep * static_cast<double>(v);
    if (!(o > 0.0))  // also NaN
        return 0;
    if (o >= static_cast<double>(high))
        return high;
    return static_cast<int>(o);
}

}  // namespace

int MyFrame::OffsetFromSlider()
{
    if (m_sliderSetByProgram == 1)
        return -1;
    if (!HasAnalysableSound())
        return -1;
    CWavPara& w = *m_wavePara;
    const CWorkMemory& k = *m_workPara;
    const int v = m_slider->GetValue();
    if (k.m_ssftSize > w.m_loadLength)
        return -1;
    const int high = std::min(w.m_execOffsetMax, w.m_loadLength - k.m_excutionSize);
    if (high < 0)
        return -1;
    const int o = SliderOffset(w.m_samplesPerStep, v, high);
    w.m_execOffset = o;
    return o;
}

void MyFrame::OnSliderTrack()
{
    const int o = OffsetFromSlider();
    if (o < 0)
        return;
    const CWavPara& w = *m_wavePara;
    const CWorkMemory& k = *m_workPara;

    double max = 0.0;
    double min = 0.0;
    ChannelScale(max, min);
    SetPositionText();
    // While the thumb is dragged the panel draws straight from the stretch;
    // nothing is copied or analysed until the position is final.
    m_canvasPanelUp->SetValues(w.m_loadData.get() + o, k.m_excutionSize, max, min);
    m_canvasPanelUp->DiscardHighlight();
    UpdateCaptions();
}

void MyFrame::OnSliderChanged()
{
    if (OffsetFromSlider() < 0)
        return;
    // A key or page move sends no thumb-track event: the position text and
    // the span panel are brought to the final span here, so that every view
    // shows the same span (the playback range becomes the whole span). The
    // stretch is the same; only its marker moves.
    double max = 0.0;
    double min = 0.0;
    ChannelScale(max, min);
    if (TakeSpan()) {
        logMessage(formatMessage(msg::kMovedTo, PositionText()));
        ShowSpanInStretch(max, min);
    }
}

void MyFrame::OnRedrawData(wxCommandEvent& WXUNUSED(event))
{
    RefreshAllCanvases();
    Refresh(true);
    Update();
    logMessage(msg::kDataRedrawn);
}

void MyFrame::SetSliderFromOffset()
{
    const double perStep = m_wavePara->m_samplesPerStep;
    int value = 0;
    if (perStep > 0.0 && std::isfinite(perStep)) {
        const double v = static_cast<double>(m_wavePara->m_execOffset) / perStep;
        // Truncated toward zero and kept inside the slider's range.
        if (v >= static_cast<double>(m_slider->GetMax()))
            value = m_slider->GetMax();
        else if (v > 0.0)
            value = static_cast<int>(v);
    }
    value = std::max(value, m_slider->GetMin());
    // Only an event that arrives while the value is being set is ours. The
    // flag is lowered again at once: wxGTK sends no event for SetValue, and
    // a flag left raised would swallow the user's next real move.
    m_sliderSetByProgram = 1;
    m_slider->SetValue(value);
    m_sliderSetByProgram = 0;
}
