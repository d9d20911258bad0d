/*
 * Runs choose_file against a screen held in memory, keys given in advance and real files in a
 * scratch directory. SetUp opens the popup and narrows the window to the list area, because the
 * dialog draws inside whatever window is current. A test then queues keys, lets the dialog run to
 * its end and reads the drawn page, highlight and path line back from the screen cells. Choosing a
 * file returns 0 and rewrites the path; leaving in another way returns -1 and keeps it. The
 * working directory belongs to the whole process, so it is saved before each test and put back
 * after it.
 */
#include "files/file_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "platform/cp866.h"

namespace fs = std::filesystem;

namespace {

// Scripted keys that also keep what the screen showed at each read, and can act at a read.
class WatchedKeys : public KeySource {
  public:
    // Keeps a reference, so the screen has to outlive this object and each snapshot shows the
    // drawing as it stands at that read.
    explicit WatchedKeys(const CellScreen& screen) : screen_(screen) {}
    ScriptedKeys script;
    std::vector<CellScreen> screens;               // the screen at each read
    std::function<void(std::size_t)> before_read;  // with the number of the read, from 0
    // The hook runs before the snapshot is stored, so the number it gets is also the index that
    // snapshot will have in `screens`. What the hook changes on disk is in place before the dialog
    // receives the key. The screen is copied whole, so later drawing does not alter an earlier
    // snapshot.
    KeyCode read_raw_key() override {
        if (before_read) before_read(screens.size());
        screens.push_back(screen_);
        return script.read_raw_key();
    }
    bool key_waiting() override { return script.key_waiting(); }

  private:
    const CellScreen& screen_;
};

constexpr std::uint8_t NORMAL = 0x20;
constexpr std::uint8_t BAR = 0x1F;

struct FileDialogFixture : ::testing::Test {
    // Declaration order matters here: the keys refer to the screen and the toolkit is built from
    // both, so the screen must be constructed first and destroyed last.
    CellScreen screen;
    WatchedKeys keys{screen};
    Toolkit tk{screen, keys};
    fs::path start;
    fs::path root;
    ScreenSave popup;
    int area_col = 0;  // 0-based screen cell of the list area's column 1, row 1
    int area_row = 0;

