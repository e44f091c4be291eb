#include "platform/setup_dialog.h"

#include <gtest/gtest.h>

namespace korvo {
namespace {

TEST(SetupDialog, LabelsCarryExactAspectSuffixes)
{
    struct Case {
        std::uint32_t w, h;
        const char* label;
    };
    const Case cases[] = {
        {1920, 1080, "1920 * 1080 (16:9)"}, {1280, 1024, "1280 * 1024 (5:4)"},
        {1024, 768, "1024 * 768 (4:3)"},    {1680, 1050, "1680 * 1050 (16:10)"},
        {1366, 768, "1366 * 768"},          {2560, 1080, "2560 * 1080"},
        {800, 600, "800 * 600 (4:3)"},
    };
    for (const Case& c : cases) EXPECT_EQ(modeLabel(c.w, c.h), c.label);
}

TEST(SetupDialog, ModeListRules)
{
    std::vector<DisplayModeInfo> modes = {
        {1024, 768, 32},  {1024, 768, 32},  // adjacent duplicate: once
        {1024, 768, 16},                    // not 32-bit: skipped
        {1920, 1080, 32}, {1280, 720, 32},
        {1920, 1080, 32},  // not adjacent to its twin: listed again
    };
    SetupDialogModel model;
    model.build(modes, 1920, 1080, 1);
    ASSERT_EQ(model.modes().size(), 4u);
    EXPECT_EQ(model.modes()[0].label, "1024 * 768 (4:3)");
    EXPECT_EQ(model.modes()[3].label, "1920 * 1080 (16:9)");
    EXPECT_EQ(model.selectedMode(), 3);  // the last match stays selected
    EXPECT_EQ(model.selectedWindowStyle(), 1);

    std::vector<DisplayModeInfo> many;
    for (std::uint32_t i = 0; i < 100; ++i) many.push_back({640 + i, 480, 32});
    model.build(many, 5000, 5000, 0);
    EXPECT_EQ(model.modes().size(), 64u);
    EXPECT_EQ(model.selectedMode(), -1);
    EXPECT_EQ(model.selectedWindowStyle(), 0);

    model.build({}, 1920, 1080, 2);
    EXPECT_TRUE(model.modes().empty());
}

class ScriptedView : public SetupDialogView {
public:
    DialogResult result = DialogResult::Run;
    int mode = 0, style = 0;
    bool keepSelection = false;
    DialogResult run(const SetupDialogModel&, int& modeIndex, int& styleIndex) override
    {
        if (!keepSelection) {
            modeIndex = mode;
            styleIndex = style;
        }
        return result;
    }
};

TEST(SetupDialog, RunCancelAndUnavailable)
{
    std::vector<DisplayModeInfo> modes = {{1280, 720, 32}, {1920, 1080, 32}};
    SetupChoice choice{1920, 1080, 1};

    ScriptedView view;
    view.mode = 0;
    view.style = 0;
    EXPECT_TRUE(showSetupDialog(view, modes, 1920, 1080, choice));
    EXPECT_EQ(choice.width, 1280u);
    EXPECT_EQ(choice.height, 720u);
    EXPECT_EQ(choice.windowStyle, 0);

    // "Run" with no resolution selected keeps the previous size.
    view.mode = -1;
    view.style = 2;
    EXPECT_TRUE(showSetupDialog(view, modes, 1920, 1080, choice));
    EXPECT_EQ(choice.width, 1280u);
    EXPECT_EQ(choice.windowStyle, 2);

    view.result = DialogResult::Cancel;
    EXPECT_FALSE(showSetupDialog(view, modes, 1920, 1080, choice));

    SetupChoice untouched{1920, 1080, 1};
    view.result = DialogResult::Unavailable;
    view.mode = 0;
    EXPECT_TRUE(showSetupDialog(view, modes, 1920, 1080, untouched));
    EXPECT_EQ(untouched.width, 1920u);
    EXPECT_EQ(untouched.windowStyle, 1);

    // The preselection reaches the view: "Run" without changes keeps the desktop mode.
    ScriptedView passive;
    passive.keepSelection = true;
    SetupChoice pre{640, 480, 1};
    EXPECT_TRUE(showSetupDialog(passive, modes, 1920, 1080, pre));
    EXPECT_EQ(pre.width, 1920u);
    EXPECT_EQ(pre.windowStyle, 1);
}

// A size from the command line is preselected in place of the desktop's: a
// display mode of that size, or an entry of its own after the modes.
TEST(SetupDialog, AGivenSizeIsPreselected)
{
    struct SeenView : SetupDialogView {
        std::vector<std::string> labels;
        int selected = -1;
        DialogResult run(const SetupDialogModel& model, int& modeIndex, int&) override
        {
            labels.clear();
            for (const ModeEntry& entry : model.modes()) labels.push_back(entry.label);
            selected = modeIndex;
            return DialogResult::Run;
        }
    };
    const std::vector<DisplayModeInfo> modes = {{1280, 720, 32}, {1920, 1080, 32}};
    SeenView view;
    SetupChoice listed{1280, 720, 1};
    EXPECT_TRUE(showSetupDialog(view, modes, 1920, 1080, listed, true));
    EXPECT_EQ(view.labels.size(), 2u);
    EXPECT_EQ(view.selected, 0);
    EXPECT_EQ(listed.width, 1280u);

    SetupChoice own{640, 360, 1};
    EXPECT_TRUE(showSetupDialog(view, modes, 1920, 1080, own, true));
    ASSERT_EQ(view.labels.size(), 3u);
    EXPECT_EQ(view.labels[2], "640 * 360 (16:9)");
    EXPECT_EQ(view.selected, 2);
    EXPECT_EQ(own.width, 640u);
    EXPECT_EQ(own.height, 360u);
}

}  // namespace
}  // namespace korvo
