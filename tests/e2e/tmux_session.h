#pragma once
// Drives a full-screen program inside a detached 80x25 tmux session on a private server.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

class TmuxSession {
  public:
    // `command` runs through the shell in `directory`.
    TmuxSession(const std::string& command, const std::string& directory)
        : socket_("tavix-test-" + std::to_string(::getpid()) + "-" +
                  std::to_string(reinterpret_cast<std::uintptr_t>(this))),
          status_file_("/tmp/" + socket_ + ".status") {
        std::remove(status_file_.c_str());
        // The shell records the exit status itself (tmux does not always report it) and keeps
        // the pane open, so the screen left behind can still be looked at.
        const std::string wrapped = command + "; echo $? > " + quote(status_file_) + "; sleep 60";
        ok_ = run("tmux -L " + socket_ + " -f /dev/null new-session -d -x 80 -y 25 -c " +
                  quote(directory) + " " + quote(wrapped)) == 0;
    }
    ~TmuxSession() {
        run("tmux -L " + socket_ + " kill-server >/dev/null 2>&1");
        std::remove(status_file_.c_str());
    }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool started() const { return ok_; }

    // tmux key names ("F1", "Escape", "Enter", "y").
    void send_keys(const std::string& keys) {
        run("tmux -L " + socket_ + " send-keys -t 0 " + keys);
    }
    void send_literal(const std::string& text) {
        run("tmux -L " + socket_ + " send-keys -t 0 -l " + quote(text));
    }

    // The visible screen as text; with `colours` the escape sequences of the attributes too.
    std::string capture(bool colours = false) {
        return output("tmux -L " + socket_ + " capture-pane -p -t 0" + (colours ? " -e" : ""));
    }
    // The program's exit status once it has ended, else empty.
    std::string exit_status() {
        std::string status;
        if (FILE* f = std::fopen(status_file_.c_str(), "r")) {
            char buf[16] = {};
            if (std::fgets(buf, sizeof buf, f)) status = buf;
            std::fclose(f);
        }
        while (!status.empty() && (status.back() == '\n' || status.back() == ' '))
            status.pop_back();
        return status;
    }

    // Polls the screen until it holds `text`; returns whether it did within the time given.
    bool wait_for(const std::string& text,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return poll_until([&] { return capture().find(text) != std::string::npos; }, limit);
    }
    bool wait_gone(const std::string& text,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return poll_until([&] { return capture().find(text) == std::string::npos; }, limit);
    }
    bool wait_for_exit(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return poll_until([&] { return !exit_status().empty(); }, limit);
    }

    static std::string quote(const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }

  private:
    template <class F>
    static bool poll_until(F done, std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }
    static int run(const std::string& cmd) { return std::system(cmd.c_str()); }
    static std::string output(const std::string& cmd) {
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            ::pclose(p);
        }
        return out;
    }

    std::string socket_;
    std::string status_file_;
    bool ok_ = false;
};
