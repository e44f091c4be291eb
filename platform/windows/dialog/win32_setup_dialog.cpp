#include "platform/windows/dialog/win32_setup_dialog.h"

#include <windows.h>

#include <cstring>
#include <string_view>

namespace korvo {

namespace {

constexpr WORD kResolutionList = 1001;
constexpr WORD kStyleList = 1006;
constexpr WORD kBanner = 1007;
constexpr DWORD kNoId = 0xffffffff;  // -1: a static text nobody addresses
constexpr WORD kButtonClass = 0x0080, kStaticClass = 0x0082, kComboBoxClass = 0x0085;

// Appends little-endian fields and UTF-16 strings, aligned as the template
// format asks.
class TemplateWriter {
public:
    void word(WORD v) { bytes_.insert(bytes_.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
    void dword(DWORD v)
    {
        word(WORD(v));
        word(WORD(v >> 16));
    }
    void byte(std::uint8_t v) { bytes_.push_back(v); }
    void text(std::string_view s)  // ASCII only
    {
        for (char c : s) word(WORD(static_cast<unsigned char>(c)));
        word(0);
    }
    void alignTo4()
    {
        while (bytes_.size() % 4) bytes_.push_back(0);
    }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

struct Control {
    DWORD id;
    WORD windowClass;
    const char* text;
    DWORD style;  // besides WS_CHILD and WS_VISIBLE
    short x, y, cx, cy;
};

constexpr Control kControls[] = {
    {IDOK, kButtonClass, "Run", BS_DEFPUSHBUTTON | WS_TABSTOP, 60, 48, 120, 14},
    {IDCANCEL, kButtonClass, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 6, 48, 50, 14},
    {kNoId, kStaticClass, "Resolution:", SS_RIGHT | WS_GROUP, 12, 20, 49, 10},
    {kResolutionList, kComboBoxClass, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 66, 18, 108,
     125},
    {kBanner, kStaticClass, SetupDialogModel::kBanner, SS_CENTER | WS_GROUP, 5, 6, 175, 10},
    {kNoId, kStaticClass, "Window style:", SS_RIGHT | WS_GROUP, 12, 35, 49, 10},
    {kStyleList, kComboBoxClass, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 66, 33, 108, 125},
};

// What the dialog procedure works on: the model shown and the choice made.
struct DialogState {
    const SetupDialogModel* model;
    int modeIndex;
    int styleIndex;
};

// The dialog procedure reaches its state through this variable, set on
// WM_INITDIALOG from the creation parameter.
DialogState* activeDialog = nullptr;

LRESULT comboMessage(HWND dialog, int id, UINT message, WPARAM w, LPARAM l)
{
    return SendDlgItemMessageA(dialog, id, message, w, l);
}

INT_PTR onInitDialog(HWND dialog, DialogState& state)
{
    for (const ModeEntry& entry : state.model->modes())
        comboMessage(dialog, kResolutionList, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(entry.label.c_str()));
    if (state.modeIndex >= 0)
        comboMessage(dialog, kResolutionList, CB_SETCURSEL, WPARAM(state.modeIndex), 0);
    for (const char* name : SetupDialogModel::kWindowStyles)
        comboMessage(dialog, kStyleList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    comboMessage(dialog, kStyleList, CB_SETCURSEL, WPARAM(state.styleIndex), 0);
    return TRUE;  // the system sets the default focus
}

INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_INITDIALOG) {
        activeDialog = reinterpret_cast<DialogState*>(l);
        return onInitDialog(dialog, *activeDialog);
    }
    if (!activeDialog) return FALSE;  // before WM_INITDIALOG: default processing
    if (message == WM_COMMAND) {
        switch (LOWORD(w)) {
            case IDOK:
                activeDialog->modeIndex =
                    int(comboMessage(dialog, kResolutionList, CB_GETCURSEL, 0, 0));
                activeDialog->styleIndex =
                    int(comboMessage(dialog, kStyleList, CB_GETCURSEL, 0, 0));
                EndDialog(dialog, 1);
                break;
            case IDCANCEL:
                EndDialog(dialog, 0);
                break;
            default:
                break;
        }
    }
    return FALSE;
}

}  // namespace

std::vector<std::uint8_t> setupDialogTemplate()
{
    TemplateWriter t;
    t.word(1);       // version
    t.word(0xffff);  // extended template signature
    t.dword(0);      // help id
    t.dword(0);      // extended style
    t.dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_MODALFRAME | DS_SETFONT);
    t.word(WORD(std::size(kControls)));
    t.word(0);  // x
    t.word(0);  // y
    t.word(187);
    t.word(68);
    t.word(0);  // no menu
    t.word(0);  // the standard dialog class
    t.text(SetupDialogModel::kCaption);
    t.word(8);    // points
    t.word(400);  // weight
    t.byte(0);    // not italic
    t.byte(238);  // character set
    t.text("Segoe UI");
    for (const Control& c : kControls) {
        t.alignTo4();
        t.dword(0);  // help id
        t.dword(0);  // extended style
        t.dword(WS_CHILD | WS_VISIBLE | c.style);
        t.word(WORD(c.x));
        t.word(WORD(c.y));
        t.word(WORD(c.cx));
        t.word(WORD(c.cy));
        t.dword(c.id);
        t.word(0xffff);  // a predefined class by atom
        t.word(c.windowClass);
        t.text(c.text);
        t.word(0);  // no creation data
    }
    return t.take();
}

DialogResult Win32SetupDialogView::run(const SetupDialogModel& model, int& modeIndex,
                                       int& styleIndex)
{
    std::vector<std::uint8_t> bytes = setupDialogTemplate();
    // The template must be DWORD-aligned in memory.
    std::vector<DWORD> aligned((bytes.size() + 3) / 4);
    std::memcpy(aligned.data(), bytes.data(), bytes.size());
    DialogState state{&model, modeIndex, styleIndex};
    INT_PTR result =
        DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(aligned.data()), nullptr,
                                dialogProc, reinterpret_cast<LPARAM>(&state));
    activeDialog = nullptr;
    if (result == -1) return DialogResult::Unavailable;
    if (result == 0) return DialogResult::Cancel;
    modeIndex = state.modeIndex;
    styleIndex = state.styleIndex;
    return DialogResult::Run;
}

std::unique_ptr<SetupDialogView> createSetupDialogView()
{
    return std::make_unique<Win32SetupDialogView>();
}

// The default display's modes (EnumDisplaySettingsA, the record cleared before
// every call) and the desktop size: its current mode, in physical pixels at
// any scaling (the screen metrics are scaled for programs unaware of it).
DisplayModeList queryDisplayModes()
{
    DisplayModeList list;
    for (DWORD i = 0;; ++i) {
        DEVMODEA mode;
        std::memset(&mode, 0, sizeof mode);
        mode.dmSize = sizeof mode;
        if (!EnumDisplaySettingsA(nullptr, i, &mode)) break;
        DisplayModeInfo info;
        info.width = mode.dmPelsWidth;
        info.height = mode.dmPelsHeight;
        info.bitsPerPixel = int(mode.dmBitsPerPel);
        list.modes.push_back(info);
    }
    DEVMODEA current;
    std::memset(&current, 0, sizeof current);
    current.dmSize = sizeof current;
    if (EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current) && current.dmPelsWidth > 0 &&
        current.dmPelsHeight > 0) {
        list.desktopWidth = current.dmPelsWidth;
        list.desktopHeight = current.dmPelsHeight;
    } else {
        list.desktopWidth = std::uint32_t(GetSystemMetrics(SM_CXSCREEN));
        list.desktopHeight = std::uint32_t(GetSystemMetrics(SM_CYSCREEN));
    }
    list.ok = list.desktopWidth > 0 && list.desktopHeight > 0;
    return list;
}

bool displayAvailable()
{
    // A service or a session without a desktop has no primary display.
    return GetSystemMetrics(SM_CXSCREEN) > 0;
}

}  // namespace korvo
