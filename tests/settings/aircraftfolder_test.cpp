// The folder of aircraft profiles read whole: every *.ini in the order of the names up to the bound on
// bytes, each file passed over or shadowed named once, and the watch reading it again only on a change.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "config/aircraftfolder.h"
#include "config/profilewatch.h"
#include "test_support.h"

namespace {

std::string Model(const std::string& model) { return "[AIRCRAFT]\nMODEL = " + model + "\n"; }

std::string Numbered(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%05d.ini", i);
    return name;
}

std::vector<std::string> Files(const AircraftFolder& folder) {
    std::vector<std::string> files;
    for (const AircraftProfile& p : folder.profiles) files.push_back(fs::path(p.file).filename().string());
    return files;
}

// Waits until the predicate holds, within a bound for a busy machine.
template <typename Predicate>
bool Within(Predicate holds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

// Catches files read in the order the file system lists them, or a name in another case left out.
TEST(AircraftFolder, ProfilesComeInTheOrderOfTheirNames) {
    TempDir dir;
    for (const char* name : {"c.ini", "A.INI", "b.Ini", "d.ini.txt", "e"}) WriteBytes(dir.file(name), Model(name));
    const AircraftFolder folder = ReadAircraftFolder(dir.path().string());
    EXPECT_EQ(Files(folder), (std::vector<std::string>{"A.INI", "b.Ini", "c.ini"}));
    EXPECT_TRUE(folder.notes.empty());
    EXPECT_TRUE(ReadAircraftFolder(dir.file("none")).profiles.empty()) << "a folder not there has none";
}

// Catches a count cut in the order the file system lists them: 1500 small profiles are all read.
TEST(AircraftFolder, MoreThanAThousandSmallProfilesAreAllRead) {
    TempDir dir;
    for (int i = 0; i < 1500; ++i) WriteBytes(dir.file(Numbered(i)), Model("M" + std::to_string(i)));
    const AircraftFolder folder = ReadAircraftFolder(dir.path().string());
    ASSERT_EQ(folder.profiles.size(), 1500u);
    EXPECT_EQ(Files(folder).back(), Numbered(1499));
    EXPECT_TRUE(folder.notes.empty());
}

// Catches a folder read without end, or the files past the bound dropped without a word: profiles of
// 63 KiB fill the bound after 1015 of them, and the rest, by name, are said in one line.
TEST(AircraftFolder, TheFilesPastTheBoundAreLeftOutInOneLine) {
    TempDir dir;
    constexpr std::size_t kSize = 63 * 1024;
    const std::size_t fit = kMostAircraftFolderBytes / kSize;
    for (std::size_t i = 0; i < fit + 3; ++i) {
        const std::string head = Model("M" + std::to_string(i));
        WriteBytes(dir.file(Numbered(static_cast<int>(i))), head + std::string(kSize - head.size(), ';'));
    }
    const AircraftFolder folder = ReadAircraftFolder(dir.path().string());
    EXPECT_EQ(folder.profiles.size(), fit);
    ASSERT_EQ(folder.notes.size(), 1u);
    EXPECT_EQ(folder.notes[0], "profiles in " + dir.path().string() + ": 3 files from " + Numbered(static_cast<int>(fit)) +
                                   " on, in the order of the names, not read: past the first 64000 KiB of profiles");
}

// Catches files passed over without a word: a link to nothing, a pipe, a folder, a profile too large,
// and profiles whose every name an earlier file already has (some of them: said as not used for those).
TEST(AircraftFolder, EachFilePassedOverIsNamed) {
    TempDir dir;
    const std::string d = dir.path().string();
    WriteBytes(dir.file("a-old.ini"), Model("KVXT, BE58") + "TITLE = Baron\n");
    WriteBytes(dir.file("b-new.ini"), Model("kvxt"));
    WriteBytes(dir.file("c-part.ini"), Model("BE58, C90") + "TITLE = Baron 58\n");
    WriteBytes(dir.file("d-large.ini"), Model("X") + std::string(kMaxAircraftProfileBytes, ';'));
    fs::create_directory(dir.path() / "e-folder.ini");
    std::error_code ec;
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "f-link.ini", ec);
    const AircraftFolder folder = ReadAircraftFolder(d);
    EXPECT_EQ(Files(folder), (std::vector<std::string>{"a-old.ini", "b-new.ini", "c-part.ini"}));
    std::vector<std::string> want = {
        "profile " + (fs::path(d) / "b-new.ini").string() + ": MODEL kvxt taken first by a-old.ini: not used",
        "profile " + (fs::path(d) / "c-part.ini").string() + ": MODEL BE58 taken first by a-old.ini, TITLE Baron 58 taken first by "
                         "a-old.ini's TITLE Baron: not used for them",
        "profile " + (fs::path(d) / "d-large.ini").string() + ": larger than 64 KiB: not used",
        "profile " + (fs::path(d) / "e-folder.ini").string() + ": a folder: not used",
    };
    if (!ec) want.push_back("profile " + (fs::path(d) / "f-link.ini").string() + ": a link to nothing: not used");
    EXPECT_EQ(folder.notes, want);
}

// Catches a folder read at every look (the cost the loops must not pay), and a change never read.
TEST(ProfileWatch, ReadsAgainOnlyWhenTheFilesChange) {
    TempDir dir;
    WriteBytes(dir.file("kvxt.ini"), Model("KVXT"));
    ProfileWatch watch(dir.path().string());
    ASSERT_TRUE(watch.WaitFirst(std::chrono::seconds(20)));
    for (int i = 0; i < 3; ++i) {
        const std::uint64_t looks = watch.Looks();
        watch.LookNow();
        ASSERT_TRUE(Within([&] { return watch.Looks() > looks; }));
    }
    EXPECT_EQ(watch.Latest()->read, 1u) << "looked at four times, unchanged";

    WriteBytes(dir.file("be58.ini"), Model("BE58"));
    watch.LookNow();
    ASSERT_TRUE(Within([&] { return watch.Latest()->read == 2; }));
    EXPECT_EQ(Files(watch.Latest()->folder), (std::vector<std::string>{"be58.ini", "kvxt.ini"}));
    WriteBytes(dir.file("kvxt.ini"), Model("KVXT") + "; edited\n");
    ASSERT_TRUE(Within([&] { return watch.Latest()->read == 3; })) << "an edit is read at the watch's own turn";
    const std::uint64_t looks = watch.Looks();
    watch.LookNow();
    ASSERT_TRUE(Within([&] { return watch.Looks() > looks; }));
    EXPECT_EQ(watch.Latest()->read, 3u);
}
