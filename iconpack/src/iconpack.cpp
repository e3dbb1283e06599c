/*
 * Draws toolbox pictures in code and serves them as if they were bitmap resources. The first call
 * to ModuleHandle paints two strips of 16 by 16 cells and an icon in two sizes, stores them in a
 * resource module and adds that module to the resource chain; the bitmap getters then load from
 * it. The name lists run parallel to the strips, so a cell's number is also the index of its name,
 * and the order of the two has to change together.
 */
#include "iconpack/iconpack.h"

#include "platform_draw/raster.h"

#include <array>
#include <map>

namespace iconpack {

namespace pd = plat::draw;
namespace pw = plat::win;
using pd::COLORREF;
using pd::Rect;
using pd::RGB;

namespace {

// The 16 colours of the strips.
const COLORREF kBlack = RGB(0, 0, 0), kMaroon = RGB(128, 0, 0), kGreen = RGB(0, 128, 0), kOlive = RGB(128, 128, 0),
               kNavy = RGB(0, 0, 128), kPurple = RGB(128, 0, 128), kTeal = RGB(0, 128, 128),
               kSilver = RGB(192, 192, 192), kGrey = RGB(128, 128, 128), kRed = RGB(255, 0, 0), kLime = RGB(0, 255, 0),
               kYellow = RGB(255, 255, 0), kBlue = RGB(0, 0, 255), kFuchsia = RGB(255, 0, 255),
               kAqua = RGB(0, 255, 255), kWhite = RGB(255, 255, 255);

// A 3 by 5 pixel letter.
const std::map<char, std::array<const char*, 5>>& Glyphs() {
    // Rows run from top to bottom and '#' marks a set pixel. The table holds just some of the
    // letters, so a new label may need a new entry here first. It is built on the first call and
    // shared afterwards.
    static const std::map<char, std::array<const char*, 5>> g = {
        {'A', {".#.", "#.#", "###", "#.#", "#.#"}}, {'B', {"##.", "#.#", "##.", "#.#", "##."}},
        {'C', {".##", "#..", "#..", "#..", ".##"}}, {'D', {"##.", "#.#", "#.#", "#.#", "##."}},
        {'E', {"###", "#..", "##.", "#..", "###"}}, {'F', {"###", "#..", "##.", "#..", "#.."}},
        {'G', {".##", "#..", "#.#", "#.#", ".##"}}, {'I', {"###", ".#.", ".#.", ".#.", "###"}},
        {'K', {"#.#", "#.#", "##.", "#.#", "#.#"}}, {'L', {"#..", "#..", "#..", "#..", "###"}},
        {'M', {"#.#", "###", "###", "#.#", "#.#"}}, {'N', {"##.", "#.#", "#.#", "#.#", "#.#"}},
        {'P', {"##.", "#.#", "##.", "#..", "#.."}}, {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
        {'S', {".##", "#..", ".#.", "..#", "##."}}, {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
        {'U', {"#.#", "#.#", "#.#", "#.#", "###"}}, {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}},
        {'W', {"#.#", "#.#", "###", "###", "#.#"}}, {'X', {"#.#", "#.#", ".#.", "#.#", "#.#"}},
        {'O', {".#.", "#.#", "#.#", "#.#", ".#."}}, {'H', {"#.#", "#.#", "###", "#.#", "#.#"}},
        {'?', {"##.", "..#", ".#.", "...", ".#."}},
    };
    return g;
}

void Letter(pd::Bitmap& b, int x, int y, char c, COLORREF color) {
    auto it = Glyphs().find(c);
    // A character without a glyph draws nothing, but Text still moves on, so it shows up as a gap.
    if (it == Glyphs().end()) return;
    for (int r = 0; r < 5; ++r)
        for (int k = 0; k < 3; ++k)
            if (it->second[size_t(r)][k] == '#') b.SetPixel(x + k, y + r, color);
}

void Text(pd::Bitmap& b, int x, int y, const std::string& t, COLORREF color) {
    for (char c : t) {
        Letter(b, x, y, c, color);
        // Three pixels of letter and one of space.
        x += 4;
    }
}

// A design item: a coloured tile with its letters.
void Tile(pd::RasterDC& dc, pd::Bitmap& b, int cell, COLORREF face, const std::string& letters, COLORREF ink) {
    // Cells are 16 pixels wide, so cell 3 starts at x 48. The tile stays a pixel inside the cell,
    // which leaves a border of the strip's background between neighbours.
    const int x = cell * 16;
    dc.SelectPen(pd::Pen{pd::PS_SOLID, 0, kBlack});
    dc.SelectBrush(pd::Brush::Solid(face));
    dc.RoundRect(Rect(x + 1, 1, x + 15, 15), pd::Size(4, 4));
    // Width of the text without the gap after its last letter: 3 for one letter, 7 for two. The
    // start then works out to x + 7 or x + 5, so both are centred on x + 8. A third letter would
    // take 11 of the 16 pixels.
    const int w = int(letters.size()) * 4 - 1;
    Text(b, x + 8 - w / 2 - 1 + (w % 2 ? 1 : 0), 5, letters, ink);
}

// A file item: a page with a folded corner and a coloured tag.
void Page(pd::RasterDC& dc, pd::Bitmap& b, int cell, COLORREF tag, const std::string& letters) {
    const int x = cell * 16;
    // The corner from (10, 0) to (13, 3) is cut off; the two lines drawn after the polygon add the
    // flap that makes it look folded.
    const pd::Point outline[] = {{x + 2, 0}, {x + 10, 0}, {x + 13, 3}, {x + 13, 15}, {x + 2, 15}};
    dc.SelectPen(pd::Pen{pd::PS_SOLID, 0, kBlack});
    dc.SelectBrush(pd::Brush::Solid(kWhite));
    dc.Polygon(outline, 5);
    dc.MoveTo(x + 10, 0);
    dc.LineTo(x + 10, 3);
    dc.LineTo(x + 13, 3);
    // Painted after the page so that it covers the white of the lower half, and before the
    // letters, which are white and need the colour behind them.
    dc.FillRect(Rect(x + 3, 8, x + 13, 15), pd::Brush::Solid(tag));
    const int w = int(letters.size()) * 4 - 1;
    Text(b, x + 8 - w / 2, 9, letters, kWhite);
    // Two lines of mock text, at rows 3 and 5, above the tag that begins at row 8.
    for (int l = 3; l <= 6; l += 2) {
        dc.MoveTo(x + 4, l);
        dc.LineTo(x + 9, l);
    }
}

pd::Bitmap VhdlStrip() {
    // 25 cells of 16 pixels. A further item needs a wider bitmap, a higher loop bound below and a
    // name in VhdlItemNames.
    pd::Bitmap b = pd::Bitmap::Create(400, 16);
    b.Fill(kSilver);  // the toolbox's face shows through
    pd::RasterDC dc(b);
    struct Item {
        COLORREF face;
        const char* letters;
        COLORREF ink;
    };
    // In the order of VhdlItemNames. The ink is chosen per item so that letters stay readable:
    // black on light faces such as yellow and aqua, white or yellow on dark ones.
    const Item items[] = {
        {kBlue, "E", kWhite},   {kGreen, "A", kWhite},   {kOlive, "P", kWhite},    {kOlive, "PB", kWhite},
        {kTeal, "C", kWhite},   {kMaroon, "PR", kWhite}, {kNavy, "CO", kWhite},    {kYellow, "S", kBlack},
        {kLime, "I", kBlack},   {kRed, "O", kWhite},     {kFuchsia, "IO", kWhite}, {kAqua, "G", kBlack},
        {kSilver, "K", kBlack}, {kWhite, "V", kBlack},   {kPurple, "F", kWhite},   {kPurple, "PC", kWhite},
        {kGrey, "T", kWhite},   {kMaroon, "L", kWhite},  {kTeal, "U", kWhite},     {kNavy, "B", kWhite},
        {kGreen, "GE", kWhite}, {kBlue, "IN", kWhite},   {kRed, "TB", kWhite},     {kOlive, "SM", kWhite},
        {kBlack, "M", kYellow},
    };
    for (int i = 0; i < 25; ++i) Tile(dc, b, i, items[i].face, items[i].letters, items[i].ink);
    return b;
}

pd::Bitmap FileStrip() {
    // 14 cells of 16 pixels, tied to the loop bound below and to FileItemNames in the same way.
    pd::Bitmap b = pd::Bitmap::Create(224, 16);
    b.Fill(kSilver);
    pd::RasterDC dc(b);
    struct Item {
        COLORREF tag;
        const char* letters;
    };
    const Item items[] = {{kBlue, "VH"},    {kGreen, "V"},  {kRed, "W"},     {kNavy, "D"},    {kTeal, "SM"},
                          {kGrey, "T"},     {kOlive, "L"},  {kPurple, "ED"}, {kMaroon, "SD"}, {kBlack, "LB"},
                          {kFuchsia, "PL"}, {kGreen, "LS"}, {kBlue, "IT"},   {kGrey, "?"}};
    for (int i = 0; i < 14; ++i) Page(dc, b, i, items[i].tag, items[i].letters);
    return b;
}

pd::Bitmap Icon(int size) {
    pd::Bitmap b = pd::Bitmap::Create(size, size);
    b.Fill(kTeal);
    pd::RasterDC dc(b);
    // The picture is laid out on a 16 by 16 grid and scaled by whole steps: size 32 gives 2, so
    // the yellow square runs from 4 to 28. The blue and red squares meet at the centre. A size
    // below 16 would give a scale of 0 and collapse the shapes.
    const int s = size / 16;
    dc.SelectPen(pd::Pen{pd::PS_SOLID, 0, kBlack});
    dc.SelectBrush(pd::Brush::Solid(kYellow));
    dc.Rectangle(Rect(2 * s, 2 * s, 14 * s, 14 * s));
    dc.SelectBrush(pd::Brush::Solid(kBlue));
    dc.Rectangle(Rect(4 * s, 4 * s, 8 * s, 8 * s));
    dc.SelectBrush(pd::Brush::Solid(kRed));
    dc.Rectangle(Rect(8 * s, 8 * s, 12 * s, 12 * s));
    return b;
}

pw::Module* MakeModule() {
    // Static because the resource chain and the handle both keep its address after this function
    // returns.
    static pw::Module m("iconpack");
    // Four bits per pixel are enough for the 16 colours that the strips are drawn with.
    m.AddBitmap(kVhdlItemsBitmap, VhdlStrip().ToDib(4));
    m.AddBitmap(kFileItemsBitmap, FileStrip().ToDib(4));
    m.AddIcon(kIconId, {Icon(32), Icon(16)});
    // Loading the library joins it to the resource chain.
    pw::AddResourceModule(&m);
    return &m;
}

}  // namespace

// The static initializer runs MakeModule once, on the first call, so the pictures are painted and
// the module joins the chain a single time however often the handle is asked for.
pw::HINSTANCE ModuleHandle() {
    static pw::Module* m = MakeModule();
    return m;
}

// Going through ModuleHandle makes sure the module has been built before anything is loaded from
// it.
pd::Bitmap GetVhdlItemsBitmap() { return pw::LoadBitmap(ModuleHandle(), kVhdlItemsBitmap); }
pd::Bitmap GetFileItemsBitmap() { return pw::LoadBitmap(ModuleHandle(), kFileItemsBitmap); }

// Entry i names cell i of the strip: index 12 is "constant", drawn as the silver K tile at x 192.
const std::vector<std::string>& VhdlItemNames() {
    static const std::vector<std::string> n = {
        "entity",   "architecture", "package",       "package body",  "configuration", "process",  "component",
        "signal",   "in port",      "out port",      "inout port",    "generic",       "constant", "variable",
        "function", "procedure",    "type",          "library",       "use clause",    "block",    "generate",
        "instance", "testbench",    "state machine", "Verilog module"};
    return n;
}

// Parallel to FileStrip: index 7, the EDIF netlist, is the ED page, and the last entry, "other
// file", is the question mark at x 208.
const std::vector<std::string>& FileItemNames() {
    static const std::vector<std::string> n = {
        "VHDL source",  "Verilog source", "waveform", "block diagram", "state diagram", "text",           "log",
        "EDIF netlist", "SDF timing",     "library",  "Perl script",   "list file",     "interface file", "other file"};
    return n;
}

}  // namespace iconpack
