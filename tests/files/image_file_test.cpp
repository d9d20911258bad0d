/*
 * Checks loading and saving a chip's image by file name, the outcome each call returns, and the
 * boxes or console lines that report a failure. A test builds a Bench for a chip type, puts files
 * in its scratch folder, calls ImageFiles and compares the buffer, the temp file or the saved file
 * with bytes worked out separately. Images up to 65,536 bytes live in the store's buffer and
 * larger ones in the temp file, so many tests run a type of each kind. Box tests sample the screen
 * from the on_read hook, because the box is gone once the report call returns.
 */
#include "files/image_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/files_fixture.h"
#include "platform/cp866.h"
#include "support/file_size_limit.h"

using namespace files_test;

namespace {

// `content` loaded as a raw file by name.
FileOutcome load(Bench& b, const Bytes& content) {
    const fs::path p = b.file("in.bin");
    write_file(p, content);
    return b.files.load_file(p.string());
}

// The image saved as a raw file by name, and what the file then holds.
FileOutcome save(Bench& b, Bytes& saved) {
    const fs::path p = b.file("out.bin");
    const FileOutcome outcome = b.files.save_file(p.string());
    // A save that fails may leave no file, and then `saved` is emptied instead of reading a name
    // that is not there. If an older out.bin was in place, its content comes back, which is how
    // the write-error test sees that the old file survived.
    saved = fs::exists(p) ? read_file(p) : Bytes();
    return outcome;
}

// Content followed by the blank byte up to `size`.
Bytes padded(Bytes content, std::size_t size, std::uint8_t blank) {
    content.resize(size, blank);
    return content;
}

TEST(LoadImage, SmallImagesTakeTheFileThenTheBlankByte) {
    struct Case {
        const char* type;
        std::size_t file_size;
    } cases[] = {
        {"2716", 100},     // bytes 100..2047 blank 0xFF
        {"556rt4", 100},   // blank 0x00, byte 100 included
        {"2716", 4096},    // only the first 2048 are used
        {"2716", 0},       //
        {"27512", 65536},  // the whole image buffer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.file_size));
        Bench b(c.type);
        auto image = test_support::buffer_view(b.store);
        // 0x55 is neither of the blank values 0xFF and 0x00, so a byte the load should have
        // blanked but skipped, or should have left alone but blanked, shows up.
        std::fill(image.begin(), image.end(), 0x55);
        const Bytes file = pattern(c.file_size);
        ASSERT_EQ(load(b, file), FileOutcome::ok);
        const std::size_t size = b.chip.cur_size;
        // For the 2716, whose size is 2048, a 100-byte file gives 100 file bytes and 1948 of 0xFF;
        // a 4096-byte file is cut by std::min to 2048 and padding adds nothing. An empty file
        // gives an image that is all blank, not an error.
        const Bytes expected =
            padded(Bytes(file.begin(),
                         file.begin() + static_cast<std::ptrdiff_t>(std::min(size, file.size()))),
                   size, b.chip.cur_blank);
        EXPECT_EQ(Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size)),
                  expected);
        // What lies above the chip size is left as it was.
        EXPECT_TRUE(std::all_of(image.begin() + static_cast<std::ptrdiff_t>(size), image.end(),
                                [](std::uint8_t x) { return x == 0x55; }));
        EXPECT_FALSE(fs::exists(b.temp_path()));
    }
}

