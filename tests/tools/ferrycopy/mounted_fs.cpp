/*
 * Mounts real FUSE file systems for tests and takes them apart again. MountedFs::mount prepares
 * what a kind needs (a volume image, a local server, a backing folder), runs the mount program,
 * and hands the object out only once its path answers. run_program carries out the single steps
 * and appends their output to one log, from which a failure takes its reason. The object owns the
 * mount, the server process and the tmpfs behind a share; its teardown gives them up in that
 * order. power_cut goes through the same teardown, then mounts the device folder again.
 */
#include "tools/ferrycopy/mounted_fs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

extern char** environ;

namespace realfs {

namespace {

// What statfs puts in f_type for FUSE, also for a mount on a block device (fuseblk), so the NTFS
// mount passes is_fuse too.
constexpr long kFuseMagic = 0x65735546;

// The programs live in sbin on Debian, which a user's PATH may leave out. A path is taken
// as it is.
std::string find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    // PATH comes first, the sbin folders after it. With PATH unset the string starts with a colon,
    // and the empty entry this makes is skipped below.
    std::string dirs = getenv("PATH") ? getenv("PATH") : "";
    dirs += ":/usr/local/sbin:/usr/sbin:/sbin";
    size_t start = 0;
    // With PATH=/usr/bin the folders tried are /usr/bin, /usr/local/sbin, /usr/sbin and /sbin. The
    // last has no colon after it: end becomes the string's size, start one more than that, and the
    // loop ends.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            std::string path = dir + "/" + name;
            if (access(path.c_str(), X_OK) == 0) return path;
        }
        start = end + 1;
    }
    return "";
}

}  // namespace

bool have_program(const std::string& name) {
    return !find_program(name).empty();
}

// statfs answers for the file system that holds the path, so a mount point with nothing on it
// reports the type of the folder around it. A failing statfs counts as not FUSE.
bool is_fuse(const std::string& path) {
    struct statfs sf;
    return statfs(path.c_str(), &sf) == 0 && static_cast<long>(sf.f_type) == kFuseMagic;
}

namespace {

bool make_image(const std::string& path, uint64_t bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Only the length is set, no data is written: where the folder's file system supports sparse
    // files, a 64 MiB image takes up just the blocks written later.
    bool ok = ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    close(fd);
    return ok;
}

}  // namespace

// Attaches `image` to a free loop device that detaches itself when its last user closes it.
// Returns the open device (the caller closes it once the mount holds it) or -1.
int attach_loop(const std::string& image, std::string& device) {
    int ctl = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (ctl < 0) return -1;
    int backing = open(image.c_str(), O_RDWR | O_CLOEXEC);
    int result = -1;
    // Another process may take the free device between asking and attaching: ask again.
    for (int attempt = 0; backing >= 0 && attempt < 20 && result < 0; ++attempt) {
        int n = ioctl(ctl, LOOP_CTL_GET_FREE);
        if (n < 0) break;
        std::string path = "/dev/loop" + std::to_string(n);
        int dev = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (dev < 0) continue;
        // The fields left at zero mean offset 0 and no size limit, so the device shows the whole
        // image.
        struct loop_config config = {};
        config.fd = static_cast<__u32>(backing);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (ioctl(dev, LOOP_CONFIGURE, &config) == 0) {
            device = path;
            result = dev;
        } else {
            close(dev);
        }
    }
    // The loop driver keeps its own reference to the image once attached, so this descriptor can
    // go on success as well as on failure.
    if (backing >= 0) close(backing);
    close(ctl);
    return result;
}

