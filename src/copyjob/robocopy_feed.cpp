#include "copyjob/robocopy_feed.h"

#include "base/code_page.h"

RobocopyFeed::RobocopyFeed(const std::optional<ToolLog>& log, RobocopyParser::Setup setup)
    : RobocopyFeed(log && log->unicode ? ToolTextDecoder::Encoding::Utf16Le
                                       : ToolTextDecoder::Encoding::CodePage,
                   utf::ConsoleCodePage(), setup) {}

RobocopyFeed::RobocopyFeed(ToolTextDecoder::Encoding encoding, unsigned codePage,
                           RobocopyParser::Setup setup)
    : decoder_(encoding, codePage),
      parser_([this](const ProgressRecord& record) { batch_.records.push_back(record); }, setup) {}

RobocopyFeed::Batch RobocopyFeed::Take() {
    Batch taken = std::move(batch_);
    batch_ = {};
    return taken;
}

RobocopyFeed::Batch RobocopyFeed::Feed(std::string_view bytes) {
    std::string text = decoder_.Feed(bytes);
    parser_.Feed(text);
    batch_.output += text;
    return Take();
}

RobocopyFeed::Batch RobocopyFeed::Finish() {
    std::string text = decoder_.Finish();
    parser_.Feed(text);
    parser_.Finish();
    batch_.output += text;
    return Take();
}
