// The setup dialog's model: the display's 32-bit modes as labelled list
// entries with the desktop size preselected, the three window styles, and the
// choice read back when the user presses "Run". The dialog itself is a
// platform service (SetupDialogView); this model is what it shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvo {

struct DisplayModeInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitsPerPixel = 32;
};

// A display's modes in the system's order and its desktop size, as the
// platform reports them.
struct DisplayModeList {
    std::vector<DisplayModeInfo> modes;
    std::uint32_t desktopWidth = 0;
    std::uint32_t desktopHeight = 0;
    bool ok = false;  // false when no display could be queried
};

struct ModeEntry {
    std::uint32_t width;
    std::uint32_t height;
    std::string label;  // "1920 * 1080 (16:9)"
};

class SetupDialogModel {
public:
    static constexpr std::size_t kMaxModes = 64;
    static constexpr const char* kCaption = "vantrel korvo engine";
    static constexpr const char* kBanner = "V A N T R E L";
    static constexpr const char* kWindowStyles[3] = {"Windowed", "Fullscreen", "Borderless"};

    // Accepts the 32-bit modes in the system's order, skipping a size equal to
    // the entry accepted just before it, at most 64. The entry matching the
    // desktop size is preselected (the last one when several match).
    void build(const std::vector<DisplayModeInfo>& modes, std::uint32_t desktopWidth,
               std::uint32_t desktopHeight, int currentWindowStyle);

    const std::vector<ModeEntry>& modes() const { return modes_; }
    int selectedMode() const { return selectedMode_; }  // -1: none
    int selectedWindowStyle() const { return selectedStyle_; }

private:
    std::vector<ModeEntry> modes_;
    int selectedMode_ = -1;
    int selectedStyle_ = 1;
};

// "W * H" plus " (4:3)", " (5:4)", " (16:9)" or " (16:10)" when the
// single-precision ratio equals one of those exactly.
std::string modeLabel(std::uint32_t width, std::uint32_t height);

// What "Run" writes back: the chosen mode's size (kept as it was when no mode
// is selected) and the chosen window style.
struct SetupChoice {
    std::uint32_t width;
    std::uint32_t height;
    int windowStyle;
};

enum class DialogResult { Run, Cancel, Unavailable };

// The platform's modal dialog. `run` shows the model, and on "Run" returns the
// selected mode index (or -1) and style index through the out parameters.
class SetupDialogView {
public:
    virtual ~SetupDialogView() = default;
    virtual DialogResult run(const SetupDialogModel& model, int& modeIndex, int& styleIndex) = 0;
};

// Runs the dialog and updates `choice` on "Run". Returns false only on
// "Cancel"; a dialog that cannot be shown leaves the choice as it was and
// returns true, so the show starts with its defaults. With `keepSize` (a
// size the command line gave) the choice's size is preselected instead of
// the desktop's, and listed after the display's modes when none matches.
bool showSetupDialog(SetupDialogView& view, const std::vector<DisplayModeInfo>& modes,
                     std::uint32_t desktopWidth, std::uint32_t desktopHeight, SetupChoice& choice,
                     bool keepSize = false);

}  // namespace korvo
