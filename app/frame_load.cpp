// Loading a sound file, the parameter block text and the data display.
#include "app/frame.h"

void MyFrame::OnReadData(wxCommandEvent&) {}
bool MyFrame::LoadSoundFile(const wxString&) { return false; }
void MyFrame::DisplayData() {}
void MyFrame::AnalyseDisplayBlock(double, double) {}
void MyFrame::WriteParameterBlock() {}
void MyFrame::RestoreParameterBlock() {}
wxString MyFrame::PositionText() const { return wxString(); }
void MyFrame::SetPositionText() {}
void MyFrame::DrawSpectra() {}
void MyFrame::ChannelScale(double& max, double& min) const { max = min = 0; }
bool MyFrame::HasAnalysableSound() const { return false; }
