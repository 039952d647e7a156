/*
 * Gives a window its layout, its handler table and folder fields that keep exact bytes.
 * Construction loads the layout, HandlerFor looks up the names it binds, and Attach must have
 * supplied the view before a method that goes through View() is called. ShowFolder fills folders_,
 * and Folder reads it back.
 */
#include "controllers/form_controller.h"

#include <optional>

FormController::FormController(WindowContext& context, std::string_view layoutName,
                               std::map<std::string, Handler> handlers)
    : context_(context), layout_(layout::LoadLayout(layoutName)), handlers_(std::move(handlers)) {}

FormController::Handler FormController::HandlerFor(const std::string& section,
                                                   const std::string& event,
                                                   const std::string& name) const {
    const auto found = handlers_.find(name);
    if (found == handlers_.end()) {
        throw layout::LayoutError("layout \"" + layout_.name + "\", [" + section + "] " + event +
                                  ": " + layout_.className + " has no handler \"" + name + "\"");
    }
    return found->second;
}

WindowView& FormController::View() const {
    if (view_ == nullptr) {
        throw layout::LayoutError("the window \"" + layout_.name + "\" has not been built");
    }
    return *view_;
}

void FormController::Show(const layout::Rect& mainWindow) {
    WindowView& view = View();
    view.ShowAt(layout::PlaceWindow(layout_.position, view.Frame(), view.ScreenArea(), mainWindow));
}

void FormController::ChooseFolder(std::string_view field) {
    const std::string shown = View().Text(field);
    // Starts from the bytes and not the shown text, so a folder whose name is not valid UTF-8 can
    // still be found.
    FolderDialogStart start = StartOfFolderDialog(Folder(field));
    // The name box shows text as the field does.
    if (!start.folder) start.nameBox = shown;
    const std::optional<std::string> chosen = View().PickFolder(start);
    // The same folder spelled the same way is no change, so no change event.
    if (chosen && *chosen != shown) ShowFolder(field, *chosen);
}

void FormController::ShowFolder(std::string_view field, const std::string& bytes) {
    const auto [folder, added] = folders_.try_emplace(std::string(field));
    // Show copies and stores the bytes before SetText can fire the change event. A handler that
    // calls Folder() during SetText therefore gets the new bytes, and may assign to the very
    // string `bytes` refers to.
    View().SetText(field, folder->second.Show(bytes));
}

std::string FormController::Folder(std::string_view field) const {
    const std::string shown = View().Text(field);
    const auto folder = folders_.find(field);
    // A field that ShowFolder has never filled has no entry, so its text is taken as it stands.
    return folder == folders_.end() ? shown : folder->second.Read(shown);
}
