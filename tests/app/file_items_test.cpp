// Main-menu items 6 and 7: loading and saving the buffer through the name entry box.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app_fixture.h"
#include "platform/cp866.h"

namespace {

// A file that cannot be opened gives an empty vector, so a size or content check fails on a
// missing file too.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Queues the name as single key presses. Call it before run, whose own keys follow the typed ones.
// The cast keeps bytes above 0x7F from turning into negative key codes.
void type_text(AppFixture& f, const std::string& text) {
    for (char c : text) f.keys.push(static_cast<unsigned char>(c));
}

bool on_screen(const CellScreen& s, const std::string& text) {
    return s.to_text().find(text) != std::string::npos;
}

}  // namespace

// A negative cpos starts that menu item at once, so the first screen is already the name box. A
// shot is the screen as it stands when a key is read: i, m, g and ENTER take shots 0 to 3, so shot
// 4 is the main screen after loading. A name typed without an extension gets .rf2.
TEST(FileItems, LoadByTypedNameFillsTheImageAndShowsTheName) {
    AppFixture f;
    f.config("cpos=-6\ntype=2716\n");
    std::ofstream(f.dir / "img.rf2", std::ios::binary) << std::string(100, '\x11');
    type_text(f, "img");  // the first key replaces the proposed "*.rf2"
    // ENTER accepts the name, ESC on the main screen asks whether to quit, and Y confirms.
    ASSERT_EQ(f.run({key::ENTER, key::ESC, 'Y'}), 0);
    EXPECT_TRUE(on_screen(f.keys.shots[0], "Загрузить файл"));
    EXPECT_TRUE(on_screen(f.keys.shots[0], "*.rf2"));
    const auto image = test_support::buffer_view(f.application().store());
    EXPECT_EQ(image[99], 0x11);
    EXPECT_EQ(image[100], 0xFF);
    EXPECT_EQ(f.keys.shots[4].text(26, 2, 17), "Файл: img.rf2    ");
}

// Accepting the proposed *.rf2 unchanged opens the list (shot 1), and the second ENTER takes its
// one entry, so shot 2 is the main screen again.
TEST(FileItems, WildcardNameOpensTheFileListAndLoadsTheChoice) {
    AppFixture f;
    f.config("cpos=-6\ntype=2716\n");
    std::ofstream(f.dir / "only.rf2", std::ios::binary) << std::string(10, '\x22');
    ASSERT_EQ(f.run({key::ENTER, key::ENTER, key::ESC, 'Y'}), 0);
    EXPECT_TRUE(on_screen(f.keys.shots[1], "Выбор файла:"));
    EXPECT_TRUE(on_screen(f.keys.shots[1], "only.rf2"));
    EXPECT_EQ(test_support::buffer_view(f.application().store())[9], 0x22);
    EXPECT_TRUE(on_screen(f.keys.shots[2], "Файл: only.rf2"));
}

TEST(FileItems, MissingFileIsReportedAndTheImageStays) {
    AppFixture f;
    f.config("cpos=-6\ntype=2716\n");
    type_text(f, "nothere");
    // The seven letters and the first ENTER use shots 0 to 7, which puts the error box in shot 8;
    // the second ENTER closes it.
    ASSERT_EQ(f.run({key::ENTER, key::ENTER, key::ESC, 'Y'}), 0);
    EXPECT_TRUE(on_screen(f.keys.shots[8], "Не открывается файл"));
    EXPECT_TRUE(on_screen(f.keys.shots[8], "nothere.rf2"));
    EXPECT_EQ(test_support::buffer_view(f.application().store())[0], 0xFF);
}

TEST(FileItems, FolderNameIsReportedAndLeavesImageAndTempFileAlone) {
    // The buffer is set before the program starts; the large type's image is the temp file.
    const struct {
        // With 2716 the 0x42 set below is still in the buffer when the box opens; 27010 takes its
        // image from the temp file, hence 0x33.
        const char* type;
        int first_byte;
    } cases[] = {{"2716", 0x42}, {"27010", 0x33}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        AppFixture f;
        f.config(std::string("cpos=-6\ntype=") + c.type + "\n");
        std::filesystem::create_directory(f.dir / "some.dir");
        auto image = test_support::buffer_view(f.application().store());
        image[0] = 0x42;
        const std::string old_temp(131072, '\x33');
        std::ofstream(f.dir / "tavixbuf.tmp", std::ios::binary) << old_temp;
        std::vector<std::uint8_t> temp_at_box;
        // No byte equals -1, so the check fails if the error box does not appear.
        int image_at_box = -1;
        bool named = false;
        // The temp file and the image are sampled while the error box is open, so work done at
        // exit cannot blur the result.
        f.keys.on_read = [&] {
            if (!on_screen(f.keys.shots.back(), "Не открывается файл")) return;
            named = on_screen(f.keys.shots.back(), "some.dir");
            temp_at_box = file_bytes(f.dir / "tavixbuf.tmp");
            image_at_box = image[0];
        };
        type_text(f, "some.dir");
        ASSERT_EQ(f.run({key::ENTER, key::ENTER, key::ESC, 'Y'}), 0);
        EXPECT_TRUE(named);
        EXPECT_EQ(image_at_box, c.first_byte);
        EXPECT_EQ(temp_at_box, std::vector<std::uint8_t>(old_temp.begin(), old_temp.end()));
    }
}

