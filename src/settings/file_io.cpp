#include "settings/file_io.h"

#include "base/error.h"

namespace fileio {

#ifdef FERRYDOCK_TEST_SEAMS
namespace {
int replacesUntilFailure = 0;  // 0: no failure pending
bool readsFail = false;
}  // namespace

namespace testing {
void FailNthReplace(int n) {
    replacesUntilFailure = n > 0 ? n : 0;
}
void FailReads(bool on) {
    readsFail = on;
}
void ResetInjectedFailures() {
    replacesUntilFailure = 0;
    readsFail = false;
}
}  // namespace testing
#endif

std::optional<std::string> ReadWholeFile(const std::string& fileName) {
    std::string bytes, reason;
    detail::ReadResult result = detail::ReadResult::Failed;
#ifdef FERRYDOCK_TEST_SEAMS
    if (readsFail && detail::RegularFileExists(fileName)) {
        reason = detail::AccessDeniedReason();
    } else
#endif
    {
        result = detail::ReadWholeFile(fileName, bytes, reason);
    }
    switch (result) {
        case detail::ReadResult::Read:
            return bytes;
        case detail::ReadResult::Missing:
            return std::nullopt;
        case detail::ReadResult::Failed:
            break;
    }
    throw CoreError("\"" + FullPath(fileName) + "\" could not be read: " + reason);
}

void ReplaceWholeFile(const std::string& fileName, std::string_view bytes) {
    bool written = false;
#ifdef FERRYDOCK_TEST_SEAMS
    if (replacesUntilFailure > 0 && --replacesUntilFailure == 0) {
        written = false;
    } else
#endif
    {
        written = detail::ReplaceWholeFile(fileName, bytes);
    }
    if (!written) throw CoreError("\"" + FullPath(fileName) + "\" could not be written");
}

}  // namespace fileio
