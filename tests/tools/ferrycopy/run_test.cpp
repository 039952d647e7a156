// The real ferrycopy binary over real trees in temporary folders.
#include <signal.h>

#include <chrono>
#include <thread>

#include "base/utf.h"
#include "tools/ferrycopy/ferrycopy_fixture.h"

namespace {
// ---------------------------------------------------------------- Ferrydock defaults

TEST_F(Ferrycopy, FerrydockDefaultsSkipHiddenFilesAndExcludedFolders) {
    write(src_ + "/a.txt", "aaaa");
    write(src_ + "/.hidden", "h");
    write(src_ + "/.config/c.txt", "cc");
    write(src_ + "/System Volume Information/sv.dat", "s");
    write(src_ + "/$RECYCLE.BIN/r.dat", "r");
    write(src_ + "/sub/deep/d.txt", "ddd");
    fs::create_directories(src_ + "/empty");
    // The log is given below as a bare file name, so the working folder decides where it lands;
    // root_ keeps it outside both trees, and the checks read it from there.
    cwd_ = root_;
    std::vector<std::string> args{FERRYCOPY_PATH,
                                  src_,
                                  dst_,
                                  "/COPY:DAT",
                                  "/E",
                                  "/R:0",
                                  "/XA:SHO",
                                  "/XD",
                                  "System Volume Information",
                                  "$RECYCLE.BIN",
                                  "/LOG:robocopy.log",
                                  "/NP"};
    // The program's own path is dropped: with false as the last argument, run takes the whole
    // command line from the caller, source and destination included, instead of adding the
    // fixture's own.
    std::vector<std::string> tail(args.begin() + 1, args.end());
    RunResult r = run(tail, {}, false);
    // Exit code 1 is the copied bit alone, so the skipped file and the two excluded folders leave
    // no trace in the code.
    EXPECT_EQ(r.code, 1) << r.out;
    // Only .hidden is missing among the plain entries: /XA:SHO weighs the attributes of files, so
    // the dot folder .config/ is still entered and its file copied. The two system folders go by
    // name through /XD, and empty/ is there because of /E.
    EXPECT_EQ(tree(dst_), (std::set<std::string>{"a.txt", ".config/", ".config/c.txt", "sub/",
                                                 "sub/deep/", "sub/deep/d.txt", "empty/"}));
    EXPECT_EQ(read(dst_ + "/.config/c.txt"), "cc");
    // Console names the log; the log holds the report.
    EXPECT_NE(r.out.find("robocopy.log"), std::string::npos);
    RunResult logged;
    parse_summary(read(root_ + "/robocopy.log"), logged);
    // Fatal on purpose: without a Files row the counts below would have nothing to say, and the
    // log's text is the better message.
    ASSERT_TRUE(logged.rows.count("Files")) << read(root_ + "/robocopy.log");
    // The three are a.txt, .config/c.txt and sub/deep/d.txt.
    EXPECT_EQ(logged.rows["Files"].copied, 3);
    EXPECT_EQ(logged.rows["Files"].skipped, 1);  // .hidden
    // The destination folder itself counts: the root, .config, sub, sub/deep and empty make five.
    EXPECT_EQ(logged.rows["Dirs"].copied, 5);
    // The console got only the log's name, so the report text is put into the result by hand
    // before the shared check sees it.
    logged.out = read(root_ + "/robocopy.log");
    expect_identities(logged);

    // Unchanged tree: nothing to do, exit 0.
    r = run(tail, {}, false);
    // The same /LOG name is used by both runs, and the message shows the log because r.out holds
    // no report.
    EXPECT_EQ(r.code, 0) << read(root_ + "/robocopy.log");
    EXPECT_TRUE(temp_files(dst_).empty());
}

// ---------------------------------------------------------------- exit codes

// Every combination of the four item bits, built from one tree each.
TEST_F(Ferrycopy, ExitCodeBitsCombine) {
    // The bits are 1 for copied, 2 for extra, 4 for mismatch and 8 for failed. Each adds one entry
    // to the tree and must show up in the exit code unchanged: bits = 5 makes new.txt and clash,
    // and the run has to end with 1 + 4 = 5.
    for (int bits = 0; bits < 16; ++bits) {
        SCOPED_TRACE("bits " + std::to_string(bits));
        // The framework has already called SetUp once and calls TearDown once more at the end, so
        // tearing down first and setting up again keeps the calls paired and gives each round a
        // tree without the last round's entries.
        TearDown();
        SetUp();
        // An equal file on both sides gives the round with no bits something to compare and skip,
        // which must leave the code at 0.
        write(src_ + "/same.txt", "same");
        write(dst_ + "/same.txt", "same");
        if (bits & 1) write(src_ + "/new.txt", "new");
        if (bits & 2) write(dst_ + "/extra.txt", "x");
        if (bits & 4) {
            // A file in the source against a folder of the same name in the destination: it counts
            // as a mismatch and not as a copy, so for bits = 4 the copied count stays 0.
            write(src_ + "/clash", "file here");
            fs::create_directories(dst_ + "/clash");
        }
        // Links are followed by default, so a link without a target is a file that cannot be read
        // and counts as one failed file.
        if (bits & 8) fs::create_symlink(src_ + "/missing-target", src_ + "/dangling");
        RunResult r = run({"/E"});
        EXPECT_EQ(r.code, bits) << r.out;
        expect_identities(r);
        EXPECT_EQ(r.rows["Files"].copied, (bits & 1) ? 1 : 0);
        EXPECT_EQ(r.rows["Files"].extras, (bits & 2) ? 1 : 0);
        EXPECT_EQ(r.rows["Files"].mismatch, (bits & 4) ? 1 : 0);
        EXPECT_EQ(r.rows["Files"].failed, (bits & 8) ? 1 : 0);
        // Without /PURGE nothing in the destination goes.
        if (bits & 2) {
            EXPECT_TRUE(exists(dst_ + "/extra.txt"));
        }
        if (bits & 4) {
            EXPECT_TRUE(fs::is_directory(dst_ + "/clash"));
        }
    }
}

// Code 16 means the run ended before it touched anything. The rows share one tree without a reset,
// which works only because no row may create dst_; the last check in the loop is therefore also
// the precondition of the next row.
TEST_F(Ferrycopy, FatalErrorsChangeNothing) {
    write(src_ + "/a.txt", "a");
    // Used twice: as a source that is no folder, and as the parent of a destination that therefore
    // cannot be made.
    write(root_ + "/plainfile", "not a folder");
    struct Row {
        const char* what;
        std::vector<std::string> args;
        // A fragment that must occur in the output. In "Invalid Parameter #3" the arguments are
        // counted from 1 after the program name: source, destination, then the option.
        const char* message;
    } rows[] = {
        {"unknown option", {src_, dst_, "/NOSUCH"}, "Invalid Parameter #3"},
        {"bad value", {src_, dst_, "/R:many"}, "Invalid Parameter #3"},
        {"rejected option", {src_, dst_, "/B"}, "not supported"},
        {"destination missing", {src_}, "destination"},
        {"missing source", {root_ + "/nope", dst_, "/R:0"}, "source"},
        {"source is a file", {root_ + "/plainfile", dst_, "/R:0"}, "source"},
        {"destination cannot be made",
         {src_, root_ + "/plainfile/sub", "/R:0", "/W:0"},
         "destination"},
        {"log folder missing", {src_, dst_, "/LOG:" + root_ + "/nodir/x.log"}, "log"},
        {"help", {"/?"}, "Usage"},
    };
    for (const auto& row : rows) {
        RunResult r = run(row.args, {}, false);
        EXPECT_EQ(r.code, 16) << row.what << "\n" << r.out;
        EXPECT_NE(r.out.find(row.message), std::string::npos) << row.what << "\n" << r.out;
        EXPECT_FALSE(exists(dst_)) << row.what;
    }
}

// Asked for help or the version as Linux users ask, the tool answers on standard output and
// ends with 0; /? stays ROBOCOPY's (16), and the same words elsewhere are folders.
TEST_F(Ferrycopy, HelpAndVersionAsLinuxUsersAskForThem) {
    // Standard error goes nowhere: what is checked is what standard output carries.
    wrapper_ = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>/dev/null"};
    struct Row {
        std::vector<std::string> args;
        int code;
        // What standard output must begin with; an empty string accepts whatever is there, for the
        // row whose message is not the point.
        const char* starts;
    } rows[] = {
        {{"-h"}, 0, "Usage: ferrycopy <source> <destination>"},
        {{"--help"}, 0, "Usage: ferrycopy <source> <destination>"},
        {{"--version"}, 0, "ferrycopy " FERRYDOCK_VERSION "\n"},
        {{"/?"}, 16, "Usage: ferrycopy <source> <destination>"},
        {{"--help", dst_, "/R:0", "/W:0"}, 16, ""},  // a missing source folder "--help"
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.args));
        const RunResult r = run(row.args, {}, false);
        EXPECT_EQ(r.code, row.code);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(r.out.rfind(row.starts, 0), 0u) << r.out;
        EXPECT_FALSE(exists(dst_));
    }
    // The help's first lines: the usage, then three examples; the guarantees follow.
    const std::string help = run({"--help"}, {}, false).out;
    size_t examples = 0;
    // The pattern wants a line that begins with two blanks and the program's name, so the usage
    // line, where the name follows "Usage:", is not counted as an example.
    for (size_t at = help.find("\n  ferrycopy "); at != std::string::npos;
         at = help.find("\n  ferrycopy ", at + 1))
        ++examples;
    EXPECT_EQ(examples, 3u) << help;
    // Compares positions in the text: the examples have to come before the paragraph on refused
    // options.
    EXPECT_LT(help.find("Examples:"), help.find("/PURGE and /MIR are refused"));
}

