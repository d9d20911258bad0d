#include "app/command_line.h"

#include <unistd.h>

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/batch_params.h"
#include "app/job_file.h"
#include "files/file_name.h"
#include "files/image_format.h"
#include "ops/temp_file_report.h"
#include "platform/cp866.h"

BatchNext CommandLine::run_command_line(const std::vector<std::string>& args) {
    record_ = RunRecord{};
    record_.started = std::chrono::system_clock::now();
    const auto started = std::chrono::steady_clock::now();
    out_.forget_problems();
    const BatchNext next = run_args(args);
    // A run that goes on in the menu or the editor has no end to record.
    if (next == BatchNext::ended && !request_.log.empty())
        write_log(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return next;
}

std::string CommandLine::parse_with_job(const std::vector<std::string>& args, BatchRequest& request,
                                        std::string& job_error) {
    std::string illegal = parse_batch_request_into(args, request);
    if (request.job.empty()) return illegal;
    BatchRequest layered;
    job_error = read_job_file(request.job, layered);
    if (!job_error.empty()) {
        // What the job file said before its bad line still says where to log the refusal.
        if (request.log.empty()) request.log = layered.log;
        return illegal;
    }
    illegal = parse_batch_request_into(args, layered);
    request = std::move(layered);
    return illegal;
}

BatchNext CommandLine::run_args(const std::vector<std::string>& args) {
    exit_status_ = 0;
    source_loaded_ = false;
    expected_sum_.reset();
    if (args.empty()) {
        use_port_path(environment_port);
        port_.port_init();
        return BatchNext::menu;
    }
    BatchRequest parsed;
    std::string job_error;
    const std::string illegal = parse_with_job(args, parsed, job_error);
    apply(illegal.empty() && job_error.empty() ? parsed : BatchRequest{});
    request_.log = parsed.log;
    if (!job_error.empty()) {
        print_version();
        return fatal("job file " + cp866::encode(job_error));
    }
    if (!illegal.empty()) return illegal_option(illegal);
    if (request_.name_too_long) return fatal("File name too long");
    if (request_.list) {
        out_.print(type_list_text());
        return end_program(0);
    }
    if (request_.help_alias || request_.version_alias) {
        out_.print(request_.help_alias ? usage_text() + "\n" + long_options_text()
                                       : gnu_version_text());
        return end_program(0);
    }
    if (const std::string why = check_request_values(request_); !why.empty())
        return illegal_option(why);
    expected_sum_ = parse_expected_sum(request_.expect_sum);
    if (!request_.baud.empty()) port_.link_port.speed_index = *speed_index_for_baud(request_.baud);
    out_.quiet = request_.quiet;
    type_from_extension();
    use_port_path(request_.port_path.empty() ? environment_port : request_.port_path);
    port_.port_init();
    if (options_ & OPT_HELP) {
        out_.print(usage_text());
        wait_key_();
        return end_program(0);
    }
    return run_request();
}

BatchNext CommandLine::illegal_option(const std::string& why) {
    print_version();
    out_.fatal_error("Illegal option", "\n\t Type prog /h for help");
    if (!why.empty()) out_.print_problem(cp866::encode(why));
    return end_program(1);
}

BatchNext CommandLine::run_request() {
    options_ &= static_cast<std::uint16_t>(~(OPT_TYPE | OPT_PORT));
    if (current_file_name_.empty() && options_ == 0 && !request_.erase) return BatchNext::menu;

    chip_.select_chip_type();
    if (const std::string why = apply_request_params(request_, chip_); !why.empty())
        return illegal_option(why);
    print_version();
    warn_about_ignored();
    warn_about_shared_name();
    // Only the editor without a chip operation does without the programmer.
    const bool edit_only = options_ == OPT_EDIT && !request_.erase;
    if (!edit_only && !port_ready()) return end_program(1);
    // Sums to match are matched before the chips are touched.
    if (expected_sum_ && needs_source()) {
        if (!load_source_file()) return BatchNext::ended;
        source_loaded_ = true;
    }
    if (request_.erase || (options_ & OPT_BLANK)) warn_about_type(-1);
    if (request_.erase) {
        const BatchStep erased = erase_step();
        if (!print_step(erased)) return BatchNext::ended;
        if (erased.status != StepStatus::ok) return end_program(1);
        if (options_ == 0 && current_file_name_.empty()) return end_program(0);
    }

    if (options_ & OPT_BLANK) {
        const BatchStep blank = blank_check_step();
        if (!print_step(blank)) return BatchNext::ended;
        if (blank.status != StepStatus::ok && !(options_ & OPT_WRITE_TEST)) return end_program(1);
        if (options_ == OPT_BLANK) return end_program(0);
        options_ &= static_cast<std::uint16_t>(~OPT_BLANK);
    }
    if (options_ & OPT_READ) return run_read();

    if (current_file_name_.empty() && (options_ & OPT_EDIT)) {
        if (chip_.current_type < TYPE_FIRST_PLA && !store_.clear_image(false)) {
            ScreenSave none;
            report_temp_file_error(ops_.frame(), none, StoreStatus::open_failed);
        }
        return BatchNext::edit;
    }

    if (!source_loaded_ && !load_source_file()) return BatchNext::ended;
    return run_operations();
}

bool CommandLine::needs_source() const {
    return !(options_ & OPT_READ) && !current_file_name_.empty() && options_ != OPT_BLANK;
}

bool CommandLine::report_checksum() {
    record_.sums = image_checksum(store_);
    if (!record_.sums) {
        ScreenSave none;
        report_temp_file_error(ops_.frame(), none, StoreStatus::read_failed);
        return false;
    }
    out_.print_essential("\n" + checksum_line(*record_.sums));
    if (!expected_sum_) return true;
    const std::uint32_t actual = expected_sum_->actual(*record_.sums);
    if (actual == expected_sum_->value) return true;
    const int digits = expected_sum_->digits();
    out_.print_problem(std::string("TAVIX : --expect-sum: expected ") + expected_sum_->name() +
                       "=" + hex_digits(expected_sum_->value, digits) + ", the image has " +
                       hex_digits(actual, digits));
    return false;
}

void CommandLine::write_log(double seconds) {
    record_.port = port_.device_path();
    record_.type = std::string(chip_.row().name);
    record_.file = current_file_name_;
    record_.status = exit_status_;
    if (!out_.last_problem().empty()) record_.message = cp866::decode(out_.last_problem());
    record_.seconds = seconds;
    const std::string line = run_record_json(record_);
    std::string failure;
    if (request_.log == SYSLOG_TARGET) {
        Syslog syslog;
        SystemLog& log = system_log ? *system_log : syslog;
        if (!log.send(line, exit_status_ != 0)) failure = "the system log did not take the record";
    } else {
        failure = append_log_line(request_.log, line);
    }
    if (failure.empty()) return;
    // A line without its record has no proof of what was programmed.
    out_.print_problem(cp866::encode("TAVIX : --log " + request_.log + ": " + failure));
    exit_status_ = 1;
}

void CommandLine::apply(const BatchRequest& request) {
    request_ = request;
    options_ = request.options;
    type_by_extension_ = false;
    default_type_named_ = false;
    if (request.type) chip_.current_type = *request.type;
    if (request.port_number != 0) port_.set_port_number(request.port_number);
    files_.force_format(request.format);
    files_.set_layout(request.layout);
    current_file_name_ = request.file;
}

BatchNext CommandLine::run_read() {
    if (options_ & ~(OPT_READ | OPT_EDIT)) return fatal("Illegal set of options");
    const bool edit = (options_ & OPT_EDIT) != 0;
    if (current_file_name_.empty() && !edit) return fatal("No output file");
    const BatchStep read = read_step();
    if (!print_step(read)) return BatchNext::ended;
    if (read.status != StepStatus::ok) return end_program(1);
    return edit ? BatchNext::edit : end_program(0);
}

BatchNext CommandLine::run_operations() {
    bool failed = false;
    if (options_ & OPT_WRITE_TEST) {
        const BatchStep tested = write_test_step();
        if (!print_step(tested)) return BatchNext::ended;
        if (tested.status != StepStatus::ok) return end_program(1);
    }
    if (options_ & OPT_COMPARE) {
        const BatchStep compared = compare_repeated();
        if (!print_step(compared)) return BatchNext::ended;
        // Before programming the compare only tells: the program's own result counts.
        if (!(options_ & OPT_PROGRAM)) failed = compared.status != StepStatus::ok;
    }
    if ((options_ & OPT_PROGRAM) || options_ == 0) {
        const BatchStep programmed = program_step();
        if (!print_step(programmed)) return BatchNext::ended;
        failed = failed || programmed.status != StepStatus::ok;
    }
    if (options_ & OPT_EDIT) return BatchNext::edit;
    return end_program(failed ? 1 : 0);
}

bool CommandLine::print_step(const BatchStep& step) {
    if (!step.caution.empty()) out_.print_essential("\n" + step.caution);
    for (const SocketVerdict& verdict : step.verdicts) {
        out_.print_essential("\n" + verdict_line(verdict));
        record_.sockets[verdict.socket] = verdict;
    }
    if (!step.problem.empty()) out_.print_problem(step.problem);
    if (step.status != StepStatus::link_lost) return true;
    fatal(" Ошибка связи "_cp);
    return false;
}

void CommandLine::type_from_extension() {
    if (current_file_name_.empty() || request_.type.has_value()) return;
    const std::size_t dot = current_file_name_.rfind('.');
    if (dot == std::string::npos || (dot > 0 && current_file_name_[dot - 1] == '.')) return;
    // Without regard to case, so the types whose extensions hold capitals can be chosen too.
    const std::string ext = lowered(std::string_view(current_file_name_).substr(dot + 1));
    for (int row = 0; row < CHIP_TYPE_COUNT; ++row) {
        if (lowered(chip_types[static_cast<std::size_t>(row)].extension) == ext) {
            chip_.current_type = static_cast<std::int16_t>(row);
            type_by_extension_ = true;
            return;
        }
    }
}

void CommandLine::print_version() {
    out_.print(version_text());
}

void CommandLine::use_port_path(const std::string& path) {
    if (path.empty()) return;
    for (int number : {1, 2}) port_.set_device_path(number, path);
}

bool CommandLine::port_ready() {
    if (port_.is_open()) return true;
    // Scripts look for the programmer's no-answer line; the reason follows it.
    ops_.frame().reporter().open_message(
        {Severity::error, "Нет ответа от EPROM программатора"_cp, 7});
    const std::string& path = port_.device_path();
    out_.print_problem(cp866::encode("TAVIX : COM" + std::to_string(port_.port_number()) + " " +
                                     path + ": " + port_.open_error()));
    struct stat st {};
    if (port_.open_error() == std::strerror(EACCES) && ::stat(path.c_str(), &st) == 0) {
        const group* g = ::getgrgid(st.st_gid);
        const std::string name = g ? g->gr_name : std::to_string(st.st_gid);
        // Joining the group helps only when the group may read and write; never advise root.
        const bool group_may = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
        if (group_may && st.st_gid != 0)
            out_.print_problem(cp866::encode("TAVIX : the device belongs to group " + name +
                                             "; add yourself to it (sudo usermod -aG " + name +
                                             " $USER) and log in again"));
        else
            out_.print_problem(
                cp866::encode("TAVIX : the device is open to no group of users (group " + name +
                              "); a udev rule can give it to one, such as dialout"));
    }
    return false;
}

void CommandLine::warn_about_type(long long file_size) {
    // The default is named once a run, however many steps look at the type.
    const bool by_default =
        !request_.type.has_value() && !type_by_extension_ && !default_type_named_;
    // A file laid out with --offset or --split holds more than the chip.
    const FileLayout& layout = files_.layout();
    const long long expected =
        static_cast<long long>(layout.offset + layout.whole_size(chip_.cur_size));
    const bool size_differs = file_size >= 0 && file_size != expected;
    if (!size_differs && !by_default) return;
    std::string name(chip_.row().name);
    for (char& c : name)
        if (c == ' ') c = '_';
    const std::string type = "\nTAVIX : warning: type " + name;
    const std::string chip_bytes = std::to_string(chip_.cur_size) + " bytes";
    std::string file_bytes =
        "the file holds " + std::to_string(file_size) + (file_size == 1 ? " byte" : " bytes");
    if (size_differs && !layout.plain()) file_bytes += ", not " + std::to_string(expected);
    std::string line;
    if (by_default) {
        line = type + " (" + chip_bytes +
               ") is the configured default: neither s: nor the file extension chose it";
        if (size_differs) line += "; " + file_bytes;
        default_type_named_ = true;
    } else {
        line = type + " holds " + chip_bytes + "; " + file_bytes;
    }
    out_.print_essential(line);
}

void CommandLine::warn_about_ignored() {
    if (request_.ignored.empty()) return;
    std::string line = "\nTAVIX : warning: ignored after the file name:";
    for (const std::string& arg : request_.ignored) line += " " + arg;
    out_.print_essential(cp866::encode(line));
}

void CommandLine::print_file_reason() {
    const std::string& reason = files_.system_reason();
    if (reason.empty()) return;
    out_.print_problem(cp866::encode("TAVIX : " + current_file_name_ + ": " + reason));
}

BatchNext CommandLine::end_program(int status) {
    exit_status_ = status;
    return BatchNext::ended;
}

BatchNext CommandLine::fatal(std::string_view message) {
    out_.fatal_error(message);
    return end_program(1);
}

bool CommandLine::load_source_file() {
    if (current_file_name_.empty()) {
        fatal(" No source file.");
        return false;
    }
    add_default_extension(current_file_name_, chip_.row().extension);
    record_.file = current_file_name_;
    const FileOutcome loaded = files_.load_file(current_file_name_);
    if (loaded == FileOutcome::cannot_open) {
        fatal("Can't open file " + cp866::encode(current_file_name_));
        print_file_reason();
        return false;
    }
    if (loaded == FileOutcome::failed) {
        files_.report_file_error(ops_.frame().reporter(), false);
        print_file_reason();
        end_program(1);
        return false;
    }
    // Only a raw image's size is the image's size; the other formats carry addresses.
    long long size = -1;
    std::error_code ec;
    if (&files_.format_for(current_file_name_) == &raw_format()) {
        const auto bytes = std::filesystem::file_size(current_file_name_, ec);
        if (!ec) size = static_cast<long long>(bytes);
    }
    warn_about_type(size);
    if (!files_.load_warning().empty())
        out_.print_essential("\nTAVIX : warning: " + files_.load_warning());
    if (!report_checksum()) {
        end_program(1);
        return false;
    }
    return true;
}

BatchStep CommandLine::erase_step() {
    std::uint8_t mask = 0;
    if (chip_.cur_flags & CHIP_ERASABLE)
        mask = ERASE_ALL;
    else if (chip_.cur_flags & CHIP_FLASH_BLOCKS)
        mask = 0x01;  // the block menu's whole area
    record_.operations.emplace_back("erase");
    if (mask == 0) {
        const std::string name(chip_.row().name);
        return BatchStep::failed_by("TAVIX : --erase: type " + name +
                                    " cannot be erased electrically");
    }
    const OpResult erased = ops_.erase_chip(mask);
    if (erased.outcome == Outcome::link_failure) return BatchStep(StepStatus::link_lost);
    return BatchStep(erased.ok() ? StepStatus::ok : StepStatus::failed);
}

BatchStep CommandLine::blank_check_step() {
    record_.operations.emplace_back("blank-check");
    const OpResult blank = ops_.blank_check();
    if (blank.outcome == Outcome::link_failure) return BatchStep(StepStatus::link_lost);
    BatchStep step;
    if (blank.ok() || blank.outcome == Outcome::not_blank)
        step.verdicts = installed_verdicts(blank.installed, [&](SocketSel s) {
            return SocketVerdict{.word = blank.failed_in(s) ? VerdictWord::not_blank
                                                            : VerdictWord::blank};
        });
    step.status = blank.ok() ? StepStatus::ok : StepStatus::failed;
    return step;
}

BatchStep CommandLine::read_step() {
    // A large image arrives in the temp file. One left by an earlier run goes first, so a read
    // that could not write it, or stopped short, does not pass for the chip's contents.
    record_.operations.emplace_back("read");
    if (!current_file_name_.empty()) store_.discard_temp_image();
    warn_about_type(-1);
    std::string disagreement;
    const OpResult read = read_agreeing(disagreement);
    if (read.outcome == Outcome::link_failure) return BatchStep(StepStatus::link_lost);
    // Reads that disagree are no image of the chip, for a file or the editor.
    if (!disagreement.empty()) return BatchStep::failed_by(disagreement);
    const bool whole = read.ok() && read.installed_in(read.socket);
    const bool sums_match = !whole || report_checksum();
    // Without a file the image goes to the editor, whatever the read came to.
    if (current_file_name_.empty())
        return BatchStep(sums_match ? StepStatus::ok : StepStatus::failed);
    // No answer, no chip or no whole image: the file, which may hold an earlier image, is left
    // alone.
    if (!read.ok()) return BatchStep(StepStatus::failed);
    // An empty socket reads as blank: that is no image of a chip.
    if (!read.installed_in(read.socket))
        return {{{.socket = read.socket - SOCKET_MASTER, .word = VerdictWord::no_chip}},
                StepStatus::failed};
    const FileOutcome saved = files_.save_file(current_file_name_);
    if (saved == FileOutcome::cannot_open)
        files_.report_cannot_open(ops_.frame().reporter(), cp866::encode(current_file_name_));
    if (saved == FileOutcome::failed) files_.report_file_error(ops_.frame().reporter(), true);
    if (saved != FileOutcome::ok) print_file_reason();
    // What the chip holds is written even when its sums are not the ones expected.
    return BatchStep(saved == FileOutcome::ok && sums_match ? StepStatus::ok : StepStatus::failed);
}

BatchStep CommandLine::write_test_step() {
    record_.operations.emplace_back("write-test");
    const std::uint32_t size = chip_.cur_size;
    const SocketMask selected = socket_bit(ops_.selected_socket());
    OpResult master = ops_.write_test(0, size);
    if (master.outcome == Outcome::link_failure) return BatchStep(StepStatus::link_lost);
    // An empty master is left out; the chips in the copy sockets are still tested.
    if (master.outcome == Outcome::empty_socket) master.outcome = Outcome::ok;
    OpResult copies;
    if (master.ok() || master.outcome == Outcome::not_possible) {
        copies = ops_.write_test_sockets(master.installed & ~selected, 0, size);
        if (copies.outcome == Outcome::link_failure) return BatchStep(StepStatus::link_lost);
    }
    const SocketMask tested = copies.outcome == Outcome::no_answer
                                  ? SocketMask{0}
                                  : static_cast<SocketMask>(master.installed);
    const SocketMask failed = master.failed | copies.failed;
    return {installed_verdicts(tested,
                               [&](SocketSel s) {
                                   return SocketVerdict{.word = failed & socket_bit(s)
                                                                    ? VerdictWord::not_writable
                                                                    : VerdictWord::writable};
                               }),
            master.ok() && copies.ok() ? StepStatus::ok : StepStatus::failed};
}

BatchStep CommandLine::compare_step() {
    record_.operations.emplace_back("compare");
    const std::uint32_t size = chip_.cur_size;
    const SocketMask selected = socket_bit(ops_.selected_socket());
    OpResult master = ops_.compare_prom(0, size);
    if (master.outcome == Outcome::link_failure) return BatchStep(StepStatus::link_lost);
    if (master.outcome == Outcome::empty_socket) master.outcome = Outcome::ok;
    BatchStep step;
    // With no answer or no chip there is nothing more to compare.
    if (master.ok() || master.outcome == Outcome::differences) {
        const OpResult copies = ops_.compare_sockets(master.installed & ~selected, 0, size);
        if (copies.outcome == Outcome::link_failure) return BatchStep(StepStatus::link_lost);
        if (copies.outcome != Outcome::ok && copies.outcome != Outcome::differences)
            master.outcome = copies.outcome;
        for (std::size_t k = 0; k < master.differences.size(); ++k)
            master.differences[k] += copies.differences[k];
        step.verdicts = installed_verdicts(master.installed, [&](SocketSel s) {
            const std::uint32_t n = master.differences_in(s);
            return SocketVerdict{.word = n == 0 ? VerdictWord::ok : VerdictWord::differences,
                                 .count = n};
        });
        if (copies.outcome == Outcome::differences) master.outcome = Outcome::differences;
    }
    step.status = master.ok() ? StepStatus::ok : StepStatus::failed;
    return step;
}

BatchStep CommandLine::program_step() {
    record_.operations.emplace_back("program");
    const std::uint32_t size = chip_.cur_size;
    const OpResult programmed = ops_.program_prom(0, size);
    if (programmed.outcome == Outcome::link_failure) return BatchStep(StepStatus::link_lost);
    OpResult verified;
    if (request_.verify && programmed.written() != 0) {
        record_.operations.emplace_back("verify");
        verified = ops_.compare_sockets(programmed.written(), 0, size);
        if (verified.outcome == Outcome::link_failure) return BatchStep(StepStatus::link_lost);
    }
    BatchStep step{
        installed_verdicts(programmed.installed,
                           [&](SocketSel s) {
                               const SocketMask bit = socket_bit(s);
                               if (programmed.not_written & bit)
                                   return SocketVerdict{.word = VerdictWord::not_written};
                               if (programmed.not_blank & bit)
                                   return SocketVerdict{.word = VerdictWord::not_blank};
                               if (verified.failed & bit)
                                   return SocketVerdict{.word = VerdictWord::read_back,
                                                        .count = verified.differences_in(s)};
                               return SocketVerdict{.word = VerdictWord::ok};
                           }),
        programmed.ok() && verified.ok() ? StepStatus::ok : StepStatus::failed};
    if (programmed.stray != 0) step.caution = stray_flags_line(programmed.stray);
    return step;
}

std::string CommandLine::stray_flags_line(SocketMask stray) {
    std::string sockets;
    int count = 0;
    for (SocketSel s = SOCKET_MASTER; s < SOCKET_ALL; ++s) {
        if ((stray & socket_bit(s)) == 0) continue;
        sockets += (count++ == 0 ? " " : ", ") + std::to_string(s - SOCKET_MASTER);
    }
    return "TAVIX : warning: the programmer flagged a write failure in socket" +
           std::string(count == 1 ? "" : "s") + sockets + ", which hold" + (count == 1 ? "s" : "") +
           " no chip; only the installed sockets count";
}

std::vector<SocketVerdict> CommandLine::installed_verdicts(
    SocketMask installed, const std::function<SocketVerdict(SocketSel)>& judge) {
    std::vector<SocketVerdict> verdicts;
    // An empty master beside chips in copy sockets is named, so no line is missing.
    if (installed != 0 && (installed & socket_bit(SOCKET_MASTER)) == 0)
        verdicts.push_back({.socket = 0, .word = VerdictWord::no_chip});
    for (SocketSel s = SOCKET_MASTER; s < SOCKET_ALL; ++s) {
        if ((installed & socket_bit(s)) == 0) continue;
        SocketVerdict verdict = judge(s);
        verdict.socket = s - SOCKET_MASTER;
        verdicts.push_back(verdict);
    }
    return verdicts;
}
