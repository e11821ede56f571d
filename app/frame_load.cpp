// Loading a sound file, the parameter block text and the data display.
#include "app/frame.h"

#include <wx/filedlg.h>

#include <cstring>
#include <memory>

#include "analysis/analysis_options.h"
#include "analysis/spectrogram_map.h"
#include "analysis/ssft.h"
#include "canvas/canvas_panel.h"
#include "messages/log_message.h"
#include "messages/messages.h"
#include "signal/audio_import.h"
#include "signal/param_block.h"

namespace {

// Every load starts from the load defaults of analysis/analysis_options.h,
// the ones the export's options start from.
using quorvel::kLoadDbHigh;
using quorvel::kLoadDbLow;
using quorvel::kLoadFreqHigh;
using quorvel::kLoadFreqLow;
using quorvel::kLoadInterval;
using quorvel::kLoadRepeatTimes;
using quorvel::kLoadSsftSize;

// A chunk id as found in the file: printable ASCII as it stands, any other
// byte as \xNN.
wxString TagText(const unsigned char* tag)
{
    wxString text;
    for (int i = 0; i < 4; ++i) {
        if (tag[i] >= 0x20 && tag[i] < 0x7f)
            text += static_cast<wxChar>(tag[i]);
        else
            text += wxString::Format(wxT("\\x%02X"), static_cast<unsigned>(tag[i]));
    }
    return text;
}

// The log line after a refused file: what the reader found there.
wxString RefusalText(const WavReadFailure& f)
{
    using K = WavReadFailure;
    const wxString tag = TagText(f.tag);
    const long long found = f.found;
    const long long needed = f.needed;
    switch (f.kind) {
    case K::kNotFound: return messageText(msg::kRefusedNotFound);
    case K::kNoPermission: return messageText(msg::kRefusedNoPermission);
    case K::kNotOpened:
        return formatMessage(msg::kRefusedNotOpened, messageText(std::strerror(f.error)));
    case K::kDirectory: return messageText(msg::kRefusedDirectory);
    case K::kTooShort: return formatMessage(msg::kRefusedTooShort, found, needed);
    case K::kNotRiff: return formatMessage(msg::kRefusedNotRiff, tag);
    case K::kNotWave: return formatMessage(msg::kRefusedNotWave, tag);
    case K::kNoFormatChunk: return formatMessage(msg::kRefusedNoFormatChunk, tag);
    case K::kChannelCount: return formatMessage(msg::kRefusedChannelCount, found);
    case K::kBitDepth: return formatMessage(msg::kRefusedBitDepth, found);
    case K::kFormatChunkSize: return formatMessage(msg::kRefusedFormatChunkSize, found);
    case K::kNoDataChunk: return formatMessage(msg::kRefusedNoDataChunk, tag);
    case K::kDataBeyondFile: return formatMessage(msg::kRefusedDataBeyondFile, needed, found);
    case K::kDataIncomplete: return formatMessage(msg::kRefusedDataIncomplete, needed, found);
    case K::kNoDataMemory: return formatMessage(msg::kRefusedNoDataMemory, needed);
    case K::kNoSampleMemory: return formatMessage(msg::kRefusedNoSampleMemory, needed);
    case K::kNoNameMemory: return messageText(msg::kRefusedNoNameMemory);
    case K::kNone: break;
    }
    return messageText(msg::kRefusedUnknown);
}

// The file dialog of "Open audio file...": every format the import reads.
const wxChar* const kAudioWildcard =
    wxT("Audio files (*.wav;*.flac;*.ogg;*.oga;*.opus;*.aif;*.aiff;*.aifc;*.mp3)|")
        wxT("*.wav;*.flac;*.ogg;*.oga;*.opus;*.aif;*.aiff;*.aifc;*.mp3|")
            wxT("WAV files (*.wav)|*.wav|") wxT("FLAC files (*.flac)|*.flac|")
                wxT("Ogg files (*.ogg;*.oga;*.opus)|*.ogg;*.oga;*.opus|")
                    wxT("AIFF files (*.aif;*.aiff;*.aifc)|*.aif;*.aiff;*.aifc|")
                        wxT("MP3 files (*.mp3)|*.mp3|") wxT("All files (*)|*");

// The wildcard with every letter of its patterns (every second field)
// matching either case: "*.wav" becomes "*.[wW][aA][vV]". GTK's file filters
// compare case-sensitively, and recorders name their files TAKE1.WAV. The
// descriptions the user reads stay as written.
wxString AnyCaseWildcard(const wxString& wildcard)
{
    wxString out;
    bool pattern = false;
    for (const wxUniChar c : wildcard) {
        if (c == wxT('|')) {
            pattern = !pattern;
            out += c;
            continue;
        }
        const wxString lower = wxString(c).Lower();
        const wxString upper = wxString(c).Upper();
        if (pattern && lower != upper)
            out += wxT("[") + lower + upper + wxT("]");
        else
            out += c;
    }
    return out;
}

// The log line of an import: what the file held and what became of it.
wxString ConversionText(const AudioImportInfo& info)
{
    const wxString format = wxString::FromUTF8(info.formatName.c_str()) + wxT(" / ") +
                            wxString::FromUTF8(info.encodingName.c_str());
    const wxString depth =
        info.bitDepth > 0 ? formatMessage(msg::kImportBitDepth, info.bitDepth) : wxString();
    const wxString held =
        formatMessage(msg::kImportHeld, format, depth, info.sampleRate, info.channels);
    if (info.narrowReadable)
        return formatMessage(msg::kImportReadAsIs, held);
    return formatMessage(msg::kImportConverted, held);
}

}  // namespace

