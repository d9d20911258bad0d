#pragma once
// The report of the line as one self-contained HTML page: the three tables and a bar chart of
// the yield per station and day in inline SVG. Nothing is loaded from elsewhere: no script,
// style sheet, font or image, so the page can go into a mail as it is.
#include <string>

#include "app/run_report.h"

std::string report_html(const RunReport& report);
