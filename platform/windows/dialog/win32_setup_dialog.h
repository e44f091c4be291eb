// The setup dialog on Windows (platform/platform_dialog.h): a modal Win32 dialog built from an
// in-memory extended dialog template (no resource file) showing a SetupDialogModel, and the
// display's modes as EnumDisplaySettings lists them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform_dialog.h"

namespace korvo {

class Win32SetupDialogView : public SetupDialogView {
public:
    // Unavailable when the dialog cannot be created.
    DialogResult run(const SetupDialogModel& model, int& modeIndex, int& styleIndex) override;
};

// The dialog's layout as an extended dialog template (version 1): caption,
// font and seven controls, in dialog units. Built once per dialog.
std::vector<std::uint8_t> setupDialogTemplate();

}  // namespace korvo
