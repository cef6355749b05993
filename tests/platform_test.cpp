// The path rules of this platform, as both programs use them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstring>

#include <filesystem>
#include <string>

#include "platform.h"
#include "platform_detail.h"
#include "fileset.h"
#include "report.h"

namespace {

TEST(Platform, ExtensionIsTheLastComponentsPartFromItsLastDot) {
    struct {
        const char* path;
        std::size_t extension;
    } cases[] = {{"pic", 3}, {"pic.bmp", 3}, {"a.b.mrb", 3}, {"dir.x/pic", 9}, {"dir.x/pic.shg", 9},
                 {".logo", 0}, {"pic.", 3}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(picfmt::extension_pos(c.path), c.extension) << c.path;
}

TEST(Platform, BaseNameFollowsTheLastSeparator) {
    EXPECT_EQ(picfmt::base_name_pos("logo.mrb"), 0u);
    EXPECT_EQ(picfmt::base_name_pos("../pics/logo.mrb"), 8u);
#ifdef _WIN32
    EXPECT_EQ(picfmt::base_name_pos("..\\pics\\logo.mrb"), 8u);
    EXPECT_EQ(picfmt::base_name_pos("C:logo"), 2u);
#else
    EXPECT_EQ(picfmt::base_name_pos("..\\pics\\logo.mrb"), 0u) << "a backslash is a name character here";
#endif
}

TEST(Platform, CaseInsensitiveCompare) {
    EXPECT_TRUE(picfmt::equal_ignoring_case("/B", "/b"));
    EXPECT_TRUE(picfmt::equal_ignoring_case("-b", "-B"));
    EXPECT_FALSE(picfmt::equal_ignoring_case("/bb", "/b"));
    EXPECT_FALSE(picfmt::equal_ignoring_case("/c", "/b"));
}

// A temporary file's name is never longer than its final name's last part
// (counted in bytes, or in UTF-16 units where the system counts those), cut
// only between characters, in the same folder; short names keep all of
// theirs.
TEST(Platform, TemporaryNamesFitWhereTheirFinalNamesFit) {
    std::string euros, clefs;
    for (int i = 0; i < 85; ++i) euros += "\xE2\x82\xAC";   // 255 bytes, 85 units
    for (int i = 0; i < 63; ++i) clefs += "\xF0\x9D\x84\x9E";  // 252 bytes, 126 units
    const std::string tag = ".tmp-123456-7";
    struct {
        std::string name;
        bool utf16;
        std::size_t kept;  // bytes of the name kept
    } cases[] = {
        {std::string(255, 'n'), false, 255 - tag.size()},
        {std::string(250, 's') + ".vga", false, 254 - tag.size()},
        {"a.bmp", false, 5},
        {"x", false, 1},
        {std::string(19, 'p'), false, 19},  // 32 bytes with the tag
        {std::string(20, 'p'), false, 19},
        {euros, false, 255 - tag.size() - (255 - tag.size()) % 3},
        {euros, true, 3 * (85 - tag.size())},
        {clefs, false, 252 - tag.size() - (252 - tag.size()) % 4},
        {clefs, true, 4 * ((126 - tag.size()) / 2)},
    };
    for (const auto& c : cases) {
        const std::string temp = picfmt::detail::temp_name_beside("some/dir/" + c.name, tag, c.utf16);
        EXPECT_EQ(temp, "some/dir/" + c.name.substr(0, c.kept) + tag) << c.name.size() << " bytes, utf16 " << c.utf16;
    }
}

// Files written through a temporary file take their final names, new or
// over an old file, and a dropped one leaves nothing behind.
TEST(Platform, TemporaryFilesTakeTheirNamesOrLeaveNothing) {
    const std::string folder = testing::TempDir() + "/picslice-temp-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
    std::filesystem::create_directories(folder);
    const std::string name = folder + "/" + std::string(250, 'o') + ".vga";
    for (const char* text : {"first", "second"}) {
        std::string temp;
        std::FILE* f = picfmt::create_temp_beside(name, temp);
        ASSERT_TRUE(f) << std::strerror(errno);
        std::fputs(text, f);
        std::fclose(f);
        ASSERT_TRUE(picfmt::replace_file(temp, name)) << std::strerror(errno);
        std::FILE* in = std::fopen(name.c_str(), "rb");
        char got[16] = {};
        ASSERT_TRUE(in);
        EXPECT_EQ(std::string(got, std::fread(got, 1, sizeof got, in)), text);
        std::fclose(in);
    }
    std::string temp;
    std::FILE* f = picfmt::create_temp_beside(name, temp);
    ASSERT_TRUE(f);
    std::fclose(f);
    picfmt::remove_file(temp);
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
    std::filesystem::remove_all(folder);
}

// A named temporary file goes with the process that a stop signal ends,
// and the process still dies of that signal.
TEST(Platform, AStopSignalRemovesTheNamedTemporaryFile) {
    const std::string folder = testing::TempDir() + "/picslice-signal-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::signal(signal_number, SIG_DFL);
            std::string temp;
            std::FILE* f = picfmt::detail::create_named_temp(folder + "/out.vga", temp, false);
            if (!f || std::fputs("half", f) < 0 || std::fflush(f) != 0) _exit(3);
            if (!std::filesystem::exists(temp)) _exit(4);
            raise(signal_number);
            _exit(5);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number << ": " << status;
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << signal_number;
    }
    std::filesystem::remove_all(folder);
}

// A pipe (or a device) where a file to read was is opened without waiting
// for a writer, and refused as no regular file; by every open of an input.
// The pipe has a writer here, so that an open that does wait returns and
// the refusal is what is tested; a folder keeps its own reason.
TEST(Platform, InputsThatAreNoRegularFilesAreRefusedWithoutWaiting) {
    const std::string folder = testing::TempDir() + "/picslice-pipe-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    const std::string pipe = folder + "/p.mrb", file = folder + "/f.mrb";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int writer = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    std::FILE* plain = std::fopen(file.c_str(), "wb");
    ASSERT_TRUE(plain);
    std::fputs("pl", plain);
    std::fclose(plain);
    for (const std::string& name : {pipe, std::string("/dev/null")}) {
        for (const char* mode : {"rb", "r+b"}) {
            errno = 0;
            std::FILE* f = picfmt::open_file(name, mode);
            EXPECT_EQ(f, nullptr) << name << " " << mode;
            if (f) std::fclose(f);
            EXPECT_EQ(errno, picfmt::not_regular_file) << name << " " << mode;
        }
        picfmt::FileId id;
        errno = 0;
        std::FILE* f = picfmt::open_input(name, id);
        EXPECT_EQ(f, nullptr) << name;
        if (f) std::fclose(f);
        EXPECT_EQ(errno, picfmt::not_regular_file) << name;
    }
    EXPECT_EQ(picfmt::system_reason(picfmt::not_regular_file), ": it is no regular file (a pipe, a socket or a device)");
    errno = 0;
    EXPECT_EQ(picfmt::open_file(folder, "rb"), nullptr);
    EXPECT_EQ(errno, EISDIR);
    // A regular file opens as before, for reading and for update, and blocks
    // on reads as a file does.
    for (const char* mode : {"rb", "r+b"}) {
        std::FILE* f = picfmt::open_file(file, mode);
        ASSERT_TRUE(f) << mode << ": " << std::strerror(errno);
        EXPECT_EQ(::fcntl(fileno(f), F_GETFL) & O_NONBLOCK, 0) << mode;
        EXPECT_EQ(std::fgetc(f), 'p');
        if (mode[1] == '+') {
            EXPECT_EQ(std::fseek(f, 0, SEEK_SET), 0);
            EXPECT_NE(std::fputc('q', f), EOF);
        }
        std::fclose(f);
    }
    std::FILE* back = std::fopen(file.c_str(), "rb");
    ASSERT_TRUE(back);
    EXPECT_EQ(std::fgetc(back), 'q');
    std::fclose(back);
    ::close(writer);
    std::filesystem::remove_all(folder);
}

// Files told apart by device, number and the high half of a 128-bit id,
// across many blocks of them; a file added again keeps its first tag.
TEST(FileSet, FindsEachFileByItsWholeIdentity) {
    picfmt::FileSet set;
    const auto id = [](std::uint64_t device, std::uint64_t number, std::uint64_t high = 0) {
        picfmt::FileId f;
        f.device = device;
        f.number = number;
        f.number_high = high;
        f.valid = true;
        return f;
    };
    constexpr std::uint32_t files = 30000;
    for (std::uint32_t i = 0; i < files; ++i) set.add(id(1, (std::uint64_t(i) * 7919) % files << 20 | 5), i);
    set.add(id(2, 5), 100000);
    set.add(id(1, 5, 9), 100001);
    set.add(id(1, 5), 100002);  // number 5 again: the first tag stays
    for (std::uint32_t i = 0; i < files; i += 7) EXPECT_EQ(set.find(id(1, (std::uint64_t(i) * 7919) % files << 20 | 5)), i);
    EXPECT_EQ(set.find(id(1, 5)), 0u);
    EXPECT_EQ(set.find(id(2, 5)), 100000u);
    EXPECT_EQ(set.find(id(1, 5, 9)), 100001u);
    EXPECT_FALSE(set.contains(id(1, 6)));
    EXPECT_FALSE(set.contains(id(3, 5)));
    EXPECT_FALSE(set.contains(picfmt::FileId()));
}

// Numbers close together, numbers that come lower than those before them,
// and numbers more than 2^32 apart on one device, in a tagged set and in an
// untagged one: each file is found, and no other.
TEST(FileSet, FindsNumbersNearAndFarApart) {
    const auto id = [](std::uint64_t number) {
        picfmt::FileId f;
        f.device = 7;
        f.number = number;
        f.valid = true;
        return f;
    };
    constexpr std::uint32_t files = 20000;
    const auto number_of = [](std::uint32_t i) -> std::uint64_t {
        if (i % 5 == 4) return (std::uint64_t(i) << 34) + 3;  // far apart
        return 5000000000u - std::uint64_t(i) * 3;             // each lower than the last
    };
    picfmt::FileSet tagged, untagged(picfmt::FileSet::untagged);
    for (std::uint32_t i = 0; i < files; ++i) {
        tagged.add(id(number_of(i)), i);
        untagged.add(id(number_of(i)), i);
    }
    for (std::uint32_t i = 0; i < files; ++i) {
        ASSERT_EQ(tagged.find(id(number_of(i))), i) << i;
        ASSERT_EQ(untagged.find(id(number_of(i))), 0u) << i;
    }
    for (const std::uint64_t other : {std::uint64_t(5000000001u), std::uint64_t(5000000000u) - 3 * files,
                                      std::uint64_t(4) << 34, std::uint64_t(0), UINT64_MAX}) {
        EXPECT_EQ(tagged.find(id(other)), picfmt::FileSet::none) << other;
        EXPECT_FALSE(untagged.contains(id(other))) << other;
    }
    // Only numbers close together: the same.
    picfmt::FileSet near;
    for (std::uint32_t i = 0; i < files; ++i) near.add(id(1000 + std::uint64_t(i) * 7919 % files), i);
    for (std::uint32_t i = 0; i < files; i += 3) EXPECT_EQ(near.find(id(1000 + std::uint64_t(i) * 7919 % files)), i);
    EXPECT_FALSE(near.contains(id(999)));
    EXPECT_FALSE(near.contains(id(1000 + files)));
    EXPECT_FALSE(near.contains(id((std::uint64_t(1) << 32) + 1000)));
}

}  // namespace
