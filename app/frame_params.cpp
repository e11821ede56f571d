// Confirming the parameter block.
#include "app/frame.h"

void MyFrame::OnConfirmParameter(wxCommandEvent&) {}
