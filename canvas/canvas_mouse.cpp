// (being written)
#include "canvas/canvas_panel.h"
void myCanvasPanel::OnMouse(wxMouseEvent&) {}
