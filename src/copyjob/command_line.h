#pragma once

#include <string>
#include <string_view>
#include <vector>

// The copy tool's command line as the Windows tool receives it: the program
// name and each parameter, separated by one space. An item is wrapped in
// double quotes exactly when it holds a space and no double quote.
std::string ComposeCommandLine(const std::string& executable,
                               const std::vector<std::string>& parameters);

// One item under the quoting rule above.
std::string QuoteItem(const std::string& item);

// Splits an argument text the way Windows programs split their command line
// (the C runtime's rules): blanks and tabs separate, double quotes group,
// backslashes are literal except in front of a quote, and a doubled quote
// inside quotes stands for one quote.
std::vector<std::string> SplitWindowsArguments(std::string_view text);

// The separator-delimited tokens of an option text: runs of bytes other than
// space, tab, line feed, carriage return and form feed.
std::vector<std::string> Tokenize(std::string_view text);
