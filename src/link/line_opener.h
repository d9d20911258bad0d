#pragma once
// How the port driver reaches a line: opened by path at a speed, or a silent stand-in.
#include <memory>
#include <string>

#include "platform/serial_termios.h"

class LineOpener {
  public:
    struct Opened {
        std::unique_ptr<PortLine> line;
        std::string error;  // reason when `line` is empty
    };
    virtual ~LineOpener() = default;
    virtual Opened open(const std::string& path, int baud) = 0;
    // Stands in for a port that could not be opened: takes nothing, answers nothing, and
    // lets every time-out run its course.
    virtual SerialLine& silent_line() = 0;
};

// The host's ttys.
class TermiosOpener final : public LineOpener {
  public:
    Opened open(const std::string& path, int baud) override;
    SerialLine& silent_line() override { return silent_; }

  private:
    SilentLine silent_;
};
