// (being written)
#include "canvas/canvas_panel.h"

wxBEGIN_EVENT_TABLE(myCanvasPanel, wxPanel)
    EVT_PAINT(myCanvasPanel::OnPaint)
    EVT_MOUSE_EVENTS(myCanvasPanel::OnMouse)
wxEND_EVENT_TABLE()

myCanvasPanel::myCanvasPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, wxT("panel")),
      m_parentWindow(parent), m_width(0), m_height(0), m_camvasBitmap(nullptr),
      m_valueData(nullptr), m_valueCount(0), m_valueMax(0), m_valueMin(0),
      m_spectrumData(nullptr), m_spectrumBins(0), m_rangeHigh(0), m_rangeLow(0),
      m_levelTop(0), m_levelBottom(0), m_spectrogramData(nullptr), m_frameCount(0),
      m_binCount(0), m_sampleFreq(0), m_frameInterval(0), m_waveData(nullptr),
      m_waveCount(0), m_waveMax(0), m_waveMin(0), m_plotKind(0), m_showsWaveform(1),
      m_selectEnabled(false), m_dragState(0), m_dragStartX(0), m_dragStartY(0),
      m_dragEndX(0), m_dragEndY(0), m_playStart(0), m_playLength(0),
      m_archPanelWidth(0), m_archX(0), m_archWidth(0), m_archImage(nullptr)
{
}
myCanvasPanel::~myCanvasPanel() { delete m_camvasBitmap; delete m_archImage; }
void myCanvasPanel::ResetCanvas() {}
bool myCanvasPanel::EnsureBitmapSize() { return false; }
void myCanvasPanel::OnPaint(wxPaintEvent&) { wxPaintDC dc(this); }
void myCanvasPanel::HighlightRange(int, int) {}
void myCanvasPanel::ClearHighlight() {}
void myCanvasPanel::DiscardHighlight() {}
void myCanvasPanel::HighlightValueRange(int, int) {}
void myCanvasPanel::HighlightWaveRange(int, int) {}
void myCanvasPanel::DropData() {}
void myCanvasPanel::ReHighlight() {}
void myCanvasPanel::RestoreSavedStrip(wxImage&) {}