void MyFrame::OnReadData(wxCommandEvent& WXUNUSED(event))
{
    Refresh(true);
    Update();
    const wxString path = ChooseFile(wxT("Choose a sound file"), wxT("WAV files (*.wav)|*.wav"));
    if (path.empty()) {
        logMessage(msg::kChooseWavFile);
        return;
    }
    LoadSoundFile(path);
}

wxString MyFrame::ChooseFile(const wxString& message, const wxString& wildcard)
{
    const wxString anyCase = AnyCaseWildcard(wildcard);
    if (m_chooseFile)
        return m_chooseFile(message, anyCase);
    wxFileDialog dialog(this, message, wxEmptyString, wxEmptyString, anyCase,
                        wxFD_OPEN | wxFD_CHANGE_DIR);
    if (dialog.ShowModal() != wxID_OK)
        return wxString();
    return dialog.GetPath();
}

void MyFrame::OnOpenAudioFile(wxCommandEvent& WXUNUSED(event))
{
    Refresh(true);
    Update();
    const wxString path = ChooseFile(wxT("Choose a recording"), kAudioWildcard);
    if (path.empty()) {
        logMessage(msg::kChooseAudioFile);
        return;
    }
    LoadAudioFile(path);
}

bool MyFrame::LoadDroppedFiles(const wxArrayString& paths)
{
    if (paths.empty())
        return false;
    if (paths.size() > 1)
        logMessage(formatMessage(msg::kDroppedFilesLeft, paths.size(), paths.size() - 1));
    return LoadAudioFile(paths[0]);
}

bool MyFrame::BeginLoad(const wxString& path, std::unique_ptr<CWavPara>& wave,
                        std::unique_ptr<CWorkMemory>& work)
{
    // A running analysis reads the sound and writes the work memory: no
    // load may replace them under it, through "&Read data" or any other
    // way. (Its modal progress dialog keeps the buttons, the menu and the
    // window's drop area from the user; this guards the callers that come
    // in otherwise.)
    if (m_workerBusy || m_runActive) {
        logMessage(formatMessage(msg::kNotLoadedDuringRun, path));
        return false;
    }
    m_filePath = path;
    logMessage(formatMessage(msg::kLoadingFile, path));

    // Read into new objects; the current sound, its work memory, its views
    // and its playback stay untouched until the whole load has succeeded.
    wave.reset(new (std::nothrow) CWavPara);
    work.reset(new (std::nothrow) CWorkMemory);
    if (!wave || !work) {
        logMessage(msg::kNoMemory);
        return false;
    }
    return true;
}

