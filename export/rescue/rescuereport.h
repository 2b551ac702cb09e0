// The report of a rescue: one self-contained HTML page.
#pragma once

#include <string>

#include "export/rescue/rescuemanifest.h"

// The report of a manifest: one self-contained HTML page.
std::string RescueReportHtml(const TRescueManifest& manifest);

// `text` with &, <, >, " and ' written as HTML character references.
std::string HtmlEscape(const std::string& text);

