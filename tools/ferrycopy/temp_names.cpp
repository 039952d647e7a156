/*
 * Makes the names of temporary and hold files, reads them back, and decides whether a leftover may
 * be removed. A name records the machine, boot, process namespace and process id of its maker;
 * identity() gathers all of these but the process id, once per process. temp_owner() parses what
 * name_for() writes, so the two must change together, and held_source() reduces a hold name to the
 * same form to reuse it. fate_of() then compares the parsed owner with the present identity.
 */
#include "temp_names.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>

namespace ferrycopy {

namespace {

// temp_owner demands exactly these widths, so the formats that fill the fields must keep their
// leading zeros.
constexpr size_t kMachineDigits = 16;
constexpr size_t kBootDigits = 32;
constexpr size_t kRandomDigits = 16;

// This machine's boot and process namespace, read once. Without /proc neither is known:
// the names then carry random digits in their place, and no temporary is ever removed.
struct Identity {
    std::string machine;
    std::string boot;
    unsigned long long pidns = 0;
    bool known = false;
    uint64_t random = 0;
};

bool hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// GRND_NONBLOCK makes the call fail instead of waiting while the kernel's random pool is not
// ready; the process id and the time then stand in.
uint64_t random64() {
    uint64_t r = 0;
    if (getrandom(&r, sizeof r, GRND_NONBLOCK) != sizeof r)
        r = static_cast<uint64_t>(getpid()) * UINT64_C(0x9E3779B97F4A7C15) ^
            static_cast<uint64_t>(time(nullptr));
    return r;
}

// The hex digits of a short system file that holds an id, dashes and the newline left out.
std::string hex_digits_of(const char* path) {
    char buf[64] = {};
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    std::string digits;
    // A failed read gives -1, so the loop does not run and the result is empty, as for a file that
    // cannot be opened.
    for (ssize_t i = 0; i < n; ++i) {
        if (hex(buf[i])) digits += buf[i];
    }
    return digits;
}

std::string read_boot_id() {
    const std::string digits = hex_digits_of("/proc/sys/kernel/random/boot_id");
    return digits.size() == kBootDigits ? digits : "";
}

// /etc/machine-id is not to be shown as it is: a hash of it, keyed to this use, tells the
// machine apart as well.
std::string read_machine_tag() {
    const std::string id = hex_digits_of("/etc/machine-id");
    if (id.size() != 32) return "";
    uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    for (char c : std::string("ferrycopy temporary names ") + id) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    char tag[kMachineDigits + 1];
    snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(h));
    return tag;
}

const Identity& identity() {
    // A function's static is initialised once even when several threads arrive together, and this
    // one is only read afterwards.
    static const Identity id = [] {
        Identity i;
        i.random = random64();
        i.machine = read_machine_tag();
        i.boot = read_boot_id();
        struct stat ns;
        i.known = !i.boot.empty() && stat("/proc/self/ns/pid", &ns) == 0;
        if (i.known) {
            i.pidns = static_cast<unsigned long long>(ns.st_ino);
        } else {
            // Random digits of the usual length keep the name readable by temp_owner.
            char b[kBootDigits + 1];
            snprintf(b, sizeof b, "%016llx%016llx", static_cast<unsigned long long>(random64()),
                     static_cast<unsigned long long>(random64()));
            i.boot = b;
        }
        return i;
    }();
    return id;
}

std::atomic<unsigned> g_temp_counter{0};

// Digits (decimal or lowercase hex) from `i` up to `stop`, at most `most` of them.
bool field(std::string_view s, size_t& i, char stop, bool hexadecimal, size_t most,
           unsigned long long& value) {
    // On success i stands just past the stop character: "12.7" read from 0 with stop '.' gives
    // value 12 and i = 3. An empty field, one over the limit or a foreign character returns false.
    // The 32 boot digits overflow value, so the caller takes that field from the text.
    const size_t start = i;
    value = 0;
    while (i < s.size() && i - start < most &&
           (hexadecimal ? hex(s[i]) : (s[i] >= '0' && s[i] <= '9'))) {
        const char c = s[i];
        value = value * (hexadecimal ? 16 : 10) +
                static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
        ++i;
    }
    if (i == start || i >= s.size() || s[i] != stop) return false;
    ++i;
    return true;
}

}  // namespace

namespace {

std::string name_for(std::string_view prefix, pid_t pid) {
    const Identity& id = identity();
    // At their longest the parts make 113 characters, so 128 holds them and the terminator. The
    // random part is fixed for the process; the counter tells its names apart.
    char buf[128];
    snprintf(buf, sizeof buf, "%s%s%s.%llu.%d.%016llx.%u.tmp", id.machine.c_str(),
             id.machine.empty() ? "" : "-", id.boot.c_str(), id.pidns, static_cast<int>(pid),
             static_cast<unsigned long long>(id.random), g_temp_counter.fetch_add(1));
    return std::string(prefix) + buf;
}

}  // namespace

