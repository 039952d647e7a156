// ferrycopy: ROBOCOPY's command line and exit codes for a Linux folder-tree copy.
#include <malloc.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "contract/exit_codes.h"
#include "copier.hpp"
#include "job.hpp"
#include "options.hpp"
#include "output.hpp"
#include "pause.hpp"
#include "progress.hpp"

namespace {

void on_signal(int) {
    ferrycopy::g_interrupted.store(true);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ferrycopy;
    // A large folder's listing is a block of megabytes, read on a scan thread and freed by
    // the walk. A fixed threshold keeps such blocks mapped apart, so each goes back to the
    // system when its folder is done instead of staying with the thread's arena.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    std::vector<std::string> args(argv + 1, argv + argc);
    // A watching program that goes away stops the job as Ctrl+C would.
    Progress& progress = progress_channel();
    progress.open_from_environment([] { g_interrupted.store(true); });
    const auto finish = [&](int code) {
        progress.end(code);
        return code;
    };
    ParseResult parsed = parse_args(args, time(nullptr));
    // Before anything else is said: the watcher learns who speaks, and whether to warn
    // that stopping part-way may leave the destination part-removed.
    progress.introduce(parsed.ok && parsed.options.may_delete());
    if (!parsed.ok) {
        fprintf(stderr, "%s\n\n%s", parsed.error.c_str(), help_text().c_str());
        progress.summary(parsed.error);
        return finish(kExitFatal);
    }
    const Options& o = parsed.options;
    if (o.asked == Options::Asked::Version) {
        printf("ferrycopy %s\n", FERRYCOPY_VERSION);
        return finish(0);
    }
    if (o.help) {
        fputs(help_text().c_str(), stdout);
        return finish(o.asked == Options::Asked::Help ? 0 : kExitFatal);
    }

    Output out;
    if (!o.log_file.empty()) {
        // The log's folder is never created for it: a typo must not scatter logs around.
        if (std::string why = out.open_log(o.log_file, o.log_append, o.log_unicode); !why.empty()) {
            fprintf(stderr, "ERROR : cannot open log file %s: %s\n", o.log_file.c_str(),
                    why.c_str());
            progress.summary("ERROR : cannot open log file " + o.log_file + ": " + why);
            return finish(kExitFatal);
        }
        out.set_tee(o.tee);
        if (!o.tee) {
            printf("Log file: %s\n", o.log_file.c_str());
            fflush(stdout);
        }
    }

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    take_pauses();
    signal(SIGPIPE, SIG_IGN);
    // A /MOV holds a lease on a source for a moment; another opener's break notice is no
    // reason to die.
    signal(SIGIO, SIG_IGN);

    return finish(run_job(o, out));
}
