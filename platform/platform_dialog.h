// The setup dialog as each platform provides it: a modal dialog that shows a
// SetupDialogModel (platform/setup_dialog.h), and the display's modes.
// platform/<system>/ implements it (GTK 3 on Linux, a Win32 dialog from an
// in-memory template on Windows).
#pragma once

#include <memory>

#include "platform/setup_dialog.h"

namespace korvo {

std::unique_ptr<SetupDialogView> createSetupDialogView();

// The primary display's modes in the system's order and the desktop size.
DisplayModeList queryDisplayModes();

// True when a window can be opened: a session with a display that opens (X11
// or Wayland on Linux, an interactive desktop on Windows).
bool displayAvailable();

}  // namespace korvo