bool MyFrame::LoadSoundFile(const wxString& path)
{
    std::unique_ptr<CWavPara> wave;
    std::unique_ptr<CWorkMemory> work;
    if (!BeginLoad(path, wave, work))
        return false;
    const wxCharBuffer narrow = path.fn_str();
    if (!narrow.data()) {
        logMessage(msg::kReadFailed);
        return false;
    }
    if (wave->ReadWaveFile(narrow.data()) != CWavPara::kSuccess) {
        logMessage(msg::kReadFailed);
        logMessage(RefusalText(wave->ReadFailure()));
        return false;
    }
    return CompleteLoad(std::move(wave), std::move(work));
}

bool MyFrame::LoadAudioFile(const wxString& path)
{
    std::unique_ptr<CWavPara> wave;
    std::unique_ptr<CWorkMemory> work;
    if (!BeginLoad(path, wave, work))
        return false;
    const wxCharBuffer narrow = path.fn_str();
    AudioImportInfo info;
    std::string reason;
    if (!narrow.data() || importAudioFile(narrow.data(), *wave, info, reason) != 0) {
        logMessage(msg::kReadFailed);
        if (!reason.empty())
            logMessage(formatMessage(msg::kImportReason, messageText(reason.c_str())));
        return false;
    }
    logMessage(ConversionText(info));
    return CompleteLoad(std::move(wave), std::move(work));
}

bool MyFrame::CompleteLoad(std::unique_ptr<CWavPara> wave, std::unique_ptr<CWorkMemory> work)
{
    wave->m_execOffset = 0;
    wave->m_loadStart = 0;
    wave->m_noiseParameter = static_cast<float>(quorvel::kLoadNoise);

    const int initResult = work->Init(kLoadSsftSize, wave->m_loadLength, CWorkMemory::kSubSize,
                                      CWorkMemory::kSubBandHigh, CWorkMemory::kSubBandLow,
                                      kLoadInterval, kLoadRepeatTimes);
    if (initResult == CWorkMemory::kOutOfRange) {
        // The stretch is shorter than the span of the load defaults.
        logMessage(formatMessage(msg::kSoundTooShort,
                                 kLoadSsftSize + kLoadInterval * (kLoadRepeatTimes - 1)));
        return false;
    }
    if (initResult != CWorkMemory::kSuccess) {
        logMessage(msg::kNoMemory);
        return false;
    }
    if (wave->SetRange(kLoadFreqLow, kLoadFreqHigh, kLoadDbLow, kLoadDbHigh) !=
        CWavPara::kSuccess) {
        logMessage(msg::kParametersInconsistent);
        return false;
    }
    wave->m_execOffsetMax = wave->m_loadLength - work->m_excutionSize;
    wave->m_samplesPerStep =
        static_cast<double>(wave->m_execOffsetMax) / static_cast<double>(wave->m_sliderSteps);

    for (int i = 0; i < wave->m_loadLength; ++i)
        wave->m_loadData[i] = static_cast<double>(wave->m_wavData[wave->m_loadStart + i]);
    for (int i = 0; i < work->m_excutionSize; ++i)
        work->m_execWave[i] = wave->m_loadData[wave->m_execOffset + i];
    analyseSingleBlock(*work, wave->m_noiseParameter);

    // Everything succeeded: the new sound replaces the old one. A sound that
    // still plays keeps playing from its own copy of the samples.
    delete m_wavePara;
    m_wavePara = wave.release();
    delete m_workPara;
    m_workPara = work.release();

    DisplayData();
    m_slider->SetRange(0, m_wavePara->m_sliderSteps);
    m_slider->SetValue(0);
    return true;
}

