// Program entry: the framework creates MyApp and runs its main loop.
#include "app/app.h"

wxIMPLEMENT_APP(MyApp);