// On a case-sensitive file system a lower-cased name would miss TEST.RF2 on loading and create
// out.bin on saving.
TEST(FileItems, TypedNamesKeepTheirCase) {
    {
        AppFixture f;
        f.config("cpos=-6\ntype=2716\n");
        std::ofstream(f.dir / "TEST.RF2", std::ios::binary) << std::string(10, '\x44');
        type_text(f, "TEST.RF2");
        ASSERT_EQ(f.run({key::ENTER, key::ESC, 'Y'}), 0);
        EXPECT_EQ(test_support::buffer_view(f.application().store())[9], 0x44);
        EXPECT_FALSE(on_screen(f.keys.shots.back(), "Не открывается"));
    }
    {
        AppFixture f;
        f.config("cpos=-7\ntype=2716\n");
        type_text(f, "Out.BIN");
        ASSERT_EQ(f.run({key::ENTER, key::ESC, 'Y'}), 0);
        EXPECT_EQ(file_bytes(f.dir / "Out.BIN").size(), 2048u);
        EXPECT_FALSE(std::filesystem::exists(f.dir / "out.bin"));
    }
}

TEST(FileItems, SaveWritesTheWholeChip) {
    AppFixture f;
    f.config("cpos=-7\ntype=2716\n");
    test_support::buffer_view(f.application().store())[5] = 0x42;
    type_text(f, "out");
    ASSERT_EQ(f.run({key::ENTER, key::ESC, 'Y'}), 0);
    EXPECT_TRUE(on_screen(f.keys.shots[0], "Сохранить в файл"));
    const std::vector<std::uint8_t> saved = file_bytes(f.dir / "out.rf2");
    ASSERT_EQ(saved.size(), 2048u);
    EXPECT_EQ(saved[5], 0x42);
    EXPECT_EQ(saved[6], 0xFF);
}

