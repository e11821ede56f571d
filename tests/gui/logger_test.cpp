// The log panel: one time-stamped line per message, "Error: " for errors,
// trace messages kept out, the newest line scrolled into view.
#include <gtest/gtest.h>
#include <wx/log.h>
#include <wx/regex.h>

#include <ctime>

#ifdef __WXGTK3__
#include <dlfcn.h>
#endif

#include "app/frame.h"
#include "tests/gui/gui_support.h"

namespace {

bool HasTimeStamp(const wxString& line, wxString* rest)
{
    wxRegEx re(wxT("^([0-2][0-9]):([0-5][0-9]):([0-5][0-9]): (.*)$"), wxRE_ADVANCED);
    if (!re.Matches(line))
        return false;
    if (rest)
        *rest = re.GetMatch(line, 4);
    return true;
}

}  // namespace

TEST(LogPanel, MessageAndErrorLines)
{
    const size_t before = gui::logCount();
    const wxString japanese = wxString::FromUTF8("SSFT処理を開始しました。");
    wxLogMessage(wxT("%s"), japanese);
    wxLogError(wxT("Can't create thread!"));
    wxLogMessage(wxT("%s"), wxT("100% done"));
    const std::vector<wxString> lines = gui::logLines();
    ASSERT_EQ(lines.size(), before + 3);

    wxString rest;
    ASSERT_TRUE(HasTimeStamp(lines[before], &rest)) << lines[before];
    EXPECT_EQ(rest, japanese);
    EXPECT_EQ(std::string(rest.utf8_str()), "SSFT処理を開始しました。");
    ASSERT_TRUE(HasTimeStamp(lines[before + 1], &rest)) << lines[before + 1];
    EXPECT_EQ(rest, wxT("Error: Can't create thread!"));
    ASSERT_TRUE(HasTimeStamp(lines[before + 2], &rest));
    EXPECT_EQ(rest, wxT("100% done"));
}

TEST(LogPanel, TraceMessagesNeverReachTheList)
{
    const size_t before = gui::logCount();
    wxLog::OnLog(wxLOG_Trace, wxT("trace text"), std::time(nullptr));
    wxLog::AddTraceMask(wxT("quorvel-test"));
    wxLogTrace(wxT("quorvel-test"), wxT("more trace"));
    wxLog::RemoveTraceMask(wxT("quorvel-test"));
    EXPECT_EQ(gui::logCount(), before);
}

TEST(LogPanel, ManyMessagesAllKeptNewestInView)
{
    MyFrame* f = gui::frame();
    const size_t before = gui::logCount();
    for (int i = 0; i < 60; ++i)
        wxLogMessage(wxT("line %d"), i);
    gui::pump(50);
    ASSERT_EQ(gui::logCount(), before + 60);
    const std::vector<std::string> texts = gui::logTextsSince(before);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(texts[i], "line " + std::to_string(i));
    // The list is scrolled as far as it goes towards the newest line, which
    // is in view.
    const int last = static_cast<int>(f->m_lboxLog->GetCount()) - 1;
    const int top = f->m_lboxLog->GetTopItem();
    const int perPage = f->m_lboxLog->GetCountPerPage();
    ASSERT_NE(top, wxNOT_FOUND);
    ASSERT_GT(perPage, 0);
    EXPECT_LE(top, last);
    EXPECT_GT(top + perPage, last);
    EXPECT_GE(top + perPage, last - 1);
}

// A line longer than the list is wide can be scrolled to: the list has a
// permanent horizontal scroll bar whose range covers the whole line (GTK
// calls looked up at run time, as the program does).
TEST(LogPanel, LongLinesCanBeScrolledTo)
{
    MyFrame* f = gui::frame();
    EXPECT_TRUE(f->m_lboxLog->HasFlag(wxLB_HSCROLL));
    wxLogMessage(wxT("%s"), wxString(wxT('x'), 600));
    gui::pump(100);
#ifdef __WXGTK3__
    using GetBool = int (*)(void*);
    using GetObject = void* (*)(void*);
    using GetDouble = double (*)(void*);
    const auto overlay =
        reinterpret_cast<GetBool>(dlsym(RTLD_DEFAULT, "gtk_scrolled_window_get_overlay_scrolling"));
    const auto hadjustment =
        reinterpret_cast<GetObject>(dlsym(RTLD_DEFAULT, "gtk_scrolled_window_get_hadjustment"));
    const auto upper = reinterpret_cast<GetDouble>(dlsym(RTLD_DEFAULT, "gtk_adjustment_get_upper"));
    const auto page =
        reinterpret_cast<GetDouble>(dlsym(RTLD_DEFAULT, "gtk_adjustment_get_page_size"));
    ASSERT_TRUE(overlay && hadjustment && upper && page);
    void* scrolled = f->m_lboxLog->GetHandle();
    EXPECT_EQ(overlay(scrolled), 0) << "the scroll bars show only while hovered";
    void* adj = hadjustment(scrolled);
    ASSERT_NE(adj, nullptr);
    EXPECT_GT(upper(adj), page(adj) + 100.0) << "the long line does not reach past the view";
#endif
}
