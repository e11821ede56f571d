// Playback of the analysed span.
#include "app/frame.h"

void MyFrame::OnPlay(wxCommandEvent&) {}
void MyFrame::OnStop(wxCommandEvent&) {}
void MyFrame::BuildWaveImage(SoundClip*) {}
