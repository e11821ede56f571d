// MyFrame: the main window. It owns every control, the six drawing panels,
// the loaded sound (m_wavePara), the analysis buffers (m_workPara), the sound
// object of the last playback and, while an analysis runs, the progress
// dialog. The handlers are split over several source files by concern:
//   frame.cpp         construction, event table, About, Exit, size
//   frame_load.cpp    loading a file, parameter block text, data display
//   frame_nav.cpp     steps, jumps, slider, redraw
//   frame_play.cpp    playback
//   frame_params.cpp  confirming the parameter block
//   frame_run.cpp     background analysis run (MyWorkerThread)
//   frame_levels.cpp  View > Levels: the spectra and spectrograms in a levels mode
#pragma once

#include <wx/wx.h>
#include <wx/progdlg.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "analysis/analysis_options.h"
#include "analysis/levels.h"
#include "signal/wav_para.h"
#include "signal/work_memory.h"

class myCanvasPanel;
class LboxLogger;
class SoundClip;

enum {
    ID_READ_DATA = 5015,
    ID_REDRAW_DATA = 5016,
    ID_CONFIRM_PARAMETER = 5017,
    ID_CALC_SSFT = 5018,
    ID_STEP_LLLEFT = 5019,
    ID_STEP_LLEFT = 5020,
    ID_STEP_LEFT = 5021,
    ID_STEP_RIGHT = 5022,
    ID_STEP_RRIGHT = 5023,
    ID_STEP_RRRIGHT = 5024,
    ID_JUMP_LEFT = 5025,
    ID_JUMP_RIGHT = 5026,
    ID_SLIDER = 5027,
    ID_PLAY = 5028,
    ID_STOP = 5029,
    ID_SSFT_PROGRESS = 5031,
    // File menu exports (numbers of the program's own beyond the specified ones).
    ID_EXPORT_SPECTRA = 5101,
    ID_EXPORT_SPECTROGRAMS = 5102,
    ID_SAVE_PICTURES = 5103,
    // View > Levels: window scale, power, dBFS (LevelsMode order).
    ID_LEVELS_WINDOW = 5104,
    ID_LEVELS_POWER = 5105,
    ID_LEVELS_DBFS = 5106,
};

class MyFrame : public wxFrame {
public:
    explicit MyFrame(const wxString& title);
    ~MyFrame() override;

    // ---- construction, menus (frame.cpp) ----
    void ClearAllCanvases();
    void OnQuit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnSize(wxSizeEvent& event);
    // The frame's client area is at least this large on a screen that has
    // room for it.
    static constexpr int kMinClientWidth = 900;
    static constexpr int kMinClientHeight = 750;
    // On a screen whose work area is smaller than the window's minimum size
    // the frame takes the work area and its content scrolls; on a screen
    // large enough nothing changes (and a fit made before is undone).
    void FitToWorkArea(const wxRect& workArea);

    // ---- loading and display (frame_load.cpp) ----
    void OnReadData(wxCommandEvent& event);
    // Asks the user for a file to open: the full path, or empty when the
    // dialog was cancelled. Shows a wxFileDialog (wxFD_OPEN | wxFD_CHANGE_DIR)
    // with the given message and wildcard, unless a test has replaced the
    // dialog (MyFrameTestAccess).
    wxString ChooseFile(const wxString& message, const wxString& wildcard);