TEST(LoadImage, LargeImagesFillTheWholeTempFile) {
    struct Case {
        std::size_t file_size;
        bool refuse_heap;
        std::size_t old_temp_size;
    } cases[] = {
        {0, false, 0},          // 131,072 bytes of 0xFF
        {1000, false, 0},       // 1000 file bytes, then 130,072 blank
        {8192, false, 0},       // ends on a block boundary
        {131172, false, 0},     // longer than the chip
        {5000, true, 0},        // 1024-byte blocks
        {1000, false, 262144},  // a temp file left by a 256 KB type is cut to this chip
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.file_size) + (c.refuse_heap ? " static block" : ""));
        // With refuse_heap set, the callback the Bench hands to the store refuses a transfer block
        // from the heap, and the load has to go on with a 1024-byte block. A 5000-byte file then
        // takes four full blocks and 904 bytes of a fifth.
        Bench b("27010", c.refuse_heap);
        // The old bytes are 0x11, so a load that wrote over the front without cutting the file
        // would leave 131,072 of them at the end and fail the comparison.
        if (c.old_temp_size) write_file(b.temp_path(), Bytes(c.old_temp_size, 0x11));
        const Bytes file = pattern(c.file_size);
        ASSERT_EQ(load(b, file), FileOutcome::ok);
        Bytes expected(
            file.begin(),
            file.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(file.size(), 131072)));
        EXPECT_EQ(read_file(b.temp_path()), padded(expected, 131072, 0xFF));
        EXPECT_FALSE(b.store.holdings().file_open);
        EXPECT_FALSE((b.store.holdings().heap_block != 0));
        // The window size shows which block the store works with, and so proves that the refused
        // allocation really led to the smaller one.
        EXPECT_EQ(b.store.edit()->window_size(), c.refuse_heap ? 1024u : 4096u);
    }
}

TEST(LoadImage, LargeImageFailsWhenTheTempFileCannotBeWritten) {
    // No folder to create it in.
    {
        Bench b("27010");
        CellScreen& s = b.screen;
        const std::string before = s.to_text();
        ImageStore elsewhere(b.chip, (b.dir.path() / "gone" / "tavixbuf.tmp").string());
        ImageFiles files(b.tk, b.chip, elsewhere);
        const fs::path p = b.file("in.bin");
        write_file(p, pattern(1000));
        EXPECT_EQ(files.load_file(p.string()), FileOutcome::failed);
        EXPECT_FALSE(elsewhere.holdings().file_open);
        // The caller shows the load-error box; nothing is drawn or waited for here.
        EXPECT_EQ(s.to_text(), before);
        EXPECT_EQ(b.keys.reads, 0);
    }
    // A full disk.
    {
        Bench b("27010");
        ImageStore full(b.chip, b.file("tavixbuf.tmp").string());
        ImageFiles files(b.tk, b.chip, full);
        const fs::path p = b.file("in.bin");
        write_file(p, pattern(1000));
        // The 1000-byte input fits under the limit of 4096 but the 131,072-byte image does not, so
        // it is the writing of the temp file that fails, part of the way through.
        const test_support::FileSizeLimit disk_full(4096);
        EXPECT_EQ(files.load_file(p.string()), FileOutcome::failed);
        EXPECT_FALSE(full.holdings().file_open);
        EXPECT_FALSE((full.holdings().heap_block != 0));
    }
}

TEST(SaveImage, SmallImageWritesExactlyTheChipSize) {
    for (const char* type : {"2716", "556rt4", "27512"}) {
        SCOPED_TRACE(type);
        Bench b(type);
        // All 65,536 buffer bytes are filled, also those above the chip size, so a save that wrote
        // too much would show. For the 2716 just the first 2048 may reach the file.
        const Bytes image = pattern(65536);
        std::copy(image.begin(), image.end(), test_support::buffer_view(b.store).begin());
        Bytes saved;
        ASSERT_EQ(save(b, saved), FileOutcome::ok);
        EXPECT_EQ(saved, Bytes(image.begin(),
                               image.begin() + static_cast<std::ptrdiff_t>(b.chip.cur_size)));
    }
}

// A save's bytes reach the disk before its name does: a power cut after the rename must not
// leave an empty or partial file under the image's name. The folder follows with the name.
TEST(SaveImage, TheFileIsFlushedBeforeItTakesTheTargetsName) {
    // The two cases need different calls: linkat refuses a name that exists, so an unnamed file
    // can take a new name directly, but to replace a file it is first linked under a side name and
    // then renamed over the target, which swaps the two in one step.
    for (const bool replaces : {false, true}) {
        SCOPED_TRACE(replaces ? "replacing a file" : "a new file");
        Bench b("2716");
        RecordingDisk disk;
        ImageFiles files(b.tk, b.chip, b.store, disk);
        const fs::path target = b.file("x.bin");
        if (replaces) write_file(target, Bytes(10, 0x11));
        ASSERT_EQ(files.save_file(target.string()), FileOutcome::ok);
        EXPECT_EQ(read_file(target).size(), b.chip.cur_size);
        // Where the system has no unnamed files the side file is named from the start.
        const std::vector<std::string> unnamed_new = {"fsync file", "link x.bin", "fsync folder"};
        const std::vector<std::string> unnamed_replace = {"fsync file", "link side",
                                                          "rename side x.bin", "fsync folder"};
        const std::vector<std::string> named = {"fsync file", "rename side x.bin", "fsync folder"};
        const std::vector<std::string>& unnamed = replaces ? unnamed_replace : unnamed_new;
        // Which of the two lists appears depends on the system under the scratch folder, so either
        // passes. In both, the file's fsync comes first and the folder's last; without the last
        // one the new name itself could be lost in a power cut.
        EXPECT_TRUE(disk.calls == unnamed || disk.calls == named)
            << testing::PrintToString(disk.calls);
    }
}

