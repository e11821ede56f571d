// Internal to the analysis engine: the parts of the SSFT core that the
// analysis sequences build on.
#pragma once

#include "analysis/ssft.h"

struct SsftWorkspaceAccess {
    static double* re(SsftWorkspace& w) { return w.m_re.get(); }
    static double* im(SsftWorkspace& w) { return w.m_im.get(); }
    static double* power(SsftWorkspace& w) { return w.m_power.get(); }
    static double* phase(SsftWorkspace& w) { return w.m_phase.get(); }
    static double* plain(SsftWorkspace& w) { return w.m_plain.get(); }
    static double* ssft(SsftWorkspace& w) { return w.m_ssft.get(); }
    static double* halfRe(SsftWorkspace& w) { return w.m_halfRe.get(); }
    static double* halfIm(SsftWorkspace& w) { return w.m_halfIm.get(); }
    static double* subRe(SsftWorkspace& w) { return w.m_subRe.get(); }
    static double* subIm(SsftWorkspace& w) { return w.m_subIm.get(); }
    static double* grid(SsftWorkspace& w) { return w.m_grid.get(); }
};

namespace analysis_detail {

// The workspace of ssftRestore, analyseSingleBlock and analyseRunBlock.
SsftWorkspace& programWorkspace();

// Power and phase (powerPhase) of the Hamming-windowed real sequence
// x[0 .. N-1] (applyWindow, fft); re and im receive its spectrum.
void windowedPowerPhase(const double* x, int N, double* re, double* im, double* power,
                        double* phase);

// Largest minus smallest sample of x[0 .. n-1] (n >= 1).
double sampleRange(const double* x, int n);

// Below this sample range a block counts as without signal.
constexpr double kFlatRange = 5.0;

// ssftRestore for sizes the workspace fits (workspace.fits(N, n)) and
// arrays not null, spectrum of N values; re and im are N-value arrays (the
// workspace's re and im may be given; its other arrays are used).
void ssftWithWorkspace(const double* block, double* re, double* im, int N, int n, int subBandHigh,
                       int subBandLow, double* spectrum, double noise, SsftWorkspace& ws);

// The SSFT of a block of signal with sub-transform length 4, from bins
// 0 .. N/2 of its Hamming-windowed spectrum in (ar, ai) (restored in
// place): the restored signal into y (N values) and the weighted powers of
// sub-bands bLow .. bHigh (within 0 .. 3) into spectrum[0 .. N-1] (0 where
// no sub-band is chosen). win is the Hamming table of N; xr, xi are
// N-value work arrays; y, xr, xi, spectrum, ar, ai are distinct and none
// is the workspace's power array, which is used. power, when not null,
// holds ar[k]^2 + ai[k]^2 for k = 0 .. N/2-1 (as the caller computed them
// for the windowed spectrum) and powerLargest the largest of 0 and
// power[1 .. N/2-1]; the restoration then takes them.
void ssftFromHalfSpectrum(double* ar, double* ai, int N, const double* win, int bLow, int bHigh,
                          double noise, double* spectrum, double* y, double* xr, double* xi,
                          SsftWorkspace& ws, const double* power = nullptr,
                          double powerLargest = 0.0);

}  // namespace analysis_detail
