#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "plugins/updater/program_file.h"
#include "tools/test-support/native_test_support.h"

namespace paldrix::updater {
namespace {

namespace fs = std::filesystem;

class ProgramFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = folder_.path() / "paldrix";
        testing::write_file(program_, "old program");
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
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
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

TEST_F(ProgramFileTest, AMissingProgramIsAnError) {
    const auto replaced = replace_program_file(folder_.path() / "gone", "new program");
    ASSERT_FALSE(replaced);
    EXPECT_TRUE(replaced.error().message.starts_with("Cannot find the program file ")) << replaced.error().message;
}

}  // namespace
}  // namespace paldrix::updater
