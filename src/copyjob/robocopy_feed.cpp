/*
 * Turns the tool's bytes into UTF-8 text and progress records. Feed and Finish pass bytes through
 * decoder_ and its text through parser_, whose handler gathers records in batch_ during the call.
 * Take then hands the batch out and leaves an empty one.
 */
#include "copyjob/robocopy_feed.h"

#include "base/case_fold.h"
#include "base/code_page.h"
#include "copyjob/robocopy_listing.h"

namespace {

// The listing run and the console write no log.
ToolTextDecoder::Encoding EncodingFor(const std::vector<std::string>& optionTokens, bool noLog) {
    auto log = noLog ? std::nullopt : FindToolLog(optionTokens);
    // A named log settles the encoding alone: /LOG:a.txt with /UNICODE still gives CodePage.
    if (log)
        return log->unicode ? ToolTextDecoder::Encoding::Utf16Le
                            : ToolTextDecoder::Encoding::CodePage;
    for (const auto& option : ReceivedOptions(optionTokens))
        if (casefold::EqualIgnoringAsciiCase(option, "/UNICODE"))
            return ToolTextDecoder::Encoding::Utf16Le;
    return ToolTextDecoder::Encoding::CodePage;
}

}  // namespace

ToolTextDecoder ConsoleTextDecoder(const std::vector<std::string>& optionTokens) {
    return ToolTextDecoder(EncodingFor(optionTokens, true), utf::ConsoleCodePage());
}

RobocopyFeed::RobocopyFeed(const std::vector<std::string>& optionTokens, bool listing)
    : RobocopyFeed(EncodingFor(optionTokens, listing), utf::ConsoleCodePage(),
                   {RunDeletes(optionTokens), listing}) {}

RobocopyFeed::RobocopyFeed(ToolTextDecoder::Encoding encoding, unsigned codePage,
                           RobocopyParser::Setup setup)
    : decoder_(encoding, codePage),
      parser_([this](const ProgressRecord& record) { batch_.records.push_back(record); }, setup) {}

RobocopyFeed::Batch RobocopyFeed::Take() {
    Batch taken = std::move(batch_);
    // A moved-from vector or string need not be empty, so old records could otherwise come again.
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
    // The decoder's last text goes in before the parser's own Finish, which reads an unended line
    // and settles the file in hand.
    parser_.Feed(text);
    parser_.Finish();
    batch_.output += text;
    return Take();
}