    void SetUp() override {
        start = fs::current_path();
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
        // directory's real name is known only after the call.
        std::string pattern = (fs::temp_directory_path() / "tavix_dialog_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        root = pattern;
        // As the load item sets it up: the list area of the "Выбор файла: " box.
        popup = tk.open_popup("Выбор файла: "_cp, 58, 9, ColourRole::file_list, 6);
        // The window call counts cells from 1, so window column left + 4 is screen cell left + 3.
        // The area is 57 columns by 9 rows: one row for the path and eight for the list.
        const int left = screen.win_left();
        const int top = screen.win_top();
        screen.window(left + 4, top + 2, left + 60, top + 10);
        area_col = left + 3;
        area_row = top + 1;
    }
    // Leave the scratch directory before deleting it. Otherwise the process would stand in a
    // directory that no longer exists and the next SetUp could not read its current path.
    void TearDown() override {
        fs::current_path(start);
        fs::remove_all(root);
    }

    // An empty list of names makes just the directory. Each file gets one byte, since the dialog
    // is tested on names and not on content.
    void files(const fs::path& dir, std::initializer_list<std::string> names) {
        fs::create_directories(dir);
        for (const std::string& n : names) std::ofstream(dir / n).put('x');
    }
    // Keys go to the end of the script, so any key an earlier run left unread would be taken
    // first.
    int run(std::string& path, std::initializer_list<KeyCode> script) {
        for (KeyCode k : script) keys.script.push(k);
        return choose_file(tk, path, NORMAL, BAR);
    }

    // The 12 cells of a page slot (0..31), trailing blanks dropped.
    std::string slot(int i) const {
        // Four cells to a row, 14 columns apart: 12 for the name and 2 of gap. Row 0 of the area
        // is the path line, hence the + 1. Slot 5 is therefore at column 14, row 2. For a blank
        // cell find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is empty.
        std::string t = screen.text(area_col + (i % 4) * 14, area_row + i / 4 + 1, 12);
        return t.substr(0, t.find_last_not_of(' ') + 1);
    }
    // Blank slots are skipped, so the result shows the order of the entries but not a hole between
    // them.
    std::vector<std::string> page() const {
        std::vector<std::string> out;
        for (int i = 0; i < 32; ++i)
            if (!slot(i).empty()) out.push_back(slot(i));
        return out;
    }
    // Slots whose first cell has the highlight colour.
    std::vector<int> highlighted() const {
        std::vector<int> out;
        for (int i = 0; i < 32; ++i)
            if (screen.attr_at(area_col + (i % 4) * 14, area_row + i / 4 + 1) == BAR)
                out.push_back(i);
        return out;
    }
    std::string path_line() const {
        // The path starts 13 cells in, and 13 + 44 = 57 takes it exactly to the right edge of the
        // area.
        std::string t = screen.text(area_col + 13, area_row, 44);
        return t.substr(0, t.find_last_not_of(' ') + 1);
    }
};

using V = std::vector<std::string>;

}  // namespace

TEST_F(FileDialogFixture, FilesLowerCasedThenDirectoriesAndEscKeepsTheTypedPattern) {
    files(root / "WORK", {"TEST.RF2", "A.RF2", "other.bin", ".hidden.rf2"});
    fs::create_directories(root / "WORK/SUB");
    fs::create_directories(root / "WORK/.git");
    fs::current_path(root);
    std::string path = "WORK/*.rf2";
    // The lower-case pattern also finds upper-case names. Names starting with a dot stay out even
    // when they match, as .hidden.rf2 does, and "../" and SUB/ are listed although the pattern
    // does not fit them.
    EXPECT_EQ(run(path, {key::ESC}), -1);

    EXPECT_EQ(page(), (V{"a.rf2", "test.rf2", "../", "SUB/"}));
    EXPECT_EQ(path_line(), (root / "WORK/*.rf2").string());
    // Only the name's characters take the highlight; the rest of the cell stays normal.
    EXPECT_EQ(highlighted(), std::vector<int>{0});
    // "a.rf2" has five characters, so cell 4 is the last one highlighted.
    EXPECT_EQ(screen.attr_at(area_col + 4, area_row + 1), BAR);
    EXPECT_EQ(screen.attr_at(area_col + 5, area_row + 1), NORMAL);
    EXPECT_EQ(path, "WORK/*.rf2");
    EXPECT_EQ(fs::current_path(), root);
}

TEST_F(FileDialogFixture, EnteringASubdirectoryAndItsParentKeepsThePattern) {
    files(root / "WORK", {"TEST.RF2"});
    files(root / "WORK/SUB", {"X.RF2", "y.bin"});
    std::string path = (root / "WORK/SUB/*.rf2").string();
    // In SUB: x.rf2, ../ -> Right, Enter goes up to WORK.
    EXPECT_EQ(run(path, {key::RIGHT, key::ENTER, key::ESC}), -1);
    // One snapshot for each key, taken before that key acts: index 0 is still the list of SUB.
    ASSERT_EQ(keys.screens.size(), 3u);
    EXPECT_EQ(
        keys.screens[0].text(area_col + 13, area_row, 44).find((root / "WORK/SUB/*.rf2").string()),
        0u);
    EXPECT_EQ(path_line(), (root / "WORK/*.rf2").string());
    EXPECT_EQ(page(), (V{"test.rf2", "../", "SUB/"}));
    EXPECT_EQ(highlighted(), std::vector<int>{0});  // a new directory starts at its first entry

    // Down into SUB from WORK through the list, then choose the file there.
    std::string again = (root / "WORK/*.rf2").string();
    // WORK lists test.rf2, ../ and SUB/, so two steps right reach SUB/. The first Enter opens it
    // with x.rf2 selected and the second Enter takes that file.
    EXPECT_EQ(run(again, {key::RIGHT, key::RIGHT, key::ENTER, key::ENTER}), 0);
    EXPECT_EQ(again, (root / "WORK/SUB/X.RF2").string());
}

TEST_F(FileDialogFixture, EnterOnAFileGivesThePathOnDiskAndTheDirectoryComesBack) {
    files(root / "WORK", {"TEST.RF2", "A.RF2"});
    files(root / "HOME", {});
    fs::current_path(root / "HOME");
    std::string path = "../WORK/*.RF2";
    // The list is a.rf2, test.rf2, ../ and one step right selects the second. The relative path is
    // resolved from HOME, yet the result is absolute, so it stays valid after the directory is
    // restored.
    EXPECT_EQ(run(path, {key::RIGHT, key::ENTER}), 0);
    // Shown in lower case, named as the directory holds it so that it opens.
    EXPECT_EQ(path, (root / "WORK/TEST.RF2").string());
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::current_path(), root / "HOME");
}

