// MyFrame: construction of the window tree, the event table, About, Exit
// and the frame's size handling.
#include "app/frame.h"

#include <wx/dnd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#ifdef __WXGTK3__
#include <dlfcn.h>
#endif

#include "app/lbox_logger.h"
#include "canvas/canvas_panel.h"
#include "signal/param_block.h"
#include "sound/sound_clip.h"

#include "app/sample.xpm"

namespace {

// Start-up cannot go on without its windows and objects: stop with a
// message that names the member.
template <typename T>
T* Required(T* object, const char* name)
{
    if (!object) {
        std::fprintf(stderr, "Quorvel: could not create %s\n", name);
        std::abort();
    }
    return object;
}

#define REQUIRED(expr, name) Required((expr), name)

// GTK 3 draws a list's scroll bars as overlays that show only while the
// pointer rests on them, so a cut-off log line gives no sign that it goes
// on. The log list gets permanent scroll bars instead. The call is looked up
// at run time: the program is not built against GTK's headers.
void UsePermanentScrollBars(wxWindow* window)
{
#ifdef __WXGTK3__
    using SetOverlayScrolling = void (*)(void* scrolledWindow, int overlay);
    const auto set = reinterpret_cast<SetOverlayScrolling>(
        dlsym(RTLD_DEFAULT, "gtk_scrolled_window_set_overlay_scrolling"));
    if (set && window->GetHandle())
        set(window->GetHandle(), 0);
#else
    (void)window;
#endif
}

// Files dropped anywhere on the window open as with File > Open audio file.
class AudioFileDropTarget : public wxFileDropTarget {
public:
    explicit AudioFileDropTarget(MyFrame* frame) : m_frame(frame) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& paths) override
    {
        return m_frame->LoadDroppedFiles(paths);
    }

private:
    MyFrame* m_frame;
};

wxButton* MakeButton(wxWindow* parent, int id, const wxString& label, const char* name,
                     const wxString& tip)
{
    wxButton* button = REQUIRED(new wxButton(parent, id, label), name);
    button->SetToolTip(tip);
    return button;
}

