// Runs the real ferrycopy binary over trees in a temporary folder and reads its summary.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

struct Counts {
    long long total = -1, copied = -1, skipped = -1, mismatch = -1, failed = -1, extras = -1;
};

struct RunResult {
    int code = -1;
    std::string out;                     // stdout and stderr
    std::map<std::string, Counts> rows;  // "Dirs", "Files", "Bytes"
};

class Ferrycopy : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ferrycopy-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        src_ = root_ + "/src";
        dst_ = root_ + "/dst";
        fs::create_directory(src_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Writes `content` and gives the file a fixed modification time (seconds).
    static void write(const std::string& path, const std::string& content,
                      time_t mtime = 1'600'000'000) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        set_mtime(path, mtime);
    }
    static void set_mtime(const std::string& path, time_t sec, long nsec = 0) {
        struct timespec ts[2] = {{sec, nsec}, {sec, nsec}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
    static std::string read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The numbers written, one a line, into any of `files` (a log appended to by a writer
    // while it was moved: what reached the copy and what the source kept).
    static std::set<int> numbers_in(const std::vector<std::string>& files) {
        std::set<int> seen;
        for (const std::string& f : files) {
            std::istringstream in(read(f));
            for (int n; in >> n;) seen.insert(n);
        }
        return seen;
    }
    static bool exists(const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
    // Every entry below `dir`, relative, directories with a trailing '/'.
    static std::set<std::string> tree(const std::string& dir) {
        std::set<std::string> out;
        if (!fs::exists(dir)) return out;
        // Tolerant of entries that vanish meanwhile: a test may look while a copy runs.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::string rel = it->path().lexically_relative(dir).string();
            std::error_code gone;
            if (it->symlink_status(gone).type() == fs::file_type::directory) rel += "/";
            out.insert(rel);
        }
        return out;
    }
    // Names of leftovers that look like our temporary files.
    static std::vector<std::string> temp_files(const std::string& dir) {
        std::vector<std::string> out;
        for (const auto& e : tree(dir))
            if (e.find(".fc~") != std::string::npos) out.push_back(e);
        return out;
    }

    RunResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                  bool default_dirs = true) {
        std::vector<std::string> full = wrapper_;
        full.push_back(program_.empty() ? std::string(FERRYCOPY_PATH) : program_);
        if (default_dirs) {
            full.push_back(src_);
            full.push_back(dst_);
        }
        // Fast failures and exact byte counts for every test run; later arguments win.
        if (default_dirs) {
            full.push_back("/R:0");
            full.push_back("/W:0");
            full.push_back("/BYTES");
        }
        for (auto& a : args) full.push_back(a);
        std::vector<char*> argv;
        for (auto& a : full) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envs = environment(env, !installed_only_);
        std::vector<char*> envp;
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);

        const std::string out_path = root_ + "/out.txt";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        posix_spawn_file_actions_addchdir_np(&fa, cwd_.empty() ? root_.c_str() : cwd_.c_str());
        pid_t pid;
        RunResult r;
        int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        EXPECT_EQ(rc, 0);
        if (rc != 0) return r;
        int status = 0;
        waitpid(pid, &status, 0);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = read(out_path);
        unlink(out_path.c_str());
        parse_summary(r.out, r);
        return r;
    }

    // This process's environment with `env` added. With `shim`, a run given FAULTSHIM_*
    // variables has the fault library preloaded (fault_shim.c), which reads them.
    static std::vector<std::string> environment(const std::map<std::string, std::string>& env,
                                                bool shim) {
        std::vector<std::string> envs;
        for (char** e = environ; *e; ++e) {
            if (std::string(*e).rfind("FAULTSHIM_", 0) != 0) envs.push_back(*e);
        }
        bool faults = false;
        for (auto& [k, v] : env) {
            envs.push_back(k + "=" + v);
            faults = faults || k.rfind("FAULTSHIM_", 0) == 0;
        }
        if (faults && shim) envs.push_back("LD_PRELOAD=" FAULT_SHIM_PRELOAD);
        return envs;
    }

    static void parse_summary(const std::string& text, RunResult& r) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            for (const char* label : {"Dirs", "Files", "Bytes"}) {
                auto pos = line.find(std::string(label) + " :");
                if (pos == std::string::npos || line.find_first_not_of(' ') != pos) continue;
                std::istringstream nums(line.substr(pos + std::string(label).size() + 2));
                Counts c;
                if (nums >> c.total >> c.copied >> c.skipped >> c.mismatch >> c.failed >> c.extras)
                    r.rows[label] = c;
            }
        }
    }

    // The summary's identity: Total = Copied + Skipped + Mismatch + FAILED, in every row.
    static void expect_identities(const RunResult& r) {
        for (const char* row : {"Dirs", "Files", "Bytes"}) {
            ASSERT_TRUE(r.rows.count(row)) << "no " << row << " row in:\n" << r.out;
            const Counts& c = r.rows.at(row);
            EXPECT_EQ(c.total, c.copied + c.skipped + c.mismatch + c.failed) << row << "\n"
                                                                             << r.out;
        }
    }

    std::string root_, src_, dst_, cwd_;
    std::vector<std::string> wrapper_;  // a command the tool runs under (absolute path first)
    std::string program_;               // the tool to run in place of the build's, when set
    bool installed_only_ = false;       // FAULTSHIM_* variables go to the tool without the shim
};