    // File > "Open audio file...": any recording the audio import reads.
    void OnOpenAudioFile(wxCommandEvent& event);
    // Loads any recording libsndfile reads (first channel as 16-bit samples,
    // one log line saying what was converted), then goes the same way as
    // LoadSoundFile: same defaults, analysis, display and log lines, and on
    // any failure the sound already shown stays whole. Used by the menu, by
    // a drop of files and for the file named on the command line.
    bool LoadAudioFile(const wxString& path);
    // Files dropped onto the window: loads the first, and says in the log
    // that the others were left.
    bool LoadDroppedFiles(const wxArrayString& paths);
    // Loads a WAV file without a dialog; true when the new sound is shown.
    // On any failure the previous sound, its views and its parameter block
    // stay as they were.
    bool LoadSoundFile(const wxString& path);
    void DisplayData();
    void AnalyseDisplayBlock(double max, double min);
    // AnalyseDisplayBlock in two halves, so that a move can log between
    // them: TakeSpan copies the span and writes the position text (false,
    // with nothing done, when no span fits); ShowSpan then redraws the
    // stretch with its marker, the span and the analysed spectra.
    // ShowSpanInStretch is ShowSpan for a stretch already drawn: only the
    // marker moves.
    bool TakeSpan();
    void ShowSpan(double max, double min);
    void ShowSpanInStretch(double max, double min);
    void WriteParameterBlock();
    // The block is written in three pieces, so the confirm can interleave
    // its own work: the wave entries and the first execution entries (with
    // the given analysis sizes), the NoiseParameter entry, and the span and
    // range entries from the members.
    void WriteBlockHead(int ssftSize, int interval, int repeatTimes);
    void WriteBlockNoise(double noise);
    void WriteBlockTail();
    void RestoreParameterBlock();
    // " %ld - %0.03lf[s] " of the file position of the analysed span.
    wxString PositionText() const;
    void SetPositionText();
    // SetSpectrum on the three spectrum panels from the single-block dB arrays.
    void DrawSpectra();
    // The common vertical scale: extreme samples of the channel in use.
    // The channel is scanned once per sound (a long recording holds tens of
    // millions of samples, and every step and slider move asks again).
    void ChannelScale(double& max, double& min) const;
    // A sound is loaded and the work memory holds its buffers.
    bool HasAnalysableSound() const;

    // ---- navigation (frame_nav.cpp) ----
    void RefreshAllCanvases();
    void StepExecOffset(int delta);
    void RefillLoadData();
    void OnStepLLLeft(wxCommandEvent& event);
    void OnStepLLeft(wxCommandEvent& event);
    void OnStepLeft(wxCommandEvent& event);
    void OnStepRight(wxCommandEvent& event);
    void OnStepRRight(wxCommandEvent& event);
    void OnStepRRRight(wxCommandEvent& event);
    void OnJumpLeft(wxCommandEvent& event);
    void OnJumpRight(wxCommandEvent& event);
    void OnSliderScroll(wxScrollEvent& event);
    void OnSliderTrack();
    void OnSliderChanged();
    void OnRedrawData(wxCommandEvent& event);
    void SetSliderFromOffset();

    // ---- playback (frame_play.cpp) ----
    void OnPlay(wxCommandEvent& event);
    void OnStop(wxCommandEvent& event);
    void BuildWaveImage(SoundClip* sound);

    // ---- parameters (frame_params.cpp) ----
    void OnConfirmParameter(wxCommandEvent& event);

    // ---- readouts and captions (frame_readout.cpp) ----
    // Status bar fields: 0 the welcome text and menu help, 1 left empty,
    // 2 the readout of the panel under the pointer.
    static constexpr int kReadoutField = 2;
    // The readout of the panel pixel at: file position and sample value over
    // the three line plots; bin frequency and the three levels over a
    // spectrum; block start time, frequency and level over a spectrogram.
    // Empty where the pointer is off the drawn data.
    wxString ReadoutText(const myCanvasPanel* panel, const wxPoint& at) const;
    // Motion over a panel shows its readout, leaving it clears the field.
    void OnPanelPointer(wxMouseEvent& event);
    // Brings the captions beside the panels up to date with what they show:
    // names, time spans, frequency and dB bounds, the spectra's peaks.
    void UpdateCaptions();

