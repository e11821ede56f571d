// A whole user session on a sample sound, in one go: load, steps, jumps,
// slider, complete and cancelled runs, confirm, selection, play and stop.
// Its worth is in the sanitizer builds (ASan/LSan, TSan) that run it: every
// handler touches the buffers a previous one left behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/frame.h"
#include "canvas/canvas_panel.h"
#include "messages/messages.h"
#include "sound/sound_clip.h"
#include "tests/gui/gui_support.h"

#ifndef QUORVEL_SOURCE_DIR
#error "QUORVEL_SOURCE_DIR must name the source tree"
#endif

TEST(Session, LoadMoveRunConfirmSelectPlay)
{
    MyFrame* f = gui::frame();
    const std::string out = gui::tempDir() + "/session.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIODELAY", "0", 1);
    ::setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);

    const std::string sample = std::string(QUORVEL_SOURCE_DIR) + "/samples/chirp_long.wav";
    ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(sample.c_str())));

    for (int id : {ID_STEP_RRRIGHT, ID_STEP_RRIGHT, ID_STEP_RIGHT, ID_STEP_LEFT, ID_STEP_LLEFT,
                   ID_STEP_LLLEFT, ID_STEP_RRRIGHT})
        gui::clickButton(id);
    EXPECT_EQ(f->m_wavePara->m_execOffset, 100);

    f->m_jumptext->SetValue(wxT("120000"));
    gui::clickButton(ID_JUMP_RIGHT);
    EXPECT_EQ(f->m_wavePara->m_loadStart, 120000);
    gui::clickButton(ID_JUMP_RIGHT);
    gui::clickButton(ID_JUMP_LEFT);
    gui::slide(7000);
    EXPECT_TRUE(f->HasAnalysableSound());

    EXPECT_EQ(gui::runAnalysis(0), msg::kRunFinished);
    EXPECT_EQ(f->m_canvasPanel->m_plotKind, 2);
    for (int cancelAt : {1, 3, 40})
        EXPECT_EQ(gui::runAnalysis(cancelAt), msg::kRunStopped) << cancelAt;

    // Smaller blocks, more of them, then a run over them.
    std::string block(f->m_savedParaText.utf8_str());
    const auto swap = [&](const std::string& from, const std::string& to) {
        block = gui::edited(block, from, to);
    };
    swap("[SsftSize]=4096 ", "[SsftSize]=1024 ");
    swap("[Interval]=64 ", "[Interval]=200 ");
    swap("[RepeatTimes]=100 ", "[RepeatTimes]=40 ");
    swap("[FreqrRnage]=[0,5000] ", "[FreqrRnage]=[100,9000] ");
    f->m_text->SetValue(wxString::FromUTF8(block.c_str()));
    gui::clickButton(ID_CONFIRM_PARAMETER);
    EXPECT_EQ(f->m_workPara->m_ssftSize, 1024);
    EXPECT_EQ(f->m_workPara->m_repeatTimes, 40);
    EXPECT_EQ(gui::runAnalysis(0), msg::kRunFinished);
    gui::clickButton(ID_STEP_RIGHT);  // back to spectra

    // A selection on the span, played in a loop, then once, then stopped.
    myCanvasPanel* up = f->m_canvasPanelUp;
    const int w = up->GetSize().x;
    gui::drag(up, w / 4, w / 2);
    EXPECT_GT(up->m_playLength, 0);
    EXPECT_LT(up->m_playLength, f->m_workPara->m_excutionSize);
    f->m_playRepeat->SetValue(true);
    gui::clickButton(ID_PLAY);
    gui::pump(50);
    f->m_playRepeat->SetValue(false);
    gui::clickButton(ID_PLAY);
    gui::pump(50);
    gui::clickButton(ID_STOP);
    EXPECT_FALSE(SoundClip::IsPlaying());
    gui::clickButton(ID_REDRAW_DATA);
    f->m_playRepeat->SetValue(true);
    std::remove(out.c_str());
}
