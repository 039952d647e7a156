// Pieces of ferrycopy on their own: name matching, the command line, file classification,
// the listing of one folder, the opening of a folder below a root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/utf.h"
#include "beneath.hpp"
#include "classify.hpp"
#include "destination.hpp"
#include "helpers/temp_folder.h"
#include "listing.hpp"
#include "match.hpp"
#include "options.hpp"
#include "output.hpp"
#include "summary.hpp"
#include "temp_names.hpp"
#include "windows_attrs.hpp"

using namespace ferrycopy;

TEST(FerrycopyMatch, WildcardsIgnoreAsciiCase) {
    struct Row {
        const char* pattern;
        const char* name;
        bool match;
    } rows[] = {
        {"*.*", "noext", true},
        {"*.*", "a.b", true},
        {"*.txt", "A.TXT", true},
        {"*.txt", "a.txt.bak", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*", "", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"??", "abc", false},
        {"*x", "xxxxxxxxxxxxy", false},
        {"\xc3\x84*", "\xc3\x84.txt", true},
        {"-n*", "-name", true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(wildcard_match(r.pattern, r.name), r.match) << r.pattern << " vs " << r.name;
}

TEST(FerrycopyMatch, ListItemsWithSlashMatchFullPath) {
    NameList l({"cache", "/data/src/keep/"});
    EXPECT_TRUE(l.matches("cache", "/any/where/cache"));
    EXPECT_TRUE(l.matches("keep", "/data/src/keep"));
    EXPECT_FALSE(l.matches("keep", "/data/other/keep"));
    EXPECT_TRUE(include_match({}, "anything"));
    EXPECT_FALSE(include_match({"*.txt"}, "x.doc"));
}

namespace {
ParseResult parse(std::vector<std::string> a) {
    return parse_args(a, 1'700'000'000);
}
}  // namespace

TEST(FerrycopyOptions, FerrydockDefaultsParse) {
    auto r = parse({"/data/src/", "/data/dst", "/COPY:DAT", "/E", "/R:0", "/XA:SHO", "/XD",
                    "System Volume Information", "$RECYCLE.BIN", "/LOG:robocopy.log", "/NP"});
    ASSERT_TRUE(r.ok) << r.error;
    const Options& o = r.options;
    EXPECT_EQ(o.source, "/data/src");
    EXPECT_EQ(o.dest, "/data/dst");
    EXPECT_TRUE(o.empty_dirs && o.recurse());
    EXPECT_EQ(o.retries, 0u);
    EXPECT_EQ(o.exclude_attrs, kAttrS | kAttrH | kAttrO);
    EXPECT_EQ(o.exclude_dirs,
              (std::vector<std::string>{"System Volume Information", "$RECYCLE.BIN"}));
    EXPECT_EQ(o.log_file, "robocopy.log");
    EXPECT_TRUE(o.no_progress);
    EXPECT_TRUE(o.patterns.empty());
    EXPECT_EQ(o.describe(), "*.* /S /E /DCOPY:DA /COPY:DAT /XA:SHO /R:0 /W:30");
}

TEST(FerrycopyOptions, ListsPatternsAndValues) {
    auto r = parse({"s", "d", "*.txt", "/xf", "a*", "-b", "/XD", "/abs/path", "c", "/mt", "/lev:3",
                    "/MIR", "/maxage:20240102", "/a+:r", "x?.doc"});
    ASSERT_TRUE(r.ok) << r.error;
    const Options& o = r.options;
    EXPECT_EQ(o.patterns, (std::vector<std::string>{"*.txt", "x?.doc"}));
    EXPECT_EQ(o.exclude_files, (std::vector<std::string>{"a*", "-b"}));
    EXPECT_EQ(o.exclude_dirs, (std::vector<std::string>{"/abs/path", "c"}));
    EXPECT_EQ(o.threads, 8u);
    EXPECT_EQ(o.max_level, 3u);
    EXPECT_TRUE(o.purge && o.empty_dirs);
    EXPECT_EQ(o.add_attrs, static_cast<unsigned>(kAttrR));
    ASSERT_TRUE(o.max_age.has_value());
    struct tm tm {};
    time_t t = *o.max_age;
    localtime_r(&t, &tm);
    EXPECT_EQ(tm.tm_year, 124);
    EXPECT_EQ(tm.tm_mday, 2);
    EXPECT_EQ(tm.tm_hour, 0);
    // Day counts are relative to now.
    EXPECT_EQ(*parse({"s", "d", "/MINAGE:2"}).options.min_age, 1'700'000'000 - 2 * 86400);
}

TEST(FerrycopyOptions, InvalidArgumentsAreFatalAndNamed) {
    struct Row {
        std::vector<std::string> args;
        int bad_index;  // 1-based, 0 = no index in the message
    } rows[] = {
        {{"s"}, 0},
        {{"s", "d", "/BOGUS"}, 3},
        {{"s", "d", "/R:x"}, 3},
        {{"s", "d", "/R:-1"}, 3},
        {{"s", "d", "/R"}, 3},
        {{"s", "d", "/E:1"}, 3},
        {{"s", "d", "/LEV:0"}, 3},
        {{"s", "d", "/MT:129"}, 3},
        {{"s", "d", "/MT:0"}, 3},
        {{"s", "d", "/COPY:DAQ"}, 3},
        {{"s", "d", "/A+:H"}, 3},
        {{"s", "d", "/XA:Z"}, 3},
        {{"s", "d", "/MAXAGE:20241341"}, 3},
        {{"s", "d", "/B"}, 3},
        {{"s", "d", "/MON:1"}, 3},
        {{"s", "d", "/IM"}, 3},
        {{"s", "d", "/LFSM"}, 3},
        {{"s", "d", "/JOB:x"}, 3},
        {{"s", "d", "/MT", "/IPG:5"}, 4},
        {{"s", "d", "sub/x.txt"}, 3},
        {{"s", "d", "/LOG:"}, 3},
    };
    for (const auto& r : rows) {
        auto p = parse(r.args);
        EXPECT_FALSE(p.ok) << r.args.back();
        if (r.bad_index) {
            EXPECT_NE(p.error.find("Invalid Parameter #" + std::to_string(r.bad_index) + " : \"" +
                                   r.args[static_cast<size_t>(r.bad_index - 1)] + "\""),
                      std::string::npos)
                << p.error;
        }
    }
}

TEST(FerrycopyOptions, RetryCountAndWaitAreClampedToWhatAClockCanAdd) {
    auto r = parse({"s", "d", "/R:9999999999999", "/W:99999999999"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.retries, kMaxRetries);
    EXPECT_EQ(r.options.wait, kMaxWaitSeconds);
    EXPECT_NE(r.options.describe().find("/R:1000000000 /W:86400"), std::string::npos);
}

TEST(FerrycopyOptions, IgnoredOptionsAreAcceptedAndPathsStayPositional) {
    auto r =
        parse({"/E", "-d", "/Z", "/J", "/SPARSE:n", "/IOMAXSIZE:4M", "/REG", "/ETA", "/IPG:3"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.source, "/E");
    EXPECT_EQ(r.options.dest, "-d");
    EXPECT_FALSE(r.options.empty_dirs);
    EXPECT_TRUE(parse({}).options.help);
    EXPECT_TRUE(parse({"s", "d", "/?"}).options.help);
    EXPECT_TRUE(is_option_shaped("/A-:R"));
    EXPECT_TRUE(is_option_shaped("/LOG+:/var/x.log"));
    EXPECT_FALSE(is_option_shaped("/data/src"));
    EXPECT_FALSE(is_option_shaped("-E"));
}

// One row per case of the classification table: time difference, sizes, modes, switches.
TEST(FerrycopyClassify, Table) {
    struct Row {
        const char* what;
        int64_t dt_ns;  // source minus destination
        bool same_size, same_mode;
        const char* args;
        FileClass cls;
        bool copy;
    } rows[] = {
        {"+1 s", 1'000'000'000, true, true, "", FileClass::Newer, true},
        {"-1 s", -1'000'000'000, true, true, "", FileClass::Older, true},
        {"0, other size", 0, false, true, "", FileClass::Changed, true},
        {"0, equal", 0, true, true, "", FileClass::Same, false},
        {"0, other mode, /IT", 0, true, false, "/IT", FileClass::Tweaked, true},
        {"0, other mode, no /IT", 0, true, false, "", FileClass::Same, false},
        {"/XO", -1'000'000'000, true, true, "/XO", FileClass::Older, false},
        {"/XN", 1'000'000'000, false, true, "/XN", FileClass::Newer, false},
        {"/XC", 0, false, true, "/XC", FileClass::Changed, false},
        {"/IS", 0, true, true, "/IS", FileClass::Same, true},
        {"/FFT 2 s", 2'000'000'000, true, true, "/FFT", FileClass::Same, false},
        {"/FFT 3 s", 3'000'000'000, true, true, "/FFT", FileClass::Newer, true},
        {"/DST 3600 s", 3600'000'000'000, true, true, "/DST", FileClass::Same, false},
        {"/DST 3601 s", 3601'000'000'000, true, true, "/DST", FileClass::Newer, true},
        {"/DST /FFT 3602 s", -3602'000'000'000, true, true, "/DST /FFT", FileClass::Same, false},
        {"50 ns apart: same 100 ns tick", 50, true, true, "", FileClass::Same, false},
        {"100 ns apart", 100, true, true, "", FileClass::Newer, true},
    };
    for (const auto& r : rows) {
        std::vector<std::string> args{"s", "d"};
        std::string a = r.args;
        for (size_t p = 0; !a.empty();) {
            p = a.find(' ');
            args.push_back(a.substr(0, p));
            a = p == std::string::npos ? "" : a.substr(p + 1);
        }
        auto parsed = parse(args);
        ASSERT_TRUE(parsed.ok);
        const Options& o = parsed.options;
        FileFacts dst{1'600'000'000, 500'000'000, 100, 0644};
        FileFacts src = dst;
        int64_t ns = dst.mtime_nsec + r.dt_ns;
        src.mtime_sec += ns / 1'000'000'000;
        src.mtime_nsec = ns % 1'000'000'000;
        if (src.mtime_nsec < 0) src.mtime_nsec += 1'000'000'000, src.mtime_sec -= 1;
        if (!r.same_size) src.size = 200;
        if (!r.same_mode) src.mode = 0600;
        FileClass c = classify(src, &dst, o.fat_times, o.dst_shift, o.include_tweaked);
        EXPECT_EQ(c, r.cls) << r.what;
        EXPECT_EQ(should_copy(c, o), r.copy) << r.what;
    }
    auto o = parse({"s", "d", "/XL"}).options;
    EXPECT_EQ(classify(FileFacts{}, nullptr, false, false, false), FileClass::Lonely);
    EXPECT_FALSE(should_copy(FileClass::Lonely, o));
}

// What the destination keeps decides what counts as unchanged: closer than its step is the
// same time; a step apart is not. /FFT and /DST keep their own tolerances on top.
TEST(FerrycopyClassify, TimesCompareAtTheDestinationsResolution) {
    constexpr int64_t ms = 10'000, s = 10'000'000;  // in 100 ns ticks
    const struct {
        const char* what;
        int64_t resolution;
        int64_t dt_ns;
        bool fft, dst;
        bool equal;
    } rows[] = {
        {"100 ns: 99 ns apart (one tick)", 1, 99, false, false, true},
        {"100 ns: 200 ns apart", 1, 200, false, false, false},
        {"1 s: 999 ms apart", s, 999'000'000, false, false, true},
        {"1 s: 1 s apart", s, 1'000'000'000, false, false, false},
        {"1 s: 1 s before", s, -1'000'000'000, false, false, false},
        {"2 s: 1.99 s apart", 2 * s, 1'990'000'000, false, false, true},
        {"2 s: 2 s apart", 2 * s, 2'000'000'000, false, false, false},
        {"10 ms: 9 ms apart", 10 * ms, 9'000'000, false, false, true},
        {"10 ms: 10 ms apart", 10 * ms, 10'000'000, false, false, false},
        {"/FFT on a 1 s destination: 2 s", s, 2'000'000'000, true, false, true},
        {"/FFT: 2.5 s", s, 2'500'000'000, true, false, false},
        {"/DST on a 2 s destination: 1 h 1.5 s", 2 * s, 3'601'500'000'000, false, true, true},
        {"/DST on a 2 s destination: 1 h 2 s", 2 * s, 3'602'000'000'000, false, true, false},
    };
    for (const auto& r : rows) {
        const FileFacts a{1'600'000'000, 0, 10, 0644};
        FileFacts b = a;
        b.mtime_sec += r.dt_ns / 1'000'000'000;
        b.mtime_nsec = r.dt_ns % 1'000'000'000;
        if (b.mtime_nsec < 0) b.mtime_nsec += 1'000'000'000, b.mtime_sec -= 1;
        EXPECT_EQ(times_equal(a, b, r.fft, r.dst, r.resolution), r.equal) << r.what;
        EXPECT_EQ(times_equal(b, a, r.fft, r.dst, r.resolution), r.equal) << r.what << ", reversed";
        EXPECT_EQ(classify(b, &a, r.fft, r.dst, false, r.resolution) == FileClass::Same, r.equal)
            << r.what;
    }
}

// The probe stamps 1,600,000,001.123456789 s and then .987654321 s and reads both back.
TEST(FerrycopyDestination, ResolutionFromTheProbesReadings) {
    constexpr int64_t s = 10'000'000, base = 1'600'000'001 * s;
    const int64_t set[2] = {base + 1'234'567, base + 9'876'543};
    const struct {
        const char* what;
        int64_t got[2];
        int64_t step;
    } rows[] = {
        {"kept to the tick (ext4, NTFS)", {base + 1'234'567, base + 9'876'543}, 1},
        {"microseconds", {base + 1'234'560, base + 9'876'540}, 10},
        {"10 ms, rounded down (exFAT)", {base + 1'200'000, base + 9'800'000}, 100'000},
        {"whole seconds, rounded down (SFTP)", {base, base}, s},
        {"2 s, rounded down (FAT)", {base - s, base - s}, 2 * s},
        {"2 s, rounded to the nearest", {base + s, base + s}, 2 * s},
        {"whole seconds, rounded up", {base + s, base + s}, 2 * s},  // coarser is the safe side
    };
    for (const auto& r : rows) {
        EXPECT_EQ(resolution_from(set, r.got), r.step) << r.what;
        // Every reading is closer to what was stamped than the step found.
        for (int i = 0; i < 2; ++i) EXPECT_LT(std::abs(set[i] - r.got[i]), r.step) << r.what;
    }
}

TEST(FerrycopyOutput, SizesAndNames) {
    EXPECT_EQ(format_size(999, false), "999");
    EXPECT_EQ(format_size(1048576, false), "1.0 MB");
    EXPECT_EQ(format_size(3ull << 30, false), "3.2 GB");
    EXPECT_EQ(format_size(3ull << 30, true), "3221225472");
    // Past what a signed count holds, and a total that stopped at the top.
    EXPECT_EQ(format_size(10ull << 60, false), "11.5 EB");
    EXPECT_EQ(format_size(UINT64_MAX - 1, false), "18.4 EB");
    EXPECT_EQ(format_size(UINT64_MAX, false), "more than 18.4 EB");
    EXPECT_EQ(format_size(UINT64_MAX, true), "more than 18446744073709551615");
    EXPECT_EQ(utf::VisibleText("a\nb\tc"), "a\\nb\\tc");
    EXPECT_EQ(utf::VisibleText("x\xe2\x80\xaey\xff"), "x\\u202ey\\xff");
}

// A slow device: the flush is told apart from the copy, and the speed is the pace at which the
// device took the data, not the pace of the page cache.
TEST(FerrycopyOutput, TheFlushIsToldApartAndCountsInTheSpeed) {
    Tally tally;
    tally.file(&Row::copied, 260000000);
    tally.add_copy_time(1.0);
    tally.add_flush_time(25.0);
    const std::string text = summary_text(tally.finish(26.0, 1, false), true, 0);
    EXPECT_NE(text.find("   Times :   0:00:26   0:00:01                       0:00:00   0:00:00\n"
                        "   Flush : 0:00:25 writing to the device\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Speed :             10000000 Bytes/sec."), std::string::npos) << text;
}

// Four sparse files of 4 EiB hold 2^64 bytes between them: the totals stop at the top
// instead of wrapping round to 0, and say they did; so does the speed. A failure moved out
// of them never wraps either.
TEST(FerrycopyOutput, ByteTotalsDoNotWrap) {
    const uint64_t four_eib = 4ull << 60;
    Tally tally;
    for (int i = 0; i < 4; ++i) tally.file(&Row::copied, four_eib);
    tally.file(&Row::skipped, four_eib);
    tally.add_copy_time(1.0);
    Summary& s = tally.finish(1.0, 1, false);
    EXPECT_EQ(s.bytes.copied, UINT64_MAX);
    EXPECT_EQ(s.bytes.total(), UINT64_MAX);
    EXPECT_EQ(s.files.total(), 5u);
    const std::string text = summary_text(s, true, 0);
    EXPECT_NE(text.find("   Bytes : more than 18446744073709551615 more than "
                        "18446744073709551615 4611686018427387904"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Speed : more than 18446744073709551615 Bytes/sec."), std::string::npos)
        << text;
    EXPECT_NE(text.find("Speed : more than 1055531162664960.000 MegaBytes/min."), std::string::npos)
        << text;
    // Listed, not copied (/L): no time taken, and still no more than 64 bits can say.
    Tally listed;
    listed.file(&Row::copied, 5ull << 60);
    const std::string quick = summary_text(listed.finish(0.0, 1, false), false, 0);
    EXPECT_NE(quick.find("   Bytes :    5.8 EB    5.8 EB"), std::string::npos) << quick;
    EXPECT_NE(quick.find("Speed : more than 18446744073709551615 Bytes/sec."), std::string::npos)
        << quick;

    Tally moved;
    moved.file(&Row::copied, 10);
    moved.charge(Charge::file(four_eib, &Row::copied));
    EXPECT_EQ(moved.finish(1.0, 1, false).bytes.copied, 0u);
}

// user.DOSATTRIB in the forms Samba and Wine write, and values that hold no attributes.
TEST(FerrycopyWindowsAttrs, DosattribValues) {
    using namespace std::string_literals;
    const std::string v5 = "\0\0\5\0\5\0\0\0\x11\0\0\0\x26\0\0\0"s + std::string(8, '\0');
    const std::string v3_text = "0x22\0\0\3\0\3\0\0\0\1\0\0\0\x22\0\0\0"s + std::string(32, '\0');
    const std::string v3_invalid = "\0\0\3\0\3\0\0\0\0\0\0\0\x26\0\0\0"s;
    const struct {
        const char* what;
        std::string value;
        std::optional<uint32_t> attrib;
    } rows[] = {
        {"Samba 4", v5, 0x26},
        {"older Samba, with its hex text", v3_text, 0x22},
        {"Wine", "0x6", 0x6},
        {"text with its NUL", "0x22\0"s, 0x22},
        {"cut short", v5.substr(0, 10), std::nullopt},
        {"attributes not valid", v3_invalid, std::nullopt},
        {"not a number", "0xzz", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(parse_dosattrib(r.value), r.attrib) << r.what;
}

// A pid that no process has: a child that has ended and been reaped.
pid_t ended_pid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// Only names of exactly our shape name an owner: anything else is a user's file, the older
// ".fc~PID.N.tmp" included.
TEST(FerrycopyTempNames, OnlyOurShapeNamesAnOwner) {
    const std::string ours = temp_name();
    EXPECT_NE(temp_name(), ours);
    const auto owner = temp_owner(ours);
    ASSERT_TRUE(owner.has_value()) << ours;
    EXPECT_EQ(owner->pid, getpid());
    EXPECT_EQ(temp_owner(temp_name_for(4321))->pid, 4321);
    // The older form, without the machine: still read.
    const auto older =
        temp_owner(".fc~0123456789abcdef0123456789abcdef.4026531836.77.0123456789abcdef.3.tmp");
    ASSERT_TRUE(older.has_value());
    EXPECT_EQ(older->pid, 77);
    EXPECT_TRUE(older->machine.empty());
    std::string upper = ours;
    upper[5] = static_cast<char>(toupper(upper[5]) == upper[5] ? 'G' : toupper(upper[5]));
    const size_t random_at = ours.size() - std::string(".0.tmp").size() - 16;
    for (const std::string& name :
         {std::string(".fc~123.4.tmp"), std::string(".fc~notes.tmp"), ours + ".bak", "x" + ours,
          ours.substr(0, ours.size() - 1), upper, ours.substr(0, 20) + ours.substr(21),
          ours.substr(0, random_at) + ours.substr(random_at + 1)})
        EXPECT_FALSE(temp_owner(name).has_value()) << name;
}

// A move's private name carries its holder and the file's own name, so a later run can put
// back what a cut-off run held; a name too long to be carried is left out, not cut.
TEST(FerrycopyTempNames, AHoldNameCarriesTheOwnName) {
    for (const std::string name : {"app.log", "a~b .tmp~c", ".hidden", "~"}) {
        const std::string hold = hold_name(name);
        const auto held = held_source(hold);
        ASSERT_TRUE(held.has_value()) << hold;
        EXPECT_EQ(held->name, name);
        EXPECT_EQ(held->owner.pid, getpid());
        EXPECT_FALSE(temp_owner(hold).has_value()) << "a source, never a temporary to sweep";
    }
    const std::string longest(255, 'n');
    const std::string hold = hold_name(longest);
    EXPECT_LE(hold.size(), 255u);
    ASSERT_TRUE(held_source(hold).has_value()) << hold;
    EXPECT_EQ(held_source(hold)->name, "");
    const std::string ours = hold_name("f");
    for (const std::string& name : {temp_name(), ".fcmv~" + temp_name().substr(4) + "~",
                                    std::string(".fcmv~notes.tmp~f"), ours.substr(1), "x" + ours})
        EXPECT_FALSE(held_source(name).has_value()) << name;
}

// An ended run of this boot and namespace, or any run of an earlier boot of this machine,
// leaves a temporary to remove; another machine's is reported; a living run's, or one of
// another namespace of this boot, stays quietly.
TEST(FerrycopyTempNames, OnlyAnEndedRunOfThisMachineLeavesOne) {
    const pid_t ended = ended_pid();
    const TempOwner mine = *temp_owner(temp_name_for(ended));
    EXPECT_EQ(fate_of(mine), TempFate::Remove);
    EXPECT_EQ(fate_of(*temp_owner(temp_name())), TempFate::Keep);  // running: this process
    TempOwner earlier_boot = mine;
    earlier_boot.boot[0] = earlier_boot.boot[0] == 'a' ? 'b' : 'a';
    TempOwner other_namespace = mine;
    other_namespace.pidns += 1;
    EXPECT_EQ(fate_of(other_namespace), TempFate::Keep);
    TempOwner other_machine = earlier_boot;
    other_machine.machine = "0123456789abcdef";
    EXPECT_EQ(fate_of(other_machine), TempFate::Foreign);
    TempOwner older_name = earlier_boot;  // says nothing of its machine
    older_name.machine.clear();
    EXPECT_EQ(fate_of(older_name), TempFate::Foreign);
    if (machine_tag().empty()) GTEST_SKIP() << "no /etc/machine-id here";
    EXPECT_EQ(mine.machine, machine_tag());
    EXPECT_EQ(fate_of(earlier_boot), TempFate::Remove);
}

// Source and destination listings are paired by a merge, so both must come out in the same
// byte order as std::string compares: names that share their first eight bytes, end inside
// them or carry bytes above 0x7f included.
TEST(FerrycopyListing, NamesComeInByteOrder) {
    TempFolder folder;
    std::vector<std::string> names = {"\xc3\xa9t\xc3\xa9", "Z", "a", "ab", "\x7f", "\x80"};
    // Many names on few stems of eight bytes or fewer, each alone and with short tails, so
    // that any slip in the order shows whatever order the folder hands them out in.
    const std::string stems[] = {"abcdefgh", "abcdefg", "abcdefgi", "f0000010",
                                 "\xff\x80"
                                 "abcde"};
    const std::string tails[] = {"", "0", "\x01", "\xff", "a", ".dat", "\x80z", "00", "\x7f"};
    for (const auto& stem : stems)
        for (const auto& tail : tails) names.push_back(stem + tail);
    for (const auto& n : names) std::ofstream(n) << n;
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const Listing listing = list_dir(fd, kFollowLinks);
    close(fd);
    std::vector<std::string> got;
    for (const Entry& e : listing.entries) got.push_back(e.name.str());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(got, names);
    for (const auto& n : names) {
        const Entry* e = listing.find(n);
        ASSERT_NE(e, nullptr) << n;
        EXPECT_EQ(e->lst.size, static_cast<off_t>(n.size()));
    }
    EXPECT_EQ(listing.find("abcdefgh1"), nullptr);
    EXPECT_EQ(listing.find("abcdef"), nullptr);
}

// Both ways of opening a folder below a root (openat2, and the walk by components where the
// kernel has none) reach it by plain folders only.
TEST(FerrycopyBeneath, NoLinkAndNoClimbOnTheWay) {
    TempFolder folder;
    std::filesystem::create_directories("root/a/b");
    std::filesystem::create_directories("outside/b");
    std::filesystem::create_directory_symlink("../outside", "root/link");
    std::filesystem::create_directory_symlink("b", "root/a/last");
    const UniqueFd root(open("root", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root.valid());
    struct stat want;
    ASSERT_EQ(stat("root/a/b", &want), 0);
    for (auto* opener : {&open_dir_beneath, &open_dir_by_components}) {
        const UniqueFd fd = opener(root.get(), "a/b");
        ASSERT_TRUE(fd.valid());
        struct stat got;
        ASSERT_EQ(fstat(fd.get(), &got), 0);
        EXPECT_EQ(got.st_ino, want.st_ino);
        EXPECT_TRUE(opener(root.get(), "").valid());
        for (const char* refused : {"link/b", "link", "a/last", "a/../../outside/b", "a/missing"}) {
            errno = 0;
            EXPECT_FALSE(opener(root.get(), refused).valid()) << refused;
            EXPECT_NE(errno, 0) << refused;
        }
    }
}
