// Writes the reference sheet as PNG, PDF and SVG (for looking at it).
#include <platform/cli.h>

#include "platform_draw/raster.h"
#include "sheet.h"

#include <cstdio>

int main(int argc, char** argv) {
    using namespace plat::draw;
    plat::CliApp app{"Writes the drawing tests' reference sheet as BASE.png, BASE.pdf and BASE.svg.", "draw_sheet"};
    std::string base = "sheet";
    app.add_option("BASE", base, "path and name of the pictures without extension (default: sheet)");
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;
    RasterDC r(testing::kSheetSize);
    testing::DrawReferenceSheet(r);
    std::string err;
    // A picture that cannot be written fails the run (the others are still
    // tried), with the reason.
    bool ok = true;
    auto report = [&](bool written) {
        if (!written) std::fprintf(stderr, "draw_sheet: %s\n", err.c_str());
        ok = ok && written;
    };
    report(r.WritePng(base + ".png", &err));
    VectorDC pdf(VectorDC::Format::Pdf, testing::kSheetSize);
    testing::DrawReferenceSheet(pdf);
    report(pdf.WriteFile(base + ".pdf", &err));
    VectorDC svg(VectorDC::Format::Svg, testing::kSheetSize);
    testing::DrawReferenceSheet(svg);
    report(svg.WriteFile(base + ".svg", &err));
    return ok ? 0 : 1;
}
