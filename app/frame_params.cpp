// Confirming the parameter block: read the analysis values back key by key,
// check them, apply them, re-size the work memory when an analysis value
// changed, rewrite the block and bring the views up to date.
#include "app/frame.h"

#include <string>

#include "analysis/analysis_options.h"
#include "canvas/canvas_panel.h"
#include "messages/log_message.h"
#include "messages/messages.h"
#include "signal/param_block.h"
#include "sound/sound_clip.h"

namespace {

using quorvel::ParamFault;
using quorvel::ParamKey;

// The log message of a finding of the parameter check: each value read
// has its own, the block size its long one.
const char* WindowMessage(const quorvel::ParamFinding& f)
{
    switch (f.key) {
    case ParamKey::SsftSize:
        return f.fault == ParamFault::NotBlockSize ? msg::kSsftSizeNotBlockSize
                                                   : msg::kSsftSizeWrong;
    case ParamKey::Interval: return msg::kIntervalWrong;
    case ParamKey::RepeatTimes: return msg::kRepeatTimesWrong;
    case ParamKey::Noise: return msg::kNoiseWrong;
    case ParamKey::FreqLow: return msg::kFreqLowWrong;
    case ParamKey::FreqHigh: return msg::kFreqHighWrong;
    case ParamKey::DbLow: return msg::kDbLowWrong;
    case ParamKey::DbHigh: return msg::kDbHighWrong;
    case ParamKey::FreqRange:
    case ParamKey::DbRange: return msg::kRangesInconsistent;
    case ParamKey::Span: return msg::kSpanTooLongRestoring;
    }
    return msg::kSsftSizeWrong;
}

}  // namespace

