// The setup dialog on Linux (platform/platform_dialog.h): a GTK 3 modal
// dialog showing a SetupDialogModel, and the display's modes as SDL reports
// them.
#pragma once

#include <vector>

#include "platform/platform_dialog.h"

namespace korvo {

class GtkSetupDialogView : public SetupDialogView {
public:
    // Unavailable when GTK cannot open a display.
    DialogResult run(const SetupDialogModel& model, int& modeIndex, int& styleIndex) override;
};

}  // namespace korvo
