/*
 * Runs replace_program_file against a real file in a new temporary folder: a plain replacement, a
 * link, a write cut short, a folder that refuses changes and a missing program. The fixture writes
 * "old program" before each test, so a failed replacement is judged by reading that text back. The
 * tests that change a process limit, a signal handler or the folder's permissions undo this before
 * they assert on the result, because a failing ASSERT returns at once.
 */
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plugins/updater/program_file.h"
#include "plugins/updater/update_failures.h"
#include "tools/test-support/native_test_support.h"

namespace paldrix::updater {
namespace {

namespace fs = std::filesystem;

class ProgramFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = folder_.path() / "paldrix";
        testing::write_file(program_, "old program");
        // A new file would not normally get 0750, so finding it after the replacement shows that
        // the bits were carried over.
        fs::permissions(program_, fs::perms(0750));
    }

    // Everything in the folder besides the program: a failed install must leave nothing behind.
    std::vector<fs::path> leftovers() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder_.path())) {
            if (entry.path() != program_) found.push_back(entry.path());
        }
        return found;
    }

    testing::TemporaryDirectory folder_;
    fs::path program_;
};

TEST_F(ProgramFileTest, ReplacesTheFileAndKeepsItsPermissions) {
    const auto replaced = replace_program_file(program_, "new program");
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(testing::read_file(program_), "new program");
    EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0750));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ProgramFileTest, ReplacesTheRealFileBehindALink) {
    const auto link = folder_.path() / "paldrix-link";
    fs::create_symlink(program_, link);
    ASSERT_TRUE(replace_program_file(link, "new program"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(testing::read_file(program_), "new program");
}

TEST_F(ProgramFileTest, AWriteThatFailsHalfWayLeavesTheOldProgram) {
    // A file-size limit makes the write fail part of the way through, as a full disk would.
    const std::string package(64 * 1024, 'n');
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // The default action of SIGXFSZ ends the process. When it is ignored, the write returns the
    // error "File too large" instead.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // Only the soft limit drops, so the old value can be restored without privileges. Of the 65536
    // bytes, at most 16384 fit.
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto replaced = replace_program_file(program_, package);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);

    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().message, "Cannot write the new program file: File too large");
    EXPECT_EQ(testing::read_file(program_), "old program");
    EXPECT_TRUE(leftovers().empty());
}

// Permissions do not stop root, so under root the folder is made immutable instead.
void refuse_changes(const fs::path& folder, bool refused) {
    if (::geteuid() != 0) return fs::permissions(folder, refused ? fs::perms(0555) : fs::perms(0755));
    const std::string command = std::string("chattr ") + (refused ? "+i '" : "-i '") + folder.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST_F(ProgramFileTest, AFolderThatRefusesTheChangeIsNamedByItsCode) {
    refuse_changes(folder_.path(), true);
    const auto replaced = replace_program_file(program_, "new program");
    // Writing to the folder must be possible again before the fixture is destroyed, or its
    // contents could not be deleted.
    refuse_changes(folder_.path(), false);
    ASSERT_FALSE(replaced);
    EXPECT_TRUE(replaced.error().message.starts_with("Cannot create the new program file in ")) << replaced.error().message;
    EXPECT_EQ(replaced.error().code, update_failure::no_permission);
    EXPECT_EQ(testing::read_file(program_), "old program");
}

TEST_F(ProgramFileTest, AMissingProgramIsAnError) {
    const auto replaced = replace_program_file(folder_.path() / "gone", "new program");
    ASSERT_FALSE(replaced);
    EXPECT_TRUE(replaced.error().message.starts_with("Cannot find the program file ")) << replaced.error().message;
}

}  // namespace
}  // namespace paldrix::updater