// A caption line beside a panel: small text, outside every picture. With a
// fixed size, so that a longer label never moves the panels.
wxStaticText* MakeCaption(wxWindow* parent, const char* name, long style = wxST_ELLIPSIZE_END)
{
    wxStaticText* text = REQUIRED(new wxStaticText(parent, wxID_ANY, wxEmptyString,
                                                   wxDefaultPosition, wxDefaultSize,
                                                   style | wxST_NO_AUTORESIZE),
                                  name);
    text->SetWindowVariant(wxWINDOW_VARIANT_SMALL);
    // One line high, as narrow as may be: the sizer gives the width.
    text->SetMinSize(wxSize(10, text->GetTextExtent(wxT("Hg")).y));
    return text;
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
    EVT_MENU(wxID_EXIT, MyFrame::OnQuit)
    EVT_MENU(wxID_ABOUT, MyFrame::OnAbout)
    EVT_MENU(wxID_OPEN, MyFrame::OnOpenAudioFile)
    EVT_SIZE(MyFrame::OnSize)
    EVT_BUTTON(ID_READ_DATA, MyFrame::OnReadData)
    EVT_BUTTON(ID_REDRAW_DATA, MyFrame::OnRedrawData)
    EVT_BUTTON(ID_CONFIRM_PARAMETER, MyFrame::OnConfirmParameter)
    EVT_BUTTON(ID_CALC_SSFT, MyFrame::OnCalcSsft)
    EVT_BUTTON(ID_STEP_LLLEFT, MyFrame::OnStepLLLeft)
    EVT_BUTTON(ID_STEP_LLEFT, MyFrame::OnStepLLeft)
    EVT_BUTTON(ID_STEP_LEFT, MyFrame::OnStepLeft)
    EVT_BUTTON(ID_STEP_RIGHT, MyFrame::OnStepRight)
    EVT_BUTTON(ID_STEP_RRIGHT, MyFrame::OnStepRRight)
    EVT_BUTTON(ID_STEP_RRRIGHT, MyFrame::OnStepRRRight)
    EVT_BUTTON(ID_JUMP_LEFT, MyFrame::OnJumpLeft)
    EVT_BUTTON(ID_JUMP_RIGHT, MyFrame::OnJumpRight)
    EVT_BUTTON(ID_PLAY, MyFrame::OnPlay)
    EVT_BUTTON(ID_STOP, MyFrame::OnStop)
    EVT_COMMAND_SCROLL(ID_SLIDER, MyFrame::OnSliderScroll)
    EVT_MENU(ID_SSFT_PROGRESS, MyFrame::OnSsftProgress)
    // The Navigate menu: the same handlers as the buttons.
    EVT_MENU(ID_STEP_LLLEFT, MyFrame::OnStepLLLeft)
    EVT_MENU(ID_STEP_LLEFT, MyFrame::OnStepLLeft)
    EVT_MENU(ID_STEP_LEFT, MyFrame::OnStepLeft)
    EVT_MENU(ID_STEP_RIGHT, MyFrame::OnStepRight)
    EVT_MENU(ID_STEP_RRIGHT, MyFrame::OnStepRRight)
    EVT_MENU(ID_STEP_RRRIGHT, MyFrame::OnStepRRRight)
    EVT_MENU(ID_JUMP_LEFT, MyFrame::OnJumpLeft)
    EVT_MENU(ID_JUMP_RIGHT, MyFrame::OnJumpRight)
    EVT_MENU(ID_PLAY, MyFrame::OnPlay)
    EVT_MENU(ID_STOP, MyFrame::OnStop)
    EVT_MENU(ID_CALC_SSFT, MyFrame::OnCalcSsft)
    EVT_MENU(ID_EXPORT_SPECTRA, MyFrame::OnExportSpectra)
    EVT_MENU(ID_EXPORT_SPECTROGRAMS, MyFrame::OnExportSpectrograms)
    EVT_MENU(ID_SAVE_PICTURES, MyFrame::OnSavePictures)
    EVT_MENU(ID_LEVELS_WINDOW, MyFrame::OnLevelsMode)
    EVT_MENU(ID_LEVELS_POWER, MyFrame::OnLevelsMode)
    EVT_MENU(ID_LEVELS_DBFS, MyFrame::OnLevelsMode)
wxEND_EVENT_TABLE()
// clang-format on

MyFrame::MyFrame(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE),
      m_panel(nullptr),
      m_sizerFrame(nullptr),
      m_text(nullptr),
      m_postext(nullptr),
      m_filenametext(nullptr),
      m_jumptext(nullptr),
      m_slider(nullptr),
      m_canvasPanelUp(nullptr),
      m_canvasPanel(nullptr),
      m_canvasPanelLeft(nullptr),
      m_canvasPanelRigth(nullptr),
      m_canvasPanelSub(nullptr),
      m_canvasPanelSub2(nullptr),
      m_lboxLog(nullptr),
      m_logTarget(nullptr),
      m_progressDlg(nullptr),
      m_stopRequested(false),
      m_sliderSetByProgram(0),
      m_playRepeat(nullptr),
      m_sound(nullptr),
      m_wavePara(nullptr),
      m_workPara(nullptr)
{
    SetIcon(wxIcon(sample_xpm));

    m_wavePara = REQUIRED(new CWavPara, "m_wavePara");
    m_workPara = REQUIRED(new CWorkMemory, "m_workPara");

    m_sizerFrame = REQUIRED(new wxBoxSizer(wxVERTICAL), "m_sizerFrame");
    m_sizerFrame->SetMinSize(kMinClientWidth, kMinClientHeight);

    // A panel that can scroll its content: on a screen smaller than the
    // window's minimum size (FitToWorkArea) every control stays reachable.
    // Without a scroll rate it lays out and behaves as a plain panel.
    m_scrollPanel = REQUIRED(new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                                  wxTAB_TRAVERSAL | wxNO_BORDER | wxHSCROLL |
                                                      wxVSCROLL),
                             "m_panel");
    m_scrollPanel->SetScrollRate(0, 0);
    m_panel = m_scrollPanel;

    // Row 1: control panel, parameter panel, the two small panels.
    wxBoxSizer* sizerParaBtn = REQUIRED(new wxBoxSizer(wxHORIZONTAL), "sizerParaBtn");
    wxStaticBoxSizer* sizerControlPanel = REQUIRED(
        new wxStaticBoxSizer(new wxStaticBox(m_panel, wxID_ANY, wxT("&Control panel")), wxVERTICAL),
        "sizerControlPanel");
    sizerParaBtn->Add(sizerControlPanel, 0, 0, 0);
    wxButton* btnRead = MakeButton(m_panel, ID_READ_DATA, wxT("&Read data"), "btnRead",
                                   wxT("Open a plain 16-bit WAV file"));
    sizerControlPanel->Add(btnRead, 0, wxEXPAND, 0);
    wxButton* btnConfirm =
        MakeButton(m_panel, ID_CONFIRM_PARAMETER, wxT("&Confirm parameter"), "btnConfirm",
                   wxT("Check and apply the parameter block"));
    sizerControlPanel->Add(btnConfirm, 0, wxEXPAND, 0);
    wxButton* btnCalcSSFT =
        MakeButton(m_panel, ID_CALC_SSFT, wxT("&Calcurate SSFT"), "btnCalcSSFT",
                   wxT("Analyse every block of the span and show the three spectrograms (F5)"));
    sizerControlPanel->Add(btnCalcSSFT, 0, wxEXPAND, 0);
    wxButton* btnRestore = MakeButton(m_panel, ID_REDRAW_DATA, wxT("&Redraw data"), "btnRestore",
                                      wxT("Redraw the panels after the window was resized"));
    sizerControlPanel->Add(btnRestore, 0, wxEXPAND, 0);

    wxStaticBoxSizer* sizerParameterPanel =
        REQUIRED(new wxStaticBoxSizer(new wxStaticBox(m_panel, wxID_ANY, wxT("&Parameter panel")),
                                      wxVERTICAL),
                 "sizerParameterPanel");
    sizerParaBtn->Add(sizerParameterPanel, 0, 0, 0);
    m_text = REQUIRED(new wxTextCtrl(m_panel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                     wxDefaultSize, wxTE_MULTILINE),
                      "m_text");
    m_text->SetMinSize(wxSize(350, 100));
    sizerParameterPanel->Add(m_text, 0, wxEXPAND, 0);

    wxBoxSizer* sizerCanvasSub = REQUIRED(new wxBoxSizer(wxVERTICAL), "sizerCanvasSub");
    sizerParaBtn->Add(sizerCanvasSub, 1, wxEXPAND, 0);
    m_canvasPanelSub = REQUIRED(new myCanvasPanel(m_panel), "m_canvasPanelSub");
    sizerCanvasSub->Add(m_canvasPanelSub, 1, wxEXPAND, 0);
    m_canvasPanelSub2 = REQUIRED(new myCanvasPanel(m_panel), "m_canvasPanelSub2");
    sizerCanvasSub->Add(m_canvasPanelSub2, 1, wxEXPAND, 0);

    // Row 2: file name, steps, position, jumps.
    wxBoxSizer* sizerCtrlBtns = REQUIRED(new wxBoxSizer(wxHORIZONTAL), "sizerCtrlBtns");
    m_filenametext = REQUIRED(new wxTextCtrl(m_panel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                             wxSize(250, 25), wxTE_READONLY),
                              "m_filenametext");
    sizerCtrlBtns->Add(m_filenametext, 0, 0, 0);
    struct StepButton {
        int id;
        const wchar_t* label;
        const char* name;
        int minWidth;
        const wchar_t* tip;
    };
    const StepButton before[] = {
        {ID_STEP_LLLEFT, L"<<<", "btnLLLeft", 40, L"Step back 100 samples (Alt+Page Up)"},
        {ID_STEP_LLEFT, L"<<", "btnLLeft", 40, L"Step back 20 samples (Alt+Shift+Left)"},
        {ID_STEP_LEFT, L"<", "btnLeft", 40, L"Step back 1 sample (Alt+Left)"},
    };
    for (const StepButton& b : before) {
        wxButton* btn = MakeButton(m_panel, b.id, b.label, b.name, b.tip);
        btn->SetMinSize(wxSize(b.minWidth, 25));
        sizerCtrlBtns->Add(btn, 0, 0, 0);
    }
    m_postext = REQUIRED(new wxTextCtrl(m_panel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                        wxDefaultSize, wxTE_READONLY),
                         "m_postext");
    // Wide enough for the longest position a file can give (the last sample
    // a WAV data chunk can address, 2^31 - 1 frames, at 1 Hz) where the row
    // has room for it; the row's minimum keeps the window's 900 pixels, and
    // a longer position shows its start, the sample position (see
    // SetPositionText). Fitted once the row is complete, below.
    const wxString longest =
        wxString::FromUTF8(formatPositionText(std::numeric_limits<int>::max(), 1).c_str()) +
        wxT(" ");
    const int postextWidest =
        m_postext->GetSizeFromTextSize(m_postext->GetTextExtent(longest)).x;
    m_postext->SetMinSize(wxSize(postextWidest, -1));
    sizerCtrlBtns->Add(m_postext, 1, wxEXPAND, 0);
    const StepButton after[] = {
        {ID_STEP_RIGHT, L">", "btnRigth", 40, L"Step forward 1 sample (Alt+Right)"},
        {ID_STEP_RRIGHT, L">>", "btnRRigth", 40, L"Step forward 20 samples (Alt+Shift+Right)"},
        {ID_STEP_RRRIGHT, L">>>", "btnRRRigth", 40, L"Step forward 100 samples (Alt+Page Down)"},
        {ID_JUMP_LEFT, L"<<<<", "btnLjump", 60,
         L"Jump back by the number in the box (Alt+Home)"},
    };
    for (const StepButton& b : after) {
        wxButton* btn = MakeButton(m_panel, b.id, b.label, b.name, b.tip);
        btn->SetMinSize(wxSize(b.minWidth, 25));
        sizerCtrlBtns->Add(btn, 0, 0, 0);
    }
    m_jumptext = REQUIRED(new wxTextCtrl(m_panel, wxID_ANY, wxEmptyString), "m_jumptext");
    m_jumptext->AppendText(wxT("100000"));
    m_jumptext->SetFocus();
    m_jumptext->SetToolTip(wxT("Jump size in samples for <<<< and >>>>"));
    // Room for a jump of up to a billion samples; more scrolls in the box.
    m_jumptext->SetMinSize(wxSize(
        m_jumptext->GetSizeFromTextSize(m_jumptext->GetTextExtent(wxT("1000000000"))).x, -1));
    sizerCtrlBtns->Add(m_jumptext, 1, wxEXPAND, 0);
    wxButton* btnRjump = MakeButton(m_panel, ID_JUMP_RIGHT, wxT(">>>>"), "btnRjump",
                                    wxT("Jump forward by the number in the box (Alt+End)"));
    btnRjump->SetMinSize(wxSize(60, 25));
    sizerCtrlBtns->Add(btnRjump, 0, 0, 0);
    {
        const int excess = sizerCtrlBtns->CalcMin().x - kMinClientWidth;
        if (excess > 0)
            m_postext->SetMinSize(wxSize(std::max(postextWidest - excess, 60), -1));
    }

    m_slider = REQUIRED(new wxSlider(m_panel, ID_SLIDER, 0, 0, 1000, wxDefaultPosition,
                                     wxDefaultSize, wxSL_HORIZONTAL),
                        "m_slider");

    // Play panel and log panel.
    wxStaticBoxSizer* sizerPlayPanel = REQUIRED(
        new wxStaticBoxSizer(new wxStaticBox(m_panel, wxID_ANY, wxT("&Play panel")), wxVERTICAL),
        "sizerPlayPanel");
    wxButton* btnPlay = MakeButton(m_panel, ID_PLAY, wxT("&Play"), "btnPlay",
                                   wxT("Play the span, or the part dragged over it (F6)"));
    sizerPlayPanel->Add(btnPlay, 0, wxEXPAND, 0);
    sizerPlayPanel->Add(0, 2, 0, wxEXPAND, 0);
    m_playRepeat = REQUIRED(new wxCheckBox(m_panel, wxID_ANY, wxT("&Repeat")), "m_playRepeat");
    m_playRepeat->SetValue(true);
    sizerPlayPanel->Add(m_playRepeat, 0, wxLEFT | wxRIGHT, 5);
    sizerPlayPanel->Add(0, 2, 0, wxEXPAND, 0);
    wxButton* btnStop = MakeButton(m_panel, ID_STOP, wxT("&Stop"), "btnStop",
                                   wxT("Stop playback (F7)"));
    sizerPlayPanel->Add(btnStop, 0, wxEXPAND, 0);

    wxStaticBoxSizer* sizerLogPanel = REQUIRED(
        new wxStaticBoxSizer(new wxStaticBox(m_panel, wxID_ANY, wxT("&Log panel")), wxVERTICAL),
        "sizerLogPanel");
    sizerLogPanel->SetMinSize(800, 100);
    // A horizontal scroll bar, so that long lines (paths) can be read whole.
    m_lboxLog = REQUIRED(new wxListBox(m_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0,
                                       nullptr, wxLB_HSCROLL),
                         "m_lboxLog");
    UsePermanentScrollBars(m_lboxLog);
    m_lboxLog->SetMinSize(wxSize(700, 50));
    sizerLogPanel->Add(m_lboxLog, 1, wxEXPAND, 0);
    m_logTarget = REQUIRED(new LboxLogger(m_lboxLog, wxLog::GetActiveTarget()), "m_logTarget");
    wxLog::SetActiveTarget(m_logTarget);

    // The drawing panels and the title line.
    m_canvasPanelUp = REQUIRED(new myCanvasPanel(m_panel), "m_canvasPanelUp");
    m_canvasPanelUp->SetMinSize(wxSize(700, 80));
    m_canvasPanel = REQUIRED(new myCanvasPanel(m_panel), "m_canvasPanel");
    m_canvasPanelLeft = REQUIRED(new myCanvasPanel(m_panel), "m_canvasPanelLeft");
    m_canvasPanelRigth = REQUIRED(new myCanvasPanel(m_panel), "m_canvasPanelRigth");
    wxTextCtrl* titletext =
        REQUIRED(new wxTextCtrl(m_panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_CENTRE | wxTE_READONLY),
                 "titletext");
    titletext->SetMinSize(wxSize(700, 18));
    titletext->SetValue(wxT(" Quorvel "));

    wxBoxSizer* sizerCanvasDown = REQUIRED(new wxBoxSizer(wxHORIZONTAL), "sizerCanvasDown");
    sizerCanvasDown->SetMinSize(700, 120);
    sizerCanvasDown->Add(m_canvasPanelLeft, 1, wxEXPAND, 0);
    sizerCanvasDown->Add(m_canvasPanelRigth, 1, wxEXPAND, 0);

    wxBoxSizer* sizerPlayLog = REQUIRED(new wxBoxSizer(wxHORIZONTAL), "sizerPlayLog");
    sizerPlayLog->Add(sizerPlayPanel, 0, 0, 0);
    sizerPlayLog->Add(sizerLogPanel, 0, wxEXPAND, 0);

    m_sizerFrame->Add(sizerParaBtn, 0, wxEXPAND, 0);
    m_sizerFrame->Add(sizerCtrlBtns, 0, wxEXPAND, 0);
    // The caption lines are made after every other window, so they follow
    // them among the panel's children (and stay out of the way of the
    // keyboard traversal, which they do not take part in anyway).
    // Over the two small panels: their names and time spans.
    m_captionWhole = MakeCaption(m_panel, "m_captionWhole");
    sizerCanvasSub->Insert(0, m_captionWhole, 0, wxEXPAND | wxLEFT, myCanvasPanel::kPlotMargin);
    m_captionStretch = MakeCaption(m_panel, "m_captionStretch");
    sizerCanvasSub->Insert(2, m_captionStretch, 0, wxEXPAND | wxLEFT, myCanvasPanel::kPlotMargin);
    // Caption rows under the spectrum panels: low bound, name line, high bound.
    const auto captionRow = [this](SpectrumCaption& c, const char* name) {
        wxBoxSizer* row = REQUIRED(new wxBoxSizer(wxHORIZONTAL), name);
        c.low = MakeCaption(m_panel, name, wxALIGN_LEFT);
        c.name = MakeCaption(m_panel, name, wxALIGN_CENTRE_HORIZONTAL | wxST_ELLIPSIZE_END);
        c.high = MakeCaption(m_panel, name, wxALIGN_RIGHT);
        const int boundWidth = c.low->GetTextExtent(wxT("00000 Hz (bottom)")).x;
        c.low->SetMinSize(wxSize(boundWidth, c.low->GetMinSize().y));
        c.high->SetMinSize(wxSize(boundWidth, c.high->GetMinSize().y));
        row->Add(c.low, 0, wxLEFT, myCanvasPanel::kPlotMargin);
        row->Add(c.name, 1, 0, 0);
        row->Add(c.high, 0, wxRIGHT, myCanvasPanel::kPlotMargin);
        return row;
    };
    m_captionSpan = MakeCaption(m_panel, "m_captionSpan");
    wxBoxSizer* sizerCaptionDown = REQUIRED(new wxBoxSizer(wxHORIZONTAL), "sizerCaptionDown");
    wxBoxSizer* sizerCaptionMain = captionRow(m_captionSsft, "m_captionSsft");
    sizerCaptionDown->Add(captionRow(m_captionPlain, "m_captionPlain"), 1, wxEXPAND, 0);
    sizerCaptionDown->Add(captionRow(m_captionHamming, "m_captionHamming"), 1, wxEXPAND, 0);

    m_sizerFrame->Add(m_slider, 0, wxEXPAND | wxALL, 5);
    m_sizerFrame->Add(m_captionSpan, 0, wxEXPAND | wxLEFT, myCanvasPanel::kPlotMargin);
    m_sizerFrame->Add(m_canvasPanelUp, 0, wxEXPAND, 0);
    m_sizerFrame->Add(titletext, 0, wxEXPAND, 0);
    m_sizerFrame->Add(m_canvasPanel, 1, wxEXPAND, 0);
    m_sizerFrame->Add(sizerCaptionMain, 0, wxEXPAND, 0);
    m_sizerFrame->Add(sizerCanvasDown, 0, wxEXPAND, 0);
    m_sizerFrame->Add(sizerCaptionDown, 0, wxEXPAND, 0);
    m_sizerFrame->Add(sizerPlayLog, 0, wxEXPAND, 0);
    m_sizerFrame->Layout();
    m_panel->SetSizer(m_sizerFrame);
    m_sizerFrame->Fit(this);
    m_sizerFrame->SetSizeHints(this);

    wxMenu* menuHelp = REQUIRED(new wxMenu, "menuHelp");
    menuHelp->Append(wxID_ABOUT, wxT("&About...\tF1"), wxT("Show about dialog"));
    wxMenu* menuFile = REQUIRED(new wxMenu, "menuFile");
    menuFile->Append(wxID_OPEN, wxT("Open audio file...\tCtrl+O"),
                     wxT("Open a recording: WAV, FLAC, Ogg, AIFF or MP3"));
    menuFile->AppendSeparator();
    menuFile->Append(ID_EXPORT_SPECTRA, wxT("Export spectra as CSV..."),
                     wxT("The first block's three spectra, as quorvel-export spectra writes them"));
    menuFile->Append(ID_EXPORT_SPECTROGRAMS, wxT("Export spectrograms..."),
                     wxT("The last run's spectrograms as PNG, NPY and a JSON axes file"));
    menuFile->Append(ID_SAVE_PICTURES, wxT("Save pictures as PNG..."),
                     wxT("The six panels as they are drawn, one PNG each"));
    menuFile->AppendSeparator();
    menuFile->Append(wxID_EXIT, wxT("E&xit\tAlt-X"), wxT("Quit this program"));
    // Keys for moving and listening wherever the focus is. Each one is an
    // Alt, function or page key that the text controls do not use, so the
    // parameter block and the jump box keep every key they edit with.
    wxMenu* menuNavigate = REQUIRED(new wxMenu, "menuNavigate");
    const struct {
        int id;
        const wchar_t* label;
        const wchar_t* help;
    } navigation[] = {
        {ID_STEP_LLLEFT, L"Step back 100 samples\tAlt+PgUp", L"As <<<"},
        {ID_STEP_LLEFT, L"Step back 20 samples\tAlt+Shift+Left", L"As <<"},
        {ID_STEP_LEFT, L"Step back 1 sample\tAlt+Left", L"As <"},
        {ID_STEP_RIGHT, L"Step forward 1 sample\tAlt+Right", L"As >"},
        {ID_STEP_RRIGHT, L"Step forward 20 samples\tAlt+Shift+Right", L"As >>"},
        {ID_STEP_RRRIGHT, L"Step forward 100 samples\tAlt+PgDn", L"As >>>"},
        {0, nullptr, nullptr},
        {ID_JUMP_LEFT, L"Jump back\tAlt+Home", L"As <<<<: back by the number in the jump box"},
        {ID_JUMP_RIGHT, L"Jump forward\tAlt+End",
         L"As >>>>: forward by the number in the jump box"},
        {0, nullptr, nullptr},
        {ID_PLAY, L"Play\tF6", L"Play the span, or the part dragged over it"},
        {ID_STOP, L"Stop\tF7", L"Stop playback"},
        {0, nullptr, nullptr},
        {ID_CALC_SSFT, L"Calcurate SSFT\tF5", L"As the Calcurate SSFT button: spectrograms of the span"},
    };
    for (const auto& item : navigation) {
        if (item.id == 0)
            menuNavigate->AppendSeparator();
        else
            menuNavigate->Append(item.id, item.label, item.help);
    }
    // What the spectrum panels show: the window's own scale (the default),
    // or the power and dBFS scales of quorvel-export --levels.
    wxMenu* menuView = REQUIRED(new wxMenu, "menuView");
    wxMenu* menuLevels = REQUIRED(new wxMenu, "menuLevels");
    menuLevels->AppendRadioItem(ID_LEVELS_WINDOW, wxT("&Window scale"),
                                wxT("The values as the window computes them: 20*log10 of the "
                                    "power re its largest, the SSFT on the Hamming range"));
    menuLevels->AppendRadioItem(ID_LEVELS_POWER, wxT("&Power"),
                                wxT("10*log10 of each estimate re its largest value"));
    menuLevels->AppendRadioItem(ID_LEVELS_DBFS, wxT("&dBFS"),
                                wxT("10*log10 re a full-scale sine at a bin centre"));
    menuView->AppendSubMenu(menuLevels, wxT("&Levels"), wxT("What the spectra and spectrograms show"));
    wxMenuBar* menuBar = REQUIRED(new wxMenuBar(), "menuBar");
    menuBar->Append(menuFile, wxT("&File"));
    menuBar->Append(menuNavigate, wxT("&Navigate"));
    menuBar->Append(menuView, wxT("&View"));
    menuBar->Append(menuHelp, wxT("&Help"));
    SetMenuBar(menuBar);

    SetDropTarget(REQUIRED(new AudioFileDropTarget(this), "dropTarget"));

    // Fields 0 and 1 as they always were; field 2 holds the readout of the
    // panel under the pointer.
    CreateStatusBar(3);
    const int statusWidths[] = {-2, -1, -3};
    GetStatusBar()->SetStatusWidths(3, statusWidths);
    SetStatusText(wxT("Welcome to Quorvel application!"), 0);
    for (myCanvasPanel* panel : {m_canvasPanelUp, m_canvasPanel, m_canvasPanelLeft,
                                 m_canvasPanelRigth, m_canvasPanelSub, m_canvasPanelSub2}) {
        panel->Bind(wxEVT_MOTION, &MyFrame::OnPanelPointer, this);
        panel->Bind(wxEVT_LEAVE_WINDOW, &MyFrame::OnPanelPointer, this);
    }
    UpdateCaptions();

    // The menu bar and the status bar take height from the client area:
    // size the frame again so the client area still holds the sizer's
    // minimum, and make that the frame's minimum size.
    m_sizerFrame->SetSizeHints(this);
    // The frame's minimum as the layout asks for it: the sizer's minimum
    // plus what the menu bar, the status bar and the frame take. (The
    // toolkit may already have cut the size hints to a small screen.)
    m_naturalMinSize = m_sizerFrame->GetMinSize() + (GetSize() - GetClientSize());
}

