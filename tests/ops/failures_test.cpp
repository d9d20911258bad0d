// The ways every chip operation can fail to finish, over one table: the programmer does not
// answer, no socket holds a chip, the link fails during the transfer, Esc.
#include <gtest/gtest.h>

#include "ops/ops_fixture.h"

using namespace ops_test;

namespace {

enum class Failure { no_answer, no_chip, link_failure, esc };

struct Operation {
    const char* name;
    const char* type;
    const char* box;  // the operation box's title: gone once the failure is closed
    // The chips and the image of a row that installs a chip.
    std::function<void(Bench&)> install;
    std::function<OpResult(Bench&)> run;
    int questions;               // boxes answered before the operation starts
    bool checks_chip;            // warns when no socket holds a chip
    std::uint64_t link_lost_at;  // the request from which the line stays silent
    int link_tones;              // tones of a link failure
    int esc_percent;             // where Esc is pressed; -1: nothing to stop
    int esc_waits;               // keys waited for before Esc (difference pages)
    int esc_tones;
    std::size_t esc_transfers;  // requests up to Esc
    // What else the operation must leave as it was, after any failure.
    std::function<void(Bench&, Failure)> check;
};

void fill_image(Bench& b) {
    const Bytes p = pattern(8192);
    std::copy(p.begin(), p.end(), b.image().begin());
}

// A 2764 in the master socket holding the image but for 40 bytes, every 100th from 10 on: two
// pages of differences by address 3,110.
void with_differences(Bench& b) {
    fill_image(b);
    Bytes chip = pattern(8192);
    for (int i = 0; i < 40; ++i) chip[static_cast<std::size_t>(10 + 100 * i)] ^= 0x01;
    b.install(0, chip);
}

const Operation OPERATIONS[] = {
    {"program", "2764", "Программирование PROM",
     [](Bench& b) {
         b.install_blank(0);
         fill_image(b);
     },
     [](Bench& b) { return b.ops.program_prom(0, 8192); }, 0, true, 5, 3, 25, 0, 0, 1 + 32,
     [](Bench& b, Failure f) {
         // The panel is back to the installed sockets.
         if (f == Failure::link_failure || f == Failure::esc) {
             EXPECT_EQ(b.word(0), IDLE);
         }
     }},
    {"compare", "2764", "Сравнение с PROM", with_differences,
     [](Bench& b) { return b.ops.compare_prom(SOCKET_MASTER, 0, 8192); }, 0, true, 5, 0, 50, 2, 3,
     1 + 16, nullptr},
    {"blank check", "2764", "Проверка ROM", [](Bench& b) { b.install_blank(0); },
     [](Bench& b) { return b.ops.blank_check(); }, 0, true, 3, 0, -1, 0, 0, 0, nullptr},
    {"write test", "2764", "Тест на возможность записи", [](Bench& b) { b.install_blank(0); },
     [](Bench& b) { return b.ops.write_test(SOCKET_MASTER, 0, 8192); }, 0, true, 4, 0, 50, 0, 0,
     1 + 16, [](Bench& b, Failure) { EXPECT_FALSE(b.store.holdings().file_open); }},
    {"erase", "28c256", "Очистка PROM", [](Bench& b) { b.install(0, pattern(32768)); },
     [](Bench& b) { return b.ops.erase_prom(ERASE_ALL); }, 1, false, 3, 0, -1, 0, 0, 0,
     [](Bench& b, Failure) { EXPECT_EQ(b.firmware.contents(0)[100], pattern(32768)[100]); }},
};

TEST(OperationFailures, EachOperationShowsWhyItStoppedAndClosesItsBox) {
    struct Row {
        Failure failure;
        Outcome outcome;
        const char* message;  // none: closed without a box
        int width;
        int yoff;
    } rows[] = {
        {Failure::no_answer, Outcome::no_answer, "Нет ответа от EPROM программатора ", 35, 7},
        {Failure::no_chip, Outcome::no_chip, "Нет установленных микросхем ", 29, 7},
        {Failure::link_failure, Outcome::link_failure, " Ошибка связи  ", 16, 8},
        {Failure::esc, Outcome::aborted, nullptr, 0, 0},
    };
    for (const Operation& op : OPERATIONS) {
        for (const Row& row : rows) {
            if (row.failure == Failure::no_chip && !op.checks_chip) continue;
            if (row.failure == Failure::esc && op.esc_percent < 0) continue;
            SCOPED_TRACE(std::string(op.name) + ", " + (row.message ? row.message : "esc"));
            Bench b(op.type);
            if (row.failure != Failure::no_chip) op.install(b);
            if (row.failure == Failure::no_answer) b.go_silent_from(1);
            if (row.failure == Failure::link_failure) b.go_silent_from(op.link_lost_at);
            if (row.failure == Failure::esc)
                b.keys.press_when([&] { return b.frame.last_percent == op.esc_percent; }, key::ESC);
            if (op.questions > 0) b.keys.answer({'Y'});
            b.keys.answer({key::ENTER, key::ENTER});

            const OpResult r = op.run(b);

            EXPECT_EQ(r.outcome, row.outcome);
            if (row.message) {
                ASSERT_EQ(b.keys.waits, op.questions + 1);
                EXPECT_EQ(
                    message_of(b.shot(static_cast<std::size_t>(op.questions)), row.width, row.yoff),
                    row.message);
            } else {
                EXPECT_EQ(b.keys.waits, op.esc_waits);
                EXPECT_EQ(b.transfers().size(), op.esc_transfers);
            }
            const int tones = row.failure == Failure::link_failure ? op.link_tones
                              : row.failure == Failure::esc        ? op.esc_tones
                                                                   : 0;
            EXPECT_EQ(b.tones(), tones);
            EXPECT_FALSE(shows(b.screen, op.box));
            if (op.check) op.check(b, row.failure);
        }
    }
}

}  // namespace
