// Support for GUI tests: one real wx application with the real main frame,
// started once per process by gui_main.cpp. Tests call the frame's members
// and handlers directly and pump pending events themselves (no main loop).
#pragma once

#include <wx/wx.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

class MyFrame;
class myCanvasPanel;
class CWavPara;
class CWorkMemory;

namespace gui {

// Starts the real application with the command line argc/argv (argv[0]
// first; the tests' own flags already taken out), runs the selected tests
// under an active event loop, then closes the window, cleans up and removes
// tempDir(). The process's exit code.
int runApplicationTests(int argc, char** argv);

MyFrame* frame();

// Processes pending events for about ms milliseconds.
void pump(int ms = 20);
// Processes events until cond() holds or timeoutMs passes; returns cond().
bool pumpUntil(const std::function<bool()>& cond, int timeoutMs = 5000);

// The panel's off-screen bitmap as an image (empty image without a bitmap).
wxImage panelImage(const myCanvasPanel* panel);

// The frame's six drawing panels in layout order: span, spectrum, the two
// small spectra, whole channel, loaded stretch.
std::array<myCanvasPanel*, 6> panels(const MyFrame* f);
// Their pictures (panelImage of each), in the same order.
std::vector<wxImage> panelImages(const MyFrame* f);

// True if both images are valid, of the same size and have the same pixels.
bool sameImage(const wxImage& a, const wxImage& b);

// A drawing panel of fixed size on the frame's panel, outside its sizer,
// destroyed with this object.
struct Panel {
    myCanvasPanel* p;
    Panel(int w, int h);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;
    myCanvasPanel* operator->() const { return p; }
};

// Puts a black 3 x 3 mark into the top-left corner of the panel's bitmap,
// so a test can tell whether a later call drew the picture anew; marked()
// tells whether the mark is still there.
void mark(const myCanvasPanel* p);
bool marked(const myCanvasPanel* p);

// Log lines of the frame's list box, with and without the time stamp.
std::vector<wxString> logLines();
std::size_t logCount();
// The message texts (time stamp "HH:MM:SS: " removed) logged since index from.
std::vector<std::string> logTextsSince(std::size_t from);

// A fresh temporary directory for this test process.
std::string tempDir();

// What the window shows of the loaded sound: its objects, the texts, the
// slider, the single-block dB spectra and the six panels' pictures.
struct Shown {
    CWavPara* wave;
    CWorkMemory* work;
    wxString block, saved, pos, name;
    int sliderMax, sliderValue;
    std::vector<double> ssft, plain, hamming;
    std::vector<wxImage> images;
};
Shown shown();
// The same picture of a sound: texts but the file name, slider, spectra,
// panels. (Objects differ after every load, names between files.)
void expectSameView(const Shown& a, const Shown& b);
// Nothing at all changed: the same objects, file name and picture.
void expectUnchanged(const Shown& a, const Shown& b);

// Simulates a press of a frame button (wxEVT_BUTTON with the given id).
void clickButton(int id);

// text with the first occurrence of from replaced by to; a test failure
// when from does not occur (used to edit the parameter block).
std::string edited(std::string text, const std::string& from, const std::string& to);

// Sets the frame's slider to value and sends what a drag of its thumb
// sends: two thumb-track events, then the final change.
void slide(int value);

// A left-button drag on the panel from x fromX to x toX (at y 20).
void drag(myCanvasPanel* p, int fromX, int toX);

// Runs the analysis; with cancelAt > 0, Cancel is pressed once that many
// progress events have been handled. Returns the last log text.
std::string runAnalysis(int cancelAt);

}  // namespace gui