void MyFrame::FitToWorkArea(const wxRect& workArea)
{
    const wxSize natural = m_naturalMinSize;
    if (natural.x <= workArea.width && natural.y <= workArea.height) {
        // Large enough: the window as it always is, and no scrolling.
        if (m_fittedToWorkArea) {
            m_fittedToWorkArea = false;
            m_scrollPanel->SetScrollRate(0, 0);
            m_scrollPanel->SetMinSize(wxDefaultSize);
            SetMinSize(natural);
            if (GetSize().x < natural.x || GetSize().y < natural.y)
                SetSize(natural);
            m_scrollPanel->SetVirtualSize(m_scrollPanel->GetClientSize());
            m_scrollPanel->Layout();
        }
        return;
    }
    // Smaller than the window's minimum: take the work area and let the
    // content scroll, so the lower and right parts can still be reached.
    m_fittedToWorkArea = true;
    SetMinSize(wxSize(std::min(natural.x, workArea.width), std::min(natural.y, workArea.height)));
    SetSize(workArea);
    m_scrollPanel->SetScrollRate(10, 10);
    // The content keeps the window's usual minimum layout: the scrolled
    // area is the sizer's minimum (kept by the minimum size on later size
    // events, set at once here).
    m_scrollPanel->SetMinSize(m_sizerFrame->GetMinSize());
    m_scrollPanel->SetVirtualSize(m_sizerFrame->GetMinSize());
}