TEST_F(FileDialogFixture, CursorKeysMoveAndScrollThePage) {
    struct Case {
        const char* what;
        // Counts "../" as well, so 40 entries are 39 files.
        int entries;
        std::vector<KeyCode> keys;
        const char* top;  // the entry in the top-left cell
        int selected;     // index of the highlighted entry
    };
    const KeyCode L = key::LEFT, R = key::RIGHT, U = key::UP, D = key::DOWN;
    // Entries run left to right, four to a row, and a page shows eight rows. In the second case
    // seven downs reach entry 28, right gives 29 and down gives 33. That is past the page's last
    // entry, 31, so the page moves by one row and starts at f04.
    const std::vector<Case> cases = {
        {"down within the page", 40, {D, D}, "f00", 8},
        {"down from the bottom row scrolls one row", 40, {D, D, D, D, D, D, D, R, D}, "f04", 33},
        {"right on the page's last cell scrolls", 40, {D, D, D, D, D, D, D, R, R, R, R}, "f04", 32},
        {"right on the last entry does nothing",
         40,
         {D, D, D, D, D, D, D, D, D, R, R, R, R, R},
         "f08",
         39},
        {"down with no row below does nothing", 40, {D, D, D, D, D, D, D, D, D, D}, "f08", 36},
        {"down onto a short row stops at the last entry",
         38,
         {D, D, D, D, D, D, D, D, R, R, R, D},
         "f08",
         37},
        {"left on a scrolled page's first cell scrolls up to the row's last cell",
         40,
         {D, D, D, D, D, D, D, D, U, U, U, U, U, U, U, L},
         "f00",
         3},
        {"up in the top row of a scrolled page scrolls",
         40,
         {D, D, D, D, D, D, D, D, D, U, U, U, U, U, U, U, R, U},
         "f04",
         5},
        {"left and up at the first cell do nothing", 40, {L, U}, "f00", 0},
        {"left moves back along the row", 40, {R, R, L}, "f00", 1},
        {"other keys are ignored", 40, {'x', key::F1, key::HOME, key::PGDN, ' '}, "f00", 0},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.what);
        // A directory for each case, so that files of a longer list do not show up in a shorter
        // one.
        const fs::path dir = root / std::to_string(n);
        fs::create_directories(dir);
        for (int i = 0; i < c.entries - 1; ++i) {
            char name[16];
            // Two digits make name order the same as number order, so a name tells the index of
            // its entry.
            std::snprintf(name, sizeof name, "f%02d", i);
            std::ofstream(dir / name).put('x');
        }
        // The last entry is "../".
        for (KeyCode k : c.keys) keys.script.push(k);
        keys.script.push(key::ESC);
        std::string path = (dir / "*").string();
        ASSERT_EQ(choose_file(tk, path, NORMAL, BAR), -1);
        EXPECT_EQ(slot(0), c.top);
        // stoi reads in base 10, so the leading zero of "08" does no harm.
        const int page_top = std::stoi(std::string(c.top).substr(1));
        ASSERT_EQ(highlighted(), std::vector<int>{c.selected - page_top});
        char expect[16];
        std::snprintf(expect, sizeof expect, "f%02d", c.selected);
        EXPECT_EQ(slot(c.selected - page_top), c.selected == c.entries - 1 ? "../" : expect);
        // The page holds the 32 entries from its top, or up to the last one.
        const int shown = std::min(32, c.entries - page_top);
        EXPECT_EQ(page().size(), static_cast<std::size_t>(shown));
        // The script is shared by all cases; a key left over here would move the cursor in the
        // next one.
        EXPECT_EQ(keys.script.remaining(), 0u);
    }
}