void MyFrame::OnConfirmParameter(wxCommandEvent& WXUNUSED(event))
{
    // Panels whose size changed are redrawn from what they hold first.
    RefreshAllCanvases();
    Refresh(true);
    Update();

    CWavPara& w = *m_wavePara;
    CWorkMemory& k = *m_workPara;

    // The values in force before this confirm.
    const int prevSsftSize = k.m_ssftSize;
    const int prevInterval = k.m_interval;
    const int prevRepeatTimes = k.m_repeatTimes;
    const float prevNoise = w.m_noiseParameter;
    const int prevFreqLow = w.m_freqLow;
    const int prevFreqHigh = w.m_freqHigh;
    const double prevDbLow = w.m_dbLow;
    const double prevDbHigh = w.m_dbHigh;

    logMessage(msg::kCheckingParameters);
    const std::string text(m_text->GetValue().utf8_str());

    // Every key is required; the window takes a hop of 0 and clamps the
    // ranges for the sound (CWavPara::SetRange), and the span must fit the
    // loaded stretch. The check stops at the first value in error, in the
    // order the values stand in the block.
    quorvel::ParamSet set;
    quorvel::readParameterSet(text, set, true);
    const quorvel::AnalysisOptions read = set.options;
    quorvel::ParamRules rules;
    rules.sampleRate = w.m_sampleFreq;
    rules.refuseWithoutRate = true;
    rules.leastInterval = 0;
    rules.strictRanges = false;
    rules.spanSamples = w.m_loadLength;
    const quorvel::ParamFinding found = quorvel::checkParameters(set, rules);
    if (!found.ok() && found.fault != ParamFault::NoRate &&
        found.fault != ParamFault::SpanTooLong) {
        logMessage(WindowMessage(found));
        RestoreParameterBlock();
        return;
    }
    if (found.fault == ParamFault::NoRate ||
        w.SetRange(read.freqLow, read.freqHigh, read.dbLow, read.dbHigh) != CWavPara::kSuccess) {
        logMessage(msg::kRangesInconsistent);
        w.SetRange(prevFreqLow, prevFreqHigh, prevDbLow, prevDbHigh);
        RestoreParameterBlock();
        return;
    }
    logMessage(msg::kParametersChecked);

    struct {
        int ssftSize, interval, repeatTimes;
        double noise;
    } v = {set.options.ssftSize, set.options.interval, set.repeatTimes, set.options.noise};

    // The block is rewritten in step with the work below.
    WriteBlockHead(v.ssftSize, v.interval, v.repeatTimes);

    // Held in single precision; shown as read.
    const float newNoise = static_cast<float>(v.noise);
    w.m_noiseParameter = newNoise;
    WriteBlockNoise(v.noise);

    // The span of all blocks must fit the loaded stretch (checked above, in
    // 64 bits, with CWorkMemory::Check).
    if (found.fault == ParamFault::SpanTooLong) {
        w.m_noiseParameter = prevNoise;
        w.m_freqLow = prevFreqLow;
        w.m_freqHigh = prevFreqHigh;
        w.m_dbLow = prevDbLow;
        w.m_dbHigh = prevDbHigh;
        logMessage(WindowMessage(found));
        RestoreParameterBlock();
        return;
    }
    // The new noise parameter stays from here on, also when Init fails.
    m_confirmedNoise = v.noise;

    const bool noiseChanged = newNoise != prevNoise;
    const bool analysisChanged = v.ssftSize != prevSsftSize || v.interval != prevInterval ||
                                 v.repeatTimes != prevRepeatTimes || noiseChanged;
    const bool rangesChanged = w.m_freqLow != prevFreqLow || w.m_freqHigh != prevFreqHigh ||
                               w.m_dbLow != prevDbLow || w.m_dbHigh != prevDbHigh;

    auto updateSliderScale = [&]() {
        w.m_execOffsetMax = w.m_loadLength - k.m_excutionSize;
        w.m_samplesPerStep =
            static_cast<double>(w.m_execOffsetMax) / static_cast<double>(w.m_sliderSteps);
    };

    if (analysisChanged) {
        SoundClip::Stop();
        if (k.Init(v.ssftSize, w.m_loadLength, CWorkMemory::kSubSize, CWorkMemory::kSubBandHigh,
                   CWorkMemory::kSubBandLow, v.interval, v.repeatTimes) != CWorkMemory::kSuccess) {
            // The work memory is empty now: the panels that drew from its
            // arrays forget them, so that no later redraw reads freed memory.
            logMessage(msg::kSpanTooLong);
            m_canvasPanelUp->DropData();
            m_canvasPanel->DropData();
            m_canvasPanelLeft->DropData();
            m_canvasPanelRigth->DropData();
            UpdateCaptions();
            Refresh(true);
            Update();
            return;
        }
        WriteBlockTail();
        updateSliderScale();

        double max = 0.0;
        double min = 0.0;
        ChannelScale(max, min);
        logMessage(msg::kShowingData);

        if (!noiseChanged)
            w.m_execOffset = 0;
        else if (w.m_execOffset > w.m_execOffsetMax)
            w.m_execOffset = w.m_execOffsetMax;
        AnalyseDisplayBlock(max, min);
        if (!noiseChanged)
            logMessage(formatMessage(msg::kMovedForRecalculation, PositionText()));
    } else {
        WriteBlockTail();
        updateSliderScale();
        logMessage(msg::kShowingData);
        if (rangesChanged) {
            // Each panel redraws what it shows, spectrum or spectrogram.
            m_canvasPanel->SetSpectrumRange(w.m_freqLow, w.m_freqHigh, w.m_dbLow, w.m_dbHigh,
                                            w.m_sampleFreq);
            m_canvasPanelLeft->SetSpectrumRange(w.m_freqLow, w.m_freqHigh, w.m_dbLow, w.m_dbHigh,
                                                w.m_sampleFreq);
            m_canvasPanelRigth->SetSpectrumRange(w.m_freqLow, w.m_freqHigh, w.m_dbLow, w.m_dbHigh,
                                                 w.m_sampleFreq);
        }
    }

    SetSliderFromOffset();
    m_savedParaText = m_text->GetValue();
    UpdateCaptions();
    Refresh(true);
    Update();
    // The forced repaint above draws the slider before the toolkit has laid
    // out its thumb at the new value, and nothing would draw it again: ask
    // for one more repaint of the slider once the layout has caught up.
    m_slider->Refresh();
}
