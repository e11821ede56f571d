/*
 * Starts and ends the wx application around the test run, delivers synthetic button, slider and
 * mouse events, and captures what the window shows for later comparison. The window is reached
 * through frame(), so these helpers work only between a successful CallOnInit() and the Destroy()
 * at the end. Simulated events go straight to ProcessEvent(), so their handlers have returned when
 * the helper does; work that goes on afterwards needs pump() or pumpUntil(). A typical check takes
 * shown(), acts, takes shown() again and compares the two, with logCount() from before the action
 * marking where the new log lines begin.
 */
#include "tests/gui/gui_support.h"

#include <gtest/gtest.h>
#include <wx/evtloop.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "app/app.h"
#include "app/frame.h"
#include "app/frame_test_access.h"
#include "canvas/canvas_panel.h"

namespace gui {

int runApplicationTests(int argc, char** argv)
{
    // Set before wxEntryStart(), which then uses this object as the application instead of
    // creating one; wxEntryCleanup() deletes it.
    wxApp::SetInstance(new MyApp);
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "cannot start the wx application (is DISPLAY set?)\n");
        return 2;
    }
    if (!wxTheApp->CallOnInit()) {
        fprintf(stderr, "MyApp::OnInit failed\n");
        wxEntryCleanup();
        return 2;
    }
    int rc = 0;
    {
        // An active event loop for the whole run, as in the program: modal
        // dialogs (the progress dialog of a run) otherwise make and delete a
        // temporary loop of their own while a Yield still runs inside it.
        wxGUIEventLoop loop;
        // Declared after loop, so it is destroyed first and puts back the previous active loop
        // while loop still exists.
        wxEventLoopActivator activate(&loop);
        wxTheApp->ProcessPendingEvents();
        rc = RUN_ALL_TESTS();
    }
    if (wxWindow* top = wxTheApp->GetTopWindow())
        top->Destroy();
    wxTheApp->ProcessPendingEvents();
    // Destroy() defers the deletion to idle time: run idle processing once.
    wxTheApp->ProcessIdle();
    wxTheApp->OnExit();
    wxEntryCleanup();
    // The files the tests wrote go with the run.
    std::error_code ignored;
    // tempDir() makes the directory if no test has asked for it yet. A failed removal is ignored
    // and leaves the exit code to the tests.
    std::filesystem::remove_all(tempDir(), ignored);
    return rc;
}

Shown shown()
{
    MyFrame* f = frame();
    Shown s{f->m_wavePara,
            f->m_workPara,
            f->m_text->GetValue(),
            f->m_savedParaText,
            f->m_postext->GetValue(),
            f->m_filenametext->GetValue(),
            f->m_slider->GetMax(),
            f->m_slider->GetValue(),
            {},
            {},
            {},
            {}};
    const CWorkMemory& k = *f->m_workPara;
    // Only the first half of each array is copied: 2048 values for a size of 4096. If one array is
    // missing, all three vectors stay empty, and two such snapshots compare equal.
    const int half = k.m_ssftSize / 2;
    if (k.m_ssftDb && k.m_rawPowerDb && k.m_powerDb) {
        s.ssft.assign(k.m_ssftDb.get(), k.m_ssftDb.get() + half);
        s.plain.assign(k.m_rawPowerDb.get(), k.m_rawPowerDb.get() + half);
        s.hamming.assign(k.m_powerDb.get(), k.m_powerDb.get() + half);
    }
    s.images = panelImages(f);
    return s;
}

void expectSameView(const Shown& a, const Shown& b)
{
    EXPECT_EQ(a.block, b.block);
    EXPECT_EQ(a.saved, b.saved);
    EXPECT_EQ(a.pos, b.pos);
    EXPECT_EQ(a.sliderMax, b.sliderMax);
    EXPECT_EQ(a.sliderValue, b.sliderValue);
    EXPECT_EQ(a.ssft, b.ssft);
    EXPECT_EQ(a.plain, b.plain);
    EXPECT_EQ(a.hamming, b.hamming);
    // ASSERT leaves only this function; it keeps the loop from indexing past a shorter list, while
    // the calling test goes on.
    ASSERT_EQ(a.images.size(), b.images.size());
    for (size_t i = 0; i < a.images.size(); ++i)
        EXPECT_TRUE(sameImage(a.images[i], b.images[i])) << "panel " << i;
}

void expectUnchanged(const Shown& a, const Shown& b)
{
    EXPECT_EQ(a.wave, b.wave);
    EXPECT_EQ(a.work, b.work);
    EXPECT_EQ(a.name, b.name);
    expectSameView(a, b);
}

MyFrame* frame()
{
    return wxDynamicCast(wxTheApp->GetTopWindow(), MyFrame) != nullptr
               ? static_cast<MyFrame*>(wxTheApp->GetTopWindow())
               : nullptr;
}

void pump(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
}

bool pumpUntil(const std::function<bool()>& cond, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Tested before any event is handled, so a condition that already holds returns at once and
    // leaves pending events in the queue.
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end)
            return cond();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

wxImage panelImage(const myCanvasPanel* panel)
{
    const wxBitmap* bmp = panel->GetCanvasBitmap();
    if (!bmp || !bmp->IsOk())
        return wxImage();
    return bmp->ConvertToImage();
}

std::array<myCanvasPanel*, 6> panels(const MyFrame* f)
{
    return {f->m_canvasPanelUp,    f->m_canvasPanel,    f->m_canvasPanelLeft,
            f->m_canvasPanelRigth, f->m_canvasPanelSub, f->m_canvasPanelSub2};
}

