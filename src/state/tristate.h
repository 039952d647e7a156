#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A three-valued option: the user, the command line or the settings file may
// leave it open, and each reader decides what "open" means to it.
enum TTriState : std::uint8_t { tsFalse = 0, tsUnset = 1, tsTrue = 2 };
static_assert(sizeof(TTriState) == 1);

TTriState BoolToTri(bool value);
// Only the exact texts "TRUE" and "FALSE" count; anything else is tsUnset.
TTriState StrToTri(std::string_view text);
std::string TriToStr(TTriState value);
bool IsTriTrue(TTriState value);
