// (being written)
#include "canvas/canvas_panel.h"
void myCanvasPanel::SetWaveform(const short*, int, short, short) {}
void myCanvasPanel::SetValues(const double*, int, double, double) {}
void myCanvasPanel::RedrawWaveform() {}
void myCanvasPanel::RedrawValues() {}
void myCanvasPanel::SetSpectrum(const double*, int, int, int, double, double) {}
void myCanvasPanel::SetFrequencyAxis(int, int, int) {}
void myCanvasPanel::RedrawSpectrum() {}
void myCanvasPanel::SetSpectrumRange(int, int, double, double, int) {}
void myCanvasPanel::SetSpectrogram(const double*, int, int, int, int, int, int, double, double) {}
void myCanvasPanel::DrawWaveformPlot(int, int, int, int) {}
void myCanvasPanel::DrawValuePlot(int, int, int, int) {}
void myCanvasPanel::DrawSpectrumPlot(int, int, int, int) {}
void myCanvasPanel::DrawFrequencyAxis(int, int, int, int) {}
void myCanvasPanel::DrawSpectrogram(int, int, int, int) {}
