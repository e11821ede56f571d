// Program entry: help and version are answered before the toolkit starts
// (no display needed); otherwise the framework creates MyApp and runs its
// main loop.
#include "app/app.h"
#include "app/command_line.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char** argv)
{
    int status = 0;
    if (answerWithoutWindow(argc, argv, status))
        return status;
    return wxEntry(argc, argv);
}
