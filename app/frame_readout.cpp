// MyFrame: what the panels show, in numbers. The readout of the panel under
// the pointer in the status bar, and the caption lines beside the panels
// (names, time spans, frequency and dB bounds, peaks). Nothing here draws
// into a panel's picture.
#include <wx/statusbr.h>

#include <algorithm>

#include "analysis/spectrogram_map.h"
#include "app/frame.h"
#include "canvas/canvas_panel.h"
#include "signal/param_block.h"

namespace {

// The largest level of db[lo .. hi-1] and its bin; bin -1 for an empty range.
struct Peak {
    int bin = -1;
    double level = 0.0;
};
// Scans the half-open range once. A null db, which UpdateCaptions passes when no usable sound is
// loaded, gives the same bin -1 as an empty range, so callers test the bin and not the level. The
// bounds are not checked against the array: lo and hi must already fit it.
Peak FindPeak(const double* db, int lo, int hi)
{
    Peak p;
    if (!db)
        return p;
    // The first bin is taken whatever its level, so the starting level 0.0 never beats a range of
    // negative decibels. The comparison is strict, so the lowest of equal bins wins: levels -40,
    // -12, -12 from lo = 3 give bin 4.
    for (int k = lo; k < hi; ++k)
        if (p.bin < 0 || db[k] > p.level) {
            p.bin = k;
            p.level = db[k];
        }
    return p;
}

// Gives each bound caption of a spectrum row the width of its text, so the
// name line between them has the rest of the row: under a spectrum
// ("0 Hz", "5000 Hz") also half the plot margins, which the name line needs at
// the window's narrowest to show its peak in full.
void FitBounds(wxStaticText* low, wxStaticText* high, bool margins)
{
    // Null when the caption stands in no sizer; then the minimum sizes are still set, but borders
    // and layout are left out.
    wxSizer* row = low->GetContainingSizer();
    bool changed = false;
    for (wxStaticText* bound : {low, high}) {
        const int width = bound->GetTextExtent(bound->GetLabel()).x;
        // Only a real difference counts as a change, so refreshing captions whose widths stay the
        // same costs no new layout. The minimum height is kept as it was.
        if (bound->GetMinSize().x != width) {
            bound->SetMinSize(wxSize(width, bound->GetMinSize().y));
            changed = true;
        }
        if (wxSizerItem* item = row ? row->GetItem(bound) : nullptr) {
            const int border = margins ? myCanvasPanel::kPlotMargin : myCanvasPanel::kPlotMargin / 2;
            if (item->GetBorder() != border) {
                item->SetBorder(border);
                changed = true;
            }
        }
    }
    if (changed && row)
        row->Layout();
}

// The count comes in as a double, so the division keeps its fraction: 22050 samples at a rate of
// 44100 read "0.500 s". A rate of 0 or less reads "0.000 s" instead of dividing by it.
wxString Seconds(double samples, int rate)
{
    return wxString::Format(wxT("%.3f s"), rate > 0 ? samples / rate : 0.0);
}

}  // namespace

void MyFrame::OnPanelPointer(wxMouseEvent& event)
{
    // The panel's own mouse handling (the playback selection) still runs.
    event.Skip();
    // The cast gives null when the event comes from a window that is not one of the canvas panels;
    // the readout then stays as it is.
    const auto* panel = dynamic_cast<const myCanvasPanel*>(event.GetEventObject());
    if (!GetStatusBar() || !panel)
        return;
    // Leaving a panel empties the field, so no value stays behind for a point the pointer has
    // left.
    const wxString text =
        event.GetEventType() == wxEVT_LEAVE_WINDOW ? wxString() : ReadoutText(panel, event.GetPosition());
    // Pointer moves come in quick succession; writing only a changed text spares the status bar
    // needless repaints.
    if (GetStatusBar()->GetStatusText(kReadoutField) != text)
        SetStatusText(text, kReadoutField);
}