namespace {

// Binds to port 0, which makes the kernel choose a free port, and reads the choice back with
// getsockname. The port is free again once the socket is closed, so another process may take it
// before the server does; serve_on_free_port allows for that.
int free_port() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

bool accepts_connections(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// Starts a server in the foreground, in a process group of its own (its helpers end with
// it); it is told to end when this process does, so a crashed test leaves no server behind.
pid_t start_server(std::vector<std::string> args, const std::string& log) {
    std::vector<char*> argv;
    // These pointers lead into args, which is a copy owned by this call, so they stay valid until
    // execv has read them.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // Makes the child the leader of a group whose id is its own pid, which is what stop()
        // signals.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The copies at 1 and 2 do not inherit O_CLOEXEC, so they stay open in the server while
        // `out` itself is closed by execv.
        dup2(out, 1);
        dup2(out, 2);
        execv(argv[0], argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and buffered output copied
        // from the test process; the caller sees a child that ended at once.
        _exit(127);
    }
    close(out);
    return pid;
}

void stop(pid_t pid) {
    // Needed because of the negation below: for -1 the call would be kill(1, ...), and for 0 it
    // would signal the test's own group.
    if (pid <= 0) return;
    // A negative id signals the whole group, helpers included; the wait after it collects only the
    // group's leader.
    kill(-pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Starts the server `command` gives for a free port on 127.0.0.1 and waits up to 5 s for it
// to listen there; a port taken meanwhile ends it, and another is tried. The server's id
// (with `port`), or -1; an empty command is a failure to prepare it.
pid_t serve_on_free_port(const std::function<std::vector<std::string>(int)>& command,
                         const std::string& log, int& port) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        port = free_port();
        if (port < 0) return -1;
        // Called anew on each attempt, so that the command, and a configuration file it writes,
        // carry the new port.
        std::vector<std::string> args = command(port);
        if (args.empty()) return -1;
        pid_t pid = start_server(args, log);
        if (pid < 0) return -1;
        // 500 rounds with a pause of 10 ms each make up the 5 s.
        for (int waited = 0; waited < 500; ++waited) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                // The child has been collected and its id may be used again by the system, so the
                // stop() after the loop must have nothing to signal.
                pid = -1;
                break;
            }
            if (accepts_connections(port)) return pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stop(pid);
    }
    return -1;
}

bool write_text(const std::string& path, const std::string& text) {
    // Replaces what the file held, so a second attempt at starting a server leaves no lines of the
    // first.
    std::ofstream f(path, std::ios::binary);
    f << text;
    return static_cast<bool>(f.flush());
}

}  // namespace

const char* name_of(Kind kind) {
    switch (kind) {
        case Kind::Exfat:
            return "exFAT";
        case Kind::Ntfs:
            return "NTFS";
        case Kind::Fat:
            return "FAT";
        case Kind::Sshfs:
            return "sshfs";
        case Kind::Smb:
            return "SMB";
        case Kind::PowerCut:
            return "power cut";
    }
    // Reached only for a value outside the enum, since each enumerator returns above.
    return "?";
}