TEST(FileItems, PrintWritesTheDumpToANamedFile) {
    AppFixture f;
    f.config("cpos=-10\ntype=155re3\n");
    test_support::buffer_view(f.application().store())[0] = 0xAB;
    type_text(f, "dump.txt");  // replaces the proposed "PRN"
    ASSERT_EQ(f.run({key::ENTER, key::ESC, 'Y'}), 0);
    EXPECT_TRUE(on_screen(f.keys.shots[0], "Печатать PROM буфер на"));
    EXPECT_TRUE(on_screen(f.keys.shots[0], "PRN"));
    std::ifstream in(f.dir / "dump.txt", std::ios::binary);
    const std::string dump{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(dump.find("| 00000 | AB "), std::string::npos) << dump;
    EXPECT_NE(dump.find("\r\n"), std::string::npos);
}

TEST(FileItems, EditorOpensOverTheMainScreenAndGivesItBack) {
    AppFixture f;
    f.config("cpos=-2\ntype=2716\n");
    // The first ESC leaves the editor, so shot 1 is the main screen; the second asks about
    // quitting.
    ASSERT_EQ(f.run({key::ESC, key::ESC, 'Y'}), 0);
    EXPECT_TRUE(on_screen(f.keys.shots[0], "ROM Редактор"));
    EXPECT_TRUE(on_screen(f.keys.shots[1], "Главное меню:"));
    EXPECT_FALSE(on_screen(f.keys.shots[1], "ROM Редактор"));
}

// A bad load file in the menu: its error box says why, the program goes on, the image stays.
TEST(FileItems, BadLoadFilesShowTheirReasonAndLeaveTheImage) {
    // In sum.hex the first record's bytes add up to 0x0E and the checksum F3 makes 0x101, so the
    // low byte is 01 where 00 is due. In cut.hex the second record announces four data bytes and
    // holds none. In big.hex the address record sets the base to 0x10000, past the 2048 bytes of a
    // 2716. The text of bin.hex needs its explicit length because a C string would end at the zero
    // byte.
    const struct {
        const char* name;
        std::string content;
        const char* reason;
    } cases[] = {
        {"sum.hex", ":0400000001020304F3\n:00000001FF\n", "line 1: checksum mismatch (01 != 00)"},
        {"type.hex", ":0400000001020304F2\n:0200000701023F\n", "line 2:"},
        {"cut.hex", ":0400000001020304F2\n:04000400\n", "line 2:"},
        {"big.hex", ":020000040001F9\n:0400000001020304F2\n", "line 2: data at 0x10000 is outside"},
        {"none.hex", "", "the file holds no data"},
        {"bin.hex", std::string("\x00\x01\x02", 3), "line 1: byte 0x00, not a text file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        f.config("cpos=-6\ntype=2716\n");
        std::ofstream(f.dir / c.name, std::ios::binary) << c.content;
        auto image = test_support::buffer_view(f.application().store());
        image[0] = 0x42;
        // The hook runs at each key read but the box is not up for all of them, so a hit has to be
        // kept once seen.
        bool titled = false, reasoned = false;
        f.keys.on_read = [&] {
            titled = titled || on_screen(f.keys.shots.back(), "Ошибка загрузки файла");
            reasoned = reasoned || on_screen(f.keys.shots.back(), c.reason);
        };
        type_text(f, c.name);
        ASSERT_EQ(f.run({key::ENTER, key::ENTER, key::ESC, 'Y'}), 0);
        EXPECT_TRUE(titled);
        EXPECT_TRUE(reasoned);
        // In cut.hex a good record for addresses 0 to 3 comes before the bad line; finding 0x42
        // and 0xFF here, not 01 and 02, shows that nothing of a failed file is kept.
        EXPECT_EQ(image[0], 0x42);
        EXPECT_EQ(image[1], 0xFF);
    }
}

TEST(FileItems, SaveAndLoadInTheFormatOfTheExtension) {
    AppFixture f;
    f.config("cpos=-7\ntype=2716\n");
    test_support::buffer_view(f.application().store())[5] = 0x42;
    type_text(f, "out.hex");
    ASSERT_EQ(f.run({key::ENTER, key::ESC, 'Y'}), 0);
    const std::vector<std::uint8_t> saved = file_bytes(f.dir / "out.hex");
    const std::string text(saved.begin(), saved.end());
    // The first record carries 0x20 = 32 data bytes from address 0, so the changed byte 5 follows
    // five FFs.
    EXPECT_TRUE(text.starts_with(":20000000FFFFFFFFFF42FF")) << text.substr(0, 80);
    EXPECT_TRUE(text.ends_with(":00000001FF\n"));

    AppFixture g;
    g.config("cpos=-6\ntype=2716\n");
    std::ofstream(g.dir / "in.hex") << text;
    type_text(g, "in.hex");
    ASSERT_EQ(g.run({key::ENTER, key::ESC, 'Y'}), 0);
    const auto image = test_support::buffer_view(g.application().store());
    EXPECT_EQ(image[5], 0x42);
    EXPECT_EQ(std::count(image.begin(), image.begin() + 2048, 0xFF), 2047);
}

// A Tektronix name for an image above 64 KiB: the save ends normally, in the extended form
// whose addresses reach the whole chip, and the session goes on.
TEST(FileItems, SaveAbove64KiBInTektronixTakesTheExtendedForm) {
    AppFixture f;
    f.config("cpos=-7\ntype=27010\n");
    std::string image(131072, '\xFF');
    // Marks 0 to 31 lie 4099 bytes apart. Mark 16 is at 65584 (0x10030); an address cut to 16 bits
    // would put it at 0x30, where FF is expected.
    for (std::size_t i = 0; i < image.size(); i += 4099) image[i] = static_cast<char>(i / 4099);
    // The image of a large type comes from this file, so the test data goes here and not into the
    // buffer.
    std::ofstream(f.dir / "tavixbuf.tmp", std::ios::binary) << image;
    bool error_box = false;
    f.keys.on_read = [&] { error_box = error_box || on_screen(f.keys.shots.back(), "Ошибка"); };
    type_text(f, "out.tek");
    ASSERT_EQ(f.run({key::ENTER, key::ESC, 'Y'}), 0);
    EXPECT_FALSE(error_box);
    EXPECT_TRUE(on_screen(f.keys.shots.back(), "Вы хотите завершить работу"));
    const std::vector<std::uint8_t> saved = file_bytes(f.dir / "out.tek");
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved[0], '%');
    // A separate program, srec_cat, which has to be on the PATH, decodes the file, so the check
    // does not rest on the application's own reader.
    const std::string cmd =
        "cd '" + f.dir.string() + "' && srec_cat out.tek -tektronix_extended -o back.bin -binary";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::vector<std::uint8_t> back = file_bytes(f.dir / "back.bin");
    EXPECT_TRUE(back == std::vector<std::uint8_t>(image.begin(), image.end()));
}
