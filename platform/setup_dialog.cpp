#include "platform/setup_dialog.h"

#include "runtime/runtime.h"

namespace korvo {

std::string modeLabel(std::uint32_t width, std::uint32_t height)
{
    char text[64];
    formatText(text, sizeof text, "%d * %d", static_cast<int>(width), static_cast<int>(height));
    std::string label = text;
    float r = static_cast<float>(static_cast<double>(width) / static_cast<double>(height));
    if (r == static_cast<float>(4.0 / 3.0)) {
        label += " (4:3)";
    } else if (r == 1.25f) {
        label += " (5:4)";
    } else if (r == static_cast<float>(16.0 / 9.0)) {
        label += " (16:9)";
    } else if (r == static_cast<float>(16.0 / 10.0)) {
        label += " (16:10)";
    }
    return label;
}

void SetupDialogModel::build(const std::vector<DisplayModeInfo>& modes, std::uint32_t desktopWidth,
                             std::uint32_t desktopHeight, int currentWindowStyle)
{
    modes_.clear();
    selectedMode_ = -1;
    for (const DisplayModeInfo& mode : modes) {
        if (mode.bitsPerPixel != 32 || mode.height == 0) continue;
        if (modes_.size() >= kMaxModes) break;
        if (!modes_.empty() && modes_.back().width == mode.width &&
            modes_.back().height == mode.height)
            continue;
        modes_.push_back({mode.width, mode.height, modeLabel(mode.width, mode.height)});
    }
    for (std::size_t k = 0; k < modes_.size(); ++k)
        if (modes_[k].width == desktopWidth && modes_[k].height == desktopHeight)
            selectedMode_ = static_cast<int>(k);
    selectedStyle_ = currentWindowStyle >= 0 && currentWindowStyle < 3 ? currentWindowStyle : 1;
}

bool showSetupDialog(SetupDialogView& view, const std::vector<DisplayModeInfo>& modes,
                     std::uint32_t desktopWidth, std::uint32_t desktopHeight, SetupChoice& choice,
                     bool keepSize)
{
    SetupDialogModel model;
    if (keepSize) {
        std::vector<DisplayModeInfo> withSize = modes;
        bool listed = false;
        for (const DisplayModeInfo& mode : modes)
            listed = listed || (mode.width == choice.width && mode.height == choice.height &&
                                mode.bitsPerPixel == 32);
        if (!listed) withSize.push_back({choice.width, choice.height, 32});
        model.build(withSize, choice.width, choice.height, choice.windowStyle);
    } else {
        model.build(modes, desktopWidth, desktopHeight, choice.windowStyle);
    }
    int modeIndex = model.selectedMode();
    int styleIndex = model.selectedWindowStyle();
    switch (view.run(model, modeIndex, styleIndex)) {
        case DialogResult::Cancel:
            return false;
        case DialogResult::Unavailable:
            return true;
        case DialogResult::Run:
            break;
    }
    if (modeIndex >= 0 && modeIndex < static_cast<int>(model.modes().size())) {
        choice.width = model.modes()[modeIndex].width;
        choice.height = model.modes()[modeIndex].height;
    }
    if (styleIndex >= 0 && styleIndex < 3) choice.windowStyle = styleIndex;
    return true;
}

}  // namespace korvo
