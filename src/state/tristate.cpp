/*
 * Converts option values to and from bool and settings text. An open option is written as empty
 * text, which StrToTri reads back as tsUnset, so each value survives the round trip.
 */
#include "state/tristate.h"

TTriState BoolToTri(bool value) {
    return value ? tsTrue : tsFalse;
}

TTriState StrToTri(std::string_view text) {
    if (text == "TRUE") return tsTrue;
    if (text == "FALSE") return tsFalse;
    return tsUnset;
}

std::string TriToStr(TTriState value) {
    switch (value) {
        case tsTrue:
            return "TRUE";
        case tsFalse:
            return "FALSE";
        default:
            return {};
    }
}

bool IsTriTrue(TTriState value) {
    return value == tsTrue;
}
