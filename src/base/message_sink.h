#pragma once

#include <cstdint>
#include <string>

// The message-box style bits the program passes; they are the system's own
// values, so the Windows front end hands them on unchanged.
inline constexpr std::uint32_t kMbOk = 0x00;
inline constexpr std::uint32_t kMbIconError = 0x10;
inline constexpr std::uint32_t kMbIconWarning = 0x30;
inline constexpr std::uint32_t kMbIconInformation = 0x40;

// A modal message with one OK button. Each front end shows it its own way;
// tests record it.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void ShowMessage(const std::string& text, const std::string& caption,
                             std::uint32_t flags) = 0;
};
