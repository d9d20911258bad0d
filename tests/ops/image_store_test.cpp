/*
 * Checks how a chip image is kept and reached: in a memory buffer for the 64 KB type, in a temp
 * file moved through 4 KB or 1 KB blocks for larger types. Readers, writers, editing sessions and
 * the range routines run on a Bench or on a second store over the same path, and the file on disk
 * is then compared with a plain copy. File and block belong to the sessions using them, so many
 * tests end a session before looking at the holdings. Others cover failing files, and two sessions
 * that want the same name.
 */
#include "ops/image_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

#include "ops/image_stream.h"
#include "ops/ops_fixture.h"
#include "ops/temp_file_report.h"
#include "support/file_size_limit.h"

using namespace ops_test;

namespace {

// A store whose memory was refused can still be called: read and write answer with a status other
// than ok, so callers can rely on the status without asking allocated() first.
TEST(ImageStore, ImageStartsBlankAndAFullHeapIsReported) {
    ChipState chip;
    ImageStore store(chip, "unused.tmp");
    ASSERT_TRUE(store.allocated());
    EXPECT_EQ(test_support::buffer_view(store).bytes(), Bytes(65536, 0xFF));

    // The last argument is asked about an allocation by its size, and answering true refuses it.
    ImageStore refused(chip, "unused.tmp", [](std::size_t) { return true; });
    EXPECT_FALSE(refused.allocated());
    std::uint8_t one[1] = {0};
    EXPECT_NE(refused.read(0, one), StoreStatus::ok);
    EXPECT_NE(refused.write(0, one), StoreStatus::ok);
}

// A refused heap does not make edit() fail, it only makes the window smaller: 1,024 bytes instead
// of 4,096. Ending the session must give back both the block and the file.
TEST(ImageStore, TransferBlockFallsBackToTheStaticArea) {
    for (bool refuse : {false, true}) {
        Bench b("27010", refuse);
        auto editing = b.store.edit();
        ASSERT_NE(editing, nullptr);
        EXPECT_EQ(editing->window_size(), refuse ? 1024u : 4096u);
        // The static area is not counted as a heap block, so the holdings show 0 while the session
        // is working with a 1,024-byte window.
        EXPECT_EQ(b.store.holdings().heap_block, refuse ? 0 : 4096);
        EXPECT_TRUE(b.store.holdings().file_open);
        editing.reset();
        EXPECT_EQ(b.store.holdings().heap_block, 0);
        EXPECT_FALSE(b.store.holdings().file_open);
    }
}

// An editor read of 3,856 .. 4,357: 240 bytes below a block boundary and 261 above it.
TEST(ImageStore, EditorRangeReplacesExactlyItsBytesInTwoWrites) {
    Bench b("27010");
    write_file(b.temp_path(), Bytes(131072, 0xAA));
    auto editing = b.store.edit();
    ASSERT_NE(editing, nullptr);
    // An optional lets the writer end before the editing session it works inside, which the last
    // checks depend on.
    std::optional<ImageWriter> writer;
    writer.emplace(b.store, 3856);
    ASSERT_EQ(writer->status(), StoreStatus::ok);
    const Bytes chunk1(240, 0x01), chunk2(256, 0x02), chunk3(5, 0x03);
    // Counts on disk, not in the block, so it tells bytes already written from bytes still held
    // back. The three chunks avoid 0xAA, the value the file was filled with.
    auto changed = [&] {
        const Bytes f = read_file(b.temp_path());
        return static_cast<std::size_t>(
            std::count_if(f.begin(), f.end(), [](std::uint8_t x) { return x != 0xAA; }));
    };
    // The last argument marks the final chunk. This one is not final, but 3856 + 240 = 4096
    // completes the block, which is written without waiting for more.
    ASSERT_EQ(writer->put(3856, chunk1, false), StoreStatus::ok);
    EXPECT_EQ(changed(), 240u);  // the first block went out whole at its boundary
    ASSERT_EQ(writer->put(4096, chunk2, false), StoreStatus::ok);
    EXPECT_EQ(changed(), 240u);
    // The final chunk sends out the part-filled block: 256 + 5 = 261 bytes in one write, making
    // 240 + 261 = 501 changed bytes.
    ASSERT_EQ(writer->put(4352, chunk3, true), StoreStatus::ok);
    EXPECT_EQ(changed(), 501u);
    const Bytes f = read_file(b.temp_path());
    // The bytes on both sides of the range, 3855 and 4357, must keep their old value although they
    // share blocks with it.
    EXPECT_EQ(f[3855], 0xAA);
    EXPECT_EQ(f[3856], 0x01);
    EXPECT_EQ(f[4096], 0x02);
    EXPECT_EQ(f[4356], 0x03);
    EXPECT_EQ(f[4357], 0xAA);
    EXPECT_EQ(f.size(), 131072u);
    // The editor keeps its file and block.
    writer.reset();
    // The writer borrowed what the editing session had open. If its end closed the file, the
    // editor would lose it in the middle of its work.
    EXPECT_TRUE(b.store.holdings().file_open);
    EXPECT_TRUE((b.store.holdings().heap_block != 0));
    editing.reset();
    EXPECT_FALSE(b.store.holdings().file_open);
}

TEST(ImageStore, ReaderSkipsToTheRangeStartWithinItsBlock) {
    Bench b("27010", true);  // 1024-byte blocks
    write_file(b.temp_path(), pattern(131072));
    // Address 2024 lies in the block 1024..2047, at offset 1000. The 24 bytes asked for first run
    // exactly to the end of that block, so the next request at 2048 needs a new one.
    ImageReader reader(b.store, 1024 + 1000);
    ASSERT_EQ(reader.status(), StoreStatus::ok);
    const std::uint8_t* p = reader.next(2024, 24);
    ASSERT_NE(p, nullptr);
    const Bytes expected = pattern(131072);
    EXPECT_TRUE(std::equal(p, p + 24, expected.begin() + 2024));
    p = reader.next(2048, 256);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], expected[2048]);
}

