// MyFrame: View > Levels. The window's own values (the default), or the
// spectra and spectrograms on the power or dBFS scale, computed for the
// same span by the core the command line uses (computeSpectra for the
// first block, runSpectrogram over the run's span), so the window shows
// what quorvel-export --levels writes. The panels, the readouts, the
// captions and File > Export all take their values from here.
#include <thread>
#include <vector>

#include "analysis/spectrogram_run.h"
#include "app/frame.h"
#include "canvas/canvas_panel.h"
#include "signal/sample_source.h"

namespace {

// Collects a run's rows of the three kinds, H values each, in block order.
class CollectRows : public quorvel::RowSink {
public:
    CollectRows(int half, std::vector<double>* rows) : half_(half), rows_(rows) {}
    bool row(std::int64_t block, const double* ssftDb, const double* plainDb,
             const double* hammingDb) override
    {
        const double* from[3] = {ssftDb, plainDb, hammingDb};
        const std::size_t at = static_cast<std::size_t>(block) * half_;
        for (int k = 0; k < 3; ++k)
            std::copy(from[k], from[k] + half_, rows_[k].begin() + at);
        return true;
    }

private:
    int half_;
    std::vector<double>* rows_;
};

}  // namespace

void MyFrame::OnLevelsMode(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case ID_LEVELS_POWER: SetLevelsMode(LevelsMode::Power); break;
    case ID_LEVELS_DBFS: SetLevelsMode(LevelsMode::Dbfs); break;
    default: SetLevelsMode(LevelsMode::Window); break;
    }
}

void MyFrame::SetLevelsMode(LevelsMode mode)
{
    if (wxMenuBar* bar = GetMenuBar()) {
        const int id = mode == LevelsMode::Power  ? ID_LEVELS_POWER
                       : mode == LevelsMode::Dbfs ? ID_LEVELS_DBFS
                                                  : ID_LEVELS_WINDOW;
        if (wxMenuItem* item = bar->FindItem(id))
            item->Check(true);
    }
    if (mode == m_levels)
        return;
    m_levels = mode;
    m_levelRowsValid = false;
    // A run is being written into the rows: what is shown stays until it ends.
    if (m_runActive.load() || !HasAnalysableSound())
        return;
    if (m_canvasPanel->m_plotKind == myCanvasPanel::kPlotSpectrogram) {
        ComputeLevelSpectra();  // for the readouts and the CSV export
        DrawRunSpectrograms();
        UpdateCaptions();
    } else {
        DrawSpectra();
    }
    Refresh(true);
    Update();
}

bool MyFrame::ComputeLevelSpectra()
{
    for (std::vector<double>& v : m_levelSpectra)
        v.clear();
    if (m_levels == LevelsMode::Window || !HasAnalysableSound())
        return false;
    const CWorkMemory& k = *m_workPara;
    const int n = k.m_ssftSize;
    if (n < 4 || k.m_excutionSize < n || !k.m_execWave)
        return false;
    // The span's first block as the samples it was read from (whole numbers).
    std::vector<short> block(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        block[i] = static_cast<short>(k.m_execWave[i]);
    quorvel::BlockSpectra out;
    if (!quorvel::computeSpectra(block.data(), n, 0, AnalysedOptions(), out, m_levels))
        return false;
    m_levelSpectra[0] = std::move(out.ssftDb);
    m_levelSpectra[1] = std::move(out.plainDb);
    m_levelSpectra[2] = std::move(out.hammingDb);
    return true;
}

const double* MyFrame::ShownSpectrum(int kind) const
{
    if (!HasAnalysableSound() || kind < 0 || kind > 2)
        return nullptr;
    const CWorkMemory& k = *m_workPara;
    if (m_levels == LevelsMode::Window)
        return kind == 0 ? k.m_ssftDb.get() : kind == 1 ? k.m_rawPowerDb.get() : k.m_powerDb.get();
    const std::vector<double>& v = m_levelSpectra[kind];
    return static_cast<int>(v.size()) >= k.m_ssftSize / 2 && !v.empty() ? v.data() : nullptr;
}

const double* MyFrame::ShownRows(int kind)
{
    if (!HasAnalysableSound() || kind < 0 || kind > 2)
        return nullptr;
    const CWorkMemory& k = *m_workPara;
    if (m_levels == LevelsMode::Window)
        return kind == 0   ? k.m_ssftDbRows.get()
               : kind == 1 ? k.m_rawPowerDbRows.get()
                           : k.m_powerDbRows.get();
    const int half = k.m_ssftSize / 2;
    if (!m_levelRowsValid) {
        for (std::vector<double>& v : m_levelRows)
            v.clear();
        // The run's span: its samples stay in the work memory while its
        // spectrograms are shown.
        const int n = k.m_excutionSize;
        if (half < 1 || k.m_repeatTimes < 1 || !k.m_execWave || n < k.m_ssftSize)
            return nullptr;
        std::vector<short> samples(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            samples[i] = static_cast<short>(k.m_execWave[i]);
        quorvel::MemorySampleSource source(samples.data(), n);
        quorvel::RunPlan plan;
        plan.start = 0;
        plan.blocks = k.m_repeatTimes;
        plan.ssftSize = k.m_ssftSize;
        plan.interval = k.m_interval;
        plan.noise = m_wavePara->m_noiseParameter;
        for (std::vector<double>& v : m_levelRows)
            v.assign(static_cast<std::size_t>(plan.blocks) * half, 0.0);
        quorvel::RunControl control;
        control.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        control.levels = m_levels;
        control.spill = false;  // the rows of a window's run fit in memory
        control.rowStore = [](int bins, std::int64_t blocks) {
            return quorvel::makeMemoryRowStore(bins, blocks);
        };
        CollectRows sink(half, m_levelRows);
        if (!quorvel::runSpectrogram(source, plan, control, sink)) {
            for (std::vector<double>& v : m_levelRows)
                v.clear();
            return nullptr;
        }
        m_levelRowsValid = true;
    }
    return m_levelRows[kind].empty() ? nullptr : m_levelRows[kind].data();
}

wxString MyFrame::LevelsUnit() const
{
    switch (m_levels) {
    case LevelsMode::Power: return wxT("dB re max");
    case LevelsMode::Dbfs: return wxT("dBFS");
    default: return wxT("dB");
    }
}

void MyFrame::DrawRunSpectrograms()
{
    if (!HasAnalysableSound())
        return;
    const CWavPara& w = *m_wavePara;
    const CWorkMemory& k = *m_workPara;
    const int rows = k.m_repeatTimes;
    const int half = k.m_ssftSize / 2;
    myCanvasPanel* const panels[3] = {m_canvasPanel, m_canvasPanelLeft, m_canvasPanelRigth};
    for (int kind = 0; kind < 3; ++kind) {
        const double* data = ShownRows(kind);
        myCanvasPanel* panel = panels[kind];
        if (!data) {
            panel->DropData();
            continue;
        }
        panel->SetFrequencyAxis(w.m_sampleFreq, w.m_freqLow, w.m_freqHigh);
        panel->SetSpectrogram(data, rows, half, w.m_sampleFreq, k.m_interval, w.m_freqLow,
                              w.m_freqHigh, w.m_dbLow, w.m_dbHigh);
    }
}
