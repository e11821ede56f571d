// Small drawing helpers shared by the canvas panel's source files.
//
// Every picture is drawn into the panel's off-screen bitmap through a
// wxMemoryDC. On GTK 3 such a DC draws through cairo with antialiasing, which
// would smear one-pixel lines into grey; PrepareCanvasDC switches that off so
// that lines are pure black and the highlight strip can restore pixels
// exactly.
#pragma once

#include <wx/wx.h>
#include <wx/graphics.h>

#include <algorithm>
#include <cmath>

namespace canvasdraw {

// Antialiasing off, the black one-pixel pen and the white brush.
inline void PrepareCanvasDC(wxMemoryDC& dc)
{
    if (wxGraphicsContext* gc = dc.GetGraphicsContext())
        gc->SetAntialiasMode(wxANTIALIAS_NONE);
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.SetBackground(*wxWHITE_BRUSH);
}

inline void ClearWhite(wxDC& dc)
{
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
}

// The plot frame: black outline, white fill. Nothing for an empty rectangle
// (a panel smaller than the two margins).
inline void DrawFrame(wxDC& dc, int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    dc.DrawRectangle(x, y, w, h);
}

// Truncation toward zero of a pixel coordinate. Values far outside any
// bitmap are held at a bound that still lies outside, so the cast never
// overflows and the line primitive never sees absurd numbers.
inline int TruncCoord(double v)
{
    const double bound = 1 << 20;
    if (v > bound)
        v = bound;
    else if (v < -bound)
        v = -bound;
    return static_cast<int>(v);
}

// Draws the line segments of one plot. A segment is drawn as DrawLine draws
// its end points, each coordinate truncated toward zero (TruncCoord); a
// segment with a coordinate that is not a finite number (data holding NaN or
// an infinity) is skipped.
//
// With antialiasing off, a line whose two ends lie in one pixel column
// blackens exactly the pixels of that column from its upper to its lower
// end, both included (a line from a point to itself: that one pixel), and
// nothing else. Two such lines in one column whose rows overlap or touch
// therefore blacken the same pixels as the one line over both. So the
// vertical segments are gathered per column and drawn as one line each, and
// the picture stays pixel for pixel the same: a spectrum of thousands of
// bins in a few hundred columns costs about two lines per column instead of
// one per bin. Segments between columns are drawn as they come; the order of
// the lines does not matter, as every line is the same black.
class PlotLines {
public:
    explicit PlotLines(wxDC& dc) : m_dc(dc) {}
    ~PlotLines() { Flush(); }
    PlotLines(const PlotLines&) = delete;
    PlotLines& operator=(const PlotLines&) = delete;

    void Add(double x1, double y1, double x2, double y2)
    {
        if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) ||
            !std::isfinite(y2))
            return;
        const int ax = TruncCoord(x1);
        const int ay = TruncCoord(y1);
        const int bx = TruncCoord(x2);
        const int by = TruncCoord(y2);
        if (ax != bx) {
            m_dc.DrawLine(ax, ay, bx, by);
            return;
        }
        const int top = std::min(ay, by);
        const int bottom = std::max(ay, by);
        if (m_open && ax == m_column && top <= m_bottom + 1 && bottom >= m_top - 1) {
            m_top = std::min(m_top, top);
            m_bottom = std::max(m_bottom, bottom);
            return;
        }
        Flush();
        m_open = true;
        m_column = ax;
        m_top = top;
        m_bottom = bottom;
    }

    // Draws the vertical line gathered so far.
    void Flush()
    {
        if (!m_open)
            return;
        m_dc.DrawLine(m_column, m_top, m_column, m_bottom);
        m_open = false;
    }

private:
    wxDC& m_dc;
    bool m_open = false;
    int m_column = 0;
    int m_top = 0;
    int m_bottom = 0;
};

}  // namespace canvasdraw
