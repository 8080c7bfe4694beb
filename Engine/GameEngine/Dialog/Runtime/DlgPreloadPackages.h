// DlgPreloadPackages: the dialog runtime's preload interface (DlgPreload, in DlgNodeInstance.h)
// over the real preload packages. A dialog's package is the handle it named when it was read
// (Dlg::GetRuntimeData); a node that starts reports itself to it (time base 0, its start offset
// as the window, bias 0, not synchronous, with the bottom visible scene's settings); scripts
// preload from a node with their settings or, for the whole dialog, everything under the
// dialog's batch name. A package that does not load makes every request do nothing.
//
// Threads: main thread.
#pragma once

namespace DlgPreloadPackages {

// Installs the sink and the package hooks (start-up, with the dialog runtime's other hooks).
void Install();

} // namespace DlgPreloadPackages
