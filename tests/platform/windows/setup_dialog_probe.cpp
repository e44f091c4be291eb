// Shows the Win32 setup dialog on the current display and prints the outcome:
// "run W H STYLE modes=N desktop=WxH", "cancel" or "unavailable". Driven by the Xvfb test
// under Wine.
#include <cstdio>

#include "platform/windows/dialog/win32_setup_dialog.h"

int main()
{
    korvo::DisplayModeList modes = korvo::queryDisplayModes();
    korvo::Win32SetupDialogView view;
    korvo::SetupChoice choice{1920, 1080, 1};
    korvo::SetupDialogModel model;
    model.build(modes.modes, modes.desktopWidth, modes.desktopHeight, choice.windowStyle);
    int mode = model.selectedMode(), style = model.selectedWindowStyle();
    switch (view.run(model, mode, style)) {
        case korvo::DialogResult::Unavailable:
            std::puts("unavailable");
            return 0;
        case korvo::DialogResult::Cancel:
            std::puts("cancel");
            return 0;
        case korvo::DialogResult::Run:
            break;
    }
    if (mode >= 0) {
        choice.width = model.modes()[mode].width;
        choice.height = model.modes()[mode].height;
    }
    std::printf("run %u %u %d modes=%zu desktop=%ux%u\n", choice.width, choice.height, style,
                model.modes().size(), modes.desktopWidth, modes.desktopHeight);
    return 0;
}
