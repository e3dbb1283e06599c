/*
 * Builds the module's resources in memory: two button strips drawn from character art and the
 * cancel text. One arrow is mirrored, turned and recoloured to make the others, so a change to
 * kLeft reaches both strips.
 */
#include "osext/module.h"

#include "osext/browser.h"
#include "osext/newstylelist.h"

#include <algorithm>
#include <string>
#include <vector>

namespace osext {

namespace pw = plat::win;
using plat::draw::RGB;

namespace {

// The arrows toward the start, seven by seven; '#' ink, 't' the teal that
// the image list takes for transparent.
// Each arrow grows from its tip column to its base: one, three, then five
// pixels high.
const std::vector<std::string> kLeft = {"ttttttt", "tt#ttt#", "t##tt##", "###t###", "t##tt##", "tt#ttt#", "ttttttt"};
const std::vector<std::string> kBall = {"ttttttt", "tt+++tt", "t+++++t", "t+++++t", "t+++++t", "tt+++tt", "ttttttt"};

std::vector<std::string> Mirror(std::vector<std::string> rows) {
    for (auto& r : rows) std::reverse(r.begin(), r.end());
    return rows;
}
// Swapping rows and columns turns a left arrow into an up arrow and a right one into a down arrow.
// The rows must be of equal length.
std::vector<std::string> Transpose(const std::vector<std::string>& rows) {
    std::vector<std::string> out(rows[0].size(), std::string(rows.size(), 't'));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x) out[x][y] = rows[y][x];
    return out;
}
std::vector<std::string> Recolor(std::vector<std::string> rows, char to) {
    for (auto& r : rows) std::replace(r.begin(), r.end(), '#', to);
    return rows;
}
// Joins the images side by side, so five of them give rows of 35 characters. Each needs at least
// seven rows.
std::vector<std::string> Strip(const std::vector<std::vector<std::string>>& images) {
    std::vector<std::string> out(7);
    for (const auto& img : images)
        for (size_t y = 0; y < 7; ++y) out[y] += img[y];
    return out;
}

pw::Module* Make() {
    static pw::Module m("osext");
    const std::map<char, plat::draw::COLORREF> legend = {
        {'t', RGB(0, 128, 128)}, {'#', RGB(0, 0, 0)}, {'+', RGB(128, 128, 128)}, {'b', RGB(0, 0, 255)}};
    const auto start = kLeft, end = Mirror(kLeft);
    const auto up = Transpose(kLeft), down = Transpose(Mirror(kLeft));
    // The order is fixed by image_ in the browser control, which uses 3 and 4 for the blue arrows.
    // It loads 101 when horizontal and 102 otherwise.
    m.AddBitmap(101,
                pw::BitmapFromArt(Strip({start, kBall, end, Recolor(start, 'b'), Recolor(end, 'b')}), legend).ToDib(4));
    m.AddBitmap(102,
                pw::BitmapFromArt(Strip({up, kBall, down, Recolor(up, 'b'), Recolor(down, 'b')}), legend).ToDib(4));
    m.AddString(1, "Cancel");
    return &m;
}

}  // namespace

// Make runs once, on the first call; later calls return the same module.
pw::HINSTANCE ModuleHandle() {
    static pw::Module* m = Make();
    return m;
}

void RegisterClasses() {
    RegisterBrowserControlClass();
    RegisterNewStyleListClass();
}

}  // namespace osext