// Turns a pointer position into text by way of the panel's PointAt, whose kind selects the units.
// Whatever can't be read gives an empty string, which OnPanelPointer then shows as a blank field.
// The rate must be positive, because the cases below divide by it.
wxString MyFrame::ReadoutText(const myCanvasPanel* panel, const wxPoint& at) const
{
    if (!panel || !m_wavePara || !m_workPara || m_wavePara->m_sampleFreq <= 0)
        return wxString();
    const CWavPara& w = *m_wavePara;
    const CWorkMemory& k = *m_workPara;
    const int rate = w.m_sampleFreq;
    const myCanvasPanel::PointInfo p = panel->PointAt(at.x, at.y);

    switch (p.kind) {
    case myCanvasPanel::PointInfo::kSample: {
        // File position of the panel's first sample.
        long long base = 0;
        // Each time panel counts samples from its own left edge, so the base differs;
        // m_canvasPanelSub keeps base 0. With m_loadStart 100000 and m_execOffset 2000, sample 50
        // of m_canvasPanelUp is file position 102050, or 2.3141 s at 44100 Hz.
        if (panel == m_canvasPanelSub2)
            base = w.m_loadStart;
        else if (panel == m_canvasPanelUp)
            base = static_cast<long long>(w.m_loadStart) + w.m_execOffset;
        else if (panel != m_canvasPanelSub)
            return wxString();
        const long long pos = base + p.sample;
        return wxString::Format(wxT("%lld samples   %.4f s   value %.0f"), pos,
                                static_cast<double>(pos) / rate, p.value);
    }
    case myCanvasPanel::PointInfo::kBin: {
        const int half = k.m_ssftSize / 2;
        // The bin indexes all three spectra below, which are read up to half the block size; a bin
        // at or past that is refused before any array is touched.
        if (!HasAnalysableSound() || p.bin >= half)
            return wxString();
        const double* ssft = ShownSpectrum(0);
        const double* plain = ShownSpectrum(1);
        const double* hamming = ShownSpectrum(2);
        if (!ssft || !plain || !hamming)
            return wxString();
        return wxString::Format(wxT("%.1f Hz   SSFT %.1f   plain %.1f   Hamming %.1f ") +
                                    LevelsUnit(),
                                spectromap::binFrequency(rate, half, p.bin), ssft[p.bin],
                                plain[p.bin], hamming[p.bin]);
    }
    case myCanvasPanel::PointInfo::kSpectrogramCell: {
        const wxChar* name = panel == m_canvasPanel       ? wxT("SSFT")
                             : panel == m_canvasPanelLeft ? wxT("plain")
                                                          : wxT("Hamming");
        // Bin count and block interval come from the panel, not from the work memory, so the
        // numbers go with the picture it holds. With m_runFilePos 102000 and an interval of 512,
        // block 3 starts at sample 103536.
        const double binWidth = spectromap::binWidth(rate, panel->m_binCount);
        const double start =
            static_cast<double>(m_runFilePos) + static_cast<double>(p.frame) * panel->m_frameInterval;
        return wxString::Format(wxT("block %d at %.4f s   %.1f Hz   %s %.1f ") + LevelsUnit(),
                                p.frame, start / rate, p.binPos * binWidth, name, p.level);
    }
    default:
        return wxString();
    }
}