void MyFrame::DisplayData()
{
    // File name: the part of the path after its last separator.
    m_filenametext->Clear();
    wxString name = m_filePath;
    const int sep = name.Find(wxFILE_SEP_PATH, true);
    if (sep != wxNOT_FOUND)
        name = name.Mid(static_cast<size_t>(sep) + 1);
    m_filenametext->AppendText(name);

    logMessage(msg::kShowingParameters);
    WriteParameterBlock();
    SetPositionText();

    double max = 0.0;
    double min = 0.0;
    ChannelScale(max, min);
    logMessage(msg::kShowingData);

    m_canvasPanelSub->ResetCanvas();
    m_canvasPanelSub2->ResetCanvas();
    m_canvasPanelUp->ResetCanvas();
    m_canvasPanel->ResetCanvas();
    m_canvasPanelLeft->ResetCanvas();
    m_canvasPanelRigth->ResetCanvas();
    m_canvasPanelSub->DiscardHighlight();
    m_canvasPanelSub2->DiscardHighlight();
    m_canvasPanelUp->DiscardHighlight();

    CWavPara& w = *m_wavePara;
    CWorkMemory& k = *m_workPara;
    m_canvasPanelSub->SetWaveform(w.m_wavData, w.m_totalLength, static_cast<short>(max),
                                  static_cast<short>(min));
    m_canvasPanelSub->HighlightWaveRange(w.m_loadStart, w.m_loadStart + w.m_loadLength);
    m_canvasPanelSub2->SetValues(w.m_loadData.get(), w.m_loadLength, max, min);
    m_canvasPanelSub2->HighlightValueRange(w.m_execOffset, w.m_execOffset + k.m_excutionSize);
    m_canvasPanelUp->SetValues(k.m_execWave.get(), k.m_excutionSize, max, min);
    DrawSpectra();

    m_savedParaText = m_text->GetValue();
    UpdateCaptions();
    Refresh(true);
    Update();
}

void MyFrame::AnalyseDisplayBlock(double max, double min)
{
    if (TakeSpan())
        ShowSpan(max, min);
}

bool MyFrame::TakeSpan()
{
    if (!HasAnalysableSound())
        return false;
    CWavPara& w = *m_wavePara;
    CWorkMemory& k = *m_workPara;
    // The span must lie inside the loaded stretch.
    if (w.m_execOffset < 0 || k.m_excutionSize > w.m_loadLength ||
        w.m_execOffset > w.m_loadLength - k.m_excutionSize)
        return false;
    for (int i = 0; i < k.m_excutionSize; ++i)
        k.m_execWave[i] = w.m_loadData[w.m_execOffset + i];
    SetPositionText();
    return true;
}

void MyFrame::ShowSpan(double max, double min)
{
    const CWavPara& w = *m_wavePara;
    m_canvasPanelSub2->SetValues(w.m_loadData.get(), w.m_loadLength, max, min);
    ShowSpanInStretch(max, min);
}

void MyFrame::ShowSpanInStretch(double max, double min)
{
    const CWavPara& w = *m_wavePara;
    CWorkMemory& k = *m_workPara;
    m_canvasPanelSub2->HighlightValueRange(w.m_execOffset, w.m_execOffset + k.m_excutionSize);
    m_canvasPanelUp->SetValues(k.m_execWave.get(), k.m_excutionSize, max, min);
    m_canvasPanelUp->DiscardHighlight();
    analyseSingleBlock(k, w.m_noiseParameter);
    DrawSpectra();
}

void MyFrame::DrawSpectra()
{
    if (!HasAnalysableSound())
        return;
    const CWavPara& w = *m_wavePara;
    const CWorkMemory& k = *m_workPara;
    const int half = k.m_ssftSize / 2;
    if (half <= 0)
        return;
    const spectromap::BinRange bins =
        spectromap::binRange(w.m_sampleFreq, half, w.m_freqLow, w.m_freqHigh);
    const int lowBin = bins.low;
    const int highBin = bins.high;
    // In the window's levels mode its own arrays, in another the span's
    // spectra in that mode (frame_levels.cpp).
    if (m_levels != LevelsMode::Window)
        ComputeLevelSpectra();
    myCanvasPanel* const panels[3] = {m_canvasPanel, m_canvasPanelLeft, m_canvasPanelRigth};
    for (int kind = 0; kind < 3; ++kind) {
        const double* db = ShownSpectrum(kind);
        if (db)
            panels[kind]->SetSpectrum(db, half, lowBin, highBin, w.m_dbLow, w.m_dbHigh);
        else
            panels[kind]->DropData();
    }
    // Every analysis of the first block ends here: its peaks go with it.
    UpdateCaptions();
}

namespace {

void AppendPiece(wxTextCtrl* text, const std::string& piece)
{
    text->AppendText(wxString::FromUTF8(piece.c_str()));
}

}  // namespace