    // ---- export (frame_export.cpp) ----
    // File > "Export spectra as CSV...": the first block's three spectra in
    // the frequency range, as quorvel-export spectra writes them for the
    // same file position and parameters.
    void OnExportSpectra(wxCommandEvent& event);
    bool ExportSpectraCsv(const wxString& path);
    // File > "Export spectrograms...": after a run, its three spectrograms
    // as PREFIX-{ssft,plain,hamming}.{png,npy} and PREFIX.json, as
    // quorvel-export spectrogram --npy writes them for the same span.
    void OnExportSpectrograms(wxCommandEvent& event);
    bool ExportSpectrograms(const wxString& prefix);
    // File > "Save pictures as PNG...": the six panels as drawn, one grey
    // PNG each, named by PicturePaths.
    void OnSavePictures(wxCommandEvent& event);
    bool SavePictures(const wxString& prefix);
    // PREFIX-{whole,stretch,span,ssft,plain,hamming}.png.
    static std::vector<wxString> PicturePaths(const wxString& prefix);
    // Asks for a file to write (a save dialog, or the test's replacement).
    wxString ChooseOutputFile(const wxString& message, const wxString& defaultName,
                              const wxString& wildcard);
    // The analysis values the work memory and the sound hold now: those the
    // last run and the shown spectra were computed with (the noise
    // parameter as confirmed, see m_confirmedNoise), with the ranges in force.
    quorvel::AnalysisOptions AnalysedOptions() const;

    // ---- analysis run (frame_run.cpp) ----
    void OnCalcSsft(wxCommandEvent& event);
    void OnSsftProgress(wxCommandEvent& event);
    bool IsStopRequested();
    // Asks a running worker to stop and waits until it has finished, so the
    // data it reads can be released (used when the frame is destroyed).
    void FinishRunBeforeClose();

    // ---- levels (frame_levels.cpp) ----
    // View > Levels: what the spectrum panels, their readouts, captions and
    // File > Export show. Window (the default) is the window's own values,
    // unchanged; Power and Dbfs are those of quorvel-export --levels for the
    // same span (computeSpectra for the first block, runSpectrogram over the
    // run's span), computed when asked for.
    void OnLevelsMode(wxCommandEvent& event);
    void SetLevelsMode(LevelsMode mode);
    LevelsMode GetLevelsMode() const { return m_levels; }
    // The first block's spectrum (kind 0 SSFT, 1 plain, 2 Hamming; H values)
    // and the last run's rows (repeat x H) as shown in the levels mode; null
    // when there is none.
    const double* ShownSpectrum(int kind) const;
    const double* ShownRows(int kind);
    // The unit the captions and readouts name: "dB", "dB re max", "dBFS".
    wxString LevelsUnit() const;
    // Redraws the three spectrum panels from the shown spectra, or the shown
    // rows when they hold the last run's spectrograms.
    void DrawRunSpectrograms();

    // ---- members ----
    wxPanel* m_panel;
    wxBoxSizer* m_sizerFrame;
    wxString m_savedParaText;
    // The noise parameter as the last successful confirm read it, in double
    // precision (m_noiseParameter holds it rounded to single precision, and
    // the block shows it with six decimals only). Used only while its
    // rounding equals m_noiseParameter.
    double m_confirmedNoise = quorvel::kLoadNoise;
    wxTextCtrl* m_text;
    wxTextCtrl* m_postext;
    wxTextCtrl* m_filenametext;
    wxTextCtrl* m_jumptext;
    wxSlider* m_slider;
    myCanvasPanel* m_canvasPanelUp;
    myCanvasPanel* m_canvasPanel;
    myCanvasPanel* m_canvasPanelLeft;
    myCanvasPanel* m_canvasPanelRigth;
    myCanvasPanel* m_canvasPanelSub;
    myCanvasPanel* m_canvasPanelSub2;
    wxListBox* m_lboxLog;
    LboxLogger* m_logTarget;
    wxProgressDialog* m_progressDlg;
    bool m_stopRequested;
    wxCriticalSection m_stopLock;
    int m_sliderSetByProgram;
    wxCheckBox* m_playRepeat;
    wxString m_filePath;
    SoundClip* m_sound;
    CWavPara* m_wavePara;
    CWorkMemory* m_workPara;

    // True from the start of a run until its last event (-1) has been handled.
    std::atomic<bool> m_runActive{false};

