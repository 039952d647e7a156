/*
 * Checks the table that turns the copy tool's exit code into the text and flags of the closing
 * message. ResultFor gets the code and the WarnExtraFiles option, and each row is tried with all
 * three values of that option.
 */
#include <gtest/gtest.h>

#include <climits>

#include "base/message_sink.h"
#include "copyjob/copyjob.h"

namespace {

// Added to the texts for codes 2 and 3 when the option is tsTrue.
const std::string kExtraNote =
    "\r\nFound extra files in destination\r\nthat are not in source folder.";

}  // namespace

TEST(ResultTable, EveryRowAndItsBoundaries) {
    // Ranges are tested at both ends: 4 and 7, 8 and 15, 16 and INT32_MAX, INT32_MIN and -1. Codes
    // 0 to 3 have a row each.
    const struct {
        std::int32_t code;
        std::string offOrUnset;  // text when WarnExtraFiles is tsFalse or tsUnset
        std::string on;          // text when it is tsTrue
        std::uint32_t flags;
    } cases[] = {
        {INT32_MIN, "Robocopy failed.", "Robocopy failed.", 0x10},
        {-1, "Robocopy failed.", "Robocopy failed.", 0x10},
        {0, "ERROR! NO FILES WERE COPIED\r\nPlease see log.",
         "ERROR! NO FILES WERE COPIED\r\nPlease see log.", 0x10},
        {1, "Copied files ok.", "Copied files ok.", 0x40},
        {2, "No files needed to be copied.", "No files to copy." + kExtraNote, 0x30},
        {3, "Copied files ok", "Copied files ok." + kExtraNote, 0x40},
        {4, "WARNING: minor errors - see log.", "WARNING: minor errors - see log.", 0x30},
        {7, "WARNING: minor errors - see log.", "WARNING: minor errors - see log.", 0x30},
        {8, "ERROR: COPY FAILED FOR SOME FILES!", "ERROR: COPY FAILED FOR SOME FILES!", 0x10},
        {15, "ERROR: COPY FAILED FOR SOME FILES!", "ERROR: COPY FAILED FOR SOME FILES!", 0x10},
        {16, "FAILED: NO FILES COPIED!", "FAILED: NO FILES COPIED!", 0x10},
        {INT32_MAX, "FAILED: NO FILES COPIED!", "FAILED: NO FILES COPIED!", 0x10},
    };
    for (const auto& c : cases) {
        for (TTriState warn : {tsFalse, tsUnset, tsTrue}) {
            const ResultMessage message = ResultFor(c.code, warn);
            // tsUnset has to read like tsFalse. The flags depend on the code alone, so they are
            // compared without regard to the option.
            EXPECT_EQ(message.text, warn == tsTrue ? c.on : c.offOrUnset)
                << "code " << c.code << " warn " << int(warn);
            EXPECT_EQ(message.flags, c.flags) << "code " << c.code;
        }
    }
}
