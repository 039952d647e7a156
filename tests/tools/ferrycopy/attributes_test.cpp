// Windows' attributes of files on Linux select files as /XA and /IA say: as Samba and Wine
// keep them in user.DOSATTRIB, and as ntfs-3g shows those of an NTFS disk.
#include <sys/xattr.h>

#include <cstdint>
#include <memory>

#include "tools/ferrycopy/ferrycopy_fixture.h"
#include "tools/ferrycopy/mounted_fs.h"

namespace {

void put32(std::string& v, size_t at, uint32_t x) {
    for (size_t k = 0; k < 4; ++k) v[at + k] = static_cast<char>(x >> (8 * k));
}

// user.DOSATTRIB as Samba 4 writes it: an empty hex text, version 5 and the union's level
// (little-endian), then which fields are valid (the attributes and the creation time), the
// attributes and the creation time.
std::string samba_v5(uint32_t attrib) {
    std::string v(24, '\0');
    v[2] = v[4] = 5;
    put32(v, 8, 0x11);
    put32(v, 12, attrib);
    put32(v, 16, 0x12345678);
    return v;
}

// As older Samba wrote it: the attributes also as hex text, then version 3, whose fields
// after the attributes (sizes, times) are left zero here.
std::string samba_v3(uint32_t attrib, const std::string& hex) {
    std::string v = hex + '\0';
    v.resize((v.size() + 1) & ~size_t{1});
    const size_t version = v.size();
    v.resize(((version + 4 + 3) & ~size_t{3}) + 40, '\0');
    v[version] = v[version + 2] = 3;
    const size_t info = (version + 4 + 3) & ~size_t{3};
    put32(v, info, 0x1);
    put32(v, info + 4, attrib);
    return v;
}

class WindowsAttributes : public Ferrycopy {
protected:
    // The files of a Windows share or a Wine tree, with what their attributes hold.
    void write_tree() {
        tag("desktop.ini", samba_v5(0x26));        // hidden, system, archive
        tag("Thumbs.db", samba_v3(0x22, "0x22"));  // hidden, archive
        tag("boot.sys", "0x4");                    // system, as Wine writes it
        tag("notes.txt", samba_v5(0x21));          // read-only, archive
        tag("plain.txt", samba_v5(0x20));          // archive
        write(src_ + "/.profile", ".profile");     // hidden by its name
        write(src_ + "/bare.txt", "bare.txt");     // no attributes kept
    }
    void tag(const std::string& name, const std::string& value) {
        write(src_ + "/" + name, name);
        if (setxattr((src_ + "/" + name).c_str(), "user.DOSATTRIB", value.data(), value.size(),
                     0) != 0)
            unsupported_ = true;
    }
    bool unsupported_ = false;
};

TEST_F(WindowsAttributes, SambaAndWineAttributesSelectFiles) {
    const struct {
        std::vector<std::string> args;
        std::set<std::string> copied;
    } rows[] = {
        {{"/XA:SHO"}, {"notes.txt", "plain.txt", "bare.txt"}},
        {{"/XA:H"}, {"boot.sys", "notes.txt", "plain.txt", "bare.txt"}},
        {{"/IA:S"}, {"desktop.ini", "boot.sys"}},
        {{"/XA:R"}, {"desktop.ini", "Thumbs.db", "boot.sys", "plain.txt", ".profile", "bare.txt"}},
        // Files without Windows' attributes have the archive bit, as before.
        {{"/XA:A"}, {"boot.sys"}},
        {{"/A"}, {"desktop.ini", "Thumbs.db", "notes.txt", "plain.txt", ".profile", "bare.txt"}},
    };
    // A kernel before 6.13 is asked another way, with the same answers.
    for (const char* kernel : {"", "1"}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.args[0] + (*kernel ? " before Linux 6.13" : ""));
            TearDown();
            SetUp();
            write_tree();
            if (unsupported_) GTEST_SKIP() << "no user xattrs in " << root_;
            RunResult r = run(row.args, {{"FAULTSHIM_NO_GETXATTRAT", kernel}});
            EXPECT_EQ(r.code, 1) << r.out;
            EXPECT_EQ(tree(dst_), row.copied) << r.out;
        }
    }
}

// The folder behind a Samba share, whose files a Windows client made hidden and system:
// Samba keeps that in user.DOSATTRIB, in its own form (set here through smbclient, as a
// Windows client sets it).
TEST_F(Ferrycopy, FilesMadeHiddenThroughASambaShareAreLeftOut) {
    std::string why_not;
    auto smb = realfs::MountedFs::mount(realfs::Kind::Smb, root_, why_not);
    if (!smb) {
        realfs::note_skipped("SMB tests", why_not);
        GTEST_SKIP() << "SMB: " << why_not;
    }
    // In a folder: smbnetfs makes no file in a share's top folder.
    for (const char* name : {"desktop.ini", "Thumbs.db", "boot.ini", "a.txt"})
        write(smb->path() + "/src/" + name, name);
    // The server's port, from the path smbnetfs shows the share under.
    const std::string& share = smb->path();
    const size_t colon = share.rfind(':');
    const std::string port = share.substr(colon + 1, share.rfind('/') - colon - 1);
    const int set = realfs::run_program(
        {"smbclient", "//127.0.0.1/share", "-p", port, "-N", "-c",
         "setmode src/desktop.ini +hs; setmode src/Thumbs.db +h; setmode src/boot.ini +s"},
        root_ + "/smbclient.log");
    ASSERT_EQ(set, 0) << read(root_ + "/smbclient.log");
    src_ = smb->backing() + "/src";
    RunResult r = run({"/COPY:DAT", "/XA:SHO", "/NP"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(tree(dst_), (std::set<std::string>{"a.txt"})) << r.out;
    r = run({"/IA:H"});
    EXPECT_EQ(tree(dst_), (std::set<std::string>{"a.txt", "desktop.ini", "Thumbs.db"})) << r.out;
    smb.reset();
}

// An NTFS disk through ntfs-3g: its attributes are read where ntfs-3g shows them.
TEST_F(Ferrycopy, HiddenAndSystemFilesOfAnNtfsDiskAreLeftOut) {
    std::string why_not;
    auto ntfs = realfs::MountedFs::mount(realfs::Kind::Ntfs, root_, why_not);
    if (!ntfs) {
        realfs::note_skipped("NTFS tests", why_not);
        GTEST_SKIP() << "NTFS: " << why_not;
    }
    src_ = ntfs->path() + "/src";
    const struct {
        const char* name;
        uint32_t attrib;
    } files[] = {
        {"desktop.ini", 0x26}, {"Thumbs.db", 0x22}, {"pagefile.sys", 0x24}, {"a.txt", 0x20}};
    for (const auto& f : files) {
        const std::string path = src_ + "/" + f.name;
        write(path, f.name);
        const unsigned char be[4] = {
            static_cast<unsigned char>(f.attrib >> 24), static_cast<unsigned char>(f.attrib >> 16),
            static_cast<unsigned char>(f.attrib >> 8), static_cast<unsigned char>(f.attrib)};
        ASSERT_EQ(setxattr(path.c_str(), "system.ntfs_attrib_be", be, sizeof be, 0), 0) << f.name;
    }
    RunResult r = run({"/COPY:DAT", "/XA:SHO", "/NP"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(tree(dst_), (std::set<std::string>{"a.txt"})) << r.out;
    r = run({"/IA:S"});
    EXPECT_EQ(tree(dst_), (std::set<std::string>{"a.txt", "desktop.ini", "pagefile.sys"})) << r.out;
    ntfs.reset();
}

}  // namespace
