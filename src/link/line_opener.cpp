/*
 * Passes TermiosLine's open result on in the form LineOpener's callers take.
 */
#include "link/line_opener.h"

LineOpener::Opened TermiosOpener::open(const std::string& path, int baud) {
    TermiosLine::Opened o = TermiosLine::open(path, baud);
    return {std::move(o.line), std::move(o.error)};
}
