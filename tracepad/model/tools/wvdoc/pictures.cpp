/*
 * Turns the picture and print options of the command line into PNG, SVG and PDF files of a
 * document. The options are bound to a request first, and their times are checked during parsing;
 * the drawing step later reads the same texts again and relies on that check. One time range and
 * one list of signals serve the pictures and the printed pages alike. Finished files go into the
 * caller's output set and reach their places only when the caller commits it. The first failure
 * stops the work and leaves its reason in the error text.
 */
#include "pictures.h"

#include <fmt/format.h>

#include <sstream>

#include <platform/files.h>

#include "tracepad/doc.h"
#include "tracepad/panes/picture.h"
#include "tracepad/panes/printing.h"
#include "tracepad/times.h"

namespace {

// Negative times are refused here even where the parser can read them, so WritePictures can use -1
// for "no end given".
bool ReadTime(const std::string& text, int64_t& t) {
    int64_t factor;
    int unit;
    char sign;
    return tpad::ParseTime(text, t, factor, unit, sign, 1) && t >= 0;
}

// An option check: an empty text accepts the value, any other text is the message for the user.
std::string CheckTime(const std::string& text) {
    int64_t t;
    return ReadTime(text, t) ? std::string() : fmt::format("'{}' is not a time", text);
}

// Without a file object the reason is held by the set, otherwise by the file itself, so the error
// is taken from whichever one failed.
bool Put(plat::OutputSet& outputs, const std::string& path, const std::string& bytes, std::string& error) {
    plat::AtomicFile* out = outputs.Open(path);
    if (!out || !out->Write(bytes) || !out->Finish()) {
        error = out ? out->Error() : outputs.Error();
        return false;
    }
    return true;
}

}  // namespace

// Lists the paths asked for, so that main can compare them with the inputs and the other outputs
// before any work is done. An empty list means there is nothing to draw.
std::vector<std::string> PictureRequest::Outputs() const {
    std::vector<std::string> out;
    for (const std::string* p : {&png, &svg, &pdf, &print})
        if (!p->empty()) out.push_back(*p);
    return out;
}

// The options keep referring to the request's fields, so it has to live until the command line is
// parsed. Fields without an option on the command line keep the defaults of the struct.
void AddPictureOptions(plat::CliApp& app, PictureRequest& r) {
    app.add_option("--png", r.png, "draw the waveforms with their names and time ruler into this PNG picture");
    app.add_option("--svg", r.svg, "the same picture as SVG");
    app.add_option("--pdf", r.pdf, "the same picture as a one-page PDF");
    app.add_option("--from", r.from, "the picture's or print's start time (default 0)")->check(CheckTime);
    app.add_option("--to", r.to, "the picture's or print's end time (default: the end of the document)")
        ->check(CheckTime);
    app.add_option("--signals", r.signals,
                   "comma-separated names of the signals to draw, in order (default: all rows)");
    app.add_option("--width", r.width, "pixels of the picture's waveform area (default 1000)")
        ->check(plat::InRange(50, 100000));
    app.add_option("--print", r.print, "print the document onto A4 landscape PDF pages");
    app.add_option("--time-per-page", r.timePerPage, "time one printed page shows (default: the --width zoom)")
        ->check(CheckTime);
    app.add_option("--header", r.header, "printed header (&p page, &a pages, &d date, &t time, &f design, &l &c &r)");
    app.add_option("--footer", r.footer, "printed footer, as --header");
    app.add_flag("--grid", r.grid, "printed pages get grid lines every 100 ns");
    app.add_flag("--no-wrap", r.noWrap, "one time page per sheet even when the rows leave room for more");
}

bool WritePictures(tpad::KDoc& doc, const PictureRequest& r, plat::OutputSet& outputs, std::string& error) {
    if (r.Outputs().empty()) return true;
    int64_t from = 0, to = -1;
    if (!r.from.empty()) ReadTime(r.from, from);
    if (!r.to.empty()) ReadTime(r.to, to);
    // Only a missing --to takes the document's end. An explicit --to 0 stays 0 and fails as an
    // empty range below, and so does a document that ends at 0.
    if (to < 0) to = doc.GetEndTime();
    if (to <= from) {
        error = fmt::format("the time range {} to {} is empty", tpad::FormatTime(from, true, -1, 3),
                            tpad::FormatTime(to, true, -1, 3));
        return false;
    }
    std::vector<int> ids;
    if (!r.signals.empty()) {
        std::stringstream list(r.signals);
        for (std::string name; std::getline(list, name, ',');) {
            // Empty names are skipped, so "a,,b" draws two signals. Blanks around a comma stay
            // part of the name.
            if (name.empty()) continue;
            const int id = doc.FindSignal(name);
            if (!id) {
                error = fmt::format("--signals: there is no signal '{}'", name);
                return false;
            }
            ids.push_back(id);
        }
    }
    tpad::KWVConfig config;
    // Set up even when only a print is asked for, because the printer takes its zoom from this
    // picture's width and range.
    tpad::KPicture picture(doc, config, tpad::KPictureOptions{from, to, ids, r.width});
    for (const auto& [path, format] : {std::pair{r.png, "png"}, {r.svg, "svg"}, {r.pdf, "pdf"}}) {
        if (path.empty()) continue;
        std::string bytes;
        if (!picture.Render(format, bytes, &error) || !Put(outputs, path, bytes, error)) {
            error = path + ": " + error;
            return false;
        }
    }
    if (!r.print.empty()) {
        tpad::KPrintOptions options;
        options.from = from;
        options.to = to;
        options.signals = ids;
        // The scale follows from --width and the time range. It is what sets the time on a page
        // when --time-per-page is not given.
        options.zoom = picture.Navigator().GetScale();
        if (!r.timePerPage.empty()) ReadTime(r.timePerPage, options.timePerPage);
        options.header = r.header;
        options.footer = r.footer;
        options.grid = r.grid;
        options.wrap = !r.noWrap;
        tpad::KPrinter printer(doc, config);
        std::string why, bytes;
        if (!printer.Prepare(options, &why) || !printer.Render(bytes, &why) || !Put(outputs, r.print, bytes, why)) {
            error = r.print + ": " + why;
            return false;
        }
    }
    return true;
}
