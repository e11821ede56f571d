// MyFrame: File > Export. What the window shows, saved through the writers
// the command line uses (writers/), so the same span gives the same bytes:
// the first block's three spectra as quorvel-export spectra's CSV, a run's
// spectrograms as quorvel-export spectrogram --npy writes them (PNG, NPY and
// the JSON axes file), and the six panels' pictures as PNG. Every file goes
// to a temporary first and is renamed when all of its set is written; a
// failure is logged with its reason and leaves nothing behind.
#include <wx/filedlg.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis_options.h"
#include "analysis/spectrogram_map.h"
#include "app/frame.h"
#include "canvas/canvas_panel.h"
#include "messages/log_message.h"
#include "messages/messages.h"
#include "writers/axes_json.h"
#include "writers/csv_writer.h"
#include "writers/output_file.h"
#include "writers/png_writer.h"
#include "writers/spectrogram_outputs.h"

#ifndef QUORVEL_VERSION
#error "QUORVEL_VERSION must be defined by the build (the project's version)"
#endif

namespace {

// The returned string owns its bytes, so it stays valid after the buffer that utf8_str() hands out
// is gone.
std::string Utf8(const wxString& s)
{
    return std::string(s.utf8_str());
}

void LogFailure(const quorvel::Outcome& outcome)
{
    logMessage(formatMessage(msg::kExportFailed, wxString::FromUTF8(outcome.reason.c_str())));
}

void LogWritten(const wxString& what)
{
    logMessage(formatMessage(msg::kExportWritten, what));
}

}  // namespace

