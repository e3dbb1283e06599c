// wvdoc's pictures (PNG, SVG, PDF) and printed pages of the document.
#pragma once

#include <string>
#include <vector>

#include <platform/cli.h>

namespace plat {
class OutputSet;
}
namespace tpad {
class KDoc;
}

struct PictureRequest {
    std::string png, svg, pdf, print;
    std::string from, to, signals, timePerPage;
    int width = 1000;
    std::string header = "Project &f &c", footer = "Page &p / &a &r";
    bool grid = false, noWrap = false;

    std::vector<std::string> Outputs() const;
};

void AddPictureOptions(plat::CliApp& app, PictureRequest& request);

// Draws the requested pictures and pages into the output set; false with
// the reason in error.
bool WritePictures(tpad::KDoc& doc, const PictureRequest& request, plat::OutputSet& outputs, std::string& error);
