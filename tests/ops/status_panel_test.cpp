/*
 * Updates a status panel drawn on a cell-based screen and reads back its text and colour
 * attributes. Each call takes a socket mask and an event, and the tests follow how a later event
 * replaces, keeps or clears the words that earlier ones left.
 */
#include "ops/status_panel.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {
struct PanelFixture : ::testing::Test {
    CellScreen screen;
    ScriptedKeys keys;
    Toolkit tk{screen, keys};
    StatusPanel panel{tk};
    std::string word(int socket) { return screen.text(67, 18 + socket, 12); }
};
}  // namespace

TEST_F(PanelFixture, FrameTitleAndLabels) {
    panel.update_status_panel(0, StatusEvent::draw_panel);
    EXPECT_EQ(screen.text(65, 17, 4), "┌───");
    EXPECT_EQ(screen.text(69, 17, 8), " Статус ");
    EXPECT_EQ(screen.text(77, 17, 3), "──┐");
    EXPECT_EQ(screen.text(65, 24, 15), "└─────────────┘");
    EXPECT_EQ(screen.text(65, 20, 15), "│2            │");
    EXPECT_EQ(screen.attr_at(65, 20), 0x1B);
    EXPECT_EQ(screen.attr_at(66, 20), 0x1E);
    EXPECT_EQ(screen.attr_at(70, 17), 0x1E);
}

TEST_F(PanelFixture, ResetShowsInstalledSocketsOverTheFailureWords) {
    // Socket k answers to mask bit k + 2: 0xFC has bits 2 to 7 and reaches all six sockets, while
    // 0x08 on the next call is socket 1 alone, which leaves socket 0 with the earlier word.
    panel.update_status_panel(0xFC, StatusEvent::not_written);
    panel.update_status_panel(0x08, StatusEvent::not_blank);
    EXPECT_EQ(word(0), " Не пишется ");
    EXPECT_EQ(screen.attr_at(67, 18), 0x4E);
    EXPECT_EQ(word(1), " Не чистая  ");

    // 0x24 is 0x04 | 0x20, so sockets 0 and 3 get the plus signs and the other four rows must come
    // out blank, old failure words included.
    panel.update_status_panel(0x24, StatusEvent::reset);
    const char* expected[] = {" ++++++++++ ", "            ", "            ",
                              " ++++++++++ ", "            ", "            "};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(word(k), expected[k]) << k;
    EXPECT_EQ(screen.attr_at(67, 18), 0x1B);
}

TEST_F(PanelFixture, BusyWordsOnlyTouchTheMaskAndResetTheWindow) {
    panel.update_status_panel(0x0C, StatusEvent::reset);
    screen.window(10, 10, 20, 12);
    panel.update_status_panel(0x08, StatusEvent::comparing);
    EXPECT_EQ(screen.win_left(), 1);
    EXPECT_EQ(screen.win_bottom(), 25);
    EXPECT_EQ(word(0), " ++++++++++ ");
    EXPECT_EQ(word(1), " Сравнение  ");
    struct Case {
        StatusEvent event;
        const char* text;
    } cases[] = {{StatusEvent::reading, " Чтение     "},
                 {StatusEvent::writing, " Запись     "},
                 {StatusEvent::write_testing, " На запись  "},
                 {StatusEvent::blank_testing, " На чистоту "},
                 {StatusEvent::blank, " Чистая     "}};
    // The same socket takes one word after the other, so each must fill all 12 columns or letters
    // of the one before would remain.
    for (const Case& c : cases) {
        panel.update_status_panel(0x04, c.event);
        EXPECT_EQ(word(0), c.text);
    }
    panel.update_status_panel(0x04, static_cast<StatusEvent>(42));  // unknown codes change nothing
    EXPECT_EQ(word(0), " Чистая     ");
}
