// myCanvasPanel: a drawing panel that renders every picture into its own
// off-screen bitmap (m_camvasBitmap); the paint handler only blits it.
//
// A panel shows one picture at a time (value/waveform plot, dB spectrum,
// frequency axis with spectrogram) and may carry one grey highlight strip
// whose underlying pixels are saved so the strip can be removed exactly.
// Data are borrowed, never copied: the owners (CWavPara, CWorkMemory) keep
// the arrays alive until the next Set* call hands over new ones.
//
// Geometry shared by all pictures: plot rectangle R = (kPlotMargin,
// kPlotMargin, W - 2*kPlotMargin, H - 2*kPlotMargin) inside a W x H bitmap, black one-pixel lines
// on white. Antialiasing is switched off on every memory DC so lines stay pure black and the strip
// restores pixel for pixel.
#pragma once

#include <wx/wx.h>

class myCanvasPanel : public wxPanel {
public:
    explicit myCanvasPanel(wxWindow* parent);
    ~myCanvasPanel() override;

    // Blank border on each side of the plot rectangle, in pixels.
    static constexpr int kPlotMargin = 6;

    // What m_plotKind says the panel shows (an int member: callers and
    // tests compare it with these values, which stay as they are).
    enum PlotKind : int {
        kPlotSamples = 0,      // a line plot of samples: values or waveform
        kPlotSpectrum = 1,     // a dB spectrum
        kPlotSpectrogram = 2,  // the frequency axis with a spectrogram
    };

    // --- core ---
    void ResetCanvas();
    bool EnsureBitmapSize();
    void OnPaint(wxPaintEvent& event);

    // --- highlight strip ---
    void HighlightRange(int x, int width);
    void ClearHighlight();
    void DiscardHighlight();
    void HighlightValueRange(int start, int end);
    void HighlightWaveRange(int start, int end);

    // --- waveform and value plots ---
    void SetWaveform(const short* data, int count, short max, short min);
    void SetValues(const double* data, int count, double max, double min);
    void RedrawWaveform();
    void RedrawValues();

    // --- spectrum, frequency axis, spectrogram ---
    void SetSpectrum(const double* data, int bins, int lowBin, int highBin, double dbLow,
                     double dbHigh);
    void SetFrequencyAxis(int sampleFreq, int lowHz, int highHz);
    void RedrawSpectrum();
    void SetSpectrumRange(int lowHz, int highHz, double dbLow, double dbHigh, int sampleFreq);
    void SetSpectrogram(const double* data, int frames, int bins, int sampleFreq, int interval,
                        int lowHz, int highHz, double dbLow, double dbHigh);

    // --- playback range selection (mouse) ---
    void OnMouse(wxMouseEvent& event);

    // Forget every borrowed data pointer and show an empty frame. Used when
    // the arrays a panel drew from are released (for example after a failed
    // re-size of the work memory), so that no later redraw reads them.
    void DropData();

    // What the picture shows under the panel pixel (px, py), found with the
    // same geometry that drew it (canvas/plot_geometry.h). For a line plot
    // the sample index and its value; for a spectrum the bin; for a
    // spectrogram the frame position (in frames, fractional), the nearest
    // frame, the bin position (fractional) and the interpolated level the
    // pixel was drawn from. kind is kNothing where the pointer is outside
    // the drawn data.
    struct PointInfo {
        enum Kind { kNothing, kSample, kBin, kSpectrogramCell } kind = kNothing;
        long long sample = -1;
        double value = 0.0;
        int bin = -1;
        double framePos = 0.0;
        int frame = -1;
        double binPos = 0.0;
        double level = 0.0;
    };
    PointInfo PointAt(int px, int py) const;

    // Read access for tests and for the frame.
    const wxBitmap* GetCanvasBitmap() const { return m_camvasBitmap; }

    wxWindow* m_parentWindow;
    int m_width;
    int m_height;
    wxBitmap* m_camvasBitmap;
    const double* m_valueData;
    int m_valueCount;
    double m_valueMax;
    double m_valueMin;
    const double* m_spectrumData;
    int m_spectrumBins;
    int m_rangeHigh;
    int m_rangeLow;
    double m_levelTop;
    double m_levelBottom;
    const double* m_spectrogramData;
    int m_frameCount;
    int m_binCount;
    int m_sampleFreq;
    int m_frameInterval;
    const short* m_waveData;
    int m_waveCount;
    short m_waveMax;
    short m_waveMin;
    int m_plotKind;
    int m_showsWaveform;
    bool m_selectEnabled;
    int m_dragState;
    int m_dragStartX, m_dragStartY;
    int m_dragEndX, m_dragEndY;
    int m_playStart;
    int m_playLength;
    int m_archPanelWidth;
    int m_archX;
    int m_archWidth;
    wxImage* m_archImage;

private:
    // The plot rectangle's width and height in the current bitmap.
    int PlotWidth() const { return m_width - 2 * kPlotMargin; }
    int PlotHeight() const { return m_height - 2 * kPlotMargin; }
    void DrawWaveformPlot(int x, int y, int w, int h);
    void DrawValuePlot(int x, int y, int w, int h);
    void DrawSpectrumPlot(int x, int y, int w, int h);
    void DrawFrequencyAxis(int x, int y, int w, int h);
    void DrawSpectrogram(int x, int y, int w, int h);
    void ReHighlight();
    void RestoreSavedStrip(wxImage& image);

    wxDECLARE_EVENT_TABLE();
};