TEST(SaveImage, LargeImageIsTheTempFileThenTheBlankByte) {
    struct Case {
        const char* what;
        std::ptrdiff_t temp_size;  // -1: no temp file
        bool refuse_heap;
    } cases[] = {
        {"no temp file", -1, false},         {"short temp file", 1000, false},
        {"empty temp file", 0, false},       {"whole temp file", 131072, false},
        {"longer temp file", 262144, false}, {"static block", 5000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b("27010", c.refuse_heap);
        const Bytes temp = pattern(c.temp_size < 0 ? 0 : static_cast<std::size_t>(c.temp_size));
        if (c.temp_size >= 0) write_file(b.temp_path(), temp);
        Bytes saved;
        ASSERT_EQ(save(b, saved), FileOutcome::ok);
        // The temp file counts for at most the chip's size: 1000 stays 1000 and is followed by
        // 130,072 bytes of 0xFF, 262,144 is cut to 131,072, and -1 is raised to 0 so that the end
        // never lies before the start.
        Bytes expected(temp.begin(),
                       temp.begin() + std::min<std::ptrdiff_t>(
                                          std::max<std::ptrdiff_t>(c.temp_size, 0), 131072));
        EXPECT_EQ(saved, padded(expected, 131072, 0xFF));
        EXPECT_FALSE(b.store.holdings().file_open);
        EXPECT_FALSE((b.store.holdings().heap_block != 0));
        // Saving only reads the temp file.
        if (c.temp_size >= 0) {
            EXPECT_EQ(read_file(b.temp_path()), temp);
        } else {
            EXPECT_FALSE(fs::exists(b.temp_path()));
        }
    }
}

TEST(SaveImage, WriteAndTempFileErrorsAreReported) {
    // A disk that takes 10,000 bytes of a 27010 image, and of a 2716 image 1000; the old file
    // stays.
    for (const char* type : {"27010", "2716"}) {
        SCOPED_TRACE(type);
        Bench b(type);
        const bool large = b.chip.cur_size > 65536;
        if (large) write_file(b.temp_path(), pattern(131072));
        write_file(b.file("out.bin"), Bytes{1, 2, 3});
        Bytes saved;
        {
            // The inner block keeps the limit to the save alone, since the 131,072-byte temp file
            // above would not fit under it. Each limit is below the image's size: 10,000 against
            // 131,072 and 1000 against 2048.
            const test_support::FileSizeLimit disk_full(large ? 10000 : 1000);
            EXPECT_EQ(save(b, saved), FileOutcome::failed);
        }
        // The helper reads out.bin even after a failure, so these three bytes prove that the
        // partial output was never put under the target's name.
        EXPECT_EQ(saved, (Bytes{1, 2, 3}));
        EXPECT_FALSE(b.store.holdings().file_open);
        EXPECT_FALSE((b.store.holdings().heap_block != 0));
    }
    // A temp file that fails to read is not an image that was never read that far.
    {
        Bench b("27010");
        // The store's temp path is the scratch folder itself, which exists but cannot be read as a
        // file. Treating that as a short temp file would save a blank image and report success.
        ImageStore broken(b.chip, b.dir.path().string());
        ImageFiles files(b.tk, b.chip, broken);
        EXPECT_EQ(files.save_file(b.file("out.bin").string()), FileOutcome::failed);
        EXPECT_FALSE(fs::exists(b.file("out.bin")));
        EXPECT_FALSE(broken.holdings().file_open);
    }
}

// Box of w, h at yoff: L = (73 - w) >> 1, T = ((20 - h) >> 1) + yoff; window column x, row y is
// screen cell (L + x - 1, T + y - 1).
TEST(FileErrorBoxes, CannotOpenPlacesTheNameByItsLength) {
    const std::string long_name = "/home/user/images/monitor.rf2";           // 29 characters
    const std::string huge_name = "/" + std::string(70, 'd') + "/last.rf2";  // 79 characters
    // The box grows with the name once 20 columns are too few. For the huge name, a tilde and its
    // last 71 characters make 72, which is what a box of width 73 has room for.
    struct Case {
        std::string name;
        int width;
        int column;  // window column of the name
        std::string shown;
    } cases[] = {
        {"a.rf2", 22, 12, "a.rf2"},                           // len 6: (20 - 6) / 2 + 5
        {"abcdefghijklmn.rf2", 22, 5, "abcdefghijklmn.rf2"},  // len 19, the widest short one
        {long_name, 30, 5, long_name},
        // Wider than the screen: the box stops at the screen's width and keeps the name's end.
        {huge_name, 73, 5, "~" + huge_name.substr(huge_name.size() - 71)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b("2716");
        // Two keys are queued and one must be left, which catches a box that closes without
        // waiting as well as one that takes a key too many.
        b.keys.keys = {'x', 'y'};
        const std::string before = b.screen.to_text();
        int reads_inside = 0;
        std::string drawn_msg, drawn_name, top_left, bottom_right;
        std::uint8_t msg_attr = 0;
        // For width 22, left is 51 >> 1 = 25 and top is 9 + 5 = 14. The message begins in window
        // column 5, screen column 29, and a.rf2 in window column 12, screen column 36.
        const int left = (73 - c.width) >> 1, top = ((20 - 2) >> 1) + 5;
        // The hook runs while the report is asking for its key, the moment when the box is on the
        // screen; after the call returns the old screen is back.
        b.keys.on_read = [&] {
            ++reads_inside;
            drawn_msg = b.screen.text(left + 4, top + 2, 19);
            msg_attr = b.screen.attr_at(left + 4, top + 2);
            drawn_name = cp866::encode(
                b.screen.text(left + c.column - 1, top + 3, static_cast<int>(c.shown.size())));
            top_left = b.screen.text(left + 2, top + 1, 1);
            bottom_right = b.screen.text(left + c.width + 3, top + 4, 1);
        };
        b.files.report_cannot_open(b.reporter, c.name);
        EXPECT_EQ(reads_inside, 1);
        EXPECT_EQ(drawn_msg, "Не открывается файл");
        EXPECT_EQ(drawn_name, c.shown);
        EXPECT_EQ(top_left, "┌");
        EXPECT_EQ(bottom_right, "┘");
        EXPECT_EQ(msg_attr, b.tk.attr(ColourRole::error));
        // The box came off again, and one key was taken.
        EXPECT_EQ(b.screen.to_text(), before);
        EXPECT_EQ(b.keys.keys.size(), 1u);
    }
}

TEST(FileErrorBoxes, ConsoleFormsPrintALineAndWaitForNothing) {
    struct Case {
        // The same calls go to the console when console_mode is set. Each line starts with its own
        // newline, and the file name follows the message with no space between.
        std::function<void(ImageFiles&, OpReporter&)> report;
        const char* line;
    } cases[] = {
        {[](ImageFiles& f, OpReporter& r) { f.report_cannot_open(r, "/tmp/x.rf2"); },
         "\nTAVIX : Не открывается файл/tmp/x.rf2"},
        {[](ImageFiles& f, OpReporter& r) { f.report_file_error(r, true); },
         "\nTAVIX : Ошибка сохранения файла"},
        {[](ImageFiles& f, OpReporter& r) { f.report_file_error(r, false); },
         "\nTAVIX : Ошибка загрузки файла"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Bench b("2716");
        b.reporter.console_mode = true;
        b.keys.keys = {'x'};
        const std::string before = b.screen.to_text();
        c.report(b.files, b.reporter);
        EXPECT_EQ(b.out.str(), c.line);
        EXPECT_EQ(b.keys.reads, 0);
        EXPECT_EQ(b.screen.to_text(), before);
    }
}

TEST(FileErrorBoxes, LoadAndSaveErrorsWaitForAKey) {
    for (bool saving : {true, false}) {
        Bench b("2716");
        b.keys.keys = {'x', 'y'};
        const std::string before = b.screen.to_text();
        const int left = (73 - 25) >> 1, top = ((20 - 1) >> 1) + 3;  // 24, 12
        std::string drawn, frame_corner;
        std::uint8_t margin_attr = 0;
        b.keys.on_read = [&] {
            // Both titles are read over 23 cells, the length of the save message. The load message
            // has 21 characters, so two spaces follow it.
            drawn = b.screen.text(left + 4, top + 2, 23);
            frame_corner = b.screen.text(left + 25 + 3, top + 3, 1);
            margin_attr = b.screen.attr_at(left, top);
        };
        b.files.report_file_error(b.reporter, saving);
        EXPECT_EQ(drawn, saving ? "Ошибка сохранения файла" : "Ошибка загрузки файла  ");
        EXPECT_EQ(frame_corner, "┘");
        EXPECT_EQ(margin_attr, b.tk.attr(ColourRole::error));
        EXPECT_EQ(b.keys.keys.size(), 1u);
        EXPECT_EQ(b.screen.to_text(), before);
    }
}

}  // namespace

TEST(ImageFileByName, NamesThatAreNoRegularFileLeaveImageAndTempFileAlone) {
    for (const char* type : {"2764", "27010"}) {
        Bench b(type);
        // Opening a pipe for reading waits for a writer unless the open is non-blocking, and
        // /dev/zero never ends, so a load that did not refuse these by kind could hang the test.
        const fs::path fifo = b.file("pipe");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        fs::create_directory(b.file("folder"));
        fs::create_symlink(b.file("folder"), b.file("link"));
        const Bytes old_temp = pattern(b.chip.cur_size);
        write_file(b.temp_path(), old_temp);
        // The buffer of the small type, the temp file's first 64 KB for the large one.
        auto image = test_support::buffer_view(b.store);
        std::fill(image.begin(), image.end(), 0x55);
        const Bytes image_before = image.bytes();
        // Read after the fill, because for the large type the view writes into the temp file
        // itself and old_temp no longer describes it.
        const Bytes temp_before = read_file(b.temp_path());
        for (const std::string name : {"folder", "link", "pipe", "/dev/null", "/dev/zero"}) {
            SCOPED_TRACE(std::string(type) + " " + name);
            const std::string path = name[0] == '/' ? name : b.file(name.c_str()).string();
            bool opened = false;
            EXPECT_EQ(b.files.load_file(path, [&] { opened = true; }), FileOutcome::cannot_open);
            EXPECT_FALSE(opened);
            EXPECT_EQ(image.bytes(), image_before);
            EXPECT_EQ(read_file(b.temp_path()), temp_before);
        }
    }
    // A symbolic link to a regular file is that file.
    Bench b("2764");
    const Bytes content = pattern(b.chip.cur_size);
    write_file(b.file("real.bin"), content);
    fs::create_symlink(b.file("real.bin"), b.file("alias.bin"));
    EXPECT_EQ(b.files.load_file(b.file("alias.bin").string()), FileOutcome::ok);
    EXPECT_TRUE(
        std::equal(content.begin(), content.end(), test_support::buffer_view(b.store).begin()));
}

TEST(ImageFileByName, OutcomesOfOpeningReadingAndWriting) {
    struct Case {
        const char* what;
        bool save;
        bool make_file;
        const char* name;  // relative to the scratch folder
        FileOutcome want;
    } cases[] = {
        {"load of a file there", false, true, "in.bin", FileOutcome::ok},
        {"load of a missing file", false, false, "none.bin", FileOutcome::cannot_open},
        {"load of a folder", false, false, ".", FileOutcome::cannot_open},
        {"load of a device", false, false, "/dev/null", FileOutcome::cannot_open},
        {"save to a new file", true, false, "out.bin", FileOutcome::ok},
        {"save into a missing folder", true, false, "no/out.bin", FileOutcome::cannot_open},
        {"save to a device", true, false, "/dev/full", FileOutcome::cannot_open},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b("2764");
        const std::string path = c.name[0] == '/' ? std::string(c.name) : b.file(c.name).string();
        const Bytes content = pattern(b.chip.cur_size);
        if (c.make_file) write_file(path, content);
        if (c.save) {
            std::copy(content.begin(), content.end(), test_support::buffer_view(b.store).begin());
        }
        bool opened = false;
        // /dev/full would accept an open and then refuse the bytes, which would be a `failed`. The
        // expected `cannot_open` shows that a device is turned away before a byte is written.
        const FileOutcome got =
            c.save ? b.files.save_file(path) : b.files.load_file(path, [&] { opened = true; });
        EXPECT_EQ(got, c.want);
        if (!c.save) {
            EXPECT_EQ(opened, c.want != FileOutcome::cannot_open);
        }
        if (got == FileOutcome::ok && c.save) {
            EXPECT_EQ(read_file(path), content);
        }
        if (got == FileOutcome::ok && !c.save) {
            EXPECT_TRUE(std::equal(content.begin(), content.end(),
                                   test_support::buffer_view(b.store).begin()));
        }
    }
}

// A bad load file in the menu and on the command line: the error names the fault, and the
// image, small or in the temp file, is what it was.
TEST(ImageFileByName, ABadLoadFileLeavesTheImageAndSaysWhy) {
    for (const char* type : {"2716", "27010"}) {
        SCOPED_TRACE(type);
        Bench b(type);
        const Bytes before = pattern(b.chip.cur_size);
        write_file(b.file("good.bin"), before);
        ASSERT_EQ(b.files.load_file(b.file("good.bin").string()), FileOutcome::ok);
        // The bytes 04 00 00 00 01 02 03 04 add up to 0E, so the right checksum is F2. With F3 the
        // sum is 101, whose low byte 01 is the number the message gives against the wanted 00.
        const std::string bad_sum = ":0400000001020304F3\n:00000001FF\n";
        write_file(b.file("bad.hex"), Bytes(bad_sum.begin(), bad_sum.end()));
        EXPECT_EQ(b.files.load_file(b.file("bad.hex").string()), FileOutcome::failed);
        EXPECT_EQ(b.files.error_detail(), "line 1: checksum mismatch (01 != 00)");
        const Bytes image =
            (b.chip.large_image != 0)
                ? read_file(b.temp_path())
                : Bytes(test_support::buffer_view(b.store).begin(),
                        test_support::buffer_view(b.store).begin() + b.chip.cur_size);
        EXPECT_EQ(image, before);

        b.keys.keys = {'x'};
        std::string title, reason;
        b.keys.on_read = [&] {
            // The reason is 36 characters long and the box two wider, 38, so left is 35 >> 1 = 17.
            // With two lines in the box the height is 2, and top is 9 + 3 = 12.
            const int left = (73 - 38) >> 1, top = ((20 - 2) >> 1) + 3;
            title = b.screen.text(left + 4, top + 2, 21);
            reason = b.screen.text(left + 4, top + 3, 36);
        };
        b.files.report_file_error(b.reporter, false);
        EXPECT_EQ(title, "Ошибка загрузки файла");
        EXPECT_EQ(reason, "line 1: checksum mismatch (01 != 00)");

        b.reporter.console_mode = true;
        b.files.report_file_error(b.reporter, false);
        EXPECT_EQ(b.out.str(),
                  "\nTAVIX : Ошибка загрузки файла\nTAVIX : line 1: checksum mismatch (01 != 00)");
        // A good file of a format clears the reason.
        const std::string good = ":0400000001020304F2\n:00000001FF\n";
        write_file(b.file("good.hex"), Bytes(good.begin(), good.end()));
        EXPECT_EQ(b.files.load_file(b.file("good.hex").string()), FileOutcome::ok);
        EXPECT_EQ(b.files.error_detail(), "");
    }
}

TEST(ImageFileByName, ForcedFormatOverridesTheExtension) {
    Bench b("2716");
    const Bytes image = pattern(b.chip.cur_size);
    std::copy(image.begin(), image.end(), test_support::buffer_view(b.store).begin());
    // The forced format applies to saving and loading alike and wins over the .bin extension,
    // which would otherwise select raw. The file then starts with S0, the header record of an
    // S-record file.
    b.files.force_format(find_image_format("srec"));
    ASSERT_EQ(b.files.save_file(b.file("out.bin").string()), FileOutcome::ok);
    const Bytes text = read_file(b.file("out.bin"));
    EXPECT_EQ(std::string(text.begin(), text.begin() + 2), "S0");
    // The pattern has no zero byte, so after this clearing the comparison can pass only if the
    // load filled the whole chip range from the S-records.
    std::fill_n(test_support::buffer_view(b.store).begin(), b.chip.cur_size, 0);
    ASSERT_EQ(b.files.load_file(b.file("out.bin").string()), FileOutcome::ok);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), test_support::buffer_view(b.store).begin()));
    b.files.force_format(nullptr);
    EXPECT_EQ(b.files.format_for("x.hex").name(), "ihex");
}

