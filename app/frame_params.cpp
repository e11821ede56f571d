// Confirming the parameter block: read the analysis values back key by key,
// check them, apply them, re-size the work memory when an analysis value
// changed, rewrite the block and bring the views up to date.
#include "app/frame.h"

#include <string>

#include "canvas/canvas_panel.h"
#include "messages/log_message.h"
#include "messages/messages.h"
#include "signal/param_block.h"
#include "sound/sound_clip.h"

namespace {

// The values of one confirm, as read from the block.
struct BlockValues {
    int ssftSize = 0;
    int interval = 0;
    int repeatTimes = 0;
    double noise = 0.0;
    int freqLow = 0;
    int freqHigh = 0;
    double dbLow = 0.0;
    double dbHigh = 0.0;
};

// Reads the values in the order they are checked. On the first value in
// error returns false with that value's message (a msg:: text) in error.
bool ReadBlockValues(const std::string& text, BlockValues& v, const char*& error)
{
    std::string value;
    if (!readParameterValue(text, "[SsftSize]=", value) || !parseParameterInt(value, v.ssftSize)) {
        error = msg::kSsftSizeWrong;
        return false;
    }
    if (!isSsftBlockSize(v.ssftSize)) {
        error = msg::kSsftSizeNotBlockSize;
        return false;
    }
    // A negative hop would start blocks before the span.
    if (!readParameterValue(text, "[Interval]=", value) || !parseParameterInt(value, v.interval) ||
        v.interval < 0) {
        error = msg::kIntervalWrong;
        return false;
    }
    // At least one block.
    if (!readParameterValue(text, "[RepeatTimes]=", value) ||
        !parseParameterInt(value, v.repeatTimes) || v.repeatTimes < 1) {
        error = msg::kRepeatTimesWrong;
        return false;
    }
    // The noise floor is relative and kept in single precision: negative
    // values and values beyond the float range are refused.
    if (!readParameterValue(text, "[NoiseParameter]=", value) ||
        !parseParameterReal(value, v.noise) || !isNoiseParameter(v.noise)) {
        error = msg::kNoiseWrong;
        return false;
    }
    std::string lower;
    std::string upper;
    const bool freqFound = readParameterRange(text, "[FreqrRnage]=", lower, upper);
    if (!freqFound || !parseParameterInt(lower, v.freqLow)) {
        error = msg::kFreqLowWrong;
        return false;
    }
    if (!parseParameterInt(upper, v.freqHigh)) {
        error = msg::kFreqHighWrong;
        return false;
    }
    const bool dbFound = readParameterRange(text, "[dBRnage]=", lower, upper);
    if (!dbFound || !parseParameterReal(lower, v.dbLow)) {
        error = msg::kDbLowWrong;
        return false;
    }
    if (!parseParameterReal(upper, v.dbHigh)) {
        error = msg::kDbHighWrong;
        return false;
    }
    return true;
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

    BlockValues v;
    const char* error = nullptr;
    if (!ReadBlockValues(text, v, error)) {
        logMessage(error);
        RestoreParameterBlock();
        return;
    }

    if (w.SetRange(v.freqLow, v.freqHigh, v.dbLow, v.dbHigh) != CWavPara::kSuccess) {
        logMessage(msg::kRangesInconsistent);
        w.SetRange(prevFreqLow, prevFreqHigh, prevDbLow, prevDbHigh);
        RestoreParameterBlock();
        return;
    }
    logMessage(msg::kParametersChecked);

    // The block is rewritten in step with the work below.
    WriteBlockHead(v.ssftSize, v.interval, v.repeatTimes);

    // Held in single precision; shown as read.
    const float newNoise = static_cast<float>(v.noise);
    w.m_noiseParameter = newNoise;
    WriteBlockNoise(v.noise);

    // The span of all blocks must fit the loaded stretch (computed in 64 bits).
    if (k.Check(v.ssftSize, w.m_loadLength, CWorkMemory::kSubSize, CWorkMemory::kSubBandHigh,
                CWorkMemory::kSubBandLow, v.interval, v.repeatTimes) != CWorkMemory::kSuccess) {
        w.m_noiseParameter = prevNoise;
        w.m_freqLow = prevFreqLow;
        w.m_freqHigh = prevFreqHigh;
        w.m_dbLow = prevDbLow;
        w.m_dbHigh = prevDbHigh;
        logMessage(msg::kSpanTooLongRestoring);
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
