#include "files/image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "files/atomic_output.h"
#include "files/file_name.h"
#include "files/input_file.h"
#include "platform/cp866.h"

namespace {

// The widest pop-up that still fits the screen: 73 + 6 columns, from column 0 to 78.
constexpr int POPUP_MAX_WIDTH = 73;

bool insertable(KeyCode k) {
    // ASCII letters, digits and punctuation; the blank and every code-page character stay out.
    return k > ' ' && k < 0x7F;
}

// The name entry field: the caller's one-line text window, scrolled sideways when the name is
// longer than the field so the cursor always stays inside it.
class NameField {
  public:
    explicit NameField(CellScreen& s)
        : s_(s), width_(static_cast<std::size_t>(s.win_right() - s.win_left() + 1)) {}

    // Redraws the field from name index `from` on and puts the cursor at `pos`.
    void show(const std::string& name, std::size_t pos, std::size_t from) {
        if (pos < first_) {
            first_ = pos;
            from = 0;
        } else if (pos - first_ >= width_) {
            first_ = pos - (width_ - 1);
            from = 0;
        }
        const int row = s_.win_top() - 1;
        const int left = s_.win_left() - 1;
        for (std::size_t i = std::max(from, first_) - first_; i < width_; ++i) {
            const std::size_t at = first_ + i;
            const auto ch = static_cast<std::uint8_t>(at < name.size() ? name[at] : ' ');
            s_.set_cell(left + static_cast<int>(i), row, Cell{ch, s_.text_attr()});
        }
        s_.gotoxy(static_cast<int>(pos - first_) + 1, 1);
    }

    // Rubs out the shown part of a name whose cursor stands after its end.
    void erase(std::size_t length) {
        for (std::size_t i = first_; i < length; ++i) s_.cputs("\b \b");
        first_ = 0;
    }

  private:
    CellScreen& s_;
    std::size_t width_;
    std::size_t first_ = 0;  // name index shown in the field's first column
};

}  // namespace

const ImageFormat& ImageFiles::format_for(std::string_view path) const {
    return forced_format_ != nullptr ? *forced_format_ : image_format_for(path);
}

FileOutcome ImageFiles::format_failed(const ImageFormat& format, const std::string& failure,
                                      int error) {
    // Only a raw file fails in the system alone; the other formats say why themselves.
    if (&format != &raw_format())
        error_detail_ = failure;
    else
        system_reason_ = std::strerror(error);
    return FileOutcome::failed;
}

FileOutcome ImageFiles::load_file(const std::string& path, const std::function<void()>& opened) {
    error_detail_.clear();
    system_reason_.clear();
    load_warning_.clear();
    const int fd = open_input_file(path);
    if (fd < 0) {
        // A FIFO or a device opens, but is refused as no image file.
        system_reason_ = errno == EINVAL ? "not a regular file" : std::strerror(errno);
        return FileOutcome::cannot_open;
    }
    if (opened) opened();
    const ImageFormat& format = format_for(path);
    if (!layout_.plain()) {
        const FileOutcome laid_out = load_laid_out(fd, format);
        ::close(fd);
        return laid_out;
    }
    // Read whole on the side first, so nothing is half loaded.
    std::vector<std::uint8_t> image(store_.size(), chip_.cur_blank);
    Coverage covered;
    std::string warning;
    const std::string failure = format.load(fd, image, covered, warning);
    const int load_errno = errno;
    ::close(fd);
    if (!failure.empty()) return format_failed(format, failure, load_errno);
    if (store_.load(image, std::move(covered)) != StoreStatus::ok) return FileOutcome::failed;
    load_warning_ = std::move(warning);
    return FileOutcome::ok;
}

FileOutcome ImageFiles::save_file(const std::string& path) {
    error_detail_.clear();
    system_reason_.clear();
    AtomicOutput out(AtomicOutput::TempFile::unnamed_when_supported, disk_);
    if (!out.open(path)) {
        system_reason_ = out.reason();
        return FileOutcome::cannot_open;
    }
    const ImageFormat& format = format_for(path);
    std::vector<std::uint8_t> spare;
    std::span<const std::uint8_t> image;
    if (store_.whole_image(spare, image) != StoreStatus::ok) return FileOutcome::failed;
    if (!layout_.plain()) return save_laid_out(path, out, format, image);
    const std::string failure = format.save(image, out.fd());
    const int save_errno = errno;
    if (!failure.empty()) return format_failed(format, failure, save_errno);
    if (out.commit()) return FileOutcome::ok;
    system_reason_ = out.reason();
    return FileOutcome::failed;
}

int ImageFiles::edit_file_name(std::string& name, bool add_extension) {
    CellScreen& s = tk_.screen();
    NameField field(s);
    tk_.cursor_on();
    std::size_t pos = name.size();
    field.show(name, pos, 0);
    bool fresh = true;

    for (;;) {
        // Unfolded: on a case-sensitive file system the name must keep the case typed.
        const KeyCode k = tk_.read_raw_key();
        switch (k) {
            case key::ENTER:
                if (add_extension) add_default_extension(name, chip_.row().extension);
                tk_.cursor_off();
                return 0;
            case key::ESC:
                tk_.cursor_off();
                return -1;
            case key::LEFT:
                fresh = false;
                if (pos > 0) --pos;
                field.show(name, pos, name.size());
                continue;
            case key::RIGHT:
                fresh = false;
                if (pos < name.size()) ++pos;
                field.show(name, pos, name.size());
                continue;
            case key::BACKSPACE:
                fresh = false;
                if (pos > 0) name.erase(--pos, 1);
                field.show(name, pos, pos);
                continue;
            case key::DEL:
                fresh = false;
                if (pos < name.size()) name.erase(pos, 1);
                field.show(name, pos, pos);
                continue;
            default:
                break;
        }
        if (k < ' ' || k >= key::EXTENDED) continue;
        if (fresh) {
            field.erase(name.size());
            name.clear();
            pos = 0;
            fresh = false;
        }
        // The name has room for 79 characters; further keys are dropped.
        if (!insertable(k) || name.size() >= FILE_NAME_MAX) continue;
        name.insert(pos, 1, static_cast<char>(k));
        field.show(name, pos + 1, pos);
        ++pos;
    }
}

void ImageFiles::report_cannot_open(OpReporter& reporter, std::string_view name) {
    const int len = static_cast<int>(name.size()) + 1;
    int width = 22;
    int column = (20 - len) / 2 + 5;
    std::string shown(name);
    if (len >= 20) {
        width = std::min(len, POPUP_MAX_WIDTH);
        column = 5;
        // A name too long for the widest box keeps its end, where the file's own name is.
        if (len > width)
            shown = "~" + shown.substr(shown.size() - static_cast<std::size_t>(width - 2));
    }
    reporter.show_message({Severity::error, "Не открывается файл"_cp, 5, width},
                          {shown, column, 4, name});
}

void ImageFiles::report_file_error(OpReporter& reporter, bool saving) {
    const std::string title = saving ? "Ошибка сохранения файла"_cp : "Ошибка загрузки файла"_cp;
    if (error_detail_.empty()) {
        ScreenSave popup = reporter.open_message({Severity::error, title, 3, 25});
        reporter.message_key();
        tk_.restore_screen_rect(std::move(popup));
        return;
    }
    // The reason goes on a line of its own, below the title, cut to the widest box.
    const std::string detail = error_detail_.substr(0, POPUP_MAX_WIDTH - 2);
    const int width = std::max(25, static_cast<int>(detail.size()) + 2);
    reporter.show_message({Severity::error, title, 3, width}, {detail, 5, 4, error_detail_, true});
}