// The menu's save of a large image with a link planted by the temp file's name: the link's
// target is not copied into the saved file, and it stays as it was.
TEST(SaveImage, APlantedTempLinkIsNotReadIntoTheSavedImage) {
    Bench b("27010");
    const fs::path outside = b.file("outside.bin");
    // The target has exactly the size of a 27010 image, so it would pass for a whole temp file if
    // size were the only test.
    const Bytes secret = pattern(131072);
    write_file(outside, secret);
    fs::create_symlink(outside, b.temp_path());
    Bytes saved;
    EXPECT_EQ(save(b, saved), FileOutcome::failed);
    EXPECT_EQ(std::search(saved.begin(), saved.end(), secret.begin(), secret.begin() + 64),
              saved.end());
    EXPECT_EQ(read_file(outside), secret);
    EXPECT_FALSE(b.store.holdings().file_open);
}

// Beside the image the store keeps which bytes the last load set: a raw file its length, a HEX
// file its records; a file that fails changes neither.
TEST(ImageFileByName, TheLastLoadKeepsWhichBytesTheFileSet) {
    for (const char* type : {"2716", "27010"}) {
        SCOPED_TRACE(type);
        Bench b(type);
        const std::size_t size = b.chip.cur_size;
        // Before the first load the record is an empty vector, not one of chip size filled with
        // false, so a reader has to check its size before indexing.
        EXPECT_TRUE(b.store.loaded().empty());
        const auto set =
            [&](std::initializer_list<std::pair<std::ptrdiff_t, std::ptrdiff_t>> ranges) {
                std::vector<bool> want(size, false);
                for (auto [from, to] : ranges)
                    std::fill(want.begin() + from, want.begin() + to, true);
                return want;
            };

        ASSERT_EQ(load(b, pattern(100)), FileOutcome::ok);
        EXPECT_EQ(b.store.loaded(), set({{0, 100}}));

        const std::string hex = ":0400100001020304E2\n:02040000AABB95\n:00000001FF\n";
        write_file(b.file("gaps.hex"), Bytes(hex.begin(), hex.end()));
        ASSERT_EQ(b.files.load_file(b.file("gaps.hex").string()), FileOutcome::ok);
        // Each load replaces the record instead of adding to it: of the first 100 bytes only 0x10
        // to 0x13 stay marked, because the HEX file sets them again. The gap up to 0x400 stays
        // unset.
        EXPECT_EQ(b.store.loaded(), set({{0x10, 0x14}, {0x400, 0x402}}));

        const std::string bad = ":0400000001020304F3\n:00000001FF\n";
        write_file(b.file("bad.hex"), Bytes(bad.begin(), bad.end()));
        ASSERT_EQ(b.files.load_file(b.file("bad.hex").string()), FileOutcome::failed);
        // The failing record was aimed at bytes 0 to 3, and none of them may show up here.
        EXPECT_EQ(b.store.loaded(), set({{0x10, 0x14}, {0x400, 0x402}}));

        ASSERT_EQ(load(b, pattern(size + 10)), FileOutcome::ok);
        EXPECT_EQ(b.store.loaded(), std::vector<bool>(size, true));
    }
}
