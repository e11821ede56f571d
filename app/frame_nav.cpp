// Navigation: steps, jumps, the slider and the redraw button.
#include "app/frame.h"

void MyFrame::RefreshAllCanvases() {}
void MyFrame::StepExecOffset(int) {}
void MyFrame::RefillLoadData() {}
void MyFrame::OnStepLLLeft(wxCommandEvent&) {}
void MyFrame::OnStepLLeft(wxCommandEvent&) {}
void MyFrame::OnStepLeft(wxCommandEvent&) {}
void MyFrame::OnStepRight(wxCommandEvent&) {}
void MyFrame::OnStepRRight(wxCommandEvent&) {}
void MyFrame::OnStepRRRight(wxCommandEvent&) {}
void MyFrame::OnJumpLeft(wxCommandEvent&) {}
void MyFrame::OnJumpRight(wxCommandEvent&) {}
void MyFrame::OnSliderScroll(wxScrollEvent&) {}
void MyFrame::OnSliderTrack() {}
void MyFrame::OnSliderChanged() {}
void MyFrame::OnRedrawData(wxCommandEvent&) {}
void MyFrame::SetSliderFromOffset() {}