// A 64 KB image stays in the buffer, so reader and writer look at the same memory: the reader was
// opened before the put and still sees the new bytes. No temp file may be opened or created on the
// way.
TEST(ImageStore, SmallImagesUseNoFile) {
    Bench b("27512");
    ImageReader reader(b.store, 0);
    ImageWriter writer(b.store, 0);
    EXPECT_EQ(reader.status(), StoreStatus::ok);
    EXPECT_EQ(writer.status(), StoreStatus::ok);
    EXPECT_EQ(writer.put(16, Bytes{1, 2}, true), StoreStatus::ok);
    const std::uint8_t* p = reader.next(16, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[1], 2);
    EXPECT_EQ(b.image()[17], 2);
    EXPECT_FALSE(b.store.holdings().file_open);
    EXPECT_FALSE(std::filesystem::exists(b.temp_path()));
}

// The missing file fails when the reader is opened, so the loop never runs. The short one holds
// 4,196 bytes: the first 4,096-byte block serves 16 requests, and the request at 4096 fails with
// 100 bytes left.
TEST(ImageStore, TempFileErrorsCloseTheirPopUpWithTheBox) {
    struct Case {
        const char* name;
        std::size_t file_bytes;  // 0: no file
        const char* message;
    } cases[] = {{"missing", 0, "Не открывается TMP файл "},
                 {"short", 4096 + 100, "Ошибка чтения TMP файла "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b("27010");
        if (c.file_bytes) write_file(b.temp_path(), Bytes(c.file_bytes, 0x00));
        const std::string before = b.screen.to_text();
        ScreenSave box = b.frame.open_box("       Чтение PROM"_cp);
        b.keys.answer({key::ENTER});
        const std::uint8_t* p = nullptr;
        {
            // The reader has its own scope so that its block is released before the holdings are
            // checked at the end.
            ImageReader reader(b.store, 0);
            for (std::uint32_t i = 0; reader.status() == StoreStatus::ok && i < 32; ++i)
                p = reader.next(256 * i, 256);
            if (reader.status() != StoreStatus::ok) {
                p = nullptr;
                // The file is closed by the failure itself, while the reader still exists and
                // before the message waits for a key.
                EXPECT_FALSE(b.store.holdings().file_open);
                report_temp_file_error(b.frame, box, reader.status());
            }
        }
        // Null here means that an error was met; had the 32 requests gone through, p would still
        // point at the last of them.
        EXPECT_EQ(p, nullptr);
        ASSERT_EQ(b.keys.waits, 1);
        EXPECT_EQ(message_of(b.shot(0), 25, 8), c.message);
        EXPECT_EQ(b.screen.to_text(), before);
        // The report takes the box over and closes it with its own message, leaving the caller
        // nothing to restore.
        EXPECT_EQ(box, nullptr);
        EXPECT_FALSE(b.store.holdings().file_open);
        EXPECT_FALSE((b.store.holdings().heap_block != 0));
    }
}

TEST(ImageStore, TempFileWriteFallingShort) {
    Bench b("27010");
    ImageStore full(b.chip, b.temp_path().string());
    ScreenSave box;
    ImageWriter writer(full, 0);
    ASSERT_EQ(writer.status(), StoreStatus::ok);
    // Eight bytes are allowed and the put brings 16, so the write falls short. The chunk is marked
    // final, which makes the writer go to the disk at once instead of waiting for a full block.
    const test_support::FileSizeLimit disk_full(8);
    b.keys.answer({key::ENTER});
    EXPECT_EQ(writer.put(0, Bytes(16, 1), true), StoreStatus::write_failed);
    EXPECT_FALSE(full.holdings().file_open);
    // The writer keeps its error after the failed put, so the report can be made from status()
    // later. The box is null here, which the report has to accept.
    report_temp_file_error(b.frame, box, writer.status());
    EXPECT_EQ(message_of(b.shot(0), 25, 8), "Ошибка записи TMP файла ");
}

// Each routine against the same change made to a plain copy of the image: in the buffer of a
// 64 KB type, and in the temp file of a 1 MiB type with 4 KB and with 1 KB transfer blocks.
TEST(ImageStore, RangeRoutinesOnSmallAndLargeImages) {
    using Routine = std::function<StoreStatus(ImageStore&, std::uint16_t&)>;
    using Model = std::function<void(Bytes&, std::uint16_t&)>;
    // The routine works on the store and the model on a plain byte vector. Both have a second
    // parameter for routines that return a number; the rest leave it alone.
    struct Case {
        const char* what;
        Routine routine;
        Model model;
    };
    auto reverse_model = [](std::uint32_t from, std::uint32_t to) {
        return [=](Bytes& m, std::uint16_t&) { std::reverse(m.begin() + from, m.begin() + to); };
    };
    // The source part is taken out first, so the model is right for overlapping ranges in either
    // direction. The store, working block by block, has to get the same result.
    auto copy_model = [](std::uint32_t source, std::uint32_t dest, std::uint32_t count) {
        return [=](Bytes& m, std::uint16_t&) {
            const Bytes part(m.begin() + source, m.begin() + source + count);
            std::copy(part.begin(), part.end(), m.begin() + dest);
        };
    };
    // Ranges are half-open and chosen around the 4,096-byte blocks: 4095..12289, for example,
    // takes one byte before the boundary at 4096 and one byte after the boundary at 12288.
    const Case cases[] = {
        {"fill across blocks",
         [](ImageStore& s, std::uint16_t&) { return s.fill(1000, 9000, 0x3C); },
         [](Bytes& m, std::uint16_t&) { std::fill(m.begin() + 1000, m.begin() + 9000, 0x3C); }},
        {"complement within a mask",
         [](ImageStore& s, std::uint16_t&) { return s.complement(4095, 12289, 0x0F); },
         [](Bytes& m, std::uint16_t&) {
             // The mask is applied after the complement, so bits outside it become 0 instead of
             // keeping their value: 0xA5 becomes 0x5A, then 0x0A.
             for (std::size_t a = 4095; a < 12289; ++a)
                 m[a] = static_cast<std::uint8_t>(~m[a] & 0x0F);
         }},
        {"copy up over itself",
         [](ImageStore& s, std::uint16_t&) { return s.copy(100, 5000, 20000); },
         copy_model(100, 5000, 20000)},
        {"copy down over itself",
         [](ImageStore& s, std::uint16_t&) { return s.copy(5000, 100, 20000); },
         copy_model(5000, 100, 20000)},
        {"copy of one byte", [](ImageStore& s, std::uint16_t&) { return s.copy(7, 60000, 1); },
         copy_model(7, 60000, 1)},
        {"reverse of an odd range",
         [](ImageStore& s, std::uint16_t&) { return s.reverse(3, 10004); },
         reverse_model(3, 10004)},
        {"sum", [](ImageStore& s, std::uint16_t& t) { return s.sum(10, 50010, t); },
         [](Bytes& m, std::uint16_t& t) {
             t = 0;
             // The cast keeps the total at 16 bits after each addition, so it wraps past 65535 as
             // the store's sum must.
             for (std::size_t a = 10; a < 50010; ++a) t = static_cast<std::uint16_t>(t + m[a]);
         }},
        {"write then read across a block boundary",
         [](ImageStore& s, std::uint16_t& t) {
             const Bytes in(300, 0xA5);
             // Reads 3999..4300, one byte more on each side than the 300 written. The weights 1, 2
             // and 3 make swapped or shifted bytes change the result.
             Bytes out(302);
             StoreStatus r = s.write(4000, in);
             if (r == StoreStatus::ok) r = s.read(3999, out);
             t = static_cast<std::uint16_t>(out.front() + 2 * out[1] + 3 * out.back());
             return r;
         },
         [](Bytes& m, std::uint16_t& t) {
             std::fill(m.begin() + 4000, m.begin() + 4300, 0xA5);
             t = static_cast<std::uint16_t>(m[3999] + 2 * m[4000] + 3 * m[4300]);
         }},
    };
    // The refused heap brings the 1 KB blocks for the large type, so the same ranges meet four
    // times as many block boundaries.
    struct Image {
        const char* type;
        bool refuse_heap;
    } images[] = {{"27512", false}, {"27080", false}, {"27080", true}};
    for (const Image& image : images) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(image.type) + (image.refuse_heap ? " 1 KB block " : " ") +
                         c.what);
            Bench b(image.type, image.refuse_heap);
            const std::uint32_t size = b.chip.cur_size;
            Bytes model = pattern(size);
            // A large image is put straight into the file, so the routine starts from contents
            // that the store did not write itself.
            if (b.chip.large_image != 0)
                write_file(b.temp_path(), model);
            else
                ASSERT_EQ(b.store.write(0, model), StoreStatus::ok);
            // Only the sum and the read give a value back; the others leave both at 0.
            std::uint16_t got = 0, want = 0;
            ASSERT_EQ(c.routine(b.store, got), StoreStatus::ok);
            c.model(model, want);
            EXPECT_EQ(got, want);
            // The whole image is compared, not just the range, so a stray change outside the range
            // also fails the case.
            const Bytes now = (b.chip.large_image != 0) ? read_file(b.temp_path())
                                                        : b.image().first(size).bytes();
            EXPECT_TRUE(now == model);
        }
    }
    // The whole of each image back to front, as the editor's mirror does.
    for (const Image& image : images) {
        SCOPED_TRACE(std::string("whole reverse ") + image.type);
        Bench b(image.type, image.refuse_heap);
        Bytes model = pattern(b.chip.cur_size);
        if (b.chip.large_image != 0)
            write_file(b.temp_path(), model);
        else
            ASSERT_EQ(b.store.write(0, model), StoreStatus::ok);
        ASSERT_EQ(b.store.reverse(0, b.chip.cur_size), StoreStatus::ok);
        std::reverse(model.begin(), model.end());
        const Bytes now =
            (b.chip.large_image != 0) ? read_file(b.temp_path()) : b.image().first(65536).bytes();
        EXPECT_TRUE(now == model);
    }
}

