// myCanvasPanel core: construction, the off-screen bitmap's life cycle, the
// paint handler and the grey highlight strip.
#include "canvas/canvas_panel.h"

#include <algorithm>
#include <cstdint>

#include "canvas/canvas_draw.h"

using canvasdraw::ClearWhite;
using canvasdraw::DrawFrame;
using canvasdraw::PrepareCanvasDC;

wxBEGIN_EVENT_TABLE(myCanvasPanel, wxPanel)
    EVT_PAINT(myCanvasPanel::OnPaint)
    EVT_MOUSE_EVENTS(myCanvasPanel::OnMouse)
wxEND_EVENT_TABLE()

namespace {

// Under the strip every pixel lighter than this grey is shown in it.
const int kStripGrey = 192;

// A bitmap of the panel size. A panel that has not been laid out yet may be
// 0 pixels wide or high; a bitmap cannot be, so it gets at least one pixel
// (the geometry still works with the panel size, and nothing is drawn in a
// rectangle that small).
wxBitmap* NewCanvasBitmap(int w, int h)
{
    return new wxBitmap(std::max(w, 1), std::max(h, 1));
}

void FillWhite(wxBitmap* bmp)
{
    if (!bmp || !bmp->IsOk())
        return;
    wxMemoryDC dc(*bmp);
    PrepareCanvasDC(dc);
    ClearWhite(dc);
}

}  // namespace

myCanvasPanel::myCanvasPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, wxT("panel")),
      m_parentWindow(parent),
      m_width(0),
      m_height(0),
      m_camvasBitmap(nullptr),
      m_valueData(nullptr),
      m_valueCount(0),
      m_valueMax(0),
      m_valueMin(0),
      m_spectrumData(nullptr),
      m_spectrumBins(0),
      m_rangeHigh(0),
      m_rangeLow(0),
      m_levelTop(0),
      m_levelBottom(0),
      m_spectrogramData(nullptr),
      m_frameCount(0),
      m_binCount(0),
      m_sampleFreq(0),
      m_frameInterval(0),
      m_waveData(nullptr),
      m_waveCount(0),
      m_waveMax(0),
      m_waveMin(0),
      m_plotKind(kPlotSamples),
      m_showsWaveform(1),
      m_selectEnabled(false),
      m_dragState(0),
      m_dragStartX(0),
      m_dragStartY(0),
      m_dragEndX(0),
      m_dragEndY(0),
      m_playStart(0),
      m_playLength(0),
      m_archPanelWidth(0),
      m_archX(0),
      m_archWidth(0),
      m_archImage(nullptr)
{
}

myCanvasPanel::~myCanvasPanel()
{
    delete m_camvasBitmap;
    delete m_archImage;
}

void myCanvasPanel::ResetCanvas()
{
    const wxSize size = GetSize();
    const int W = size.GetWidth();
    const int H = size.GetHeight();

    delete m_camvasBitmap;
    m_camvasBitmap = NewCanvasBitmap(W, H);
    if (m_camvasBitmap->IsOk()) {
        wxMemoryDC dc(*m_camvasBitmap);
        PrepareCanvasDC(dc);
        ClearWhite(dc);
        DrawFrame(dc, kPlotMargin, kPlotMargin, W - 2 * kPlotMargin, H - 2 * kPlotMargin);
    }
    m_width = W;
    m_height = H;
}

bool myCanvasPanel::EnsureBitmapSize()
{
    const wxSize size = GetSize();
    const int W = size.GetWidth();
    const int H = size.GetHeight();

    if (m_camvasBitmap && W == m_width && H == m_height)
        return false;

    m_width = W;
    m_height = H;
    delete m_camvasBitmap;
    m_camvasBitmap = NewCanvasBitmap(W, H);
    FillWhite(m_camvasBitmap);
    return true;
}

void myCanvasPanel::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);

    if (!m_camvasBitmap) {
        // Painted before anything was drawn. m_width and m_height stay as
        // they are, so the next drawing operation sees a size change and
        // makes a proper bitmap. A fresh bitmap holds whatever memory it got,
        // so it is shown white rather than as noise.
        const wxSize size = GetSize();
        if (size.GetWidth() <= 0 || size.GetHeight() <= 0)
            return;
        m_camvasBitmap = NewCanvasBitmap(size.GetWidth(), size.GetHeight());
        FillWhite(m_camvasBitmap);
    }
    if (!m_camvasBitmap->IsOk())
        return;

    wxMemoryDC source;
    source.SelectObjectAsSource(*m_camvasBitmap);
    dc.Blit(0, 0, m_camvasBitmap->GetWidth(), m_camvasBitmap->GetHeight(), &source, 0, 0, wxCOPY);
}

// Puts the pixels saved under the strip back into image (as greys of their
// red component) and forgets the strip. Pixels outside the image are skipped.
void myCanvasPanel::RestoreSavedStrip(wxImage& image)
{
    if (!m_archImage)
        return;
    if (m_archImage->IsOk() && image.IsOk()) {
        const int iw = image.GetWidth();
        const int ih = image.GetHeight();
        const int sw = m_archImage->GetWidth();
        const int sh = m_archImage->GetHeight();
        const unsigned char* saved = m_archImage->GetData();
        unsigned char* pix = image.GetData();
        const int rows = std::min(sh, ih);
        for (int y = 0; y < rows; ++y) {
            for (int i = 0; i < m_archWidth && i < sw; ++i) {
                const int px = m_archX + i;
                if (px < 0 || px >= iw)
                    continue;
                const unsigned char g = saved[(static_cast<size_t>(y) * sw + i) * 3];
                unsigned char* p = pix + (static_cast<size_t>(y) * iw + px) * 3;
                p[0] = p[1] = p[2] = g;
            }
        }
    }
    delete m_archImage;
    m_archImage = nullptr;
    m_archX = 0;
    m_archWidth = 0;
    m_archPanelWidth = 0;
}

