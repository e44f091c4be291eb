#include "platform/linux/dialog/gtk_setup_dialog.h"

#include <SDL.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/linux/gl_surface.h"

namespace korvo {

namespace {

GtkWidget* rightAlignedLabel(const char* text)
{
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 1.0f);
    return label;
}

void pumpPendingEvents()
{
    while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace

DialogResult GtkSetupDialogView::run(const SetupDialogModel& model, int& modeIndex, int& styleIndex)
{
    if (!gtk_init_check(nullptr, nullptr)) return DialogResult::Unavailable;

    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), SetupDialogModel::kCaption);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_role(GTK_WINDOW(dialog), "korvo-setup");

    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(content), 8);
    gtk_box_set_spacing(GTK_BOX(content), 6);

    GtkWidget* banner = gtk_label_new(SetupDialogModel::kBanner);
    gtk_box_pack_start(GTK_BOX(content), banner, FALSE, FALSE, 0);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    gtk_box_pack_start(GTK_BOX(content), grid, FALSE, FALSE, 0);

    GtkWidget* resolution = gtk_combo_box_text_new();
    for (const ModeEntry& entry : model.modes())
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(resolution), entry.label.c_str());
    gtk_combo_box_set_active(GTK_COMBO_BOX(resolution), modeIndex);
    gtk_widget_set_hexpand(resolution, TRUE);

    GtkWidget* style = gtk_combo_box_text_new();
    for (const char* name : SetupDialogModel::kWindowStyles)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(style), name);
    gtk_combo_box_set_active(GTK_COMBO_BOX(style), styleIndex);

    gtk_grid_attach(GTK_GRID(grid), rightAlignedLabel("Resolution:"), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), resolution, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), rightAlignedLabel("Window style:"), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), style, 1, 1, 1, 1);

    gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
    GtkWidget* runButton = gtk_dialog_add_button(GTK_DIALOG(dialog), "Run", GTK_RESPONSE_OK);
    gtk_widget_set_can_default(runButton, TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_widget_grab_default(runButton);

    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(runButton);
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));

    if (response == GTK_RESPONSE_OK) {
        modeIndex = gtk_combo_box_get_active(GTK_COMBO_BOX(resolution));
        styleIndex = gtk_combo_box_get_active(GTK_COMBO_BOX(style));
    }
    gtk_widget_destroy(dialog);
    pumpPendingEvents();
    return response == GTK_RESPONSE_OK ? DialogResult::Run : DialogResult::Cancel;
}

std::unique_ptr<SetupDialogView> createSetupDialogView()
{
    return std::make_unique<GtkSetupDialogView>();
}

// 32 bits per pixel means four bytes per pixel of colour.
DisplayModeList queryDisplayModes()
{
    DisplayModeList list;
    std::string reason;
    bool noDisplay = false;
    if (!startVideo(reason, noDisplay)) return list;
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
        DisplayModeInfo info;
        info.width = static_cast<std::uint32_t>(mode.w);
        info.height = static_cast<std::uint32_t>(mode.h);
        info.bitsPerPixel = SDL_BYTESPERPIXEL(mode.format) * 8;
        list.modes.push_back(info);
    }
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        list.desktopWidth = static_cast<std::uint32_t>(desktop.w);
        list.desktopHeight = static_cast<std::uint32_t>(desktop.h);
        list.ok = true;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return list;
}

bool displayAvailable()
{
    // A display the environment names but that cannot be opened (a stale
    // DISPLAY, a closed session) counts as none. A failure of SDL itself does
    // not: the live show then reports it.
    std::string reason;
    bool noDisplay = false;
    if (!startVideo(reason, noDisplay)) return !noDisplay;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

}  // namespace korvo