pid_t start_program(const std::vector<std::string>& argv_in, const std::string& log) {
    // posix_spawn takes non-const char pointers, hence the copy. argv_in must hold at least the
    // program's name, as args[0] is read right away.
    std::vector<std::string> args = argv_in;
    std::string path = find_program(args[0]);
    if (path.empty()) return -1;
    args[0] = path;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The order matters: output is opened on 1 first, then 2 is made a copy of it, so both append
    // to the same open file.
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

int run_program(const std::vector<std::string>& argv, const std::string& log) {
    const pid_t pid = start_program(argv, log);
    if (pid < 0) return -1;
    int status = 0;
    // A signal handled in the test process can interrupt the wait; without the retry, status would
    // be read before the program has ended.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program killed by a signal gives -1, so a comparison with 0 catches this along with a
    // failing exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void note_skipped(const std::string& what, const std::string& why) {
    const char* notes = getenv("FERRYDOCK_SKIPPED_NOTES");
    if (!notes || !*notes) return;
    std::string line = what + " (" + why + ")\n";
    int fd = open(notes, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // One write with O_APPEND: lines from tests running side by side do not mix.
    (void)!write(fd, line.data(), line.size());
    close(fd);
}

std::unique_ptr<MountedFs> MountedFs::mount(Kind kind, const std::string& work_dir,
                                            std::string& why_not, MountOptions options) {
    // Part of file names, so the space in "power cut" is avoided. For exFAT the names are
    // mnt-exFAT, mount-exFAT.log and exFAT.img.
    const std::string tag = kind == Kind::PowerCut ? "power-cut" : name_of(kind);
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        why_not = "no /dev/fuse";
        return nullptr;
    }
    // From here on each early return destroys the object, and its destructor undoes whatever had
    // been set up by then.
    std::unique_ptr<MountedFs> fs(new MountedFs);
    fs->kind_ = kind;
    fs->mount_point_ = work_dir + "/mnt-" + tag;
    fs->path_ = fs->mount_point_;
    fs->log_ = work_dir + "/mount-" + tag + ".log";
    // mkdir also fails on a folder that exists, so one work_dir takes one mount of each kind.
    if (mkdir(fs->mount_point_.c_str(), 0755) != 0) {
        why_not = "cannot make the mount point";
        return nullptr;
    }
    auto need = [&](std::initializer_list<const char*> programs) {
        for (const char* p : programs) {
            if (find_program(p).empty()) {
                why_not = std::string("no ") + p;
                return false;
            }
        }
        return true;
    };
    // Adds the last non-empty line of the log to the reason, as in "mkntfs failed: ..." followed
    // by what was printed last. With an empty or unreadable log the reason stands alone.
    auto fail = [&](const std::string& why) {
        std::ifstream f(fs->log_);
        std::string last, line;
        while (std::getline(f, line))
            if (!line.empty()) last = line;
        why_not = last.empty() ? why : why + ": " + last;
        return nullptr;
    };
    const std::string image = work_dir + "/" + tag + ".img";
    const std::string mnt = fs->mount_point_;
    switch (kind) {
        case Kind::Exfat: {
            if (!need({"mkfs.exfat", "mount.exfat-fuse"})) return nullptr;
            if (!make_image(image, options.image_bytes) ||
                run_program({"mkfs.exfat", image}, fs->log_) != 0)
                return fail("mkfs.exfat failed");
            // exfat-fuse wants a block device.
            std::string device;
            int dev = attach_loop(image, device);
            if (dev < 0) {
                why_not = "no loop devices";
                return nullptr;
            }
            // The mount program goes to the background once the mount stands, so its exit code
            // tells whether it worked. `dev` has to stay open until then, or autoclear would
            // detach the device first.
            int rc = run_program({"mount.exfat-fuse", device, mnt}, fs->log_);
            close(dev);  // the mount holds it now; without one the device detaches here
            if (rc != 0) return fail("exfat-fuse failed");
            break;
        }
        case Kind::Ntfs: {
            if (!need({"mkntfs", "ntfs-3g"})) return nullptr;
            // The image is a plain file, which mkntfs refuses without -F; -Q skips zeroing the
            // volume and looking for bad sectors.
            if (!make_image(image, options.image_bytes) ||
                run_program({"mkntfs", "-q", "-F", "-Q", image}, fs->log_) != 0)
                return fail("mkntfs failed");
            // On a block device, as a desktop mounts a disk: ntfs-3g is then "fuseblk".
            std::string device;
            int dev = attach_loop(image, device);
            if (dev < 0) {
                why_not = "no loop devices";
                return nullptr;
            }
            // The "rw" only fills the place of the option when windows_names is off.
            int rc = run_program(
                {"ntfs-3g", "-o", options.windows_names ? "windows_names" : "rw", device, mnt},
                fs->log_);
            close(dev);
            if (rc != 0) return fail("ntfs-3g failed");
            break;
        }
        case Kind::Fat:
            if (!need({"mkfs.fat", "fusefat"})) return nullptr;
            // The limit is 40 MiB, or 41943040 bytes: the default of 64 MiB gets "-F 32", while 16
            // MiB leaves the FAT size to mkfs.fat.
            if (!make_image(image, options.image_bytes) ||
                run_program(options.image_bytes >= (40u << 20)
                                ? std::vector<std::string>{"mkfs.fat", "-F", "32", image}
                                : std::vector<std::string>{"mkfs.fat", image},
                            fs->log_) != 0)
                return fail("mkfs.fat failed");
            // fusefat works on the image file itself, so no loop device is needed here.
            if (run_program({"fusefat", "-o", "rw+", image, mnt}, fs->log_) != 0)
                return fail("fusefat failed");
            break;
        case Kind::Sshfs: {
            if (!need({"sshd", "ssh-keygen", "sshfs"})) return nullptr;
            const std::string keys = work_dir + "/ssh";
            if (!fs->make_backing(work_dir, options.backing_bytes) ||
                mkdir(keys.c_str(), 0700) != 0)
                return fail("cannot make the share's folders");
            for (const char* key : {"host", "user"}) {
                if (run_program(
                        {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keys + "/" + key},
                        fs->log_) != 0)
                    return fail("ssh-keygen failed");
            }
            // The user's public key becomes the whole list of keys sshd accepts, so only the
            // private key beside it can log in.
            if (rename((keys + "/user.pub").c_str(), (keys + "/authorized_keys").c_str()) != 0)
                return fail("cannot place the user key");
            // sshd as root wants its privilege separation folder, made at boot on a real system.
            if (geteuid() == 0) mkdir("/run/sshd", 0755);
            const struct passwd* pw = getpwuid(geteuid());
            if (!pw) return fail("no user name");
            // start_server uses execv, which does not search PATH, and sshd itself insists on
            // being started by an absolute path.
            const std::string sshd = find_program("sshd");
            int port = -1;
            fs->server_ = serve_on_free_port(
                [&](int p) -> std::vector<std::string> {
                    const std::string config = keys + "/sshd_config";
                    if (!write_text(config, "Port " + std::to_string(p) +
                                                "\nListenAddress 127.0.0.1\n"
                                                "HostKey " +
                                                keys +
                                                "/host\n"
                                                "AuthorizedKeysFile " +
                                                keys +
                                                "/authorized_keys\n"
                                                "PidFile none\nStrictModes no\n"
                                                "UsePAM no\nPasswordAuthentication no\n"
                                                "KbdInteractiveAuthentication no\n"
                                                "PermitRootLogin prohibit-password\n"
                                                "Subsystem sftp internal-sftp\n"))
                        return {};
                    // -D keeps sshd in the foreground, so the process started is the one to stop
                    // later; -e sends its messages to stderr and with that into the log.
                    return {sshd, "-D", "-e", "-f", config};
                },
                fs->log_, port);
            if (fs->server_ < 0) return fail("sshd did not start");
            // The host key is new for each mount, so it is neither checked nor remembered.
            // BatchMode makes ssh fail rather than wait for an answer nobody can type.
            const std::string ssh_options =
                "IdentityFile=" + keys +
                "/user,IdentitiesOnly=yes,StrictHostKeyChecking=no,"
                "UserKnownHostsFile=/dev/null,BatchMode=yes,LogLevel=ERROR";
            // "-F /dev/null" keeps the user's own ssh configuration from changing the connection.
            if (run_program(
                    {"sshfs", "-F", "/dev/null", "-p", std::to_string(port), "-o", ssh_options,
                     std::string(pw->pw_name) + "@127.0.0.1:" + fs->backing_, mnt},
                    fs->log_) != 0)
                return fail("sshfs failed");
            break;
        }
        case Kind::Smb: {
            if (!need({"smbd", "smbnetfs"})) return nullptr;
            const std::string state = work_dir + "/samba";
            if (!fs->make_backing(work_dir, options.backing_bytes) ||
                mkdir(state.c_str(), 0700) != 0)
                return fail("cannot make the share's folders");
            const struct passwd* pw = getpwuid(geteuid());
            if (!pw) return fail("no user name");
            // Everything smbd keeps stays in the test's folder; guests are this user, so the
            // share needs no password database filled in.
            std::string config =
                "[global]\nserver role = standalone server\n"
                "interfaces = 127.0.0.1\nbind interfaces only = yes\n"
                "disable netbios = yes\nmap to guest = Bad User\n"
                "load printers = no\nprintcap name = /dev/null\n"
                "disable spoolss = yes\n"
                "guest account = " +
                std::string(pw->pw_name) + "\nlog file = " + state + "/log\n" +
                "passdb backend = tdbsam:" + state + "/passdb.tdb\n";
            // smbd's built-in defaults for these are system folders; each is pointed at the state
            // folder instead.
            for (const char* dir : {"private dir", "lock directory", "state directory",
                                    "cache directory", "pid directory", "ncalrpc dir"})
                config += std::string(dir) + " = " + state + "\n";
            const std::string share =
                "[share]\npath = " + fs->backing_ +
                "\nread only = no\nguest ok = yes\nforce user = " + pw->pw_name + "\n";
            const std::string smbd = find_program("smbd");
            const std::string config_file = state + "/smb.conf";
            int port = -1;
            fs->server_ = serve_on_free_port(
                [&](int p) -> std::vector<std::string> {
                    // "smb ports" is a global setting, so it has to come before the "[share]"
                    // heading. That is why the share's section is kept apart and added last.
                    if (!write_text(config_file,
                                    config + "smb ports = " + std::to_string(p) + "\n" + share))
                        return {};
                    // --no-process-group leaves smbd in the group start_server made for it, so
                    // that stop() reaches its children too.
                    return {smbd, "--foreground", "--no-process-group", "--debug-stdout",
                            "--configfile=" + config_file};
                },
                fs->log_, port);
            if (fs->server_ < 0) return fail("smbd did not start");
            // smbnetfs takes its guest login from its configuration, which it reads only when
            // no one else can.
            const std::string client = state + "/smbnetfs.conf";
            if (!write_text(client, "auth \"guest\" \"\"\n") || chmod(client.c_str(), 0600) != 0)
                return fail("cannot write smbnetfs's configuration");
            // smbnetfs fails every write with EIO unless its locale can encode names (UTF-8),
            // which a desktop session has and a bare shell does not.
            if (run_program({"env", "LC_ALL=C.UTF-8", "smbnetfs", mnt, "-o",
                             "config=" + client + ",smb_query_browsers=false,use_libsecret=false"},
                            fs->log_) != 0)
                return fail("smbnetfs failed");
            // A host of the network tree takes its port after a colon.
            fs->path_ = mnt + "/127.0.0.1:" + std::to_string(port) + "/share";
            break;
        }
        case Kind::PowerCut:
            // This folder stands for the device: it outlives the mounts, and power_cut mounts it
            // again.
            fs->backing_ = work_dir + "/device";
            if (mkdir(fs->backing_.c_str(), 0755) != 0) return fail("cannot make the device");
            fs->cut_after_ = options.cut_after;
            if (!fs->mount_power_cut()) return fail("power_cut_fs failed");
            break;
    }
    // Set before the checks below, so that a mount failing one of them is still unmounted by the
    // destructor.
    fs->mounted_ = true;
    if (!is_fuse(mnt)) return fail("not mounted");
    struct stat top;
    // For SMB and sshfs this goes through to the server, so a mount that stands over a share that
    // does not answer is caught here.
    if (stat(fs->path_.c_str(), &top) != 0) return fail("the share cannot be reached");
    return fs;
}

bool MountedFs::make_backing(const std::string& work_dir, uint64_t bytes) {
    backing_ = work_dir + "/share";
    if (mkdir(backing_.c_str(), 0755) != 0) return false;
    if (bytes == 0) return true;
    if (run_program(
            {"mount", "-t", "tmpfs", "-o", "size=" + std::to_string(bytes), "tmpfs", backing_},
            log_) != 0)
        return false;
    // Set only after the mount succeeded; a plain folder must not be passed to umount later.
    backing_mounted_ = true;
    return true;
}

bool MountedFs::mount_power_cut() {
    return run_program({POWER_CUT_FS, backing_, backing_ + ".cache", std::to_string(cut_after_),
                        mount_point_, "-s", "-o", "fsname=powercut"},
                       log_) == 0;
}

bool MountedFs::power_cut(long cut_after, const std::string& device_from) {
    // Also removes the count of operations, so operations() starts over with the new mount.
    unmount();
    // The old folder has to be gone before the copy: cp would otherwise put device_from inside it
    // as a subfolder. When either step fails, nothing is mounted.
    if (!device_from.empty() && (run_program({"rm", "-rf", backing_}, log_) != 0 ||
                                 run_program({"cp", "-a", device_from, backing_}, log_) != 0))
        return false;
    cut_after_ = cut_after;
    mounted_ = mount_power_cut() && is_fuse(mount_point_);
    return mounted_;
}

long MountedFs::operations() const {
    std::ifstream f(backing_ + ".cache.ops");
    // Stays 0 when the file does not exist or holds no number.
    long n = 0;
    f >> n;
    return n;
}

MountedFs::~MountedFs() {
    unmount();
}

// The mount goes first, while its server can still answer; then the server, which may hold files
// open in the share; the tmpfs under it last. The fields are reset on the way, so the destructor
// can run this again after power_cut.
void MountedFs::unmount() {
    // is_fuse also finds a mount that was made although its program reported a failure.
    if (mounted_ || is_fuse(mount_point_)) {
        // A busy mount is let go lazily rather than left behind.
        if (run_program({"fusermount", "-u", mount_point_}, log_) != 0 &&
            run_program({"umount", mount_point_}, log_) != 0)
            run_program({"umount", "-l", mount_point_}, log_);
        mounted_ = false;
    }
    stop(server_);
    server_ = -1;
    if (kind_ == Kind::PowerCut) unlink((backing_ + ".cache.ops").c_str());
    if (backing_mounted_ && run_program({"umount", backing_}, log_) != 0)
        run_program({"umount", "-l", backing_}, log_);
    backing_mounted_ = false;
}

}  // namespace realfs
