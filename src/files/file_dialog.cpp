/*
 * Lets the user pick a file by walking through directories with the arrow keys, Enter and Esc. The
 * caller's text becomes a full path ending in a pattern; one directory at a time is then listed,
 * drawn and driven by keys, and entering a subdirectory rewrites the path and goes round again
 * with the same pattern. Cursor, page and entries are shared state that indexes one list, so the
 * list must be built before a page is drawn, and the page before the highlight.
 */
#include "files/file_dialog.h"

#include <vector>

#include "platform/cp866.h"
#include "platform/dir_search.h"

namespace {

constexpr std::uint8_t DIRECTORY_ATTR = 0x10;
constexpr int PAGE_CELLS = 32;
constexpr int ROW_CELLS = 4;
constexpr int CELL_WIDTH = 12;
// Two columns more than a cell, which leaves a gap: the cells of a row start at columns 1, 15, 29
// and 43.
constexpr int CELL_STRIDE = 14;
constexpr int PATH_COL = 14;
constexpr int PATH_FIELD = 50;

struct DirEntry {
    std::uint8_t attributes = 0;  // DIRECTORY_ATTR marks a directory
    std::string name;             // as on disk; a directory's with '/' appended
    std::string shown;            // the cell's text: CP866, a file's in lower case, cut to the cell
};

// Just after the last '/', or 0.
std::size_t file_part(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// Resolves the first "../": the component in front of it goes with it.
void collapse_parent(std::string& path) {
    // "/home/u/../" has its match at 7 and the slash before it at 5, so five characters go and
    // "/home/" is left. A match at 0 is the root, with no component in front to remove.
    const std::size_t up = path.find("/../");
    if (up == std::string::npos || up == 0) return;
    const std::size_t sep = path.rfind('/', up - 1);
    if (sep == std::string::npos) return;
    path.erase(sep + 1, up + 4 - (sep + 1));
}

// A PC drive ("q:"); no such thing here, so the name names no directory we have.
bool has_drive_prefix(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Names longer than a cell would run into the next one, or wrap in the last column.
std::string cell_text(std::string text, bool directory) {
    // The limit counts a directory's slash. "longfilename.bin" becomes "longfilenam~", and
    // "subdirectory1/" becomes "subdirecto~/", so a cut directory can still be told from a file.
    if (text.size() <= static_cast<std::size_t>(CELL_WIDTH)) return text;
    if (directory) return text.substr(0, CELL_WIDTH - 2) + "~/";
    return text.substr(0, CELL_WIDTH - 1) + "~";
}

class FileDialog {
  public:
    FileDialog(Toolkit& tk, std::uint8_t normal, std::uint8_t highlight)
        : tk_(tk), screen_(tk.screen()), normal_(normal), highlight_(highlight) {}

    int run(std::string& path);

  private:
    enum class Outcome { FILE_CHOSEN, DIRECTORY_ENTERED, NO_CHOICE };

    Outcome show_directory(std::string& path);
    void show_path_line(const std::string& path);
    void build_dir_list(const std::string& path);
    int walk_dir_list(int entry, int count) const;
    const DirEntry* entry_at(int index) const;
    void draw_dir_cell(const DirEntry* entry, int index, bool pad);
    void draw_dir_page();
    void draw_selected();
    void key_up();
    void key_down();
    void report_bad_directory();

    Toolkit& tk_;
    CellScreen& screen_;
    std::uint8_t normal_;
    std::uint8_t highlight_;
    std::vector<DirEntry> list_;
    int entry_last_ = -1;
    // Index of the page's top left cell, kept a multiple of ROW_CELLS: it starts at 0 and moves by
    // whole rows. The column of a cell is worked out from its index on that footing.
    int page_top_ = 0;
    int page_first_ = 0;  // the entry at page_top_
    int selected_ = 0;
};

int FileDialog::run(std::string& path) {
    const std::string saved_text = path;
    const SavedDirectory saved_dir;  // made current again on every way out
    if (has_drive_prefix(path)) {
        report_bad_directory();
        return -1;
    }
    const std::size_t name_at = file_part(path);
    const std::string pattern = path.substr(name_at);
    if (name_at != 0) {
        std::string dir = path.substr(0, name_at);
        if (dir.size() > 1) dir.pop_back();  // a lone "/" is the root
        if (!change_directory(dir)) {
            path = saved_text;
            report_bad_directory();
            return -1;
        }
    }
    // The full path is taken while the new directory is current, so that a chosen name still holds
    // after saved_dir has restored the old one.
    path = current_directory();
    if (path.empty()) {
        path = saved_text;
        report_bad_directory();
        return -1;
    }
    // Keeps the root from turning into "//" when the separator is added.
    if (path.back() == '/') path.pop_back();
    path += '/';
    for (;;) {
        // After a directory is entered the path ends in its slash, since the entry's name took the
        // pattern's place; the pattern goes back on for the next listing.
        path += pattern;
        switch (show_directory(path)) {
            case Outcome::FILE_CHOSEN:
                return 0;
            case Outcome::DIRECTORY_ENTERED:
                collapse_parent(path);
                break;
            case Outcome::NO_CHOICE:
                list_.clear();
                path = saved_text;
                return -1;
        }
    }
}

// Lists the directory of `path` and runs the keys until a choice or Esc. On a choice the
// entry's name has replaced the pattern in `path`.
FileDialog::Outcome FileDialog::show_directory(std::string& path) {
    screen_.text_attr(normal_);
    show_path_line(path);
    build_dir_list(path);
    page_first_ = 0;
    page_top_ = 0;
    selected_ = 0;
    draw_dir_page();
    // With nothing to select, one key press of any kind ends the dialog as if Esc had been
    // pressed.
    if (entry_last_ < 0) {
        tk_.read_raw_key();
        return Outcome::NO_CHOICE;
    }
    draw_selected();
    for (;;) {
        const int old = selected_;
        switch (tk_.read_raw_key()) {
            case key::ENTER: {
                const DirEntry& entry = list_[static_cast<std::size_t>(
                    walk_dir_list(page_first_, selected_ - page_top_))];
                // Read, like the name below, before list_ is cleared, because `entry` refers into
                // that list.
                const bool directory = (entry.attributes & DIRECTORY_ATTR) != 0;
                path.replace(file_part(path), std::string::npos, entry.name);
                list_.clear();
                return directory ? Outcome::DIRECTORY_ENTERED : Outcome::FILE_CHOSEN;
            }
            case key::ESC:
                return Outcome::NO_CHOICE;
            case key::LEFT:
                if (selected_ != page_top_) {
                    --selected_;
                } else if (page_top_ != 0) {
                    // One step back over the page's top edge: from 4 with page_top_ 4, the index
                    // goes to 7, then key_up scrolls a row and takes off 4, giving 3.
                    selected_ += 3;
                    key_up();
                }
                break;
            case key::UP:
                key_up();
                break;
            case key::RIGHT:
                // This also ensures that a further row exists when the last cell of the page is
                // left, so key_down below cannot refuse and leave the cursor three cells back.
                if (selected_ >= entry_last_) break;
                if (selected_ != page_top_ + PAGE_CELLS - 1) {
                    ++selected_;
                } else {
                    // The mirror of LEFT: on the first page 31 goes to 28, and key_down scrolls
                    // and adds 4, giving 32.
                    selected_ -= 3;
                    key_down();
                }
                break;
            case key::DOWN:
                key_down();
                break;
            default:
                break;
        }
        if (selected_ != old) {
            // After a scroll the old cell may lie off the page; draw_dir_cell then draws nothing,
            // as the page has already been repainted.
            draw_dir_cell(entry_at(old), old, false);
            draw_selected();
        }
    }
}

void FileDialog::key_up() {
    if (selected_ < ROW_CELLS) return;
    // The cursor is in the page's top row, so the page has to move up a row before the cursor
    // does. page_first_ and page_top_ shift together to stay on the same entry.
    if (selected_ < page_top_ + ROW_CELLS) {
        page_first_ = walk_dir_list(page_first_, -ROW_CELLS);
        page_top_ -= ROW_CELLS;
        draw_dir_page();
    }
    selected_ -= ROW_CELLS;
}

void FileDialog::key_down() {
    // Compares the end of the cursor's row with the last entry: with entry_last_ 9, index 8 is in
    // the row ending at 11 and stays put.
    if ((selected_ / ROW_CELLS) * ROW_CELLS + ROW_CELLS - 1 >= entry_last_) return;
    if (selected_ >= page_top_ + PAGE_CELLS - ROW_CELLS) {
        page_first_ = walk_dir_list(page_first_, ROW_CELLS);
        page_top_ += ROW_CELLS;
        draw_dir_page();
    }
    selected_ += ROW_CELLS;
    // The row below may be shorter: with entry_last_ 9, going down from 6 gives 10, which is
    // pulled back to 9.
    if (selected_ > entry_last_) selected_ = entry_last_;
}

// "%-50s" from column 14. A path too long for the row shows its tail behind "...", so that it
// does not wrap into the gaps between the cells below.
void FileDialog::show_path_line(const std::string& path) {
    // Encoded before it is measured, since CP866 has one byte to a cell and the size is then the
    // width on screen.
    std::string text = cp866::encode(path);
    const int room = screen_.win_right() - screen_.win_left() + 1 - (PATH_COL - 1);
    // The check on `room` also keeps a narrow window from giving a negative count, which would
    // turn huge as a size_t. With 67 cells, a path of 70 shows "..." and its last 64.
    if (room > 3 && text.size() > static_cast<std::size_t>(room))
        text = "..." + text.substr(text.size() - static_cast<std::size_t>(room - 3));
    if (text.size() < static_cast<std::size_t>(PATH_FIELD))
        text.resize(static_cast<std::size_t>(PATH_FIELD), ' ');
    screen_.gotoxy(PATH_COL, 1);
    screen_.cputs(text);
}

void FileDialog::build_dir_list(const std::string& path) {
    list_.clear();
    DirSearch search;
    // Files come first and must match the pattern; the second pass lists directories under "*", so
    // a pattern such as "*.hex" does not hide them.
    for (bool ok = search.find_first(path, 0); ok; ok = search.find_next()) {
        const std::string& name = search.found().name;
        list_.push_back(DirEntry{0, name, cell_text(ascii_lower(cp866::encode(name)), false)});
    }
    const std::string all = path.substr(0, file_part(path)) + "*";
    for (bool ok = search.find_first(all, SEARCH_DIRECTORIES); ok; ok = search.find_next()) {
        const FoundEntry& found = search.found();
        // Other kinds of entry are dropped here, so no file is listed twice. ".." is let through
        // and becomes "../", the way up that collapse_parent resolves.
        if (!found.is_directory || found.name == ".") continue;
        list_.push_back(DirEntry{DIRECTORY_ATTR, found.name + "/",
                                 cell_text(cp866::encode(found.name) + "/", true)});
    }
    entry_last_ = static_cast<int>(list_.size()) - 1;
}

// Forward stops at the last entry, back at the first.
int FileDialog::walk_dir_list(int entry, int count) const {
    const int to = entry + count;
    // For an empty list this gives -1, which is no index; show_directory returns before it would
    // look up an entry.
    if (to > entry_last_) return entry_last_;
    return to < 0 ? 0 : to;
}

const DirEntry* FileDialog::entry_at(int index) const {
    if (index < page_top_ || index > entry_last_) return nullptr;
    return &list_[static_cast<std::size_t>(walk_dir_list(page_first_, index - page_top_))];
}

void FileDialog::draw_dir_cell(const DirEntry* entry, int index, bool pad) {
    const int row = (index - page_top_) / ROW_CELLS;
    // The index needs its own test: division rounds toward zero, so a cell just above the page, at
    // -1 / 4, would count as row 0.
    if (index < page_top_ || row >= PAGE_CELLS / ROW_CELLS) return;
    // Row 1 of the window holds the path, so cells start at row 2: on the first page index 5 goes
    // to column 15, row 3.
    screen_.gotoxy((index % ROW_CELLS) * CELL_STRIDE + 1, row + 2);
    std::size_t written = 0;
    if (entry) {
        screen_.cputs(entry->shown);
        written = entry->shown.size();
    }
    // Padding wipes a longer name left from the page before. Moving the highlight goes without it,
    // so just the name's own text changes colour.
    if (pad)
        for (; written < static_cast<std::size_t>(CELL_WIDTH); ++written) screen_.cputc(' ');
}

void FileDialog::draw_dir_page() {
    screen_.text_attr(normal_);
    int entry = page_first_;
    for (int i = page_top_; i < page_top_ + PAGE_CELLS; ++i) {
        const bool present = !list_.empty() && entry <= entry_last_;
        draw_dir_cell(present ? &list_[static_cast<std::size_t>(entry)] : nullptr, i, true);
        ++entry;
    }
}

void FileDialog::draw_selected() {
    screen_.text_attr(highlight_);
    draw_dir_cell(entry_at(selected_), selected_, false);
    // Left at normal because show_directory redraws the cell the cursor leaves without setting a
    // colour.
    screen_.text_attr(normal_);
}

void FileDialog::report_bad_directory() {
    ScreenSave box =
        tk_.open_popup("Не верное устройство или директория"_cp, 37, 1, ColourRole::error, 5);
    tk_.read_key();
    tk_.restore_screen_rect(std::move(box));
}

}  // namespace

int choose_file(Toolkit& tk, std::string& path, std::uint8_t normal, std::uint8_t highlight) {
    // A new dialog for each call, so no list or cursor position carries over.
    FileDialog dialog(tk, normal, highlight);
    return dialog.run(path);
}