void MyFrame::UpdateCaptions()
{
    // This one check stands for all the captions used below.
    if (!m_captionWhole)
        return;
    struct Spectrum {
        SpectrumCaption& caption;
        myCanvasPanel* panel;
        const wxChar* name;
        const double* db;
    };
    // Decides whether spectra are asked for at all; without a sound their pointers stay null and
    // only the plain names are shown.
    const bool loaded = HasAnalysableSound();
    const CWavPara& w = *m_wavePara;
    const CWorkMemory& k = *m_workPara;
    const Spectrum spectra[] = {
        {m_captionSsft, m_canvasPanel, wxT("SSFT"), loaded ? ShownSpectrum(0) : nullptr},
        {m_captionPlain, m_canvasPanelLeft, wxT("plain"), loaded ? ShownSpectrum(1) : nullptr},
        {m_captionHamming, m_canvasPanelRigth, wxT("Hamming"), loaded ? ShownSpectrum(2) : nullptr},
    };

    if (!loaded) {
        m_captionWhole->SetLabel(wxT("Whole channel"));
        m_captionStretch->SetLabel(wxT("Loaded stretch"));
        m_captionSpan->SetLabel(wxT("Analysed span"));
        for (const Spectrum& s : spectra) {
            s.caption.low->SetLabel(wxString());
            s.caption.name->SetLabel(wxString(s.name) + wxT(" spectrum"));
            s.caption.high->SetLabel(wxString());
        }
        return;
    }

    const int rate = w.m_sampleFreq;
    const double stretchStart = w.m_loadStart;
    const double spanStart = stretchStart + w.m_execOffset;
    m_captionWhole->SetLabel(wxT("Whole channel   ") + Seconds(0, rate) + wxT(" \u2013 ") +
                             Seconds(w.m_totalLength, rate) +
                             wxT("   (marker: the loaded stretch)"));
    m_captionStretch->SetLabel(wxT("Loaded stretch   ") + Seconds(stretchStart, rate) +
                               wxT(" \u2013 ") + Seconds(stretchStart + w.m_loadLength, rate) +
                               wxT("   (marker: the analysed span)"));
    m_captionSpan->SetLabel(wxT("Analysed span   ") + Seconds(spanStart, rate) + wxT(" \u2013 ") +
                            Seconds(spanStart + k.m_excutionSize, rate) +
                            wxT("   (drag to choose what Play plays)"));

    const wxString unit = LevelsUnit();
    const wxString dbRange =
        wxString::Format(wxT("%.1f \u2026 %.1f "), w.m_dbLow, w.m_dbHigh) + unit;
    const int half = k.m_ssftSize / 2;
    // Worked out once for the three panels, so each peak is searched only within the confirmed
    // frequency range.
    const spectromap::BinRange bins = spectromap::binRange(rate, half, w.m_freqLow, w.m_freqHigh);
    for (const Spectrum& s : spectra) {
        // Decided panel by panel, since each keeps its own plot kind.
        if (s.panel->m_plotKind == myCanvasPanel::kPlotSpectrogram) {
            int lo = s.panel->m_rangeLow;
            int hi = s.panel->m_rangeHigh;
            // Works on the local copies, so the panel's own range is not altered by captioning it.
            spectromap::clampToNyquist(rate, lo, hi);
            // The run ends where its last block ends: the start of that block plus its length,
            // twice the bin count. Ten blocks at interval 512 with 256 bins end 9 * 512 + 512 =
            // 5120 samples after the run's start.
            const double runEnd = static_cast<double>(m_runFilePos) +
                                  static_cast<double>(s.panel->m_frameCount - 1) *
                                      s.panel->m_frameInterval +
                                  2.0 * s.panel->m_binCount;
            s.caption.low->SetLabel(wxString::Format(wxT("%d Hz (bottom)"), lo));
            s.caption.name->SetLabel(wxString(s.name) + wxT(" spectrogram   run ") +
                                     Seconds(static_cast<double>(m_runFilePos), rate) +
                                     wxT(" \u2013 ") + Seconds(runEnd, rate) + wxT("   ") +
                                     dbRange);
            s.caption.high->SetLabel(wxString::Format(wxT("%d Hz (top)"), hi));
            FitBounds(s.caption.low, s.caption.high, true);
            continue;
        }
        const Peak peak = FindPeak(s.db, bins.low, bins.high);
        // The window scale's line as it always was; another mode's names its
        // (longer) unit once, after the peak, and leaves out "spectrum".
        const bool window = m_levels == LevelsMode::Window;
        wxString name = wxString(s.name) + (window ? wxT(" spectrum   ") : wxT("   ")) +
                        (window ? dbRange
                                : wxString::Format(wxT("%.1f \u2026 %.1f"), w.m_dbLow, w.m_dbHigh));
        // With no peak to carry the unit, the other modes put it straight after the range; in the
        // window scale dbRange already holds it.
        if (peak.bin >= 0)
            name += wxString::Format(wxT("   peak %.1f Hz  %.1f "),
                                     spectromap::binFrequency(rate, half, peak.bin), peak.level) +
                    unit;
        else if (!window)
            name += wxT(" ") + unit;
        s.caption.low->SetLabel(wxString::Format(wxT("%d Hz"), w.m_freqLow));
        s.caption.name->SetLabel(name);
        s.caption.high->SetLabel(wxString::Format(wxT("%d Hz"), w.m_freqHigh));
        // Must follow the SetLabel calls, because the widths are measured from the labels then in
        // place.
        FitBounds(s.caption.low, s.caption.high, false);
    }
}
