/*
 * Writes real files in a temporary folder through FileSystem and checks which paths it accepts and
 * what ends up on disk. A path has to be admitted to the FileSystemScope first, which the tests do
 * directly in place of a save dialog; FileSystem holds the same scope and refuses other paths. The
 * request carries the contents, the path in URI-encoded form and optional JSON options. Beyond the
 * result itself, the tests count directory entries to show that refused or failed writes leave
 * nothing behind.
 */
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "plugins/fs/write_text_file.h"

namespace paldrix {
namespace {

namespace fs = std::filesystem;

// encodeURIComponent, as the page applies it to the path header.
std::string uri_encoded(const std::string& text) {
    // The listed punctuation stays as it is, while a slash becomes %2F and a percent sign %25, so
    // the whole path travels as one encoded text.
    gchar* escaped = g_uri_escape_string(text.c_str(), "-_.!~*'()", TRUE);
    std::string result(escaped);
    g_free(escaped);
    return result;
}

std::string contents_of(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    return buffer.str();
}

class WriteTextFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name into this buffer, so it must be a modifiable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/paldrix-fs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        fs::create_directory(folder / "exports");
    }
    void TearDown() override { fs::remove_all(folder); }

    Result<void> write(const fs::path& path, std::string_view contents, std::optional<std::string> options = "{}") {
        return files.write_text_file({contents, uri_encoded(path.string()), std::move(options)});
    }
    // Counts direct entries only, a symbolic link as one. A leftover temporary file would raise
    // the number.
    std::size_t entries_in(const fs::path& directory) {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
    }

    fs::path folder;
    // Declared before files, which takes it in its initializer. Both share one scope object, so a
    // path admitted through this pointer is known to files at once.
    std::shared_ptr<FileSystemScope> scope = std::make_shared<FileSystemScope>();
    FileSystem files{scope};
};

TEST_F(WriteTextFileTest, WritesExactlyTheBytesSentToAChosenPath) {
    // The space, hash and percent sign would each change the path if it were decoded wrongly or
    // twice.
    const fs::path target = folder / "exports" / "对话 #1 100%.md";
    ASSERT_TRUE(scope->allow(target.string()));

    const std::string text = "# 标题\r\n\nline with trailing spaces  \n\xF0\x9F\x98\x80 end";
    const auto written = write(target, text);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(contents_of(target), text);

    // Replacing leaves exactly the new bytes and no temporary file behind.
    ASSERT_TRUE(write(target, "short"));
    EXPECT_EQ(contents_of(target), "short");
    EXPECT_EQ(entries_in(folder / "exports"), 1u);

    // Empty contents are a valid write and leave an empty file, not the previous text.
    ASSERT_TRUE(write(target, ""));
    EXPECT_EQ(contents_of(target), "");
}

TEST_F(WriteTextFileTest, AcceptsAFileUrlAndAbsentOrNullOptions) {
    const fs::path target = folder / "exports" / "a b.md";
    ASSERT_TRUE(scope->allow(target.string()));
    // The path is encoded twice here: the URL turns the space into %20, and the header encoding
    // turns that into %2520. Both layers have to be undone to reach "a b.md".
    gchar* url = g_filename_to_uri(target.c_str(), nullptr, nullptr);
    const auto written = files.write_text_file({"via url", uri_encoded(url), std::nullopt});
    g_free(url);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(contents_of(target), "via url");
    EXPECT_TRUE(write(target, "null options", "null"));
    // Options that spell out the default behaviour are accepted, unlike "append": true in the test
    // of bad headers.
    EXPECT_TRUE(write(target, "default options", R"({"create": true, "append": false})"));
}

TEST_F(WriteTextFileTest, RefusesEveryPathThatNoSaveDialogReturned) {
    const fs::path chosen = folder / "exports" / "chosen.md";
    ASSERT_TRUE(scope->allow(chosen.string()));
    fs::create_directory(folder / "other");
    fs::create_directory_symlink(folder / "other", folder / "exports" / "link");

    // The fourth path is the subtle one. The link leads to "other", whose parent is the test
    // folder, so the file meant is chosen.md directly in that folder. Shortening the text alone
    // would drop "link/.." and give the admitted path.
    const fs::path refused[] = {
        folder / "exports" / "another.md",
        folder / "exports" / "chosen.md.bak",
        folder / "exports" / ".." / "chosen.md",
        folder / "exports" / "link" / ".." / "chosen.md",  // ".." after a link leaves the folder
        folder / "exports" / "link" / "chosen.md",
    };
    for (const auto& path : refused) {
        SCOPED_TRACE(path.string());
        const auto written = write(path, "nope");
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().message.find("only a file chosen in the save dialog can be written"), std::string::npos)
            << written.error().message;
    }
    EXPECT_EQ(entries_in(folder / "exports"), 1u);  // only the link: nothing was written
    EXPECT_EQ(entries_in(folder / "other"), 0u);
    // Only "exports" and "other" are there, so the two paths that lead to the test folder itself
    // created no file.
    EXPECT_EQ(entries_in(folder), 2u);
}