void MyFrame::WriteParameterBlock()
{
    const CWorkMemory& k = *m_workPara;
    if (m_wavePara->m_sampleFreq == 0)
        return;
    WriteBlockHead(k.m_ssftSize, k.m_interval, k.m_repeatTimes);
    WriteBlockNoise(static_cast<double>(m_wavePara->m_noiseParameter));
    WriteBlockTail();
}

void MyFrame::WriteBlockHead(int ssftSize, int interval, int repeatTimes)
{
    const CWavPara& w = *m_wavePara;
    const double rate = static_cast<double>(w.m_sampleFreq);
    m_text->Clear();
    AppendPiece(m_text, kParamHeaderWave);
    AppendPiece(m_text, paramEntryInt("[SampleFreq]=", w.m_sampleFreq));
    AppendPiece(m_text, paramEntryInt("[QuantBit]=", w.m_quantBit));
    AppendPiece(m_text, paramEntryInt("[ChannelCount]=", w.m_channelCount));
    AppendPiece(m_text, paramEntryInt("[TotalLength]=", w.m_totalLength));
    AppendPiece(m_text, paramEntrySec("[TotalSec]=", w.m_totalLength / rate));
    AppendPiece(m_text, kParamHeaderExec);
    AppendPiece(m_text, paramEntryInt("[SsftSize]=", ssftSize));
    AppendPiece(m_text, paramEntrySec("[SsftSec]=", ssftSize / rate));
    AppendPiece(m_text, paramEntryInt("[Interval]=", interval));
    AppendPiece(m_text, paramEntryInt("[RepeatTimes]=", repeatTimes));
    m_text->SetFocus();
}

void MyFrame::WriteBlockNoise(double noise)
{
    AppendPiece(m_text, paramEntryReal("[NoiseParameter]=", noise));
    m_text->SetFocus();
}

void MyFrame::WriteBlockTail()
{
    const CWavPara& w = *m_wavePara;
    const CWorkMemory& k = *m_workPara;
    const double rate = static_cast<double>(w.m_sampleFreq);
    AppendPiece(m_text, paramEntryInt("[ExcutionSize]=", k.m_excutionSize));
    AppendPiece(m_text, paramEntrySec("[ExcutionSec]=", k.m_excutionSize / rate));
    m_text->SetFocus();
    AppendPiece(m_text, paramEntryIntRange("[FreqrRnage]=", w.m_freqLow, w.m_freqHigh));
    AppendPiece(m_text, paramEntryRealRange("[dBRnage]=", w.m_dbLow, w.m_dbHigh));
}

void MyFrame::RestoreParameterBlock()
{
    m_text->Clear();
    m_text->AppendText(m_savedParaText);
}

wxString MyFrame::PositionText() const
{
    const long position = static_cast<long>(m_wavePara->m_loadStart) + m_wavePara->m_execOffset;
    return wxString::FromUTF8(formatPositionText(position, m_wavePara->m_sampleFreq).c_str());
}

void MyFrame::SetPositionText()
{
    m_postext->Clear();
    m_postext->AppendText(PositionText() + wxT(" "));
    // Appending leaves the box scrolled to the end of the text; where the
    // box is narrower than its text, the start (the sample position) counts.
    m_postext->SetInsertionPoint(0);
}

void MyFrame::ChannelScale(double& max, double& min) const
{
    const CWavPara& w = *m_wavePara;
    // A new load always brings new sample arrays (they are read while the
    // old sound still holds its own), so the array and its length name the
    // samples the extremes belong to.
    ChannelExtremes& e = m_channelExtremes;
    if (e.data != w.m_wavData || e.count != w.m_totalLength) {
        e.max = maxOfShorts(w.m_wavData, w.m_totalLength);
        e.min = minOfShorts(w.m_wavData, w.m_totalLength);
        e.data = w.m_wavData;
        e.count = w.m_totalLength;
    }
    max = static_cast<double>(e.max);
    min = static_cast<double>(e.min);
}

bool MyFrame::HasAnalysableSound() const
{
    return m_wavePara && m_workPara && m_wavePara->m_sampleFreq != 0 && m_wavePara->m_loadData &&
           m_wavePara->m_wavData && m_workPara->m_execWave && m_workPara->m_ssftSize > 0 &&
           m_workPara->m_ssftSize <= m_workPara->m_excutionSize &&
           m_workPara->m_excutionSize <= m_wavePara->m_loadLength;
}
