// The setup dialog on Linux: a GTK 3 modal dialog showing a SetupDialogModel,
// and the display's modes as SDL reports them.
#pragma once

#include <vector>

#include "show/setup_dialog.h"

namespace korvo {

class GtkSetupDialogView : public SetupDialogView {
public:
    // Unavailable when GTK cannot open a display.
    DialogResult run(const SetupDialogModel& model, int& modeIndex, int& styleIndex) override;
};

// The primary display's modes in the system's order, with 32 bits per pixel
// meaning four bytes per pixel of colour.
DisplayModeList queryDisplayModes();

}  // namespace korvo
