// MyFrameTestAccess: the one door through which tests reach MyFrame's seams
// (the file dialog's replacement, the progress observer, the worker's block
// hook and the last playback image). Not used by the program itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <wx/dcclient.h>

#include "app/frame.h"

struct MyFrameTestAccess {
    using ChooseFile = std::function<wxString(const wxString& message, const wxString& wildcard)>;

    // Replaces the file dialog (null: the real dialog again).
    static void setChooseFile(MyFrame& f, ChooseFile choose) { f.m_chooseFile = std::move(choose); }
    // Observes every progress payload the frame handles, in order.
    static void setProgressObserver(MyFrame& f, std::function<void(int)> observe)
    {
        f.m_progressObserver = std::move(observe);
    }
    // Called on the worker thread after each block; set only while no run
    // is active.
    static void setRunBlockHook(MyFrame& f, std::function<void(int)> hook)
    {
        f.m_runBlockHook = std::move(hook);
    }
    // The caption lines, in order: whole channel, stretch, span, then low
    // bound, name line and high bound of the SSFT, plain and Hamming panels.
    static std::vector<wxString> captions(const MyFrame& f)
    {
        std::vector<wxString> out{f.m_captionWhole->GetLabel(), f.m_captionStretch->GetLabel(),
                                  f.m_captionSpan->GetLabel()};
        for (const MyFrame::SpectrumCaption* c :
             {&f.m_captionSsft, &f.m_captionPlain, &f.m_captionHamming}) {
            out.push_back(c->low->GetLabel());
            out.push_back(c->name->GetLabel());
            out.push_back(c->high->GetLabel());
        }
        return out;
    }
    // The spectrum panels' name lines as they show at their present width
    // (cut at the end with an ellipsis where the text is longer).
    static std::vector<wxString> shownSpectrumNames(const MyFrame& f)
    {
        std::vector<wxString> out;
        for (const MyFrame::SpectrumCaption* c :
             {&f.m_captionSsft, &f.m_captionPlain, &f.m_captionHamming}) {
            wxClientDC dc(c->name);
            dc.SetFont(c->name->GetFont());
            out.push_back(wxControl::Ellipsize(c->name->GetLabel(), dc, wxELLIPSIZE_END,
                                               c->name->GetSize().x));
        }
        return out;
    }
    // The WAV image of the last BuildWaveImage and its size in bytes.
    static const std::uint8_t* lastWaveImage(std::size_t* size)
    {
        return MyFrame::LastWaveImage(size);
    }
};
