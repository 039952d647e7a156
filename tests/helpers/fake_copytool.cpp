// Stands in for the copy tool in tests: writes down the arguments it received
// and ends with the exit code it is told.
//
//   FAKE_COPYTOOL_RECORD  file to write the arguments to, each followed by a
//                         NUL byte (arguments may hold any other byte)
//   FAKE_COPYTOOL_EXIT    exit code, a decimal number (may be negative)
//   FAKE_COPYTOOL_SIGNAL  a signal number to end by instead
//   FAKE_COPYTOOL_SAY     text to write to standard output
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (const char* record = std::getenv("FAKE_COPYTOOL_RECORD")) {
        if (FILE* out = std::fopen(record, "wb")) {
            for (int i = 1; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
            std::fclose(out);
        }
    }
    if (const char* say = std::getenv("FAKE_COPYTOOL_SAY")) std::printf("%s\n", say);
    std::fflush(stdout);
    if (const char* signal = std::getenv("FAKE_COPYTOOL_SIGNAL")) std::raise(std::atoi(signal));
    const char* code = std::getenv("FAKE_COPYTOOL_EXIT");
    return code ? static_cast<int>(std::strtoll(code, nullptr, 10)) : 0;
}
