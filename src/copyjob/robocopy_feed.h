#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/progress_channel.h"
#include "copyjob/log_follower.h"
#include "copyjob/robocopy_output.h"
#include "copyjob/tool_text.h"

// The system's copy tool's output, from its pipe or from its log
// (LogFollower), made into what the copy window takes: the text as UTF-8,
// for the window's raw output, and the records read from it.
//
//   RobocopyFeed feed(options);                 // the user's option tokens
//   auto log = FindToolLog(options);            // before the tool starts
//   std::optional<LogFollower> follower;
//   if (log) follower.emplace(*log);
//   ... feed.Feed(log ? follower->ReadAdded() : bytesFromThePipe) ...
//   ... after the tool has ended: feed.Feed(follower->ReadAdded()), then
//   feed.Finish()
// A decoder for what the tool writes to its console, whatever log its
// options name: UTF-16LE with /UNICODE, else the console's code page.
ToolTextDecoder ConsoleTextDecoder(const std::vector<std::string>& optionTokens);

class RobocopyFeed {
public:
    // For a run with these option tokens, or for its listing run
    // (robocopy_listing.h): the text's encoding is the log's where the
    // options name one (UTF-16LE for /UNILOG), else the console output's
    // (UTF-16LE with /UNICODE, else the console's code page); whether the
    // run deletes comes from the options too.
    explicit RobocopyFeed(const std::vector<std::string>& optionTokens, bool listing = false);
    RobocopyFeed(ToolTextDecoder::Encoding encoding, unsigned codePage,
                 RobocopyParser::Setup setup);
    // The parser hands its records to this object.
    RobocopyFeed(const RobocopyFeed&) = delete;
    RobocopyFeed& operator=(const RobocopyFeed&) = delete;

    struct Batch {
        std::vector<ProgressRecord> records;
        std::string output;  // UTF-8, whole lines
    };
    Batch Feed(std::string_view bytes);
    // The output has ended: a last line without its end, and the records
    // that waited for what would follow.
    Batch Finish();

private:
    Batch Take();

    ToolTextDecoder decoder_;
    Batch batch_;
    RobocopyParser parser_;
};