TEST_F(FileDialogFixture, BadDirectoryOrDriveGivesTheBoxAndLeavesAllAsItWas) {
    files(root / "WORK", {"a.rf2"});
    fs::current_path(root);
    const std::string before = screen.to_text();
    // A missing directory, a file used as a directory, and a drive letter with and without a slash
    // after it.
    for (const char* typed : {"nodir/*.rf2", "WORK/a.rf2/*.rf2", "q:/x/*.rf2", "q:*.rf2"}) {
        SCOPED_TRACE(typed);
        // Start from no snapshots, so that index 0 is this case's box.
        keys.screens.clear();
        std::string path = typed;
        EXPECT_EQ(run(path, {' '}), -1);
        EXPECT_EQ(path, typed);
        EXPECT_EQ(fs::current_path(), root);
        // The box (w 37, h 1, yoff 5: columns 18..60, rows 14..18) waited for the key and went
        // away with it.
        ASSERT_EQ(keys.screens.size(), 1u);
        const CellScreen& shown = keys.screens[0];
        EXPECT_EQ(shown.text(22, 16, 35), "Не верное устройство или директория");
        EXPECT_EQ(shown.attr_at(18, 14), 0x4F);
        EXPECT_EQ(shown.attr_at(60, 18), 0x4F);
        // Column 17 lies just left of the box and still has the popup's colour, which proves where
        // the box begins.
        EXPECT_EQ(shown.attr_at(17, 16), NORMAL);
        EXPECT_EQ(screen.to_text(), before);
    }
}

TEST_F(FileDialogFixture, AnEmptyListShowsTheEmptyPageAndAnyKeyLeaves) {
    files(root / "WORK/SUB", {});
    files(root / "WORK", {"a.rf2"});
    std::string path = (root / "WORK/*.rf2").string();
    // The directory goes away between the listing and the Enter: its list is empty.
    keys.before_read = [&](std::size_t n) {
        if (n == 2) fs::remove(root / "WORK/SUB");
    };
    EXPECT_EQ(run(path, {key::RIGHT, key::RIGHT, key::ENTER, 'x'}), -1);
    // The 'x' was read too, so the dialog waited on the empty page instead of returning at once.
    EXPECT_EQ(keys.script.remaining(), 0u);
    EXPECT_EQ(path_line(), (root / "WORK/SUB/*.rf2").string());
    EXPECT_EQ(page(), V{});
    EXPECT_EQ(highlighted(), std::vector<int>{});
    EXPECT_EQ(path, (root / "WORK/*.rf2").string());
}

TEST_F(FileDialogFixture, LongNamesAndPathsStayInTheirPlaces) {
    const fs::path deep = root / "a_directory_with_a_long_name/and_another_one";
    files(deep, {"a_rather_long_file_name.rf2", "short.rf2"});
    fs::create_directories(deep / "subdirectory_too");
    std::string path = (deep / "*.rf2").string();
    EXPECT_EQ(run(path, {key::ESC}), -1);
    // A cut name still fills 12 cells: a file keeps 11 characters and the mark, a directory 10
    // characters, the mark and its slash.
    EXPECT_EQ(page(), (V{"a_rather_lo~", "short.rf2", "../", "subdirecto~/"}));
    // The path is cut at its front, so the pattern and the nearest directory stay in view: three
    // dots and the last 41 characters make 44.
    const std::string line = path_line();
    EXPECT_EQ(line.size(), 44u);
    EXPECT_EQ(line.substr(0, 3), "...");
    EXPECT_EQ(line.substr(line.size() - 21), "and_another_one/*.rf2");
    // Nothing of the path spills into the gaps between the cells below it.
    for (int gap : {12, 26, 40, 54})
        EXPECT_EQ(screen.text(area_col + gap, area_row + 1, 2), "  ") << gap;
}

TEST_F(FileDialogFixture, PatternsOfTheLoadFileFormatsListTheirFiles) {
    files(root, {"a.hex", "B.HEX", "c.s19", "d.srec", "e.rf2", "f.ihex"});
    fs::current_path(root);
    // "*hex" has no dot, so it takes f.ihex as well, which "*.hex" does not.
    const struct {
        const char* pattern;
        V listed;
    } cases[] = {
        {"*.rf2", {"e.rf2"}},  // the default pattern stays as it is
        {"*.hex", {"a.hex", "b.hex"}},
        {"*.s*", {"c.s19", "d.srec"}},
        {"*hex", {"a.hex", "b.hex", "f.ihex"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::string path = c.pattern;
        EXPECT_EQ(run(path, {key::ESC}), -1);
        V shown = page();
        // "../" is listed whatever the pattern is, so it is dropped before comparing.
        shown.erase(std::remove(shown.begin(), shown.end(), "../"), shown.end());
        EXPECT_EQ(shown, c.listed);
    }
}
