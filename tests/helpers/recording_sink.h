/*
 * Messages are appended to a plain vector in call order, so a test can check the text, caption and
 * flags after its code ran.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/message_sink.h"

// Records the messages instead of showing them.
struct RecordingSink : MessageSink {
    struct Message {
        std::string text;
        std::string caption;
        std::uint32_t flags;
    };
    std::vector<Message> shown;

    void ShowMessage(const std::string& text, const std::string& caption,
                     std::uint32_t flags) override {
        shown.push_back({text, caption, flags});
    }
};
