// myCanvasPanel mouse selection of the playback range: a left-button drag
// over the value plot chooses the samples that "Play" plays, a click without
// movement returns to the whole data.
#include "canvas/canvas_panel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "messages/log_message.h"
#include "messages/messages.h"
#include "sound/sound_clip.h"

void myCanvasPanel::OnMouse(wxMouseEvent& event)
{
    // Only a panel that allows selection and shows a value plot responds;
    // the event is not passed on either way. A panel without values (before
    // a load, or emptied when its data were released) has nothing to select.
    if (!m_selectEnabled || m_plotKind != kPlotSamples || m_showsWaveform != 0 || !m_valueData)
        return;

    const wxEventType type = event.GetEventType();

    if (type == wxEVT_LEFT_DOWN) {
        m_dragStartX = event.GetX();
        m_dragStartY = event.GetY();
        logMessage(msg::kSelectionStarted);
        m_dragState = 1;
        return;
    }

    if (type != wxEVT_LEFT_UP || m_dragState == 0)
        return;

    m_dragEndX = event.GetX();
    m_dragEndY = event.GetY();
    logMessage(msg::kSelectionEnded);

    if (std::abs(m_dragEndX - m_dragStartX) <= 1) {
        // A click: back to the whole data.
        m_playStart = 0;
        m_playLength = m_valueCount;
        ClearHighlight();
        Refresh(true);
        Update();
        logMessage(msg::kSelectionReset);
    } else {
        const int W = GetSize().GetWidth();
        // Dragged columns of the plot (which starts at x = kPlotMargin), held
        // inside the plot's left edge and the panel's right edge. A release
        // left of the plot gives an empty range, never a negative one.
        const int a = std::max(std::min(m_dragStartX, m_dragEndX) - kPlotMargin, 0);
        int b = std::max(m_dragStartX, m_dragEndX) - kPlotMargin;
        if (b > W - kPlotMargin)
            b = W - kPlotMargin;
        const int n = std::max(b - a, 0);

        // Whole samples per pixel column (0 when the plot is wider than the
        // data or the panel narrower than its margins).
        const std::int64_t plotWidth = W - 2 * kPlotMargin;
        const std::int64_t count = std::max(m_valueCount, 0);
        const std::int64_t spp = plotWidth > 0 ? count / plotWidth : 0;

        // The range stays inside the data: a start past the end (a short
        // drag in the right margin) becomes an empty range at the end.
        const std::int64_t start = std::min(spp * a, count);
        const std::int64_t length = std::min(spp * n, count - start);
        m_playStart = static_cast<int>(start);
        m_playLength = static_cast<int>(length);

        HighlightRange(a + kPlotMargin, n);
        Refresh(true);
        Update();
        logMessage(msg::kSelectionSet);
    }

    SoundClip::Stop();
    m_dragState = 0;
}