MyFrame::~MyFrame()
{
    // A running worker reads the sound and writes the work memory: let it
    // end before they are released.
    FinishRunBeforeClose();
    SoundClip::Stop();
    delete m_sound;
    m_sound = nullptr;
    // The list box goes with the window tree: take the log target out first
    // so no message is written to a destroyed list box.
    if (m_logTarget) {
        m_logTarget->DetachListBox();
        if (wxLog::GetActiveTarget() == m_logTarget)
            delete m_logTarget;  // its destructor re-installs the previous target
        m_logTarget = nullptr;
    }
    delete m_wavePara;
    m_wavePara = nullptr;
    delete m_workPara;
    m_workPara = nullptr;
}

void MyFrame::ClearAllCanvases()
{
    m_canvasPanelUp->m_selectEnabled = true;
    m_canvasPanelUp->ResetCanvas();
    m_canvasPanel->ResetCanvas();
    m_canvasPanelLeft->ResetCanvas();
    m_canvasPanelRigth->ResetCanvas();
    m_canvasPanelSub->ResetCanvas();
    m_canvasPanelSub2->ResetCanvas();
}

void MyFrame::OnQuit(wxCommandEvent& WXUNUSED(event))
{
    Close(true);
}

void MyFrame::OnAbout(wxCommandEvent& WXUNUSED(event))
{
    wxMessageBox(wxString::Format(wxT("Welcome to Quorvel!   \n\nThis is the application "
                                      "of Quorvel.\nrunning under %s."),
                                  wxGetOsDescription()),
                 wxT("About Quorvel"), wxOK | wxICON_INFORMATION, this);
}

void MyFrame::OnSize(wxSizeEvent& event)
{
    // The default layout of a top-level window: the one child panel fills
    // the client area and its sizer places the controls.
    event.Skip();
}
