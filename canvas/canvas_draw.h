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
#include <vector>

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

// Draws the line segments of one plot, pixel for pixel as if each were drawn
// with its own DrawLine, each coordinate truncated toward zero (TruncCoord);
// a segment with a coordinate that is not a finite number (data holding NaN
// or an infinity) is skipped. The lines are drawn when the object goes away.
//
// Every stroke costs cairo the same fixed work, so the number of strokes
// must not grow with the number of segments. Three facts of drawing with
// antialiasing off (each checked by a test) allow that:
// - A line whose two ends lie in one pixel column blackens exactly the
//   pixels of that column from its upper to its lower end, both included (a
//   line from a point to itself: that one pixel). Vertical segments of one
//   column whose rows overlap or touch are therefore gathered into one run
//   of pixels.
// - Those runs are exactly the pixels of one-pixel-wide rectangles, filled
//   together in one path (nonzero winding, so overlaps do not cancel).
// - A line between two neighbouring columns blackens only pixels of those
//   two columns between the rows of its ends. Where the runs of both columns
//   already cover those rows, the line adds nothing and is not drawn.
// Every other segment is drawn with DrawLine. All lines are the same black,
// so the order does not matter.
class PlotLines {
public:
    explicit PlotLines(wxDC& dc) : m_dc(dc) {}
    ~PlotLines() { Draw(); }
    PlotLines(const PlotLines&) = delete;
    PlotLines& operator=(const PlotLines&) = delete;

    void Add(double x1, double y1, double x2, double y2)
    {
        if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
            return;
        const int ax = TruncCoord(x1);
        const int ay = TruncCoord(y1);
        const int bx = TruncCoord(x2);
        const int by = TruncCoord(y2);
        if (ax != bx) {
            m_lines.push_back({ax, ay, bx, by});
            return;
        }
        const int top = std::min(ay, by);
        const int bottom = std::max(ay, by);
        if (!m_runs.empty()) {
            Run& open = m_runs.back();
            if (ax == open.column && top <= open.bottom + 1 && bottom >= open.top - 1) {
                open.top = std::min(open.top, top);
                open.bottom = std::max(open.bottom, bottom);
                return;
            }
        }
        m_runs.push_back({ax, top, bottom});
    }

private:
    struct Run {
        int column, top, bottom;
    };
    struct Line {
        int x1, y1, x2, y2;
    };

    void Draw()
    {
        std::vector<Run> byColumn(m_runs);
        std::sort(byColumn.begin(), byColumn.end(),
                  [](const Run& a, const Run& b) { return a.column < b.column; });
        // True if one run of the column covers the rows top .. bottom.
        const auto covered = [&byColumn](int column, int top, int bottom) {
            auto it = std::lower_bound(byColumn.begin(), byColumn.end(), column,
                                       [](const Run& r, int c) { return r.column < c; });
            for (; it != byColumn.end() && it->column == column; ++it)
                if (it->top <= top && it->bottom >= bottom)
                    return true;
            return false;
        };
        for (const Line& l : m_lines) {
            const int top = std::min(l.y1, l.y2);
            const int bottom = std::max(l.y1, l.y2);
            if ((l.x2 - l.x1 == 1 || l.x1 - l.x2 == 1) && covered(l.x1, top, bottom) &&
                covered(l.x2, top, bottom))
                continue;
            m_dc.DrawLine(l.x1, l.y1, l.x2, l.y2);
        }
        FillRuns();
    }

    void FillRuns()
    {
        if (m_runs.empty())
            return;
        wxGraphicsContext* gc = m_dc.GetGraphicsContext();
        if (!gc) {
            for (const Run& r : m_runs)
                m_dc.DrawLine(r.column, r.top, r.column, r.bottom);
            return;
        }
        wxGraphicsPath path = gc->CreatePath();
        for (const Run& r : m_runs)
            path.AddRectangle(r.column, r.top, 1, static_cast<double>(r.bottom) - r.top + 1);
        // Without a pen the context does not shift the path by half a
        // pixel, so the rectangles cover whole pixels.
        gc->SetPen(wxNullGraphicsPen);
        gc->SetBrush(*wxBLACK_BRUSH);
        gc->FillPath(path, wxWINDING_RULE);
        gc->SetPen(m_dc.GetPen());
        gc->SetBrush(m_dc.GetBrush());
    }

    wxDC& m_dc;
    std::vector<Run> m_runs;
    std::vector<Line> m_lines;
};

}  // namespace canvasdraw
