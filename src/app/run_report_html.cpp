/*
 * Writes a RunReport as one HTML page that needs no other file: the styles and the SVG chart are
 * inside it. report_html puts the page together from top to bottom, with chart drawing the yield
 * as bars and heading and cell making the table rows. Text that comes from the logs passes through
 * escaped, either directly or by way of cell. The report is only read, so all logs must have been
 * added before.
 */
#include "app/run_report_html.h"

#include <cstdio>

namespace {

constexpr int BAR_WIDTH = 48;
constexpr int BAR_GAP = 16;
constexpr int CHART_HEIGHT = 200;  // 100 %
constexpr int TOP = 24;            // room for the percentage above a full bar
constexpr int LABELS = 150;        // room for station and day below the bars

// Goes over the text once, so the ampersands it writes are not escaped again: a<b becomes a&lt;b.
// Both kinds of quote are replaced too, which lets the result stand in an attribute as well as
// between tags.
std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// `number` picks the class that the page's style sheet sets to the right. Pass raw text, as it is
// escaped here and would otherwise be escaped twice.
std::string cell(const std::string& text, bool number = false) {
    return number ? "<td class=\"n\">" + escaped(text) + "</td>" : "<td>" + escaped(text) + "</td>";
}

// The names are not escaped, so pass only fixed text without markup characters.
std::string heading(std::initializer_list<const char*> names) {
    std::string row = "<tr>";
    for (const char* name : names) row += std::string("<th>") + name + "</th>";
    return row + "</tr>\n";
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

std::string chart(const RunReport& report) {
    // One bar for each station and day. Two bars make the drawing 16 + 2 * 64 + 150 = 294 wide.
    const int bars = static_cast<int>(report.yield().size());
    // Labels slope down to the right, past the last bar.
    const int width = BAR_GAP + bars * (BAR_WIDTH + BAR_GAP) + LABELS;
    // The y of the base line, 224. SVG counts y downwards, so a bar begins at base minus its
    // height and reaches down to this line.
    const int base = TOP + CHART_HEIGHT;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                      "\" height=\"" + std::to_string(base + LABELS) +
                      "\" role=\"img\" aria-label=\"Yield per station and day\">\n";
    svg += "<line x1=\"0\" y1=\"" + std::to_string(base) + "\" x2=\"" + std::to_string(width) +
           "\" y2=\"" + std::to_string(base) + "\" stroke=\"#444\"/>\n";
    int x = BAR_GAP;
    for (const auto& [key, y] : report.yield()) {
        const std::string pct = RunReport::percent(y.good, y.chips);
        // Without chips the share is set to 0 instead of dividing by zero. The bar is then flat,
        // and the text above it is "-" without a percent sign.
        const double share =
            y.chips == 0 ? 0.0 : static_cast<double>(y.good) / static_cast<double>(y.chips);
        // Three good chips of four give 0.75 * 200 = 150, so that bar starts at y 74.
        const double height = share * CHART_HEIGHT;
        // Escaped once here, then used in both the bar's title and the label below it.
        const std::string label = escaped(key.first) + " " + escaped(key.second);
        // The middle of the bar, 40 for the first one, on which the percentage is centred and
        // where the label starts.
        const std::string mid = std::to_string(x + BAR_WIDTH / 2);
        svg += "<g class=\"day\">";
        svg += "<rect class=\"bar\" x=\"" + std::to_string(x) + "\" y=\"" + number(base - height) +
               "\" width=\"" + std::to_string(BAR_WIDTH) + "\" height=\"" + number(height) +
               "\"><title>" + label + ": " + pct + " % good</title></rect>";
        // Sits 6 above the bar. For a full bar that is y 18, still inside the space TOP keeps
        // free.
        svg += "<text class=\"pct\" x=\"" + mid + "\" y=\"" + number(base - height - 6) +
               "\" text-anchor=\"middle\">" + (y.chips == 0 ? pct : pct + " %") + "</text>";
        // The rotation names the label's own starting point as its centre; without it SVG would
        // turn the text about the origin and move it away from its bar.
        svg += "<text class=\"label\" x=\"" + mid + "\" y=\"" + std::to_string(base + 12) +
               "\" transform=\"rotate(60 " + mid + " " + std::to_string(base + 12) + ")\">" +
               label + "</text>";
        svg += "</g>\n";
        // Moves on by 64, so the bars start at 16, 80, 144; the width above counts on the same
        // step.
        x += BAR_WIDTH + BAR_GAP;
    }
    return svg + "</svg>\n";
}

}  // namespace

std::string report_html(const RunReport& report) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Yield of the line</title>\n<style>\n"
        "body { font-family: sans-serif; margin: 1em 2em; color: #111; }\n"
        "table { border-collapse: collapse; margin-bottom: 1.5em; }\n"
        "th, td { border: 1px solid #999; padding: 0.2em 0.6em; text-align: left; }\n"
        "td.n { text-align: right; }\n"
        "rect.bar { fill: #3a7d44; }\n"
        "svg text { font-size: 11px; }\n"
        "</style>\n</head>\n<body>\n<h1>Yield of the line</h1>\n";
    page += "<h2>Yield per station and day</h2>\n" + chart(report);
    // The headings and the cells in the loop are matched by position only, so a column has to be
    // added or moved in both. The text and CSV tables have their own row builders and do not
    // follow a change made here.
    page += "<table id=\"yield\">\n" +
            heading({"station", "day", "runs", "chips", "good", "failed", "% good"});
    // Walks the same map as the chart, so table rows and bars come in the same order.
    for (const auto& [key, y] : report.yield())
        page += "<tr>" + cell(key.first) + cell(key.second) + cell(std::to_string(y.runs), true) +
                cell(std::to_string(y.chips), true) + cell(std::to_string(y.good), true) +
                cell(std::to_string(y.chips - y.good), true) +
                cell(RunReport::percent(y.good, y.chips), true) + "</tr>\n";
    page += "</table>\n<h2>Failures per station and socket</h2>\n<table id=\"failures\">\n" +
            heading({"station", "socket", "result", "count"});
    // The socket and the count are marked as numbers, while the result's word stays on the left.
    for (const auto& [key, n] : report.failures())
        page += "<tr>" + cell(std::get<0>(key)) + cell(std::to_string(std::get<1>(key)), true) +
                cell(std::get<2>(key)) + cell(std::to_string(n), true) + "</tr>\n";
    page += "</table>\n<h2>Images programmed</h2>\n<table id=\"images\">\n" +
            heading({"file", "crc32", "runs", "good chips"});
    for (const auto& [key, image] : report.images())
        page += "<tr>" + cell(key.first) + cell(key.second) +
                cell(std::to_string(image.runs), true) + cell(std::to_string(image.good), true) +
                "</tr>\n";
    page += "</table>\n";
    // The section is left out altogether when every line could be read.
    if (report.unread() > 0) {
        // This is the full count; the list below names at most UNREAD_NAMED lines, so it can be
        // shorter.
        page += "<h2>Lines that hold no record: " + std::to_string(report.unread()) +
                "</h2>\n<ul id=\"unread\">\n";
        for (const auto& [file, line] : report.unread_lines())
            page += "<li>" + escaped(file) + ":" + std::to_string(line) + "</li>\n";
        page += "</ul>\n";
    }
    return page + "</body>\n</html>\n";
}