TEST_F(WriteTextFileTest, OtherSpellingsOfTheChosenPathAreTheSameFile) {
    const fs::path chosen = folder / "exports" / "chosen.md";
    ASSERT_TRUE(scope->allow(chosen.string()));
    fs::create_directory_symlink(folder / "exports", folder / "alias");
    ASSERT_TRUE(write(folder / "exports" / "." / "chosen.md", "1"));
    ASSERT_TRUE(write(folder / "alias" / "chosen.md", "2"));
    // Joined as text to keep the double slash. The contents differ with each write, so reading "3"
    // from the chosen path shows that the last spelling reached the same file.
    ASSERT_TRUE(write(fs::path(folder.string() + "//exports/../exports/chosen.md"), "3"));
    EXPECT_EQ(contents_of(chosen), "3");
}

TEST_F(WriteTextFileTest, RefusesBadHeadersBeforeWriting) {
    const fs::path chosen = folder / "exports" / "chosen.md";
    ASSERT_TRUE(scope->allow(chosen.string()));
    struct Case {
        WriteTextFileRequest request;
        const char* message_part;
    };
    // Each row should fail for one reason. The last three use the admitted path, so only their
    // options can be at fault. The final one opens 60,000 nested lists, far beyond the 128 levels
    // allowed, and must end in an ordinary error.
    const Case cases[] = {
        {{"x", "%zz", "{}"}, "not a valid URI-encoded text"},
        {{"x", uri_encoded("exports/chosen.md"), "{}"}, "not an absolute path"},
        {{"x", uri_encoded("http://example.invalid/chosen.md"), "{}"}, "not an absolute path"},
        {{"x", uri_encoded(chosen.string()), R"({"append": true})"}, "The write option \"append\" is not supported."},
        {{"x", uri_encoded(chosen.string()), "not json"}, "The options header is not valid JSON"},
        {{"x", uri_encoded(chosen.string()), std::string(60000, '[') + std::string(60000, ']')},
         "The options header is nested deeper than 128 levels"},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.message_part);
        const auto written = files.write_text_file(refused.request);
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().message.find(refused.message_part), std::string::npos) << written.error().message;
    }
    EXPECT_FALSE(fs::exists(chosen));
}

TEST_F(WriteTextFileTest, AFailedWriteLeavesWhatWasThereAndNoTemporaryFile) {
    const fs::path chosen = folder / "exports" / "chosen.md";
    // Admitted before the folder is created, because allow refuses a path that is already a
    // folder, as "/tmp" shows in the last test.
    ASSERT_TRUE(scope->allow(chosen.string()));
    // A folder now stands where the file was chosen: the final step of the write must fail.
    fs::create_directory(chosen);
    std::ofstream(chosen / "inside.txt") << "kept";

    const auto written = write(chosen, "new text");
    ASSERT_FALSE(written);
    EXPECT_EQ(contents_of(chosen / "inside.txt"), "kept");
    // The one entry is the folder standing at the chosen path, so no temporary file was left
    // beside it.
    EXPECT_EQ(entries_in(folder / "exports"), 1u);
}

// Refused are a relative path, a file in a folder that does not exist, a path without a file name
// and an existing folder. A file that does not exist yet is admitted as long as its folder does.
TEST(FileSystemScope, AdmitsOnlyFilesInExistingFolders) {
    FileSystemScope scope;
    EXPECT_FALSE(scope.allow("relative.md"));
    EXPECT_FALSE(scope.allow("/nonexistent-paldrix-folder/x.md"));
    EXPECT_FALSE(scope.allow("/tmp/"));
    EXPECT_FALSE(scope.allow("/tmp"));
    const auto allowed = scope.allow("/tmp/./paldrix-scope-test.md");
    ASSERT_TRUE(allowed);
    // The path that allow returns is the one to ask about later, and it is accepted even though
    // the path passed in contained a "." step.
    EXPECT_TRUE(scope.allows(allowed.value()));
}

}  // namespace
}  // namespace paldrix