std::string temp_name_for(pid_t pid) {
    return name_for(kTempPrefix, pid);
}

std::string temp_name() {
    return temp_name_for(getpid());
}

std::optional<TempOwner> temp_owner(std::string_view name) {
    if (name.rfind(kTempPrefix, 0) != 0) return std::nullopt;
    size_t i = kTempPrefix.size();
    TempOwner owner;
    unsigned long long value = 0;
    // The machine part is optional: a dash 16 places after the prefix shows it is there, since
    // boot digits hold no dash.
    if (name.size() > i + kMachineDigits && name[i + kMachineDigits] == '-') {
        const size_t machine_at = i;
        if (!field(name, i, '-', true, kMachineDigits, value) ||
            i - machine_at - 1 != kMachineDigits)
            return std::nullopt;
        owner.machine = std::string(name.substr(machine_at, kMachineDigits));
    }
    // The limit in field() would let a shorter field through, so the length is checked too, less
    // one for the stop character it stepped over.
    const size_t boot_at = i;
    if (!field(name, i, '.', true, kBootDigits, value) || i - boot_at - 1 != kBootDigits)
        return std::nullopt;
    owner.boot = std::string(name.substr(boot_at, kBootDigits));
    if (!field(name, i, '.', false, 20, owner.pidns)) return std::nullopt;
    // kill() takes 0 or a negative number to mean a process group, so such ids must not reach
    // fate_of.
    if (!field(name, i, '.', false, 10, value) || value == 0 || value > 0x7fffffff)
        return std::nullopt;
    owner.pid = static_cast<pid_t>(value);
    const size_t random_at = i;
    if (!field(name, i, '.', true, kRandomDigits, value) || i - random_at - 1 != kRandomDigits)
        return std::nullopt;
    if (!field(name, i, '.', false, 10, value)) return std::nullopt;
    if (name.substr(i) != "tmp") return std::nullopt;
    return owner;
}

std::string hold_name(std::string_view name) {
    const std::string bare = name_for(kHoldPrefix, getpid());
    std::string hold = bare + "~";
    hold += name;
    // Where the source's name would push the whole past NAME_MAX it is dropped, and held_source
    // gives an empty name.
    return hold.size() <= NAME_MAX ? hold : bare;
}

std::optional<Held> held_source(std::string_view hold) {
    constexpr std::string_view kEnd = ".tmp";
    if (hold.rfind(kHoldPrefix, 0) != 0) return std::nullopt;
    // The first match is the true end, because the fields before it hold only hex digits, dots and
    // a dash; a source itself called "a.tmp~b" comes back whole.
    const size_t end = hold.find(".tmp~");
    const size_t fields_end = end == std::string_view::npos ? hold.size() : end + kEnd.size();
    std::optional<TempOwner> owner =
        temp_owner(std::string(kTempPrefix) +
                   std::string(hold.substr(kHoldPrefix.size(), fields_end - kHoldPrefix.size())));
    if (!owner) return std::nullopt;
    Held h{std::move(*owner), ""};
    if (end != std::string_view::npos) {
        h.name = hold.substr(fields_end + 1);
        if (h.name.empty() || h.name == "." || h.name == "..") return std::nullopt;
    }
    return h;
}

const std::string& machine_tag() {
    return identity().machine;
}

TempFate fate_of(const TempOwner& owner) {
    const Identity& id = identity();
    // The boot digits may be random here, so comparing them would prove nothing.
    if (!id.known) return TempFate::Keep;
    if (!owner.machine.empty() && owner.machine != id.machine) return TempFate::Foreign;
    if (owner.boot == id.boot) {
        // Another namespace of this boot (a container) may be running its maker.
        if (owner.pidns != id.pidns) return TempFate::Keep;
        // A living process, this one included, may still be writing it; its run cleans up.
        const bool ended = owner.pid != getpid() && kill(owner.pid, 0) != 0 && errno == ESRCH;
        // Signal 0 only asks whether the process exists. Just ESRCH counts as ended; EPERM means
        // it lives under another user.
        return ended ? TempFate::Remove : TempFate::Keep;
    }
    // An earlier boot of this machine: every process of it has ended.
    if (!id.machine.empty() && owner.machine == id.machine) return TempFate::Remove;
    // The name has another boot's id and no machine tag, so nothing ties it to this machine.
    return TempFate::Foreign;
}

}  // namespace ferrycopy
