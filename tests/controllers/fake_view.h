/*
 * Stands in for a real window in tests of FormController: a test types, clicks and picks folders,
 * then reads back texts, ticks, caption and the names of the handlers that ran. The constructor
 * copies the starting values from the controller's layout, binds the handlers and attaches the
 * view last. From then on the user's actions and the controller's own calls share the same
 * setters, which store the new value first and fire a handler only when the value has changed. The
 * controller and the list of names must outlive the view, which keeps references.
 */
#pragma once

// A window without a toolkit: it holds each control's text and ticked state
// from the layout and fires the controller's handlers by the same rules the
// front ends follow, so the window logic is tested on its own. Each
// handler's name is recorded as it runs.
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "controllers/form_controller.h"

class FakeView : public WindowView {
public:
    FakeView(FormController& controller, std::vector<std::string>& handlersRan)
        : layout_(controller.Layout()), handlersRan_(handlersRan) {
        for (const layout::Control& control : layout_.controls) {
            checked_[control.name] = control.checked;
            texts_[control.name] = control.caption;
            if (!control.onClick.empty()) {
                onClick_[control.name] =
                    Recorded(controller, control.name, "OnClick", control.onClick);
            }
            if (!control.onChange.empty()) {
                onChange_[control.name] =
                    Recorded(controller, control.name, "OnChange", control.onChange);
            }
        }
        // Menu items share the click table with the controls, so Click works for both, but they
        // get no text or ticked state.
        for (const layout::MenuItem& item : layout_.menu) {
            if (!item.onClick.empty()) {
                onClick_[item.name] = Recorded(controller, item.name, "OnClick", item.onClick);
            }
        }
        caption_ = layout_.caption;
        // Comes last because the controller may call the view from here on, and needs the texts,
        // ticks and handlers in place.
        controller.Attach(*this);
    }

    // What a user does.
    void Type(const std::string& control, const std::string& text) { SetText(control, text); }
    // A check box is flipped through SetChecked, which fires its OnClick. Anything else runs its
    // handler directly, and a name without one does nothing.
    void Click(const std::string& name) {
        const layout::Control* control = layout_.Find(name);
        if (control != nullptr && control->kind == layout::Kind::CheckBox) {
            SetChecked(name, !checked_.at(name));
        } else if (const auto handler = onClick_.find(name); handler != onClick_.end()) {
            handler->second();
        }
    }

    // WindowView
    std::string Text(std::string_view control) const override { return texts_.at(Known(control)); }
    void SetText(std::string_view control, const std::string& text) override {
        std::string& shown = texts_.at(Known(control));
        // Without this stop, two handlers that set each other's text would call each other
        // forever. The value is stored before firing, so the handler reads the new text.
        if (shown == text) return;
        shown = text;
        Fire(onChange_, control);
    }
    bool Checked(std::string_view control) const override { return checked_.at(Known(control)); }
    void SetChecked(std::string_view control, bool checked) override {
        bool& shown = checked_.at(Known(control));
        if (shown == checked) return;
        shown = checked;
        // A tick changed by the controller runs the click handler too, just as a user's click
        // does.
        Fire(onClick_, control);
    }
    void SetCaption(const std::string& caption) override { caption_ = caption; }
    bool Visible() const override { return visible_; }
    layout::Rect Frame() const override { return frame; }
    layout::Rect ScreenArea() const override { return screen; }
    void ShowAt(const layout::Rect& placed) override {
        frame = placed;
        visible_ = true;
        ++shows;
    }
    void Hide() override { visible_ = false; }
    std::optional<std::string> PickFolder(const FolderDialogStart& start) override {
        dialogStartedIn.push_back(start.folder);
        dialogStartedWith.push_back(start.nameBox);
        // An empty queue cancels the dialog, and so does a queued nullopt, which lets a test
        // cancel one opening and answer the next.
        if (dialogAnswers.empty()) return std::nullopt;
        std::optional<std::string> answer = dialogAnswers.front();
        dialogAnswers.pop_front();
        return answer;
    }

    const std::string& Caption() const { return caption_; }

    layout::Rect frame{0, 0, 300, 200};
    layout::Rect screen{0, 0, 1024, 768};
    int shows = 0;
    // The folder dialog: where each opening started and what its name box
    // held, and the answers it gives in turn (nothing: cancelled).
    std::vector<std::optional<std::string>> dialogStartedIn;
    std::vector<std::string> dialogStartedWith;
    std::deque<std::optional<std::string>> dialogAnswers;

private:
    FormController::Handler Recorded(FormController& controller, const std::string& section,
                                     const std::string& event, const std::string& name) {
        // The handler is looked up once, at construction. Its name is recorded before it runs, so
        // handlers it sets off are listed after it.
        return [this, name, handler = controller.HandlerFor(section, event, name)] {
            handlersRan_.push_back(name);
            handler();
        };
    }
    // Turns a misspelt control name into an error that names it, where the map's own at() would
    // only say that a key is missing.
    std::string Known(std::string_view control) const {
        if (layout_.Find(control) == nullptr) {
            throw std::logic_error("no control " + std::string(control));
        }
        return std::string(control);
    }
    static void Fire(const std::map<std::string, FormController::Handler>& handlers,
                     std::string_view control) {
        if (const auto found = handlers.find(std::string(control)); found != handlers.end()) {
            found->second();
        }
    }

    const layout::Layout& layout_;
    std::vector<std::string>& handlersRan_;
    std::map<std::string, std::string> texts_;
    std::map<std::string, bool> checked_;
    std::map<std::string, FormController::Handler> onClick_;
    std::map<std::string, FormController::Handler> onChange_;
    std::string caption_;
    bool visible_ = false;
};