std::vector<wxImage> panelImages(const MyFrame* f)
{
    std::vector<wxImage> images;
    for (const myCanvasPanel* p : panels(f))
        images.push_back(panelImage(p));
    return images;
}

bool sameImage(const wxImage& a, const wxImage& b)
{
    // Validity and size are tested before the bytes are read. wxImage keeps 3 bytes per pixel
    // without row padding, so 100 x 50 pixels compare 15000 bytes. Two invalid images count as
    // different.
    return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
           std::memcmp(a.GetData(), b.GetData(),
                       static_cast<size_t>(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

// The parent panel owns the new window, so a Panel must go before the frame does; its destructor
// would otherwise use a deleted window.
Panel::Panel(int w, int h) : p(new myCanvasPanel(frame()->m_panel))
{
    p->SetSize(0, 0, w, h);
}

Panel::~Panel()
{
    p->Destroy();
}

void mark(const myCanvasPanel* p)
{
    wxMemoryDC dc(*const_cast<wxBitmap*>(p->GetCanvasBitmap()));
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxBLACK_BRUSH);
    dc.DrawRectangle(0, 0, 3, 3);
}

bool marked(const myCanvasPanel* p)
{
    // Reads the centre of the 3 x 3 square. This works only where the panel's own picture has some
    // red at that pixel.
    return panelImage(p).GetRed(1, 1) == 0;
}

std::vector<wxString> logLines()
{
    std::vector<wxString> out;
    wxListBox* box = frame()->m_lboxLog;
    for (unsigned i = 0; i < box->GetCount(); ++i)
        out.push_back(box->GetString(i));
    return out;
}

std::size_t logCount()
{
    return frame()->m_lboxLog->GetCount();
}

std::vector<std::string> logTextsSince(std::size_t from)
{
    std::vector<std::string> out;
    const std::vector<wxString> lines = logLines();
    for (std::size_t i = from; i < lines.size(); ++i) {
        wxString line = lines[i];
        // "HH:MM:SS: text"
        const int colon = line.Find(wxT(": "));
        // The colons inside the time have no space after them, so the first match ends the stamp:
        // in "12:34:56: text" it is at 8 and the text starts at 10.
        if (colon != wxNOT_FOUND)
            line = line.Mid(static_cast<size_t>(colon) + 2);
        out.push_back(std::string(line.utf8_str()));
    }
    return out;
}

std::string tempDir()
{
    static std::string dir;
    if (dir.empty()) {
        const char* base = std::getenv("QUORVEL_TEST_TMP");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/quorvel-gui-XXXXXX";
        char* made = mkdtemp(templ.data());
        if (!made) {
            std::fprintf(stderr, "cannot create a temporary directory under %s\n", templ.c_str());
            std::abort();
        }
        dir = made;
    }
    return dir;
}

void clickButton(int id)
{
    wxCommandEvent ev(wxEVT_BUTTON, id);
    ev.SetEventObject(frame());
    frame()->GetEventHandler()->ProcessEvent(ev);
}

std::string edited(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    // EXPECT, because ASSERT cannot be used in a function that returns a value; on a miss the text
    // comes back unaltered.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

void slide(int value)
{
    MyFrame* f = frame();
    // SetValue() sends no event itself; the handlers called below find the slider already at
    // value.
    f->m_slider->SetValue(value);
    for (wxEventType type :
         {wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_CHANGED}) {
        wxScrollEvent ev(type, ID_SLIDER, value, wxHORIZONTAL);
        ev.SetEventObject(f->m_slider);
        f->GetEventHandler()->ProcessEvent(ev);
    }
}

void drag(myCanvasPanel* p, int fromX, int toX)
{
    for (auto [type, x] : {std::pair<wxEventType, int>{wxEVT_LEFT_DOWN, fromX},
                           std::pair<wxEventType, int>{wxEVT_LEFT_UP, toX}}) {
        wxMouseEvent ev(type);
        ev.SetPosition(wxPoint(x, 20));
        ev.SetEventObject(p);
        p->GetEventHandler()->ProcessEvent(ev);
    }
}

std::string runAnalysis(int cancelAt)
{
    MyFrame* f = frame();
    int seen = 0;
    MyFrameTestAccess::setProgressObserver(*f, [&](int v) {
        // Only values from 0 up are counted, so cancelAt = 3 clicks at the third of them. The
        // counter is already 1 at its first comparison, so 0 never cancels, and Cancel is pressed
        // once at most.
        if (v >= 0 && ++seen == cancelAt && f->m_progressDlg) {
            wxWindow* button = f->m_progressDlg->FindWindow(wxID_CANCEL);
            if (button) {
                wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
                click.SetEventObject(button);
                button->GetEventHandler()->ProcessEvent(click);
            }
        }
    });
    const size_t before = logCount();
    clickButton(ID_CALC_SSFT);
    const bool ended =
        pumpUntil([&] { return !f->m_runActive && f->m_progressDlg == nullptr; }, 60000);
    // The observer captures locals by reference, so it must be removed before this function
    // returns, also after a timeout.
    MyFrameTestAccess::setProgressObserver(*f, nullptr);
    if (!ended)
        return "(the run did not end)";
    const auto log = logTextsSince(before);
    return log.empty() ? std::string() : log.back();
}

}  // namespace gui
