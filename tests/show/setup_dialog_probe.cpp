// Shows the platform's setup dialog on the current display and prints the
// outcome: "run W H STYLE modes=N desktop=WxH", "cancel" or "unavailable".
// Driven by the Xvfb tests (GTK on Linux, the Win32 dialog under Wine).
#include <cstdio>

#include "platform/platform_dialog.h"

int main()
{
    korvo::DisplayModeList modes = korvo::queryDisplayModes();
    std::unique_ptr<korvo::SetupDialogView> view = korvo::createSetupDialogView();
    korvo::SetupChoice choice{1920, 1080, 1};
    korvo::SetupDialogModel model;
    model.build(modes.modes, modes.desktopWidth, modes.desktopHeight, choice.windowStyle);
    int mode = model.selectedMode(), style = model.selectedWindowStyle();
    switch (view->run(model, mode, style)) {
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
