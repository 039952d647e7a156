#pragma once

#include "controllers/window_view.h"
#include "gui/qt/form_builder.h"

#include <QMargins>

class QWidget;

// What the window manager's frame adds around `window`'s own geometry; none
// while it has no frame yet.
QMargins FrameMargins(const QWidget& window);

// A Qt window built from its layout, as its controller sees it.
class QtWindowView : public WindowView {
public:
    // `window` is the top-level widget; `form` its built controls.
    QtWindowView(QWidget& window, const BuiltForm& form) : window_(window), form_(form) {}

    std::string Text(std::string_view control) const override;
    void SetText(std::string_view control, const std::string& text) override;
    bool Checked(std::string_view control) const override;
    void SetChecked(std::string_view control, bool checked) override;
    void SetCaption(const std::string& caption) override;
    bool Visible() const override;
    layout::Rect Frame() const override;
    layout::Rect ScreenArea() const override;
    void ShowAt(const layout::Rect& frame) override;
    void Hide() override;
    std::optional<std::string> PickFolder(const FolderDialogStart& start) override;

private:
    QObject* Object(std::string_view control) const;

    QWidget& window_;
    const BuiltForm& form_;
};