// Refused before anything changes: the destination keeps all it had.
TEST_F(Ferrycopy, DangerousPairsAreRefused) {
    write(src_ + "/a.txt", "a");
    fs::create_directories(root_ + "/link-parent");
    // A second path to the source that shares no spelling with it. Comparing path strings would
    // miss it; only resolving the link shows that both are one folder.
    fs::create_directory_symlink(src_, root_ + "/link-parent/alias");
    struct Row {
        const char* what;
        // The first four rows name src_ itself in different spellings. In the last two the
        // destination is the parent of the source, so a purge would treat the source folder as an
        // extra and delete what is being copied; the same nesting without a purge is allowed, as a
        // later test shows.
        std::string src, dst;
        std::vector<std::string> args;
    } rows[] = {
        {"same folder, trailing slash", src_, src_ + "/", {}},
        {"same folder, dot segment", src_, root_ + "/./src", {}},
        {"same folder, dot-dot segment", src_, src_ + "/../src", {"/MIR"}},
        {"same folder through a symlink", src_, root_ + "/link-parent/alias", {"/E"}},
        {"source inside destination with /MIR", src_, root_, {"/MIR"}},
        {"source inside destination with /PURGE", src_, root_, {"/PURGE"}},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args{row.src, row.dst, "/R:0", "/W:0"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        // Taken over the whole temporary folder, since in these rows the source, the destination
        // or their common parent could be the one to lose something.
        auto before = tree(root_);
        RunResult r = run(args, {}, false);
        EXPECT_EQ(r.code, 16) << row.what << "\n" << r.out;
        EXPECT_NE(r.out.find("ERROR"), std::string::npos) << row.what;
        EXPECT_EQ(tree(root_), before) << row.what;
    }
}

// A mirror makes the destination equal to the source, so an empty source, such as a mount point
// with nothing mounted, would delete the entire backup. The run must refuse with 16 as long as the
// destination holds something.
TEST_F(Ferrycopy, EmptySourceNeverWipesADestination) {
    write(dst_ + "/backup.dat", "precious");
    RunResult r = run({"/MIR"});
    EXPECT_EQ(r.code, 16) << r.out;
    EXPECT_EQ(read(dst_ + "/backup.dat"), "precious");
    // A source with one entry mirrors as usual.
    write(src_ + "/one.txt", "1");
    r = run({"/MIR"});
    // 3 is 1 for the copied one.txt plus 2 for backup.dat, which is now an ordinary extra and is
    // deleted.
    EXPECT_EQ(r.code, 3) << r.out;
    EXPECT_EQ(tree(dst_), (std::set<std::string>{"one.txt"}));
    // Empty source, no destination: the root is created.
    TearDown();
    // After the reset there is neither a source entry nor a destination, so there is nothing to
    // lose and the run goes ahead.
    SetUp();
    r = run({"/E"});
    // Creating folders sets no bit: the root is made and counted under Dirs below, yet the code
    // stays 0.
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(fs::is_directory(dst_));
    EXPECT_EQ(r.rows["Dirs"].copied, 1);
}

// ---------------------------------------------------------------- options as a table

TEST_F(Ferrycopy, SelectionAndExclusionOptions) {
    // Each row runs over the same freshly built source, and expect is the destination's whole tree
    // afterwards. The code tells what a run found to copy, not what it wrote: with /L the tree
    // stays empty and the code is still 1. With /XA:A nothing is left to copy, because each file
    // here counts as having that attribute.
    struct Row {
        std::vector<std::string> args;
        std::set<std::string> expect;
        int code;
    } rows[] = {
        {{}, {"a.txt", "b.doc", ".h", "big.bin", "ro.txt"}, 1},
        {{"/S"},
         {"a.txt", "b.doc", ".h", "big.bin", "ro.txt", "sub/", "sub/c.txt", "skip/", "skip/d.txt",
          "sub/skip/", "sub/skip/e.txt"},
         1},
        {{"/E"},
         {"a.txt", "b.doc", ".h", "big.bin", "ro.txt", "sub/", "sub/c.txt", "skip/", "skip/d.txt",
          "sub/skip/", "sub/skip/e.txt", "empty/"},
         1},
        // Level 1 is the source itself: sub/skip/ is level 3.
        {{"/E", "/LEV:2"},
         {"a.txt", "b.doc", ".h", "big.bin", "ro.txt", "sub/", "sub/c.txt", "skip/", "skip/d.txt",
          "empty/"},
         1},
        {{"/S", "*.TXT"},
         {"a.txt", "ro.txt", "sub/", "sub/c.txt", "skip/", "skip/d.txt", "sub/skip/",
          "sub/skip/e.txt"},
         1},
        {{"/S", "/XF", "*.doc", "big*", "/XD", "skip"},
         {"a.txt", ".h", "ro.txt", "sub/", "sub/c.txt"},
         1},
        {{"/S", "/XD", "SRC/skip"},
         {"a.txt", "b.doc", ".h", "big.bin", "ro.txt", "sub/", "sub/c.txt", "sub/skip/",
          "sub/skip/e.txt"},
         1},
        {{"/MAX:100"}, {"a.txt", "b.doc", ".h", "ro.txt"}, 1},
        {{"/MIN:100"}, {"big.bin"}, 1},
        {{"/XA:H"}, {"a.txt", "b.doc", "big.bin", "ro.txt"}, 1},
        {{"/IA:H"}, {".h"}, 1},
        {{"/XA:R"}, {"a.txt", "b.doc", ".h", "big.bin"}, 1},
        {{"/IA:R"}, {"ro.txt"}, 1},
        {{"/XA:A"}, {}, 0},
        {{"/MAXAGE:20200101"}, {"a.txt", "b.doc", ".h", "ro.txt"}, 1},
        {{"/MINAGE:20200101"}, {"big.bin"}, 1},
        // The fixture gives each file the same access and modification time.
        {{"/MAXLAD:20200101"}, {"a.txt", "b.doc", ".h", "ro.txt"}, 1},
        {{"/MINLAD:20200101"}, {"big.bin"}, 1},
        {{"/L", "/S"}, {}, 1},
        {{"/NOCOPY", "/S"}, {}, 0},
    };
    for (const auto& row : rows) {
        std::string label;
        for (auto& a : row.args) label += a + " ";
        SCOPED_TRACE(label);
        // A new tree for each row, so what an earlier row copied cannot pass for this row's
        // result.
        TearDown();
        SetUp();
        // 1'600'000'000 lies in September 2020, just after the 20200101 that the age rows use as
        // their limit, and big.bin in 2017 lies before it. Each age option thus splits the files
        // the same way, with big.bin alone on one side.
        write(src_ + "/a.txt", "a", 1'600'000'000);
        write(src_ + "/b.doc", "b", 1'600'000'000);
        write(src_ + "/.h", "h", 1'600'000'000);
        // At 1000 bytes it is also the only file above the 100 bytes of the /MAX and /MIN rows.
        write(src_ + "/big.bin", std::string(1000, 'x'), 1'500'000'000);  // 2017
        write(src_ + "/ro.txt", "r", 1'600'000'000);
        // A file without write bits is what the tool sees as read-only, the R of /XA:R and /IA:R.
        chmod((src_ + "/ro.txt").c_str(), 0444);
        write(src_ + "/sub/c.txt", "c");
        write(src_ + "/skip/d.txt", "d");
        write(src_ + "/sub/skip/e.txt", "e");
        // An empty folder is the one thing that tells /S, which leaves it out, from /E.
        fs::create_directories(src_ + "/empty");
        std::vector<std::string> args = row.args;
        for (auto& a : args)
            if (a == "SRC/skip") a = src_ + "/skip";
        auto before = tree(src_);
        RunResult r = run(args);
        EXPECT_EQ(r.code, row.code) << r.out;
        // For the rows that copy nothing this expects an empty tree, which is also what tree gives
        // for a destination that was not made.
        EXPECT_EQ(tree(dst_), row.expect) << r.out;
        // Selecting files must leave the source as it was, whatever the options.
        EXPECT_EQ(tree(src_), before);
        expect_identities(r);
    }
}

TEST_F(Ferrycopy, PurgeAndMirror) {
    // The code adds up what a row meets. 7 is 1 for the file clash copied over the folder of that
    // name, 2 for extras and 4 for the mismatch. Plain /E gives 6, since without a purge the
    // folder stays in the way and nothing is copied. /XX gives 5: the extras are not counted, but
    // the clash is still cleared.
    struct Row {
        std::vector<std::string> args;
        std::set<std::string> expect;  // destination afterwards
        int code;
    } rows[] = {
        // Without purge, extras are only reported.
        {{"/E"},
         {"keep.txt", "x.txt", "x.doc", "old/", "old/o.txt", "cache/", "cache/c.txt", "clash/",
          "clash/f"},
         6},
        {{"/MIR"}, {"keep.txt", "clash", "cache/", "cache/c.txt"}, 7},
        {{"/E", "/PURGE", "/XD", "cache"}, {"keep.txt", "clash", "cache/", "cache/c.txt"}, 7},
        {{"/MIR", "/XF", "*.doc", "o.txt"},
         {"keep.txt", "x.doc", "old/", "old/o.txt", "clash", "cache/", "cache/c.txt"},
         7},
        // "clash" is not a *.txt file: invisible, so no mismatch either.
        {{"/MIR", "*.txt"}, {"keep.txt", "x.doc", "clash/", "clash/f", "cache/", "cache/c.txt"}, 2},
        {{"/MIR", "/XX"},
         {"keep.txt", "x.txt", "x.doc", "old/", "old/o.txt", "clash", "cache/", "cache/c.txt"},
         5},
        {{"/MIR", "/L"},
         {"keep.txt", "x.txt", "x.doc", "old/", "old/o.txt", "cache/", "cache/c.txt", "clash/",
          "clash/f"},
         7},
        {{"/PURGE"}, {"keep.txt", "old/", "old/o.txt", "clash", "cache/", "cache/c.txt"}, 7},
    };
    // Two rows show how a folder outlives a purge. With o.txt under /XF, old/ stays because the
    // excluded file still fills it. With /PURGE alone, subfolders are not entered, so old/ stays
    // whole while the extras at the top go.
    for (const auto& row : rows) {
        std::string label;
        for (auto& a : row.args) label += a + " ";
        SCOPED_TRACE(label);
        TearDown();
        SetUp();
        write(src_ + "/keep.txt", "k");
        // Equal on both sides, so it is neither copied nor purged and adds nothing to the code.
        write(dst_ + "/keep.txt", "k");
        write(src_ + "/clash", "file");
        // The folder in the way is not empty: replacing it by the file means deleting its contents
        // first.
        write(dst_ + "/clash/f", "dir in the way");
        // Two extras with different endings, so a file mask or /XF can spare one and lose the
        // other.
        write(dst_ + "/x.txt", "x");
        write(dst_ + "/x.doc", "x");
        write(dst_ + "/old/o.txt", "o");
        write(src_ + "/cache/c.txt", "c");  // excluded folder: in both, never deleted
        write(dst_ + "/cache/c.txt", "c");
        RunResult r = run(row.args);
        // /XD cache in the first column would still show it in the tree; keep rows comparable.
        EXPECT_EQ(r.code, row.code) << r.out;
        EXPECT_EQ(tree(dst_), row.expect) << r.out;
        expect_identities(r);
    }
}

TEST_F(Ferrycopy, ExcludedDirectorySurvivesMirrorWithoutCountingAsExtra) {
    write(src_ + "/a.txt", "a");
    write(dst_ + "/a.txt", "a");
    write(dst_ + "/private/p.txt", "p");
    // keep.me is spared by /XF and drop.txt is not, two levels down. The purge has to go into the
    // extra folder, delete what it may, and then leave both gone/ and gone/deep/ because they are
    // not empty.
    write(dst_ + "/gone/deep/keep.me", "k");
    write(dst_ + "/gone/deep/drop.txt", "d");
    RunResult r = run({"/MIR", "/XD", "private", "/XF", "*.me"});
    // gone/ is extra (bit 2); private/ is excluded and not counted.
    EXPECT_EQ(r.code, 2) << r.out;
    // Only the top of an extra tree counts: gone/ is one, and gone/deep/ inside it is not counted
    // again.
    EXPECT_EQ(r.rows["Dirs"].extras, 1);
    EXPECT_EQ(tree(dst_), (std::set<std::string>{"a.txt", "private/", "private/p.txt", "gone/",
                                                 "gone/deep/", "gone/deep/keep.me"}));
    // /XF is no longer given, so keep.me would now be deleted if gone/ were entered. Code 0 shows
    // that an excluded folder is not looked into at all.
    r = run({"/MIR", "/XD", "private", "gone"});
    EXPECT_EQ(r.code, 0) << r.out;
}

// ---------------------------------------------------------------- classes in real runs

TEST_F(Ferrycopy, ClassesDecideWhatIsCopied) {
    // Size and time alone sort a file into a class, and the options then decide whether that class
    // is copied. The tag tells both: it begins with a capital when the file is copied and is lower
    // case when it is left, as in Older by default and older with /XO.
    struct Row {
        const char* what;
        // Added to the destination's fixed time of 1'600'000'000: 1 makes the source newer by one
        // second, -1 older.
        long src_dt;  // source mtime minus destination mtime, seconds
        bool same_size;
        std::vector<std::string> args;
        const char* tag;  // with /V
        bool copied;
    } rows[] = {
        {"newer", 1, true, {}, "Newer", true},
        {"older is copied too", -1, true, {}, "Older", true},
        {"older with /XO", -1, true, {"/XO"}, "older", false},
        {"changed", 0, false, {}, "Changed", true},
        {"same", 0, true, {}, "same", false},
        {"same with /IS", 0, true, {"/IS"}, "Same", true},
        {"1 s apart (FAT-like destination)", 1, true, {}, "Newer", true},
        {"1 s apart with /FFT", 1, true, {"/FFT"}, "same", false},
        {"lonely with /XL", 0, true, {"/XL"}, "lonely", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        // "source" and "dest.." are both six bytes long, so with same_size set only the time can
        // tell the files apart; "d" is the different size.
        write(src_ + "/f.txt", "source", 1'600'000'000 + row.src_dt);
        // A lonely file has no counterpart in the destination, so only the folder is made.
        if (std::string(row.tag) != "lonely")
            write(dst_ + "/f.txt", row.same_size ? "dest.." : "d", 1'600'000'000);
        else
            fs::create_directories(dst_);
        std::vector<std::string> args = row.args;
        // Without /V a file that is left alone need not be listed, and its tag could not be
        // checked.
        args.push_back("/V");
        RunResult r = run(args);
        EXPECT_EQ(r.code, row.copied ? 1 : 0) << r.out;
        EXPECT_NE(r.out.find(std::string("    ") + row.tag), std::string::npos) << r.out;
        // The left side is true only if the file is there with the source's bytes, so a kept older
        // file and a missing lonely one both count as not copied.
        EXPECT_EQ(exists(dst_ + "/f.txt") && read(dst_ + "/f.txt") == "source", row.copied);
        expect_identities(r);
    }
}

// Times are compared at 100 ns over the whole range file systems store: before 1970 and
// far past 2262, where nanoseconds no longer fit a 64-bit count.
TEST_F(Ferrycopy, TimesFarFromTodayCompareExactly) {
    // As nanoseconds the year 2300 is about 1.04e19, beyond the 9.22e18 a signed 64-bit count can
    // hold, and 2400 is further out still. A comparison in such a count would overflow, so the two
    // years test both the order and the equality of large times.
    constexpr time_t k2300 = 10'413'792'000, k2400 = 13'569'465'600;
    struct Row {
        const char* what;
        time_t src_sec;
        // Nanoseconds count forward from the second, before 1970 too: -1 s with 500'000'000 ns is
        // half a second before 1970, later than -1 s with 0 ns. Values are multiples of 100, the
        // step at which times are compared.
        long src_nsec;
        time_t dst_sec;
        long dst_nsec;
        bool copied;
    } rows[] = {
        {"2400 over 2300", k2400, 0, k2300, 0, true},
        {"2300 over 2400", k2300, 0, k2400, 0, true},
        {"both 2400", k2400, 500, k2400, 500, false},
        {"2400, 100 ns apart", k2400, 100, k2400, 200, true},
        {"1960 over 1950", -315'619'200, 0, -631'152'000, 0, true},
        {"both 1950", -631'152'000, 300, -631'152'000, 300, false},
        {"half a second before 1970 over a whole one", -1, 500'000'000, -1, 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        // Both contents have six bytes, so the times set below are the only difference.
        write(src_ + "/f.txt", "source");
        write(dst_ + "/f.txt", "dest..");
        // The times go on after the contents, since writing a file changes its modification time.
        set_mtime(src_ + "/f.txt", row.src_sec, row.src_nsec);
        set_mtime(dst_ + "/f.txt", row.dst_sec, row.dst_nsec);
        struct stat st;
        ASSERT_EQ(stat((src_ + "/f.txt").c_str(), &st), 0);
        // The time is read back because a file system may round or clip it; the row would then
        // compare other values than it names. The skip leaves the whole test, not only this row.
        if (st.st_mtim.tv_sec != row.src_sec || st.st_mtim.tv_nsec != row.src_nsec)
            GTEST_SKIP() << "this file system does not keep such times";
        RunResult r = run({});
        EXPECT_EQ(r.code, row.copied ? 1 : 0) << r.out;
        EXPECT_EQ(read(dst_ + "/f.txt"), row.copied ? "source" : "dest..");
        if (row.copied) {
            ASSERT_EQ(stat((dst_ + "/f.txt").c_str(), &st), 0);
            // A copied file carries the source's time to the last digit. If it did not, the next
            // run would find the two apart again and copy once more.
            EXPECT_EQ(st.st_mtim.tv_sec, row.src_sec);
            EXPECT_EQ(st.st_mtim.tv_nsec, row.src_nsec);
        }
    }
}

// A tweaked file has the same size and time but other properties, here the mode. By default it
// counts as the same and is skipped; /IT includes it, and the copy then brings the source's mode
// along.
TEST_F(Ferrycopy, TweakedOnlyUnderIT) {
    write(src_ + "/f.txt", "same");
    write(dst_ + "/f.txt", "same");
    chmod((dst_ + "/f.txt").c_str(), 0600);
    chmod((src_ + "/f.txt").c_str(), 0644);
    EXPECT_EQ(run({}).code, 0);
    RunResult r = run({"/IT"});
    EXPECT_EQ(r.code, 1) << r.out;
    struct stat st;
    ASSERT_EQ(stat((dst_ + "/f.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// ---------------------------------------------------------------- failures

// A failed copy's temporary that cannot be removed is no silent leftover: a line names it.
// The file's own failure is what counts.
TEST_F(Ferrycopy, ATemporaryThatCannotBeRemovedIsNamed) {
    // More than the 65536 bytes after which writing fails, so the copy breaks off with a partly
    // written temporary that then refuses to be removed.
    write(src_ + "/big.bin", std::string(300000, 'n'));
    RunResult r = run({}, {{"FAULTSHIM_NO_TMPFILE", "1"},
                           {"FAULTSHIM_WRITE_ENOSPC_AFTER", "65536"},
                           {"FAULTSHIM_DENY_REMOVE", ".fc~*"}});
    // Only the failure bit: nothing else was there to copy.
    EXPECT_EQ(r.code, 8) << r.out;
    // One, not two: the temporary left behind gets its own line in the output but is not added to
    // the failed files.
    EXPECT_EQ(r.rows["Files"].failed, 1) << r.out;
    const std::vector<std::string> left = temp_files(dst_);
    // Fatal if it fails, because left[0] is used right below.
    ASSERT_EQ(left.size(), 1u) << r.out;
    // 13 is Linux's number for a denied permission, and the bracket shows the same number in
    // hexadecimal, 0xD.
    EXPECT_NE(r.out.find("ERROR 13 (0x0000000D) Deleting Temporary File " + dst_ + "/" + left[0] +
                         "\nPermission denied"),
              std::string::npos)
        << r.out;
}

// A file larger than the destination's file system takes (EFBIG: here a file size limit on
// the process) says so in words, with no number that looks like a Windows error, and with
// no word of FAT's limit on a file system that is not FAT.
TEST_F(Ferrycopy, AFileTooLargeForTheDestinationSaysSoInWords) {
    // Above the limit of 200000 bytes set below, while small.txt stays well under it and must
    // still arrive.
    write(src_ + "/large.bin", std::string(300000, 'l'));
    write(src_ + "/small.txt", "small");
    // Ignored here, ignored in the tool: the write fails with EFBIG instead of a signal.
    struct sigaction ignore = {}, was = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &was);
    // The limit applies only to the program that prlimit starts, not to the test process.
    wrapper_ = {"/usr/bin/prlimit", "--fsize=200000", "--"};
    RunResult r = run({});
    // Put back at once, since the setting belongs to the whole test process and would reach the
    // tests that follow.
    sigaction(SIGXFSZ, &was, nullptr);
    EXPECT_EQ(r.code, 8 | 1) << r.out;
    EXPECT_EQ(r.rows["Files"].failed, 1) << r.out;
    EXPECT_NE(r.out.find(" ERROR Copying File " + src_ +
                         "/large.bin\nThe file is larger than the destination's file system "
                         "can hold.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("FAT32"), std::string::npos) << r.out;
    // Other errors are shown with a number, as in "ERROR 13 (0x0000000D)"; this one must come
    // without it.
    EXPECT_EQ(r.out.find("(0x"), std::string::npos) << r.out;
    EXPECT_EQ(read(dst_ + "/small.txt"), "small");
    EXPECT_TRUE(temp_files(dst_).empty());
}

// On a file system that takes unnamed files and on one that does not (vfat, NFS), where
// the copy goes through a named temporary instead.
TEST_F(Ferrycopy, FailuresKeepTheOlderCopyAndLeaveNoTempFile) {
    // Each fault hits big.bin, whose older copy in the destination must survive. The new contents
    // therefore may take over the real name only once they are complete, whichever way the
    // temporary is made.
    struct Row {
        const char* what;
        std::map<std::string, std::string> env;
        int failed;  // a read-only folder also refuses ok.txt
    } rows[] = {
        {"unreadable source file", {{"FAULTSHIM_DENY_READ", "big.bin"}}, 1},
        {"read-only destination folder", {{"FAULTSHIM_DENY_WRITE", "dst"}}, 2},
        {"failure part-way through the file",
         {{"FAULTSHIM_READ_EIO_AFTER", "65536"}, {"FAULTSHIM_READ_EIO_NAME", "big.bin"}},
         1},
        {"disk full part-way through the file", {{"FAULTSHIM_WRITE_ENOSPC_AFTER", "65536"}}, 1},
    };
    for (const bool named : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (named ? ", named temporary" : ""));
            TearDown();
            SetUp();
            write(src_ + "/big.bin", std::string(300000, 'n'), 1'700'000'000);
            // Differs from the source in size and time, so the run is sure to try replacing it.
            write(dst_ + "/big.bin", "older copy", 1'600'000'000);
            write(src_ + "/ok.txt", "fine");
            // A copy, because the table is used for both rounds and only the second adds the
            // switch that takes unnamed files away.
            auto env = row.env;
            if (named) env["FAULTSHIM_NO_TMPFILE"] = "1";
            RunResult r = run({"/E"}, env);
            EXPECT_EQ(r.rows["Files"].failed, row.failed) << r.out;
            // With one failure ok.txt still arrives, giving 8 + 1 = 9. When the folder itself
            // refuses writing, neither file arrives and only 8 is left.
            EXPECT_EQ(r.code, row.failed == 1 ? 9 : 8) << r.out;
            EXPECT_NE(r.out.find("ERROR"), std::string::npos);
            EXPECT_EQ(read(dst_ + "/big.bin"), "older copy");
            EXPECT_TRUE(temp_files(dst_).empty());
            expect_identities(r);
            // A failed file counts with its whole size, however much of it was read: 300000 for
            // big.bin, and 4 more when ok.txt ("fine") fails too.
            EXPECT_EQ(r.rows["Bytes"].failed, row.failed == 1 ? 300000 : 300004);
            if (row.failed == 1) {
                EXPECT_EQ(read(dst_ + "/ok.txt"), "fine");
            }
        }
    }
}

// Every way the tool can fail, each injected from outside: the error line names what failed
// and where, the summary counts it with its bit, and a failure is shown exactly once.
TEST_F(Ferrycopy, EveryFailureIsShownAndCounted) {
    // One fault per case, with the counts it must cause. The code is 9 where something else was
    // still copied (8 + 1), 11 where an extra was met as well (8 + 2 + 1), and 16 where the source
    // itself cannot be opened and the run ends at once.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;  // the fault; '@' stands for the test's folder
        const char* action;
        const char* where;  // the path in the error line, below the test's folder
        long long files_failed, dirs_failed;
        int code;
        const char* reason = nullptr;  // the line after, where the row is about it
    } cases[] = {
        {"unreadable source file",
         {},
         {{"FAULTSHIM_DENY_READ", "a.txt"}},
         "Copying File",
         "/src/a.txt",
         1,
         0,
         9},
        {"source entry that cannot be examined",
         {},
         {{"FAULTSHIM_STAT_EIO", "@/src/a.txt"}},
         "Accessing Source Entry",
         "/src/a.txt",
         1,
         0,
         9},
        {"source folder that cannot be opened",
         {},
         {{"FAULTSHIM_OPEN_DIR_DENY", "@/src/sub"}},
         "Accessing Source Directory",
         "/src/sub/",
         0,
         1,
         9},
        {"source folder that cannot be listed",
         {},
         {{"FAULTSHIM_LIST_EIO", "@/src/sub"}},
         "Scanning Source Directory",
         "/src/sub/",
         0,
         1,
         9},
        {"destination folder that cannot be listed",
         {},
         {{"FAULTSHIM_LIST_EIO", "@/dst/sub"}},
         "Scanning Destination Directory",
         "/dst/sub/",
         0,
         1,
         9},
        // The file that cannot go into the missing folder is one more failure, told once.
        {"destination folder that cannot be created",
         {},
         {{"FAULTSHIM_DENY_WRITE", "@/dst/sub"}},
         "Creating Destination Directory",
         "/dst/sub/new/",
         1,
         1,
         9},
        {"copy that fails part-way",
         {},
         {{"FAULTSHIM_READ_EIO_AFTER", "2"}, {"FAULTSHIM_READ_EIO_NAME", "a.txt"}},
         "Copying File",
         "/src/a.txt",
         1,
         0,
         9},
        {"disk full part-way through a file",
         {},
         {{"FAULTSHIM_WRITE_ENOSPC_AFTER", "2"}},
         "Copying File",
         "/src/a.txt",
         1,
         0,
         9,
         "No space left on device"},
        // The final pass over the folders, once every file is in.
        {"folder whose mode and times cannot be set",
         {"/DCOPY:DAT"},
         {{"FAULTSHIM_PROPS_EIO", "@/dst/sub"}},
         "Setting Directory Properties",
         "/dst/sub/",
         0,
         1,
         9,
         "Input/output error"},
        {"extra file that cannot be deleted",
         {"/MIR"},
         {{"FAULTSHIM_DENY_WRITE", "@/dst/old"}},
         "Deleting Extra File",
         "/dst/old/x.txt",
         1,
         0,
         11},
        {"extra folder that stays when emptied",
         {"/PURGE"},
         {{"FAULTSHIM_DENY_REMOVE", "@/dst/old"}},
         "Deleting Extra Dir",
         "/dst/old/",
         0,
         1,
         11},
        {"extra folder that cannot be opened",
         {"/MIR"},
         {{"FAULTSHIM_OPEN_DIR_DENY", "@/dst/old"}},
         "Deleting Extra Dir",
         "/dst/old/",
         0,
         1,
         11},
        {"extra folder that cannot be listed",
         {"/MIR"},
         {{"FAULTSHIM_LIST_EIO", "@/dst/old"}},
         "Scanning Extra Dir",
         "/dst/old/",
         0,
         1,
         11},
        {"moved file whose source cannot be deleted",
         {"/MOV"},
         {{"FAULTSHIM_DENY_WRITE", "@/src"}},
         "Deleting Source File",
         "/src/a.txt",
         1,
         0,
         9},
        // Only the folder the move emptied fails: sub/ still holds the skipped b.txt, which
        // is no failure under /MOVE.
        {"moved folder that stays when emptied",
         {"/MOVE"},
         {{"FAULTSHIM_DENY_REMOVE", "@/src/sub/new"}},
         "Deleting Source Directory",
         "/src/sub/new/",
         0,
         1,
         9},
        {"source folder that cannot be opened at all",
         {},
         {{"FAULTSHIM_OPEN_DIR_DENY", "@/src"}},
         "Accessing Source Directory",
         "/src/",
         0,
         0,
         16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // a.txt and sub/new/n.txt are new and sub/b.txt is equal on both sides. A fault on one of
        // the new files leaves the other to be copied, which keeps bit 1 in the code. With a limit
        // of 2 bytes only the four of a.txt are too many; n.txt has one.
        write(src_ + "/a.txt", "aaaa");
        write(src_ + "/sub/b.txt", "b");
        write(src_ + "/sub/new/n.txt", "n");
        write(dst_ + "/sub/b.txt", "b");
        // Only the rows that purge get an extra folder. Elsewhere it would be reported as an extra
        // and add 2 to the expected code.
        const bool purges = c.args == std::vector<std::string>{"/MIR"} ||
                            c.args == std::vector<std::string>{"/PURGE"};
        if (purges) write(dst_ + "/old/x.txt", "x");
        std::map<std::string, std::string> env;
        // Taken by value, so the path can be filled in without changing the table. "@/src/a.txt"
        // becomes that path under root_; values without the sign, such as a bare file name or a
        // byte count, pass unchanged.
        for (auto [name, value] : c.env) {
            if (value[0] == '@') value = root_ + value.substr(1);
            env[name] = value;
        }
        std::vector<std::string> args = c.args;
        // Each case needs the subfolders, and some of the faults lie inside them.
        args.push_back("/E");
        RunResult r = run(args, env);
        EXPECT_EQ(r.code, c.code) << r.out;
        // Begins with the bracket that closes the error number and ends with the line break, so
        // the action must follow the number directly and the path must be complete. Folders are
        // shown with a slash at the end.
        const std::string line = std::string(") ") + c.action + " " + root_ + c.where + "\n";
        EXPECT_NE(r.out.find(c.reason ? line + c.reason + "\n" : line), std::string::npos)
            << line << "\n"
            << r.out;
        size_t errors = 0;
        // Stepping on by one after each find counts all occurrences. A second line for the same
        // fault, or one for a file below a folder that already failed, would make it more than 1.
        for (size_t at = 0; (at = r.out.find(" ERROR ", at)) != std::string::npos; ++at) ++errors;
        EXPECT_EQ(errors, 1u) << r.out;
        EXPECT_TRUE(temp_files(dst_).empty());
        // A run that ends with 16 prints no table, so there are no rows to check.
        if (c.code >= 16) continue;  // no summary
        EXPECT_EQ(r.rows["Files"].failed, c.files_failed) << r.out;
        EXPECT_EQ(r.rows["Dirs"].failed, c.dirs_failed) << r.out;
        expect_identities(r);
    }
}

TEST_F(Ferrycopy, RetriesThenGivesUp) {
    write(src_ + "/f.txt", "data");
    // /R:2 allows two further attempts after the first, so the file is tried three times and
    // "Retrying" appears twice before the tool gives up.
    RunResult r = run({"/R:2"}, {{"FAULTSHIM_DENY_READ", "f.txt"}});
    EXPECT_EQ(r.code, 8) << r.out;
    size_t waits = 0;
    for (size_t p = 0; (p = r.out.find("Retrying", p)) != std::string::npos; ++p) ++waits;
    EXPECT_EQ(waits, 2u);
    EXPECT_NE(r.out.find("RETRY LIMIT EXCEEDED"), std::string::npos);
}

// A source may be deleted only after its own copy succeeded. bad.txt cannot be read and stays,
// which also keeps the source folder itself; sub/ was emptied by the move and goes.
TEST_F(Ferrycopy, MoveKeepsSourcesThatFailed) {
    write(src_ + "/good.txt", "g");
    write(src_ + "/bad.txt", "b");
    write(src_ + "/sub/s.txt", "s");
    RunResult r = run({"/MOVE", "/E"}, {{"FAULTSHIM_DENY_READ", "bad.txt"}});
    EXPECT_EQ(r.code, 9) << r.out;
    EXPECT_EQ(tree(src_), (std::set<std::string>{"bad.txt"}));
    EXPECT_EQ(tree(dst_), (std::set<std::string>{"good.txt", "sub/", "sub/s.txt"}));
}

TEST_F(Ferrycopy, MoveRemovesEmptiedFoldersDeepestFirst) {
    // A folder can be removed only when it is empty, so c/ has to go before b/, and b/ before a/.
    // a/ also holds a file of its own, which must have been moved by then.
    write(src_ + "/a/b/c/deep.txt", "d");
    write(src_ + "/a/top.txt", "t");
    write(src_ + "/x/y.txt", "y");
    RunResult r = run({"/MOVE", "/E"});
    EXPECT_EQ(r.code, 1) << r.out;
    // With nothing left in it, the source folder itself goes too.
    EXPECT_FALSE(exists(src_)) << r.out;
    EXPECT_EQ(tree(dst_), (std::set<std::string>{"a/", "a/b/", "a/b/c/", "a/b/c/deep.txt",
                                                 "a/top.txt", "x/", "x/y.txt"}));
}

TEST_F(Ferrycopy, MovRemovesOnlyCopiedFiles) {
    write(src_ + "/a.txt", "a");
    write(src_ + "/b.doc", "b");
    write(src_ + "/sub/c.txt", "c");
    RunResult r = run({"/MOV", "/S", "*.txt"});
    EXPECT_EQ(r.code, 1) << r.out;
    // Unlike /MOVE, /MOV removes files only: sub/ stays although its one file has gone, and b.doc
    // stays because the mask never selected it.
    EXPECT_EQ(tree(src_), (std::set<std::string>{"b.doc", "sub/"}));
    EXPECT_EQ(tree(dst_), (std::set<std::string>{"a.txt", "sub/", "sub/c.txt"}));
    // List-only never removes anything.
    write(src_ + "/d.txt", "d");
    r = run({"/MOV", "/L"});
    EXPECT_TRUE(exists(src_ + "/d.txt"));
}

// ---------------------------------------------------------------- tree shapes

TEST_F(Ferrycopy, DestinationInsideSourceIsCopiedOnce) {
    write(src_ + "/a.txt", "a");
    write(src_ + "/d/b.txt", "b");
    // The destination lies in the tree being scanned. If the scan entered it, the run would copy
    // its own output into backup/backup/ and so on.
    const std::string inner = src_ + "/backup";
    RunResult r = run({src_, inner, "/E", "/R:0", "/W:0"}, {}, false);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(tree(inner), (std::set<std::string>{"a.txt", "d/", "d/b.txt"}));
    // This time the destination is there before the scan begins. It must again be passed over: as
    // a source folder it would be copied, and the code would not be 0.
    r = run({src_, inner, "/E", "/R:0", "/W:0"}, {}, false);
    EXPECT_EQ(r.code, 0) << r.out;
}

TEST_F(Ferrycopy, SourceInsideDestinationIsNeverAnExtraWithoutPurge) {
    write(root_ + "/outer/src/a.txt", "a");
    // The destination holds src/, which has no counterpart inside the source and would look like
    // an extra. It is the source itself, so it must not be reported as one.
    RunResult r = run({root_ + "/outer/src", root_ + "/outer", "/E", "/R:0", "/W:0"}, {}, false);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(r.rows["Dirs"].extras, 0);
    EXPECT_TRUE(exists(root_ + "/outer/src/a.txt"));
}

TEST_F(Ferrycopy, SymlinkLoopsFailInsteadOfRecursing) {
    write(src_ + "/a/f.txt", "f");
    // The link leads from a/ back to the source folder, so following it would give a/up/a/up/
    // without end. The loop is counted as one failed folder, and the rest of the tree is still
    // copied.
    fs::create_directory_symlink("..", src_ + "/a/up");
    RunResult r = run({"/E"});
    EXPECT_EQ(r.code, 9) << r.out;
    EXPECT_EQ(r.rows["Dirs"].failed, 1);
    EXPECT_EQ(read(dst_ + "/a/f.txt"), "f");
}

TEST_F(Ferrycopy, SymlinkSwitches) {
    write(src_ + "/real/f.txt", "f");
    // Relative targets: copied as links, they lead to the destination's own real/ and not back
    // into the source.
    fs::create_symlink("real/f.txt", src_ + "/flink");
    fs::create_directory_symlink("real", src_ + "/dlink");
    // Default: links are followed.
    RunResult r = run({"/E"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_FALSE(fs::is_symlink(dst_ + "/flink"));
    EXPECT_EQ(read(dst_ + "/dlink/f.txt"), "f");
    // A followed link compares by its target's size and time, not the link's own.
    r = run({"/E"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.rows["Files"].skipped, 3);
    // /SL keeps both links as links and /SJ only the one to a folder. /XJ leaves out both, /XJD
    // the one to the folder and /XJF the one to the file; a link that is neither kept nor left out
    // arrives as what it points to.
    struct Row {
        const char* sw;
        bool flink_is_link, dlink_is_link, flink_present, dlink_present;
    } rows[] = {
        {"/SL", true, true, true, true},     {"/SJ", false, true, true, true},
        {"/XJ", false, false, false, false}, {"/XJD", false, false, true, false},
        {"/XJF", false, false, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sw);
        // Starts each switch from nothing, since an entry left by the previous one would be
        // compared instead of created.
        fs::remove_all(dst_);
        r = run({"/E", row.sw});
        // Below 8 means that nothing failed; which of the lower bits are set is not the point
        // here.
        EXPECT_LT(r.code, 8) << r.out;
        EXPECT_EQ(fs::is_symlink(dst_ + "/flink"), row.flink_is_link);
        EXPECT_EQ(fs::is_symlink(dst_ + "/dlink"), row.dlink_is_link);
        EXPECT_EQ(exists(dst_ + "/flink"), row.flink_present);
        EXPECT_EQ(exists(dst_ + "/dlink"), row.dlink_present);
        if (row.flink_is_link) {
            // The target's text must arrive as it stands, not resolved to a full path.
            EXPECT_EQ(fs::read_symlink(dst_ + "/flink"), "real/f.txt");
        }
    }
    // Same link target again: nothing to do.
    fs::remove_all(dst_);
    run({"/E", "/SL"});
    // Only the code of the second run matters: a link to the same target as before is not copied
    // again.
    EXPECT_EQ(run({"/E", "/SL"}).code, 0);
}

TEST_F(Ferrycopy, DestinationSymlinkIsReplacedNotWrittenThrough) {
    write(src_ + "/f.txt", "new contents", 1'700'000'000);
    // Lies outside the destination, reached only through the link. Opening dst/f.txt for writing
    // would follow it and overwrite this file, so the link itself must be replaced.
    write(root_ + "/victim.txt", "must stay");
    fs::create_directories(dst_);
    fs::create_symlink(root_ + "/victim.txt", dst_ + "/f.txt");
    RunResult r = run({});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_FALSE(fs::is_symlink(dst_ + "/f.txt"));
    EXPECT_EQ(read(dst_ + "/f.txt"), "new contents");
    EXPECT_EQ(read(root_ + "/victim.txt"), "must stay");
}

TEST_F(Ferrycopy, AwkwardNamesComeThroughUnchanged) {
    // Each name trips something different: a dash that could pass for an option, blanks at the
    // end, a line break and a backslash that upset a line of output, bytes that are not UTF-8, and
    // characters that masks use.
    const std::vector<std::string> names{"-leading dash", "with  blanks ", "new\nline",
                                         "back\\slash",   "bytes\xff\xfe", "quote\"s",
                                         "*star?"};
    // Each file holds its own name, so contents that land under the wrong name show up.
    for (const auto& n : names) write(src_ + "/" + n, n);
    write(src_ + "/-dir/x", "x");
    RunResult r = run({"/E"});
    EXPECT_EQ(r.code, 1) << r.out;
    for (const auto& n : names) EXPECT_EQ(read(dst_ + "/" + n), n) << n;
    EXPECT_EQ(read(dst_ + "/-dir/x"), "x");
    EXPECT_EQ(r.rows["Files"].copied, static_cast<long long>(names.size() + 1));
    // Names print one line each, with control characters and bytes that are not UTF-8
    // escaped.
    EXPECT_NE(r.out.find("new\\nline"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bytes\\xff\\xfe"), std::string::npos) << r.out;
}

TEST_F(Ferrycopy, FifoIsSkippedNotOpened) {
    write(src_ + "/a.txt", "a");
    // Opening a pipe for reading waits until someone writes to it, and nobody does here: a tool
    // that tried would hang instead of failing.
    ASSERT_EQ(mkfifo((src_ + "/pipe").c_str(), 0644), 0);
    RunResult r = run({"/V"});
    // The pipe is left out without counting as a failure.
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("other"), std::string::npos);
    EXPECT_FALSE(exists(dst_ + "/pipe"));
}

// ---------------------------------------------------------------- properties

TEST_F(Ferrycopy, PropertiesOfFilesAndFolders) {
    write(src_ + "/d/f.txt", "f", 1'600'000'123);
    chmod((src_ + "/d/f.txt").c_str(), 0640);
    // Comes after the file was written, because creating an entry in a folder changes the folder's
    // own time. The copy faces the same order: it can set this time only once the contents are in.
    set_mtime(src_ + "/d", 1'500'000'000, 5);
    RunResult r = run({"/E", "/DCOPY:DAT", "/A+:R"});
    EXPECT_EQ(r.code, 1) << r.out;
    struct stat st;
    ASSERT_EQ(stat((dst_ + "/d/f.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0440u);  // /A+:R clears the write bits
    EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'123);
    ASSERT_EQ(stat((dst_ + "/d").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'500'000'000);  // set after the folder's contents
    // /A-:R on a re-copy restores the owner write bit.
    r = run({"/E", "/IS", "/A-:R"});
    // /IS is what gets the unchanged file copied again; the source's 0640 then arrives with the
    // owner's write bit in place.
    ASSERT_EQ(stat((dst_ + "/d/f.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // /CREATE: zero-length files, never emptying an existing one.
    fs::remove_all(dst_);
    // Differs from the source's f.txt in size and time, so it is due for a copy, and /CREATE must
    // still leave its contents alone.
    write(dst_ + "/d/f.txt", "existing", 1'000'000'000);
    write(src_ + "/d/g.txt", "gg");
    r = run({"/E", "/CREATE"});
    EXPECT_EQ(read(dst_ + "/d/f.txt"), "existing");
    EXPECT_TRUE(exists(dst_ + "/d/g.txt"));
    EXPECT_EQ(read(dst_ + "/d/g.txt"), "");
}

// A re-run over an unchanged tree changes nothing in it, folders included; a folder whose
// mode went astray is still put right.
TEST_F(Ferrycopy, ARerunTouchesOnlyWhatDiffers) {
    write(src_ + "/d/f.txt", "f");
    write(src_ + "/e/g.txt", "g");
    chmod((src_ + "/d").c_str(), 0755);
    chmod((src_ + "/e").c_str(), 0750);
    ASSERT_EQ(run({"/E"}).code, 1);
    // Only e/ is changed behind the tool's back; d/ stays as the first run left it and shows
    // whether the second one touches it.
    chmod((dst_ + "/e").c_str(), 0700);
    struct stat before, after;
    ASSERT_EQ(stat((dst_ + "/d").c_str(), &before), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // ctime must be able to move
    RunResult r = run({"/E"});
    EXPECT_EQ(r.code, 0) << r.out;
    ASSERT_EQ(stat((dst_ + "/d").c_str(), &after), 0);
    // Setting a mode or time moves a folder's change time even when the value stays the same, and
    // so does making an entry in it. An equal change time therefore proves that d/ was not written
    // to at all.
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    ASSERT_EQ(stat((dst_ + "/e").c_str(), &after), 0);
    // The mode is put right although the run ended with 0: repairing a folder sets no bit.
    EXPECT_EQ(after.st_mode & 0777, 0750u);
}

TEST_F(Ferrycopy, ParallelCopyGivesTheSameResult) {
    // Five folders with twenty files each, 0 to 1900 bytes long and filled with a letter for their
    // folder: d3/f2 is 200 times 'd'. If two threads mixed up their files, the length or the
    // letter would be wrong.
    for (int d = 0; d < 5; ++d)
        for (int f = 0; f < 20; ++f)
            write(src_ + "/d" + std::to_string(d) + "/f" + std::to_string(f),
                  std::string(static_cast<size_t>(f * 100), 'a' + d));
    RunResult r = run({"/E", "/MT:4"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(r.rows["Files"].copied, 100);
    EXPECT_EQ(tree(dst_), tree(src_));
    for (int f = 0; f < 20; ++f)
        EXPECT_EQ(read(dst_ + "/d3/f" + std::to_string(f)),
                  read(src_ + "/d3/f" + std::to_string(f)));
    // Without a number /MT is valid as well, and it finds nothing left to do.
    EXPECT_EQ(run({"/E", "/MT"}).code, 0);
}

// ---------------------------------------------------------------- logging

TEST_F(Ferrycopy, LoggingOptions) {
    write(src_ + "/a.txt", "a");
    write(src_ + "/sub/b.txt", "b");
    const std::string log = root_ + "/run.log";
    // What must show in the output of a listing run: each of the four switches takes away exactly
    // one part and leaves the other three.
    struct Row {
        std::vector<std::string> args;
        bool header, summary, file_lines, dir_lines;
    } rows[] = {
        {{}, true, true, true, true},        {{"/NJH"}, false, true, true, true},
        {{"/NJS"}, true, false, true, true}, {{"/NFL"}, true, true, false, true},
        {{"/NDL"}, true, true, true, false},
    };
    for (const auto& row : rows) {
        fs::remove_all(dst_);
        // /L keeps the destination from being made, so each row lists the same new files and
        // folders.
        std::vector<std::string> args{"/E", "/L"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        RunResult r = run(args);
        SCOPED_TRACE(r.out);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out.find("FERRYCOPY ::") != std::string::npos, row.header);
        // Both marks have to be found for the summary to count as shown.
        EXPECT_EQ(
            r.out.find("Files :") != std::string::npos && r.out.find("FAILED") != std::string::npos,
            row.summary);
        EXPECT_EQ(r.out.find("New File") != std::string::npos, row.file_lines);
        EXPECT_EQ(r.out.find("New Dir") != std::string::npos, row.dir_lines);
        EXPECT_FALSE(exists(dst_));  // /L creates nothing
    }
    // /LOG: console names the log only; /LOG+ appends; /TEE shows both.
    RunResult r = run({"/E", "/L", "/LOG:" + log});
    // With /LOG alone the list goes to the file, and the console must not repeat it.
    EXPECT_EQ(r.out.find("New File"), std::string::npos);
    EXPECT_NE(read(log).find("New File"), std::string::npos);
    const size_t first = read(log).size();
    r = run({"/E", "/L", "/LOG+:" + log, "/TEE"});
    EXPECT_NE(r.out.find("New File"), std::string::npos);
    // The second report was added to the first; a log started afresh would be about as long as
    // before.
    EXPECT_GT(read(log).size(), first + 100);
    r = run({"/E", "/L", "/UNILOG:" + log});
    // FF FE marks little-endian UTF-16, and the report's first dash follows as two bytes, 2D 00.
    // The length is given because the text contains a zero byte.
    EXPECT_EQ(read(log).substr(0, 4), std::string("\xff\xfe-\0", 4));
    // A name that is not UTF-8 is logged with each byte that begins no sequence shown as
    // \xhh (C0 80 is not a NUL), and a right-to-left override as \u202e: in the log and on
    // the console, never reordering or garbling the line.
    write(src_ + "/x\xc0\x80y\xe2\x80\xaez", "z");
    r = run({"/E", "/L", "/UNILOG:" + log, "/TEE"});
    // C0 and 80 form no valid sequence and show byte by byte. E2 80 AE is a valid one, the
    // override U+202E, and so shows as one code point.
    const std::string shown = "x\\xc0\\x80y\\u202ez";
    // The log is UTF-16 here, so the expected text is converted before the search; the console
    // below is searched for it as it is.
    EXPECT_NE(read(log).find(utf::Utf8ToUtf16Bytes(shown, utf::ByteOrder::LittleEndian)),
              std::string::npos);
    EXPECT_NE(r.out.find(shown), std::string::npos) << r.out;
    // These four bytes are an x followed by a NUL in UTF-16, which is what reading C0 80 as a
    // character would leave in the log.
    EXPECT_EQ(read(log).find(std::string("x\0\0\0", 4)), std::string::npos);
    // The log inside the source is never copied.
    r = run({"/E", "/LOG:" + src_ + "/own.log"});
    // The two ordinary files and the oddly named one are copied, since /L created nothing before;
    // the log already exists in the source while the run scans it.
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(exists(dst_ + "/own.log"));
}

}  // namespace
