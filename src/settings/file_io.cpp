#include "settings/file_io.h"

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

ReadResult ReadWholeFile(const std::string& fileName, std::string& bytes, std::string& reason) {
    bytes.clear();
    reason.clear();
#ifdef FERRYDOCK_TEST_SEAMS
    if (readsFail && detail::RegularFileExists(fileName)) {
        reason = detail::AccessDeniedReason();
        return ReadResult::Failed;
    }
#endif
    return detail::ReadWholeFile(fileName, bytes, reason);
}

bool ReplaceWholeFile(const std::string& fileName, std::string_view bytes) {
#ifdef FERRYDOCK_TEST_SEAMS
    if (replacesUntilFailure > 0 && --replacesUntilFailure == 0) return false;
#endif
    return detail::ReplaceWholeFile(fileName, bytes);
}

}  // namespace fileio
