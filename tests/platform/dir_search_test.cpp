/*
 * Searches a scratch directory by wildcard and checks which entries come out and in what order,
 * then changes the working directory and checks its return. A search begins with find_first and is
 * stepped with find_next, and found() is read after a call that returned true. The working
 * directory belongs to the whole process, so tests that change it put it back before the scratch
 * tree is deleted.
 */
#include "platform/dir_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

struct DirSearchFixture : ::testing::Test {
    fs::path root;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavix_search_XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in place, so it needs the string's
        // own writable buffer, and root can be taken from pattern just after it.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        root = pattern;
        for (const char* f : {"TEST.RF2", "a.rf2", "b.Rf2", "other.bin", ".hidden.rf2"})
            std::ofstream(root / f).put('x');
        for (const char* d : {"SUB", ".git", "dir.rf2"}) fs::create_directory(root / d);
        // Links are judged by their target: link.rf2 leads to a plain file and is listed,
        // broken.rf2 leads nowhere and is dropped, linkdir counts as a directory.
        fs::create_symlink(root / "a.rf2", root / "link.rf2");
        fs::create_symlink(root / "gone", root / "broken.rf2");
        fs::create_directory_symlink(root / "SUB", root / "linkdir");
        ASSERT_EQ(mkfifo((root / "pipe.rf2").c_str(), 0600), 0);
    }
    void TearDown() override { fs::remove_all(root); }

    // Every match as "name" or "name/" for a directory, in the order found.
    std::vector<std::string> search(const std::string& wanted, unsigned attributes) {
        std::vector<std::string> out;
        DirSearch s;
        for (bool ok = s.find_first(wanted, attributes); ok; ok = s.find_next())
            out.push_back(s.found().name + (s.found().is_directory ? "/" : ""));
        return out;
    }
};

}  // namespace

TEST_F(DirSearchFixture, FilesMatchInEitherCaseSortedWithoutHiddenOrSpecialFiles) {
    using V = std::vector<std::string>;
    const std::string dir = root.string();
    // The directory dir.rf2, the pipe, the broken link and .hidden.rf2 are no plain files.
    EXPECT_EQ(search(dir + "/*.rf2", 0), (V{"a.rf2", "b.Rf2", "link.rf2", "TEST.RF2"}));
    EXPECT_EQ(search(dir + "/t?st.*", 0), (V{"TEST.RF2"}));
    EXPECT_EQ(search(dir + "/*", SEARCH_DIRECTORIES),
              (V{"./", "../", "a.rf2", "b.Rf2", "dir.rf2/", "link.rf2", "linkdir/", "other.bin",
                 "SUB/", "TEST.RF2"}));
    EXPECT_EQ(search(dir + "/*.none", SEARCH_DIRECTORIES), V{});
    // A missing directory gives the same empty result as a pattern without matches.
    EXPECT_EQ(search(dir + "/nodir/*", SEARCH_DIRECTORIES), V{});
}

TEST_F(DirSearchFixture, RelativeSpecSearchesTheCurrentDirectoryAndARootHasNoDotEntries) {
    const fs::path start = fs::current_path();
    fs::current_path(root / "SUB");
    std::ofstream("x.rf2").put('x');
    EXPECT_EQ(search("*", SEARCH_DIRECTORIES), (std::vector<std::string>{"./", "../", "x.rf2"}));
    fs::current_path(start);
    for (const std::string& name : search("/*", SEARCH_DIRECTORIES)) {
        EXPECT_NE(name, "./");
        EXPECT_NE(name, "../");
    }
}

TEST_F(DirSearchFixture, FindNextPastTheEndStaysAtTheEnd) {
    DirSearch s;
    ASSERT_TRUE(s.find_first(root.string() + "/t*", 0));
    EXPECT_EQ(s.found().name, "TEST.RF2");
    EXPECT_FALSE(s.find_next());
    EXPECT_FALSE(s.find_next());
    EXPECT_FALSE(s.find_first(root.string() + "/q*", 0));
}

TEST_F(DirSearchFixture, SavedDirectoryComesBackEvenAfterItsPathChanged) {
    const fs::path start = fs::current_path();
    fs::current_path(root / "SUB");
    {
        // By the time this object is destroyed at the closing brace, SUB has been renamed, so
        // going back by its old path would fail; the return must lead to the same directory under
        // its new name.
        const SavedDirectory saved;
        EXPECT_TRUE(change_directory(root.string()));
        EXPECT_EQ(current_directory(), root.string());
        EXPECT_FALSE(change_directory((root / "nodir").string()));
        EXPECT_FALSE(change_directory((root / "a.rf2").string()));
        EXPECT_EQ(current_directory(), root.string());
        fs::rename(root / "SUB", root / "MOVED");
    }
    EXPECT_EQ(current_directory(), (root / "MOVED").string());
    fs::current_path(start);
}