// Returns the chosen path, or an empty string when the user cancels; the menu handlers take empty
// as "do nothing".
wxString MyFrame::ChooseOutputFile(const wxString& message, const wxString& defaultName,
                                   const wxString& wildcard)
{
    // A set m_chooseFile replaces the dialog entirely: it is not given the default name, and the
    // overwrite question below is not asked.
    if (m_chooseFile)
        return m_chooseFile(message, wildcard);
    wxFileDialog dialog(this, message, wxEmptyString, defaultName, wildcard,
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return wxString();
    return dialog.GetPath();
}

quorvel::AnalysisOptions MyFrame::AnalysedOptions() const
{
    // Taken from what the analysis used, never from the block's text: the
    // text may hold edits that were not confirmed, its six decimals do not
    // always tell the noise parameter (0.0000004 shows as 0.000000), and a
    // block with a range the command line refuses would not be read at all.
    const CWavPara& w = *m_wavePara;
    const CWorkMemory& k = *m_workPara;
    quorvel::AnalysisOptions o;
    o.ssftSize = k.m_ssftSize;
    o.interval = k.m_interval;
    // The noise parameter is set by a load (the load default) and by a
    // confirm (m_confirmedNoise): the one of the two whose single-precision
    // rounding is the value analysed, in double precision as typed (what
    // quorvel-export --noise takes for the same text).
    if (static_cast<float>(m_confirmedNoise) == w.m_noiseParameter)
        o.noise = m_confirmedNoise;
    else if (static_cast<float>(quorvel::kLoadNoise) == w.m_noiseParameter)
        o.noise = quorvel::kLoadNoise;
    else
        o.noise = static_cast<double>(w.m_noiseParameter);
    o.freqLow = w.m_freqLow;
    o.freqHigh = w.m_freqHigh;
    o.dbLow = w.m_dbLow;
    o.dbHigh = w.m_dbHigh;
    return o;
}

bool MyFrame::ExportSpectraCsv(const wxString& path)
{
    if (!HasAnalysableSound()) {
        logMessage(msg::kExportNothingLoaded);
        return false;
    }
    const CWavPara& w = *m_wavePara;
    const CWorkMemory& k = *m_workPara;
    const int half = k.m_ssftSize / 2;
    const spectromap::BinRange bins =
        spectromap::binRange(w.m_sampleFreq, half, w.m_freqLow, w.m_freqHigh);
    const std::vector<double> hz =
        quorvel::axesFrequencies(w.m_sampleFreq, k.m_ssftSize, w.m_freqLow, w.m_freqHigh);
    // The spectra in the levels mode shown (View > Levels), named by it.
    const double* shown[3] = {ShownSpectrum(0), ShownSpectrum(1), ShownSpectrum(2)};
    if (!shown[0] || !shown[1] || !shown[2]) {
        logMessage(msg::kExportNothingLoaded);
        return false;
    }
    const double* const columns[4] = {shown[0] + bins.low, shown[1] + bins.low,
                                      shown[2] + bins.low, nullptr};
    const std::string csv = quorvel::spectraCsv(m_levels, hz.data(), columns, hz.size());

    quorvel::OutputFile out(Utf8(path));
    quorvel::Outcome done = out.open();
    if (done) {
        out.write(csv.data(), csv.size());
        done = out.commit();
    }
    if (!done) {
        LogFailure(done);
        return false;
    }
    LogWritten(path);
    return true;
}

bool MyFrame::ExportSpectrograms(const wxString& prefix)
{
    const CWorkMemory& k = *m_workPara;
    if (!HasAnalysableSound() || m_canvasPanel->m_plotKind != myCanvasPanel::kPlotSpectrogram ||
        !k.m_ssftDbRows || !k.m_rawPowerDbRows || !k.m_powerDbRows) {
        logMessage(msg::kExportNoRun);
        return false;
    }
    // The rows in the levels mode shown (View > Levels).
    const double* shown[3] = {ShownRows(0), ShownRows(1), ShownRows(2)};
    if (!shown[0] || !shown[1] || !shown[2]) {
        logMessage(msg::kExportNoRun);
        return false;
    }
    const CWavPara& w = *m_wavePara;
    const quorvel::AnalysisOptions o = AnalysedOptions();
    const int half = k.m_ssftSize / 2;

    quorvel::SpectrogramOutputOptions oo;
    oo.prefix = Utf8(prefix);
    oo.png = true;
    oo.npy = true;
    quorvel::SpectrogramAxes axes =
        quorvel::spectrogramAxesOf(o, QUORVEL_VERSION, Utf8(m_filePath), w.m_sampleFreq,
                                   w.m_totalLength, m_runFilePos, k.m_repeatTimes);
    axes.levels = m_levels;

    quorvel::SpectrogramOutputs outputs(oo, axes);
    quorvel::Outcome done = outputs.open();
    for (int b = 0; done && b < k.m_repeatTimes; ++b) {
        const std::size_t row = static_cast<std::size_t>(b) * half;
        if (!outputs.row(b, shown[0] + row, shown[1] + row, shown[2] + row))
            done = outputs.outcome();
    }
    if (done)
        done = outputs.finish();
    if (done)
        done = outputs.commit();
    if (!done) {
        LogFailure(done);
        return false;
    }
    LogWritten(prefix + wxT("-*, ") + prefix + wxT(".json"));
    return true;
}

// The prefix "panels" gives "panels-whole.png", "panels-stretch.png" and so on. SavePictures pairs
// these names with its panels by index, so a change in the order or number here needs the same
// change there.
std::vector<wxString> MyFrame::PicturePaths(const wxString& prefix)
{
    std::vector<wxString> paths;
    for (const wxChar* name : {wxT("whole"), wxT("stretch"), wxT("span"), wxT("ssft"),
                               wxT("plain"), wxT("hamming")})
        paths.push_back(prefix + wxT("-") + name + wxT(".png"));
    return paths;
}

bool MyFrame::SavePictures(const wxString& prefix)
{
    // The panels in the order of PicturePaths; every picture is grey (black
    // lines on white, grey strips and spectrograms), so one channel holds it.
    const myCanvasPanel* panels[] = {m_canvasPanelSub, m_canvasPanelSub2, m_canvasPanelUp,
                                     m_canvasPanel,    m_canvasPanelLeft, m_canvasPanelRigth};
    const std::vector<wxString> paths = PicturePaths(prefix);
    // order holds plain pointers to the objects that files owns. Each object is allocated on its
    // own, so these pointers stay valid when files grows, and files must live until commitAll has
    // returned.
    std::vector<std::unique_ptr<quorvel::OutputFile>> files;
    std::vector<quorvel::OutputFile*> order;
    // A default Outcome counts as success, which lets the loop start.
    quorvel::Outcome done;
    for (std::size_t i = 0; done && i < paths.size(); ++i) {
        const wxBitmap* bitmap = panels[i]->GetCanvasBitmap();
        if (!bitmap || !bitmap->IsOk()) {
            done = quorvel::Outcome::failure(quorvel::FailureKind::Input,
                                             Utf8(paths[i]) + ": the panel has no picture");
            break;
        }
        const wxImage image = bitmap->ConvertToImage();
        const int width = image.GetWidth();
        const int height = image.GetHeight();
        // One byte per pixel; the product is formed in size_t, not int.
        std::vector<unsigned char> grey(static_cast<std::size_t>(width) * height);
        // wxImage stores three bytes per pixel and keeps ownership of them, so image must outlive
        // this pointer. The loop takes the red byte: pixel 2 is read from byte 6.
        const unsigned char* rgb = image.GetData();
        for (std::size_t p = 0; p < grey.size(); ++p)
            grey[p] = rgb[3 * p];
        files.push_back(std::make_unique<quorvel::OutputFile>(Utf8(paths[i])));
        order.push_back(files.back().get());
        done = files.back()->open();
        if (done)
            done = quorvel::writeGreyPng(*files.back(), width, height, grey.data());
    }
    // No picture is committed inside the loop, so a panel without a picture or a failed write
    // stops the whole set before any file gets its final name.
    if (done)
        done = quorvel::commitAll(order);
    if (!done) {
        LogFailure(done);
        return false;
    }
    LogWritten(prefix + wxT("-*.png"));
    return true;
}

void MyFrame::OnExportSpectra(wxCommandEvent& WXUNUSED(event))
{
    const wxString path = ChooseOutputFile(wxT("Export spectra as CSV"), wxT("spectra.csv"),
                                           wxT("CSV files (*.csv)|*.csv"));
    if (!path.empty())
        ExportSpectraCsv(path);
}

// The chosen path serves as the beginning of several file names, not as a file of its own.
void MyFrame::OnExportSpectrograms(wxCommandEvent& WXUNUSED(event))
{
    const wxString prefix =
        ChooseOutputFile(wxT("Export spectrograms (name prefix of the files)"), wxT("run"),
                         wxT("All files (*)|*"));
    if (!prefix.empty())
        ExportSpectrograms(prefix);
}

void MyFrame::OnSavePictures(wxCommandEvent& WXUNUSED(event))
{
    const wxString prefix = ChooseOutputFile(wxT("Save pictures as PNG (name prefix of the files)"),
                                             wxT("panels"), wxT("All files (*)|*"));
    if (!prefix.empty())
        SavePictures(prefix);
}
