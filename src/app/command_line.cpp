/*
 * Carries a batch run from its argument list to an exit status, or hands it on to the menu or the
 * editor. The arguments, laid over a job file if one is named, become request_, which
 * plan_batch_run turns into ordered steps; run_plan executes them and print_step shows each
 * outcome. Alongside, record_ gathers what was planned, begun and found, so that the log gets one
 * record at the end or, through exit_signals, when a signal cuts the run short. Order matters: the
 * request is applied before the log is opened, the log before refusals are reported, and the chip
 * type is selected before parameters are applied or a file is loaded. Endings go through
 * end_program, which stores the status and leaves returning to the caller.
 */
#include "app/command_line.h"

#include <unistd.h>

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/batch_params.h"
#include "app/batch_plan.h"
#include "app/job_file.h"
#include "app/run_report.h"
#include "app/run_report_html.h"
#include "app/vote_options.h"
#include "files/file_name.h"
#include "files/image_format.h"
#include "ops/temp_file_report.h"
#include "platform/cp866.h"
#include "platform/exit_signals.h"

BatchNext CommandLine::run_command_line(const std::vector<std::string>& args) {
    // Operations are appended to the record and socket verdicts stay in it, so it starts empty for
    // each run.
    record_ = RunRecord{};
    record_.started = std::chrono::system_clock::now();
    ::clock_gettime(CLOCK_MONOTONIC, &started_);
    // Serves the duration in the normal record; started_ holds the same moment as the timespec
    // that exit_signals::set_record takes.
    const auto started = std::chrono::steady_clock::now();
    out_.forget_problems();
    const BatchNext next = run_args(args);
    // The record of the end goes once; a signal from here on leaves none of the batch run.
    exit_signals::clear_record();
    // A run that goes on in the menu or the editor has no end to record.
    if (next == BatchNext::ended && log_.is_open())
        write_log(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    // write_log has already closed the log of an ended run; this close is for one that goes on to
    // the menu or the editor with its log open.
    log_.close();
    return next;
}

// Runs again each time the signal record is armed and once more for the final record, so it
// overwrites fields instead of adding to them, and resets the optional ones before setting them.
// Sums, sockets and operations are left alone: they are filled in as the steps happen.
void CommandLine::fill_record() {
    record_.port = port_.device_path();
    record_.port_id = stable_port_name(record_.port);
    record_.type = std::string(chip_.row().name);
    record_.row = chip_.current_type;
    record_.file = current_file_name_;
    // The zeroed buffer and the length one short of it keep the name terminated even if
    // gethostname cuts it off.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) record_.host = host;
    record_.station.reset();
    if (!request_.station.empty()) record_.station = request_.station;
    record_.job.reset();
    if (!request_.job.empty()) record_.job = request_.job;
    record_.tags = request_.tags;
    // The flag is set right after select_chip_type, so a run refused before that point has no
    // parameters in its record.
    if (type_selected_) {
        const ParamSet& p = chip_.param_set;
        const AlgoParams& a = chip_.current_algo();
        record_.params = RunRecord::Params{
            .vcc = p.vcc_prog_mv / 1000.0,
            .vcc1 = p.vcc1_verify_mv / 1000.0,
            .vcc2 = p.vcc2_verify_mv / 1000.0,
            .vpp = p.vpp_mv / 1000.0,
            .algorithm = lowered(algorithm_name(p.algorithm)),
            .pulse_ms = a.pulse_us / 1000.0,
            .max_pulses = a.max_pulses_x1000 / 1000,
            .k = a.overprogram_k_x1000 / 1000,
            .verify_mode = p.verify_mode,
        };
    }
}

// The name has to be in the record before arming, because arm_signal_record takes the last
// operation as the one in progress. Progress goes back to 0 first, so that the new operation does
// not inherit the count of the one before.
void CommandLine::begin_operation(const std::string& name) {
    record_.operations.push_back(name);
    exit_signals::note_progress(0);
    arm_signal_record();
}

// Renders the whole record now, since building strings is not allowed inside a signal handler. The
// text is therefore a snapshot: anything added to record_ later shows up only after another call,
// which is why begin_operation and print_step both end up here. The system log needs a header in
// front, with FIELD_STAMP as a marker in it, while a log file needs the closing newline.
void CommandLine::arm_signal_record() {
    if (!log_.is_open()) return;
    fill_record();
    const std::string operation = record_.operations.empty() ? "" : record_.operations.back();
    std::string text = run_record_signal_text(record_, operation);
    if (log_.to_system_log())
        text = SystemLog::header_text(true, std::string(1, exit_signals::FIELD_STAMP)) + text;
    else
        text += '\n';
    exit_signals::set_record(log_.fd(), text, started_);
}

// Parses the arguments twice. The first pass finds the job file's name; if there is one, the file
// is read into a fresh request and the arguments are parsed again on top, so an option given in
// both places ends with the command line's value. A job file's error goes to job_error, apart from
// the returned complaint about the arguments.
std::string CommandLine::parse_with_job(const std::vector<std::string>& args, BatchRequest& request,
                                        std::string& job_error) {
    std::string illegal = parse_batch_request_into(args, request);
    if (request.job.empty()) return illegal;
    BatchRequest layered;
    // The fresh request knows nothing of the caller's default, so it is set again before the job
    // file can override it.
    layered.progress = progress_by_default;
    job_error = read_job_file(request.job, layered);
    // What the job file said before a bad line still tells the record of the refusal (and where
    // it goes) what the run was to do.
    illegal = parse_batch_request_into(args, layered);
    request = std::move(layered);
    return illegal;
}

// Resets the state of the previous run, then works from what needs no hardware towards what does:
// request, log, refusals, --sum and --report, and only then the port.
BatchNext CommandLine::run_args(const std::vector<std::string>& args) {
    exit_status_ = 0;
    type_selected_ = false;
    expected_sum_.reset();
    if (args.empty()) {
        use_port_path(environment_port);
        port_.port_init();
        return BatchNext::menu;
    }
    BatchRequest parsed;
    parsed.progress = progress_by_default;
    std::string job_error;
    const std::string illegal = parse_with_job(args, parsed, job_error);
    // A refused request is applied as far as it was read, for the record of what was asked.
    apply(parsed);
    // Needs apply first, as it looks at the request's type and at the file name put in place
    // there. The planned operations below are noted before the log opens, so that the first armed
    // record already holds them.
    type_from_extension();
    use_port_path(request_.port_path.empty() ? environment_port : request_.port_path);
    note_planned();
    // The log takes the record of whatever follows, so it is opened before anything is sent;
    // a run that could leave no record does not start.
    if (!request_.log.empty()) {
        if (const std::string why = log_.open(request_.log, system_log_socket); !why.empty()) {
            out_.print_problem(cp866::encode("TAVIX : --log " + request_.log + ": " + why));
            return end_program(1);
        }
        arm_signal_record();
    }
    if (auto ended = end_before_the_port(job_error, illegal)) return *ended;
    expected_sum_ = parse_expected_sum(request_.expect_sum);
    // The result is dereferenced unchecked, so this relies on end_before_the_port having ended the
    // run for a rate that has no speed index.
    if (!request_.baud.empty()) port_.link_port.speed_index = *speed_index_for_baud(request_.baud);
    out_.quiet = request_.quiet;
    if (progress_lines) progress_lines->enabled = request_.progress;
    // Neither needs the programmer: no port is opened for them.
    if (request_.sum || request_.report) {
        if (request_.sum && request_.report) return fatal("Illegal set of options");
        // Clearing the type and port bits leaves a nonzero value if any other option bit is set,
        // and that combination is refused.
        if (request_.options & ~(OPT_TYPE | OPT_PORT)) return fatal("Illegal set of options");
        return request_.sum ? run_sum() : run_report();
    }
    port_.port_init();
    // Unlike --help, which end_before_the_port answers without a pause, this form comes after the
    // port is initialised and waits for a key.
    if (request_.options & OPT_HELP) {
        out_.print(usage_text());
        wait_key_();
        return end_program(0);
    }
    return run_request();
}

void CommandLine::note_planned() {
    if (request_.sum || request_.report)
        record_.planned = {request_.sum ? "sum" : "report"};
    else if (!(request_.options & OPT_HELP) && !request_.list && !request_.help_alias &&
             !request_.version_alias)
        record_.planned = planned_operations(plan_batch_run(request_, !request_.expect_sum.empty()),
                                             request_.verify);
}

// The order of the checks decides which message wins. A bad job file is reported ahead of a bad
// argument, and --list, --help and --version are answered before the values are checked, so they
// still work beside a value that would be refused.
std::optional<BatchNext> CommandLine::end_before_the_port(const std::string& job_error,
                                                          const std::string& illegal) {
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
    if (const std::string why = check_vote_options(request_, reads_wanted()); !why.empty())
        return illegal_option(why);
    return std::nullopt;
}

BatchNext CommandLine::illegal_option(const std::string& why) {
    print_version();
    out_.fatal_error("Illegal option", "\n\t Type prog /h for help");
    if (!why.empty()) out_.print_problem(cp866::encode(why));
    return end_program(1);
}

BatchNext CommandLine::run_request() {
    const BatchPlan plan = plan_batch_run(request_, expected_sum_.has_value());
    if (plan.end == PlanEnd::menu) return BatchNext::menu;
    chip_.select_chip_type();
    // Set before the parameters are applied, so that the record of a run refused over them still
    // shows the chip's parameters.
    type_selected_ = true;
    if (const std::string why = apply_request_params(request_, chip_); !why.empty())
        return illegal_option(why);
    print_version();
    warn_about_config();
    warn_about_ignored();
    warn_about_shared_name();
    // A plan that does not touch the programmer goes on with the port closed.
    if (plan.needs_port && !port_ready()) return end_program(1);
    return run_plan(plan);
}

// A failed step has three possible effects: stop ends the run at once with 1, fail lets the later
// steps run but is remembered, and any other setting is passed over. So a step that fails under
// OnFailure::fail followed by one that succeeds still exits with 1. A refusal in the plan is
// reported after its steps have run, not instead of them.
BatchNext CommandLine::run_plan(const BatchPlan& plan) {
    bool failed = false;
    for (const PlannedStep& planned : plan.steps) {
        const BatchStep step = run_step(planned.kind);
        // False means the link was lost; fatal has already set the status to 1.
        if (!print_step(step)) return BatchNext::ended;
        if (step.status == StepStatus::ok) continue;
        if (planned.on_failure == OnFailure::stop) return end_program(1);
        if (planned.on_failure == OnFailure::fail) failed = true;
    }
    if (!plan.refusal.empty()) return fatal(plan.refusal);
    switch (plan.end) {
        case PlanEnd::edit_cleared:
            // Types from TYPE_FIRST_PLA on keep their image. A failure to clear is reported, but
            // the editor opens all the same.
            if (chip_.current_type < TYPE_FIRST_PLA && !store_.clear_image(false)) {
                ScreenSave none;
                report_temp_file_error(ops_.frame(), none, StoreStatus::open_failed);
            }
            return BatchNext::edit;
        case PlanEnd::edit:
            return BatchNext::edit;
        case PlanEnd::menu:
        case PlanEnd::exit:
            break;
    }
    return end_program(failed ? 1 : 0);
}

BatchStep CommandLine::run_step(StepKind kind) {
    switch (kind) {
        case StepKind::load:
            return BatchStep(load_source_file() ? StepStatus::ok : StepStatus::failed);
        case StepKind::erase:
            return erase_step();
        case StepKind::blank_check:
            return blank_check_step();
        case StepKind::read:
            return read_step();
        case StepKind::write_test:
            return write_test_step();
        case StepKind::compare:
            return compare_repeated();
        case StepKind::program:
            break;
    }
    return program_step();
}

BatchNext CommandLine::run_sum() {
    chip_.select_chip_type();
    type_selected_ = true;
    print_version();
    warn_about_ignored();
    warn_about_shared_name();
    begin_operation("sum");
    // load_source_file has already printed the reason and set the status to 1, so returning is
    // enough.
    if (!load_source_file()) return BatchNext::ended;
    return end_program(0);
}

BatchNext CommandLine::run_report() {
    const std::string& format = request_.report_format;
    begin_operation("report");
    // Arguments after the file name, ignored by other runs, are further logs here; the file name
    // goes in front to keep the order of the command line.
    std::vector<std::string> logs = request_.ignored;
    if (!current_file_name_.empty()) logs.insert(logs.begin(), current_file_name_);
    if (logs.empty()) return fatal("No log to report on");
    RunReport report(request_.report_since);
    int status = 0;
    for (const std::string& name : logs) {
        std::ifstream in(name, std::ios::binary);
        // A log that cannot be opened costs the exit status but not the report, which goes on with
        // the remaining names.
        if (!in) {
            out_.print_problem(cp866::encode("TAVIX : " + name + ": " + std::strerror(errno)));
            status = 1;
            continue;
        }
        report.add_log(in, name);
        // Reaching the end of a file sets eof and perhaps fail; bad is left for a real read error.
        if (in.bad()) {
            out_.print_problem(cp866::encode("TAVIX : " + name + ": read error"));
            status = 1;
        }
    }
    if (status != 0) out_.print_essential("\n");
    out_.print_utf8(format == "csv"    ? report_csv(report)
                    : format == "html" ? report_html(report)
                                       : report_text(report));
    return end_program(status);
}

bool CommandLine::report_checksum() {
    // Stored before the comparison, so the record keeps the image's sums even when they are not
    // the expected ones.
    record_.sums = image_checksum(store_);
    if (!record_.sums) {
        ScreenSave none;
        report_temp_file_error(ops_.frame(), none, StoreStatus::read_failed);
        return false;
    }
    out_.print_essential("\n" + checksum_line(*record_.sums));
    if (!expected_sum_) return true;
    // Picks from the image's sums the one of the kind the option named; both values are then
    // printed with that kind's number of digits, so they line up.
    const std::uint32_t actual = expected_sum_->actual(*record_.sums);
    if (actual == expected_sum_->value) return true;
    const int digits = expected_sum_->digits();
    out_.print_problem(std::string("TAVIX : --expect-sum: expected ") + expected_sum_->name() +
                       "=" + hex_digits(expected_sum_->value, digits) + ", the image has " +
                       hex_digits(actual, digits));
    return false;
}

// Expects exit_status_ to be final, as the record is written with it. A failed write then turns
// the status into 1, so a run that did its work still exits with 1 when its record is lost.
void CommandLine::write_log(double seconds) {
    fill_record();
    record_.status = exit_status_;
    if (!out_.last_problem().empty()) record_.message = cp866::decode(out_.last_problem());
    record_.seconds = seconds;
    const std::string failure = log_.write(run_record_json(record_), exit_status_ != 0);
    log_.close();
    if (failure.empty()) return;
    // A line without its record has no proof of what was programmed.
    out_.print_problem(cp866::encode("TAVIX : --log " + request_.log + ": " + failure));
    exit_status_ = 1;
}

// An absent type or a port number of 0 leaves the current setting as it is. Format, layout and
// file name are replaced in any case, so a request without a file clears the current name.
void CommandLine::apply(const BatchRequest& request) {
    request_ = request;
    type_by_extension_ = false;
    default_type_named_ = false;
    if (request.type) chip_.current_type = *request.type;
    if (request.port_number != 0) port_.set_port_number(request.port_number);
    files_.force_format(request.format);
    files_.set_layout(request.layout);
    current_file_name_ = request.file;
}

// Prints in a fixed order: caution, verdicts, findings, problem. The signal record is armed again
// once the verdicts are stored, so an interruption during the next step still reports them. A
// later step's verdict for a socket replaces the earlier one.
bool CommandLine::print_step(const BatchStep& step) {
    if (!step.caution.empty()) out_.print_essential("\n" + step.caution);
    for (const SocketVerdict& verdict : step.verdicts) {
        out_.print_essential("\n" + verdict_line(verdict));
        record_.sockets[verdict.socket] = verdict;
    }
    for (const std::string& line : step.findings) out_.print_essential("\n" + line);
    arm_signal_record();
    if (!step.problem.empty()) out_.print_problem(step.problem);
    if (step.status != StepStatus::link_lost) return true;
    fatal(" Ошибка связи "_cp);
    return false;
}

void CommandLine::type_from_extension() {
    if (current_file_name_.empty() || request_.type.has_value()) return;
    const std::size_t dot = current_file_name_.rfind('.');
    // Skips names with no dot and those whose last dot follows another, as in "../prom", where the
    // dots belong to the path.
    if (dot == std::string::npos || (dot > 0 && current_file_name_[dot - 1] == '.')) return;
    // Without regard to case, so the types whose extensions hold capitals can be chosen too.
    const std::string ext = lowered(std::string_view(current_file_name_).substr(dot + 1));
    // The first matching row wins when several types share an extension.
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
    // Both port numbers get the path, so it holds whichever number the request chose.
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
    // The port gives its error as text, so a permission failure is recognised by comparing with
    // the system's own wording for EACCES. The advice about groups is given for that case alone.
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

// Builds at most one line from two findings: the type is merely the configured default, or the
// file's size does not fit it. When both hold they share the line. default_type_named_ then keeps
// later calls in the run to the size alone.
void CommandLine::warn_about_type(long long file_size) {
    // The default is named once a run, however many steps look at the type.
    const bool by_default =
        !request_.type.has_value() && !type_by_extension_ && !default_type_named_;
    // A file laid out with --offset or --split holds more than the chip.
    const FileLayout& layout = files_.layout();
    // With a whole size of 2048 and an offset of 4096 the file is expected to hold 6144 bytes. A
    // negative file_size turns the comparison off.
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

void CommandLine::warn_about_high_nibbles() {
    if (!chip_.cur_nibble) return;
    std::vector<std::uint8_t> spare;
    std::span<const std::uint8_t> image;
    // Returns without a word when the image cannot be read; load_source_file calls report_checksum
    // next, which reads the image too and reports the failure.
    if (store_.whole_image(spare, image) != StoreStatus::ok) return;
    const std::vector<bool>& loaded = store_.loaded();
    std::size_t count = 0, first = 0;
    for (std::size_t at = 0; at < image.size(); ++at) {
        // 0x3A counts, as 0x30 remains after masking, while 0x0A does not. Bytes marked as not
        // loaded are skipped, so filler the file did not supply raises no warning; positions past
        // the end of the loaded map count as loaded.
        if ((image[at] & 0xF0) == 0 || (at < loaded.size() && !loaded[at])) continue;
        if (count++ == 0) first = at;
    }
    if (count == 0) return;
    char line[160];
    // snprintf cuts an overlong line at the buffer's end. The type name is copied into a string
    // because %s needs a terminated one; the temporary lives until the call returns.
    std::snprintf(line, sizeof line,
                  "\nTAVIX : warning: %zu %s of the file %s high-nibble bits set, the first at "
                  "0x%05zX; type %s keeps only the low four bits",
                  count, count == 1 ? "byte" : "bytes", count == 1 ? "has" : "have", first,
                  std::string(chip_.row().name).c_str());
    out_.print_essential(line);
}

// Called by ordinary runs and --sum but not by --report, which reads these arguments as logs.
void CommandLine::warn_about_ignored() {
    if (request_.ignored.empty()) return;
    std::string line = "\nTAVIX : warning: ignored after the file name:";
    for (const std::string& arg : request_.ignored) line += " " + arg;
    out_.print_essential(cp866::encode(line));
}

void CommandLine::warn_about_config() {
    for (const std::string& line : config_warnings)
        out_.print_essential(cp866::encode("\nTAVIX : warning: " + line));
}

void CommandLine::print_file_reason() {
    const std::string& reason = files_.system_reason();
    if (reason.empty()) return;
    out_.print_problem(cp866::encode("TAVIX : " + current_file_name_ + ": " + reason));
}

// Ends nothing by itself: it stores the status, and the caller has to return for the run to stop.
BatchNext CommandLine::end_program(int status) {
    exit_status_ = status;
    return BatchNext::ended;
}

// The message is printed as given, so text from arguments or file names must be encoded to CP866
// by the caller.
BatchNext CommandLine::fatal(std::string_view message) {
    out_.fatal_error(message);
    return end_program(1);
}

// On each failure path the exit status is already 1 when this returns false. The chip type must be
// selected beforehand, since the default extension and the size check come from it.
bool CommandLine::load_source_file() {
    if (current_file_name_.empty()) {
        fatal(" No source file.");
        return false;
    }
    add_default_extension(current_file_name_, chip_.row().extension);
    // The name may just have gained the type's extension, so the record takes it again.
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
    // Compares addresses to ask whether the chosen format is the raw one. For other formats, or
    // when the size cannot be had, size stays -1 and warn_about_type looks only at whether the
    // type is the default.
    if (&files_.format_for(current_file_name_) == &raw_format()) {
        const auto bytes = std::filesystem::file_size(current_file_name_, ec);
        if (!ec) size = static_cast<long long>(bytes);
    }
    warn_about_type(size);
    warn_about_high_nibbles();
    if (!files_.load_warning().empty())
        out_.print_essential("\nTAVIX : warning: " + files_.load_warning());
    // An image whose sum is not the expected one counts as a failed load, so run_step reports the
    // load step as failed even though the file was read.
    if (!report_checksum()) {
        end_program(1);
        return false;
    }
    return true;
}
