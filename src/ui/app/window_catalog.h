#pragma once

namespace freight {

class TF_Main;

// Tells the main window how to make each of the program's windows.
void registerWindows(TF_Main& main);

} // namespace freight
