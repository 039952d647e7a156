#include "copyjob/tool_text.h"

#include "base/code_page.h"
#include "base/utf.h"

namespace {

constexpr unsigned kUtf8CodePage = 65001;

bool Starts(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void ToolTextDecoder::TakeMark() {
    if (Starts(pending_, "\xFF\xFE")) {
        encoding_ = Encoding::Utf16Le;
        pending_.erase(0, 2);
    } else if (Starts(pending_, "\xEF\xBB\xBF")) {
        encoding_ = Encoding::CodePage;
        codePage_ = kUtf8CodePage;
        pending_.erase(0, 3);
    }
}

// Bytes up to and including the last line end; in UTF-16 the end is a whole
// code unit, so a byte 0x0A inside another character does not count.
std::size_t ToolTextDecoder::CompleteLength() const {
    if (encoding_ == Encoding::CodePage) {
        std::size_t end = pending_.find_last_of("\r\n");
        return end == std::string::npos ? 0 : end + 1;
    }
    for (std::size_t i = pending_.size() & ~std::size_t{1}; i >= 2; i -= 2) {
        char low = pending_[i - 2], high = pending_[i - 1];
        if ((low == '\n' || low == '\r') && high == '\0') return i;
    }
    return 0;
}

std::string ToolTextDecoder::Decode(std::string_view bytes) const {
    if (encoding_ == Encoding::Utf16Le)
        return utf::Utf16BytesToUtf8(bytes, utf::ByteOrder::LittleEndian);
    return utf::CodePageToUtf8(bytes, codePage_);
}

std::string ToolTextDecoder::Feed(std::string_view bytes) {
    pending_.append(bytes);
    if (!started_) {
        // A mark is at most three bytes; wait for them unless the text is shorter.
        if (pending_.size() < 3 && pending_.find_first_of("\r\n") == std::string::npos) return {};
        TakeMark();
        started_ = true;
    }
    std::size_t length = CompleteLength();
    std::string text = Decode(std::string_view(pending_).substr(0, length));
    pending_.erase(0, length);
    return text;
}

std::string ToolTextDecoder::Finish() {
    if (!started_) TakeMark();
    started_ = true;
    std::string text = Decode(pending_);
    pending_.clear();
    return text;
}
