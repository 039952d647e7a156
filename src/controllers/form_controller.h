#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "controllers/folder_field.h"
#include "controllers/window_context.h"
#include "controllers/window_view.h"
#include "layouts/layout.h"

// What every window's controller has: its stored layout, its handlers by
// the names the layout binds, and the one rule for where it is shown.
class FormController {
public:
    using Handler = std::function<void()>;

    virtual ~FormController() = default;
    FormController(const FormController&) = delete;
    FormController& operator=(const FormController&) = delete;

    // The layout the front end builds the window from.
    const layout::Layout& Layout() const { return layout_; }

    // The handler the layout binds to `event` of the control or menu item
    // `section`. A name this window has no handler for cannot make the
    // window: throws layout::LayoutError naming layout, section and event.
    Handler HandlerFor(const std::string& section, const std::string& event,
                       const std::string& name) const;

    // The front end's window, once it is built; it lives as long as this.
    void Attach(WindowView& view) { view_ = &view; }
    WindowView& View() const;

    // Shows the window where its layout's Position puts it; `mainWindow` is
    // the main window's frame, for windows centred over it.
    void Show(const layout::Rect& mainWindow = {});

    // A folder field's button, or Alt+Down or F4 in the field: the dialog
    // starts where the field's folder says, and a chosen folder other than
    // the one shown replaces the text.
    void ChooseFolder(std::string_view field);

    // A folder field shows `bytes` as valid UTF-8, and Folder() gives the
    // same bytes back until the shown text changes.
    void ShowFolder(std::string_view field, const std::string& bytes);
    std::string Folder(std::string_view field) const;

protected:
    // Reads the stored layout `layoutName`; throws layout::LayoutError when
    // it is missing or unfit.
    FormController(WindowContext& context, std::string_view layoutName,
                   std::map<std::string, Handler> handlers);

    WindowContext& context_;

private:
    layout::Layout layout_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, FolderText, std::less<>> folders_;  // by folder field
    WindowView* view_ = nullptr;
};
