#pragma once

#include <string>
#include <string_view>

// Turns the bytes a copy tool writes, in the pieces they arrive in, into
// UTF-8 text: a code page (its console output, a /LOG: file) or UTF-16LE (a
// /UNILOG: file, which a byte-order mark announces). Only whole lines are
// converted, so a character is never cut between two pieces; a line ends at
// a line feed or a carriage return (the tool rewrites its percentages on
// one line with carriage returns).
class ToolTextDecoder {
public:
    enum class Encoding { CodePage, Utf16Le };
    ToolTextDecoder(Encoding encoding, unsigned codePage)
        : encoding_(encoding), codePage_(codePage) {}

    // The text of the lines completed by `bytes`, their ends included. A
    // leading byte-order mark (UTF-16LE or UTF-8) is dropped and decides the
    // encoding, whatever was given.
    std::string Feed(std::string_view bytes);
    // The text of a last line that never got its end.
    std::string Finish();

private:
    std::string Decode(std::string_view bytes) const;
    std::size_t CompleteLength() const;
    void TakeMark();

    Encoding encoding_;
    unsigned codePage_;
    bool started_ = false;  // the mark, if any, has been looked for
    std::string pending_;
};
