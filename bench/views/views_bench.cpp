// The foundation views on large files: the text editor with a 5 MB and a
// 50 MB source, the time-by-signal grid with list files of 100 thousand and
// 1 million rows.  Opening the editor reads the whole file (its cost grows
// with the file); paging, jumping and painting must cost the same whatever
// lies outside the view, and the grid must open in the same time too (it
// maps the file and reads only the rows it shows).
#include "ukit40_ui/dyngrid.h"
#include "ukit40_ui/editview.h"
#include "ukit40_ui/listfile.h"

#include "benchsupport.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <random>

namespace {

namespace pw = plat::win;
namespace fs = std::filesystem;

fs::path Scratch() {
    static const fs::path dir = benchsupport::ScratchFolder("views_bench").value_or(fs::temp_directory_path());
    return dir;
}

// A VHDL-like source of about `mb` megabytes.
const fs::path& Source(int mb) {
    static std::map<int, fs::path> made;
    auto& p = made[mb];
    if (p.empty()) {
        p = Scratch() / ("source" + std::to_string(mb) + ".vhd");
        std::ofstream out(p, std::ios::binary);
        const std::string block =
            "  -- a process of the generated design\r\n"
            "  p: process (clk) begin if rising_edge(clk) then q <= d xor \"1010\"; end if; end process;\r\n";
        const size_t target = size_t(mb) << 20;
        for (size_t n = 0; n < target; n += block.size()) out << block;
    }
    return p;
}

// A list file of `rows` rows (1 ns apart) and eight signals.
const fs::path& List(int rows) {
    static std::map<int, fs::path> made;
    auto& p = made[rows];
    if (p.empty()) {
        p = Scratch() / ("list" + std::to_string(rows) + ".lst");
        std::ofstream out(p, std::ios::binary);
        out << "         ps  delta";
        for (int s = 0; s < 8; ++s) out << "   top/sig" << s;
        out << "\n";
        char line[256];
        for (int r = 0; r < rows; ++r) {
            int n = std::snprintf(line, sizeof line, "%11lld %6s", (long long)r * 1000, r % 3 ? "+0" : "+1");
            for (int s = 0; s < 8; ++s) n += std::snprintf(line + n, sizeof line - size_t(n), " %10d", (r >> s) & 0xFF);
            line[n++] = '\n';
            out.write(line, n);
        }
    }
    return p;
}

struct Window {
    pw::Wnd parent;
    Window() {
        pw::Desktop::Reset({1024, 768});
        parent.Create("Window", "", pw::WS_POPUP | pw::WS_VISIBLE, pw::Rect(0, 0, 1024, 768), 0, 0);
    }
};

plat::draw::Font Courier() {
    plat::draw::Font f;
    f.height = -13;
    f.faceName = "Courier New";
    return f;
}

void EditorOpen(benchmark::State& state) {
    const fs::path& file = Source(int(state.range(0)));
    Window w;
    for (auto _ : state) {
        ukit::KEditView view;
        view.CreateView(w.parent.GetSafeHwnd(), pw::Rect(0, 0, 800, 600));
        std::string error;
        if (!view.LoadFile(file, &error)) state.SkipWithError(error.c_str());
        pw::TheDesktop().PumpMessages();
        benchmark::DoNotOptimize(view.GetLineCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(file)));
}

// Page Down (with its repaint) and a jump to a random line with its repaint.
void EditorScroll(benchmark::State& state) {
    Window w;
    ukit::KEditView view;
    view.CreateView(w.parent.GetSafeHwnd(), pw::Rect(0, 0, 800, 600));
    view.SetFont(Courier(), 0);
    view.SetLineNumbering(1);
    std::string error;
    if (!view.LoadFile(Source(int(state.range(0))), &error)) state.SkipWithError(error.c_str());
    view.SetFocus();
    auto& d = pw::TheDesktop();
    d.PumpMessages();
    std::mt19937 random(1);
    for (auto _ : state) {
        if (view.GetCurLine() + 100 >= view.GetLineCount()) view.GotoLine(0, 0);
        d.PressKey(pw::VK_NEXT);
        d.PumpMessages();
        view.GotoLine(int(random() % uint32_t(view.GetLineCount())), 0);
        d.PumpMessages();
    }
    state.counters["lines"] = view.GetLineCount();
}

struct Grid {
    Window w;
    ukit::ListFileTable table;
    ukit::DynGridView grid;
    bool Open(const fs::path& file, std::string* error) {
        if (!table.Open(file, error)) return false;
        grid.CreateView(w.parent.GetSafeHwnd(), pw::Rect(0, 0, 800, 600));
        grid.SetInterface(&table);
        grid.BeginColChange();
        ukit::CGridViewColumnSpec time;
        time.width = 100;
        grid.InsertColumn(0, 0, time);
        grid.InsertColumn(0, 1, time);
        for (size_t s = 0; s < table.Signals().size(); ++s) {
            ukit::CGridViewColumnSpec c;
            c.title = table.Signals()[s];
            c.width = 80;
            grid.InsertColumn(1, -1, c);
        }
        grid.EndColChange();
        grid.GoToTime(0, 0, 1);
        pw::TheDesktop().PumpMessages();
        return true;
    }
};

void GridOpen(benchmark::State& state) {
    const fs::path& file = List(int(state.range(0)));
    for (auto _ : state) {
        Grid g;
        std::string error;
        if (!g.Open(file, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(g.grid.GetLinesCount());
    }
}

void GridScroll(benchmark::State& state) {
    const int rows = int(state.range(0));
    Grid g;
    std::string error;
    if (!g.Open(List(rows), &error)) state.SkipWithError(error.c_str());
    g.grid.SetFocus();
    auto& d = pw::TheDesktop();
    std::mt19937 random(1);
    for (auto _ : state) {
        d.PressKey(pw::VK_NEXT);
        d.PumpMessages();
        g.grid.GoToTime(int64_t(random() % uint32_t(rows)) * 1000, 0, 1);
        d.PumpMessages();
    }
    state.counters["rows kept"] = g.grid.GetLinesCount();
}

}  // namespace

BENCHMARK(EditorOpen)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(EditorScroll)->Arg(5)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(GridOpen)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(GridScroll)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