// The two results differ by case because a sum only reads and a fill must write. The fill of 8,192
// bytes passes the 4,096-byte limit in both cases, and on the short file it must still report the
// write, not a read.
TEST(ImageStore, RangeRoutinesReportTheFailingSide) {
    Bench b("27010");
    struct Case {
        const char* what;
        std::size_t length;  // of the temp file
        StoreStatus sum, fill;
    } cases[] = {
        // The disk holds the first 4 KB and takes no more.
        {"full disk", 4096, StoreStatus::ok, StoreStatus::write_failed},
        {"short file", 100, StoreStatus::read_failed, StoreStatus::write_failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = b.temp_path().string();
        write_file(path, Bytes(c.length, 0));
        ImageStore store(b.chip, path);
        const test_support::FileSizeLimit disk_full(4096);
        std::uint16_t total = 0;
        // The sum goes first because the fill can lengthen the short file, after which there would
        // be no missing bytes to report.
        EXPECT_EQ(store.sum(0, 4096, total), c.sum);
        EXPECT_EQ(store.fill(0, 8192, 0), c.fill);
    }
}

}  // namespace

namespace {

// What lies by the temp file's name when a session opens it, planted by someone else who can
// write the folder; the outside file must come through unchanged and unread.
TEST(ImageStore, APlantedLinkOrFifoIsNeitherFollowedNorRead) {
    // Reading and changing need a file that is already there and refuse anything but a plain one.
    // Making replaces a link with a new file, but a fifo is refused in this case too.
    enum class Way { read, change, make };
    struct Case {
        const char* name;
        bool fifo;  // else a link to the outside file
        Way way;
        bool opens;  // and then onto a new file of its own
    } cases[] = {
        {"link, read", false, Way::read, false},    {"link, change", false, Way::change, false},
        {"link, make", false, Way::make, true},     {"fifo, read", true, Way::read, false},
        {"fifo, change", true, Way::change, false}, {"fifo, make", true, Way::make, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b("27010");
        const fs::path outside = b.scratch.path() / "outside.bin";
        const Bytes secret = pattern(4096);
        write_file(outside, secret);
        if (c.fifo)
            ASSERT_EQ(::mkfifo(b.temp_path().c_str(), 0666), 0);
        else
            fs::create_symlink(outside, b.temp_path());
        if (c.way == Way::read) {
            EXPECT_EQ(ImageReader(b.store, 0).status(), StoreStatus::open_failed);
            // Refused, unlike a missing file, which saves as a blank image.
            std::vector<std::uint8_t> spare;
            std::span<const std::uint8_t> image;
            EXPECT_EQ(b.store.whole_image(spare, image), StoreStatus::open_failed);
        } else if (c.way == Way::change) {
            EXPECT_EQ(b.store.write(0, Bytes(16, 0xAB)), StoreStatus::open_failed);
        } else {
            {
                // The writer must end before the name is examined, because the new file takes the
                // temp name only then.
                ImageWriter writer(b.store, 0);
                ASSERT_EQ(writer.status() == StoreStatus::ok, c.opens);
                if (c.opens) {
                    EXPECT_EQ(writer.put(0, Bytes(16, 0xAB), true), StoreStatus::ok);
                }
            }
            // lstat looks at the entry itself. With stat a link would be followed, and the outside
            // file would pass for a regular temp file.
            struct stat st {};
            ASSERT_EQ(::lstat(b.temp_path().c_str(), &st), 0);
            // Where opening was refused, the link or fifo must still be there, so the entry is not
            // a regular file.
            EXPECT_EQ(S_ISREG(st.st_mode), c.opens);
            if (c.opens) {
                EXPECT_EQ(st.st_mode & 0777, 0600u);
                EXPECT_EQ(read_file(b.temp_path()), Bytes(16, 0xAB));
            }
        }
        EXPECT_EQ(read_file(outside), secret);
    }
}

}  // namespace

namespace {

// Returns a copy because the span may point into spare, which is gone when the function returns.
Bytes whole(ImageStore& store) {
    std::vector<std::uint8_t> spare;
    std::span<const std::uint8_t> image;
    EXPECT_EQ(store.whole_image(spare, image), StoreStatus::ok);
    return {image.begin(), image.end()};
}

// Two sessions in one folder: the first keeps the temp file's name, the second works on a
// private file beside it, and neither sees, removes or replaces the other's image.
TEST(ImageStore, ASecondSessionOnTheSameNameWorksOnAPrivateFile) {
    Bench b("27010");
    const std::string shared = b.temp_path().string();
    const Bytes first = pattern(131072), second(131072, 0x24);
    ASSERT_EQ(b.store.load(first, {}), StoreStatus::ok);
    std::optional<ImageStore> other;
    // The first store holds the shared name at this point, so the second gets a name of its own,
    // made from the process id, in the same folder.
    other.emplace(b.chip, shared);
    EXPECT_EQ(b.store.temp_path(), shared);
    const std::string own = other->temp_path();
    EXPECT_EQ(own,
              (b.scratch.path() / ("tavixbuf-" + std::to_string(::getpid()) + ".tmp")).string());
    // Nothing of the first session's image is the second's.
    EXPECT_EQ(ImageReader(*other, 0).status(), StoreStatus::open_failed);
    ASSERT_EQ(other->load(second, {}), StoreStatus::ok);
    // Discarding and loading again must stay on the private file and not drift to the shared name.
    other->discard_temp_image();
    ASSERT_EQ(other->load(second, {}), StoreStatus::ok);
    EXPECT_TRUE(read_file(shared) == first);
    EXPECT_TRUE(read_file(own) == second);
    EXPECT_TRUE(whole(*other) == second);
    other->remove_temp_file();
    EXPECT_TRUE(read_file(shared) == first);
    // Loads once more after the removal, so that there is a file for the end of the session to
    // delete.
    ASSERT_EQ(other->load(second, {}), StoreStatus::ok);
    // The private file goes with its session; the shared one stays for its own.
    other.reset();
    EXPECT_FALSE(fs::exists(own));
    EXPECT_TRUE(whole(b.store) == first);

    // Once the first session has ended its file is the next one's to use.
    b.store.remove_temp_file();
    // Giving up the name also deleted the file, so it is written again to stand for an image left
    // by an ended session.
    write_file(shared, first);
    ImageStore next(b.chip, shared);
    EXPECT_EQ(next.temp_path(), shared);
    EXPECT_TRUE(whole(next) == first);
}

// A side file being filled belongs to its session; one that a killed session left is nobody's.
TEST(ImageStore, ASideFileIsRemovedOnlyWhenNoSessionHoldsIt) {
    Bench b("27010");
    const std::string shared = b.temp_path().string();
    write_file(shared + ".part", Bytes(10, 0x11));  // left by a killed session
    {
        // New contents collect in the .part file and get the real name when the writer ends. The
        // leftover .part must not keep this writer from starting.
        ImageWriter filling(b.store, 0);  // the read of a chip, still going
        ASSERT_EQ(filling.status(), StoreStatus::ok);
        ASSERT_EQ(filling.put(0, Bytes(256, 0x33), true), StoreStatus::ok);
        ImageStore other(b.chip, shared);
        // The second store would clear away a .part that nobody holds. This one is in use, so it
        // has to stay, and the shared name must still be free.
        ASSERT_EQ(other.load(Bytes(131072, 0x44), {}), StoreStatus::ok);
        EXPECT_NE(other.temp_path(), shared);
        EXPECT_TRUE(fs::exists(shared + ".part"));
        EXPECT_FALSE(fs::exists(shared));
    }
    EXPECT_FALSE(fs::exists(shared + ".part"));
    // Just the 256 bytes put by the writer arrive under the shared name, neither the leftover nor
    // the second session's image.
    EXPECT_EQ(fs::file_size(shared), 256u);
}

}  // namespace
