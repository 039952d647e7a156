#pragma once

#include <QPointer>
#include <QWidget>

#include "base/message_sink.h"

// The core's messages as modal Qt message boxes: the caption, the text with
// its line breaks, the icon the flags ask for and one OK button, which Esc
// and the close box also press.
class QtMessageSink : public MessageSink {
public:
    // The window that owns the boxes when no window of ours is active.
    void SetOwner(QWidget* owner);

    void ShowMessage(const std::string& text, const std::string& caption,
                     std::uint32_t flags) override;

private:
    QPointer<QWidget> owner_;
};
