/*
 * Checks how a file name gets its default extension, how it is shortened for display, and how the
 * name line is drawn in a fixed field that keeps the colours already on the screen.
 */
#include "files/file_name.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(FileName, DefaultExtensionAndShortForm) {
    // A dot in a folder name counts too, so "dir.v2/prog" gets no extension.
    struct Case {
        const char* in;
        const char* with_ext;
    } ext_cases[] = {{"prog", "prog.rf2"},
                     {"*", "*.rf2"},
                     {"", ".rf2"},
                     {"a.bin", "a.bin"},
                     {"dir.v2/prog", "dir.v2/prog"}};
    for (const Case& c : ext_cases) {
        std::string name = c.in;
        add_default_extension(name, "rf2");
        EXPECT_EQ(name, c.with_ext);
    }
    EXPECT_EQ(short_file_name("/home/user/eprom/test.rf2"), "test.rf2");
    EXPECT_EQ(short_file_name("/dir/a.bin"), "a.bin");
    // The drive letter survives although the folders are dropped.
    EXPECT_EQ(short_file_name("c:/tools/test.rf2"), "c:test.rf2");
    EXPECT_EQ(short_file_name("plain"), "plain");
}

TEST(FileName, LineIsBlankedThenWrittenKeepingAttributes) {
    CellScreen screen;
    ScriptedKeys keys;
    std::ostringstream out;
    Toolkit tk(screen, keys);
    screen.move_to(26, 2);
    // Twenty marks against a field of 18 cells, 6 for the label and 12 for the name: the last two
    // must remain.
    screen.put_text_attr(std::string(20, 'x'), 0x3F);
    show_file_name(tk, "/tmp/image.rf2", true);
    EXPECT_EQ(screen.text(26, 2, 20), "Файл: image.rf2   xx");
    EXPECT_EQ(screen.attr_at(30, 2), 0x3F);
    show_file_name(tk, "/tmp/a_rather_long_name.bin", true);
    EXPECT_EQ(screen.text(26, 2, 20), "Файл: a_rather_lo~xx");
    show_file_name(tk, "/tmp/abcdefgh.rf2", true);  // an 8.3 name fits whole
    EXPECT_EQ(screen.text(26, 2, 20), "Файл: abcdefgh.rf2xx");
    show_file_name(tk, "abcdefghi.rf2", true);
    EXPECT_EQ(screen.text(26, 2, 20), "Файл: abcdefghi.r~xx");
    // With false the field is blanked and nothing is written into it.
    show_file_name(tk, "image.rf2", false);
    EXPECT_EQ(screen.text(26, 2, 20), std::string(18, ' ') + "xx");
}
