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

// Draws the line between two points given as unrounded coordinates, each
// truncated toward zero. A line with a coordinate that is not a number
// (data holding NaN) is skipped.
inline void DrawSegment(wxDC& dc, double x1, double y1, double x2, double y2)
{
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
        return;
    dc.DrawLine(TruncCoord(x1), TruncCoord(y1), TruncCoord(x2), TruncCoord(y2));
}

}  // namespace canvasdraw
