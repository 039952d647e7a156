#include "letter_probe.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <span>
#include <string>

#include "base/case_fold.h"
#include "base/utf.h"

namespace ferrycopy {

namespace {

// Linux takes 255 bytes to a name: letters of three bytes each, and a prefix.
constexpr size_t kLettersPerName = 64;
// Bounds the probe on a file system that refuses most names one by one.
constexpr int kMostNames = 1000;

class LetterProbe {
public:
    explicit LetterProbe(int fd) : fd_(fd) {}

    // Adds the letters of `letters` the file system does not find under their upper case.
    // One file holds them all: where its name is found upcased, every letter folds, which
    // is the common case; else each letter is asked alone, by a name upcased in that letter
    // only. Lookups, not files made, so a share is asked little.
    void sort_out(std::span<const char32_t> letters) {
        if (names_ >= kMostNames) return;
        std::u16string lower;
        for (char32_t c : letters) lower += static_cast<char16_t>(c);
        const std::string prefix = std::to_string(++names_) + "-";
        const std::string made = prefix + utf::Utf16ToUtf8(lower);
        const int f = openat(fd_, made.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (f < 0) {
            // A letter the file system refuses in a name holds nothing to clash with.
            if (letters.size() > 1) {
                sort_out(letters.first(letters.size() / 2));
                sort_out(letters.subspan(letters.size() / 2));
            }
            return;
        }
        close(f);
        std::u16string upper = lower;
        for (char16_t& c : upper) c = static_cast<char16_t>(casefold::UpperLetter(c));
        if (!found(prefix, upper)) {
            for (size_t i = 0; i < lower.size(); ++i) {
                std::u16string one = lower;
                one[i] = upper[i];
                if (!found(prefix, one)) kept_.push_back(letters[i]);
            }
        }
        unlinkat(fd_, made.c_str(), 0);
    }

    std::vector<char32_t> kept() {
        std::sort(kept_.begin(), kept_.end());
        return kept_;
    }

private:
    bool found(const std::string& prefix, const std::u16string& letters) const {
        struct stat st;
        const std::string name = prefix + utf::Utf16ToUtf8(letters);
        return fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }

    int fd_;
    int names_ = 0;
    std::vector<char32_t> kept_;
};

}  // namespace

std::vector<char32_t> letters_kept_apart(int fd) {
    std::vector<char32_t> letters;
    for (char32_t c = 0x80; c <= 0xFFFF; ++c)
        if ((c < 0xD800 || c > 0xDFFF) && casefold::UpperLetter(c) != c) letters.push_back(c);
    LetterProbe probe(fd);
    const std::span<const char32_t> all(letters);
    for (size_t at = 0; at < all.size(); at += kLettersPerName)
        probe.sort_out(all.subspan(at, std::min(kLettersPerName, all.size() - at)));
    return probe.kept();
}

namespace {

// The top folder of the volume that holds the folder open at `dir_fd`: ".." of a volume's
// top folder is on another device (or is the folder itself).
int volume_top(int dir_fd) {
    struct stat st;
    int fd = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || fstat(fd, &st) != 0) return fd;
    for (;;) {
        const int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat upst;
        if (up < 0 || fstat(up, &upst) != 0 || upst.st_dev != st.st_dev ||
            upst.st_ino == st.st_ino) {
            if (up >= 0) close(up);
            return fd;
        }
        close(fd);
        fd = up;
        st = upst;
    }
}

}  // namespace

std::vector<char32_t> letters_kept_by_upcase_table(int dir_fd) {
    const int top = volume_top(dir_fd);
    if (top < 0) return {};
    const int fd = openat(top, "$UpCase", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    close(top);
    if (fd < 0) return {};
    // One little-endian upper case for each of the 65536 code units.
    std::vector<uint8_t> table(0x20000);
    size_t got = 0;
    for (ssize_t n;
         got < table.size() && (n = ::read(fd, table.data() + got, table.size() - got)) > 0;)
        got += static_cast<size_t>(n);
    close(fd);
    std::vector<char32_t> kept;
    if (got != table.size()) return kept;
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
        const char32_t unicode = casefold::UpperLetter(c);
        const char32_t volume = table[2 * c] | static_cast<char32_t>(table[2 * c + 1]) << 8;
        if (unicode != c && volume != unicode) kept.push_back(c);
    }
    return kept;
}

bool is_letter_probe_name(std::string_view name) {
    const size_t dash = name.find('-');
    return dash != 0 && dash != std::string_view::npos && dash + 1 < name.size() &&
           name.find_first_not_of("0123456789") == dash;
}

}  // namespace ferrycopy