void myCanvasPanel::HighlightRange(int x, int width)
{
    const wxSize size = GetSize();
    const int W = size.GetWidth();
    const int H = size.GetHeight();

    if (static_cast<std::int64_t>(x) + width > W)
        return;
    if (!m_camvasBitmap || !m_camvasBitmap->IsOk())
        return;  // nothing drawn yet, nothing to mark

    wxImage image = m_camvasBitmap->ConvertToImage();
    if (!image.IsOk())
        return;

    // The old strip goes first, so the pixels saved below are unhighlighted.
    // A strip is recognised by its saved image alone: one that starts at
    // column 0 is a strip too.
    RestoreSavedStrip(image);

    // An empty width (or a panel without height) leaves no strip behind.
    if (width > 0 && H > 0) {
        m_archImage = new wxImage(width, H);
        const int iw = image.GetWidth();
        const int ih = image.GetHeight();
        unsigned char* saved = m_archImage->GetData();
        unsigned char* pix = image.GetData();
        const int rows = std::min(H, ih);
        for (int y = 0; y < rows; ++y) {
            for (int i = 0; i < width; ++i) {
                const int px = x + i;
                if (px < 0 || px >= iw)
                    continue;
                unsigned char* p = pix + (static_cast<size_t>(y) * iw + px) * 3;
                int g = p[0];
                unsigned char* s = saved + (static_cast<size_t>(y) * width + i) * 3;
                s[0] = s[1] = s[2] = static_cast<unsigned char>(g);
                if (g > kStripGrey)
                    g = kStripGrey;
                p[0] = p[1] = p[2] = static_cast<unsigned char>(g);
            }
        }
        m_archPanelWidth = W;
        m_archX = x;
        m_archWidth = width;
    }

    delete m_camvasBitmap;
    m_camvasBitmap = new wxBitmap(image);
}

void myCanvasPanel::ClearHighlight()
{
    if (!m_archImage)
        return;
    if (!m_camvasBitmap || !m_camvasBitmap->IsOk()) {
        DiscardHighlight();
        return;
    }
    wxImage image = m_camvasBitmap->ConvertToImage();
    if (!image.IsOk()) {
        DiscardHighlight();
        return;
    }
    RestoreSavedStrip(image);
    delete m_camvasBitmap;
    m_camvasBitmap = new wxBitmap(image);
}

void myCanvasPanel::DiscardHighlight()
{
    if (!m_archImage)
        return;
    delete m_archImage;
    m_archImage = nullptr;
    m_archX = 0;
    m_archWidth = 0;
    m_archPanelWidth = 0;
}

namespace {

// Columns of the value indices start and end on the plot of count values in
// a panel W pixels wide. The products are formed in 64 bits: the whole
// channel of a long recording times the plot width overflows 32 bits.
bool MapIndexRange(int W, int count, int start, int end, int& x, int& width)
{
    if (count <= 0)
        return false;
    const std::int64_t p = W - 2 * myCanvasPanel::kPlotMargin;
    const std::int64_t x0 = p * start / count;
    const std::int64_t x1 = p * end / count;
    x = static_cast<int>(x0 + myCanvasPanel::kPlotMargin);
    width = static_cast<int>(x1 - x0);
    return true;
}

}  // namespace

void myCanvasPanel::HighlightValueRange(int start, int end)
{
    int x = 0;
    int width = 0;
    if (MapIndexRange(GetSize().GetWidth(), m_valueCount, start, end, x, width))
        HighlightRange(x, width);
}

void myCanvasPanel::HighlightWaveRange(int start, int end)
{
    int x = 0;
    int width = 0;
    if (MapIndexRange(GetSize().GetWidth(), m_waveCount, start, end, x, width))
        HighlightRange(x, width);
}

// After a redraw at a new size: the saved pixels belong to the old picture,
// so the strip is forgotten and made again over the new picture, its place
// and width scaled by the change of the panel width.
void myCanvasPanel::ReHighlight()
{
    if (!m_archImage && m_archX == 0 && m_archPanelWidth == 0)
        return;
    std::int64_t x = m_archX;
    std::int64_t w = m_archWidth;
    const std::int64_t W0 = m_archPanelWidth;
    DiscardHighlight();

    const std::int64_t W1 = GetSize().GetWidth();
    if (W0 != 0 && W1 != W0) {
        x = W1 * x / W0;
        w = W1 * w / W0;
    }
    HighlightRange(static_cast<int>(x), static_cast<int>(w));
}

void myCanvasPanel::DropData()
{
    m_valueData = nullptr;
    m_valueCount = 0;
    m_waveData = nullptr;
    m_waveCount = 0;
    m_spectrumData = nullptr;
    m_spectrumBins = 0;
    m_spectrogramData = nullptr;
    m_frameCount = 0;
    m_binCount = 0;
    m_playStart = 0;
    m_playLength = 0;
    m_dragState = 0;
    DiscardHighlight();
    ResetCanvas();
}
