#include "app/app.h"

#include "app/frame.h"

bool MyApp::OnInit()
{
    if (!wxApp::OnInit())
        return false;
    MyFrame* frame = new MyFrame(wxT("Quorvel ver. 0.973"));
    frame->Show(true);
    // After Show: the sizer layout has given every panel its size, which
    // ResetCanvas takes for the off-screen bitmaps.
    frame->ClearAllCanvases();
    return true;
}