    // ---- background run bookkeeping (frame_run.cpp) ----
    // True from just before a worker is started until its Entry has finished
    // touching the sound, the work memory and the frame (the worker clears
    // it as its very last action). FinishRunBeforeClose waits for it.
    std::atomic<bool> m_workerBusy{false};
    // Set under m_stopLock when the frame is going away: from then on the
    // worker posts no event to it, and no new run starts.
    bool m_runClosing = false;
    // Number of m_progressDlg->Update() calls on the stack. Update yields,
    // so progress events can be handled inside it; the dialog is only
    // destroyed once no Update of it is running.
    int m_progressUpdateDepth = 0;

private:
    // m_panel, which scrolls its content where the screen is too small.
    wxScrolledWindow* m_scrollPanel = nullptr;
    wxSize m_naturalMinSize;
    bool m_fittedToWorkArea = false;

    // Caption lines beside the panels (frame_readout.cpp): the whole
    // channel, the stretch, the span, and for each spectrum panel its low
    // bound, its name line and its high bound.
    wxStaticText* m_captionWhole = nullptr;
    wxStaticText* m_captionStretch = nullptr;
    wxStaticText* m_captionSpan = nullptr;
    struct SpectrumCaption {
        wxStaticText* low = nullptr;
        wxStaticText* name = nullptr;
        wxStaticText* high = nullptr;
    };
    SpectrumCaption m_captionSsft, m_captionPlain, m_captionHamming;
    // The levels mode shown, and the first block's spectra and the last
    // run's rows in it (Power and Dbfs only; the window mode draws the work
    // memory's arrays). m_levelRowsValid: the rows belong to the last run.
    LevelsMode m_levels = LevelsMode::Window;
    std::vector<double> m_levelSpectra[3];
    std::vector<double> m_levelRows[3];
    bool m_levelRowsValid = false;
    // Computes m_levelSpectra of the span in m_levels; false (arrays
    // emptied) when the analysis fails.
    bool ComputeLevelSpectra();
    // File position (samples) of the span the last finished run analysed:
    // block b of its spectrograms starts at m_runFilePos + b x interval.
    long long m_runFilePos = 0;

    // Test seams, reached only through MyFrameTestAccess
    // (app/frame_test_access.h), and the worker's call of the block hook.
    friend struct MyFrameTestAccess;
    friend class MyWorkerThread;

    // Replaces the file dialog of ChooseFile when set: called with the
    // message and the wildcard, returns the path or empty.
    std::function<wxString(const wxString&, const wxString&)> m_chooseFile;
    // Observer of every progress payload handled, in order.
    std::function<void(int)> m_progressObserver;
    // Called on the worker thread after each block with its index, before
    // the worker reads the stop request (holds the worker at a known
    // block). Set only while no run is active.
    std::function<void(int)> m_runBlockHook;
    // The WAV image that the last BuildWaveImage handed to its sound object,
    // and its size in bytes through size (0 before the first), so the image
    // can be checked byte for byte; the sound object keeps only the samples.
    static const std::uint8_t* LastWaveImage(std::size_t* size);

    // The load's common parts: BeginLoad refuses while an analysis runs,
    // records and logs the path and obtains the new sound and work memory
    // objects; CompleteLoad takes a sound that has been read, applies the
    // load defaults, analyses the first block and, when everything
    // succeeded, puts it in place of the old one and shows it.
    bool BeginLoad(const wxString& path, std::unique_ptr<CWavPara>& wave,
                   std::unique_ptr<CWorkMemory>& work);
    bool CompleteLoad(std::unique_ptr<CWavPara> wave, std::unique_ptr<CWorkMemory> work);

    // The slider reactions' common part (frame_nav.cpp): takes the slider's
    // position as the span's offset (m_execOffset) and returns it; -1, with
    // nothing changed, while the program itself sets the slider (the event
    // is not the user's, see SetSliderFromOffset), without an analysable
    // sound, or where no span fits the loaded stretch.
    int OffsetFromSlider();

    // ChannelScale's last answer and the samples it was found in.
    struct ChannelExtremes {
        const short* data = nullptr;
        int count = -1;
        short max = 0;
        short min = 0;
    };
    mutable ChannelExtremes m_channelExtremes;

    wxDECLARE_EVENT_TABLE();
};
