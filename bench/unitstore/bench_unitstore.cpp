// Storing and loading a library of 1,000 units: each a package with an
// integer type and ten constants of it, stored in one compilation and
// committed through the librarian, then every unit loaded back whole.
// The counters give the time per unit.
//
//   bench_unitstore [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <librarian/shelf.h>
#include <parsecore/model.h>
#include <unistd.h>
#include <unitstore/unitstore.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "benchsupport.h"

namespace {

using namespace parsecore;

// The packages are built once in memory and reused by every round. A round creates a fresh library
// folder, stores all packages in one compilation, loads them by name in a second one and closes
// the store. Three clock readings split the round into storing and loading, so folder setup and
// closing stay out of the two counters, though the benchmark's own time includes them.
constexpr int kUnits = 1000;

// A small syntax tree built by hand. The nodes vector owns the child nodes, while parent, child
// and sibling are plain pointers to them; they stay valid when the vector grows, because only the
// unique_ptrs move.
struct Package {
    std::unique_ptr<NodeDef> root;
    std::vector<std::unique_ptr<NodeDef>> nodes;
    explicit Package(const std::string& name) {
        root = std::make_unique<NodeDef>();
        auto* du = new D_DesignUnit(15);
        root->definition = du;
        du->name = name;
        du->libraryName = "work";
        du->path = {"work", name, 15, 0, 0};
        int32_t n = 0;
        // Numbers the declarations from 0 and links them in order: t gets 0, c0 gets 1 and c9 gets
        // 10, which leaves the table count at 11. The first node becomes the root's child and each
        // later one the sibling of its predecessor.
        auto add = [&](Definicja* d, const std::string& dn) {
            d->name = dn;
            d->path = {"work", name, 15, n++, 0};
            auto node = std::make_unique<NodeDef>();
            node->definition = d;
            node->parent = root.get();
            if (nodes.empty())
                root->child = node.get();
            else
                nodes.back()->sibling = node.get();
            // The node goes into the vector only after linking, since back() must still be the
            // previous node at that point.
            nodes.push_back(std::move(node));
            du->table->setCount(n);
        };
        auto* t = new D_Type(4);
        t->type = std::make_unique<TypCalkowity>();
        t->type->owner = t;
        // The type is its own base, so this pointer refers back to the object that holds it.
        t->type->base = t->type.get();
        add(t, "t");
        for (int i = 0; i < 10; ++i) {
            auto* c = new D_Constant();
            // All ten constants point to the one type owned by t, so t has to exist before them.
            c->subtype = t->type.get();
            auto lit = std::make_unique<Literal>();
            lit->numeric = std::make_unique<NumericLiteral>();
            lit->numeric->integer = i;
            c->value = std::make_unique<Expression>();
            c->value->primary = std::make_unique<Primary>();
            c->value->primary->member = std::move(lit);
            add(c, "c" + std::to_string(i));
        }
    }
};

void StoreAndLoad(benchmark::State& state) {
    auto folder = benchsupport::ScratchFolder("bench_unitstore");
    if (!folder) {
        state.SkipWithError("no scratch folder");
        return;
    }
    // Messages are discarded, so printing them does not add to the measured times.
    SetMessageSink([](const PrintedMessage&) {});
    std::vector<std::unique_ptr<Package>> units;
    for (int i = 0; i < kUnits; ++i) units.push_back(std::make_unique<Package>("p" + std::to_string(i)));
    double storeSeconds = 0, loadSeconds = 0;
    int round = 0;
    for (auto _ : state) {
        // The round number gives every iteration its own folder, so no round stores over the units
        // of an earlier one.
        auto lib = *folder / ("round" + std::to_string(round++));
        std::filesystem::create_directories(lib / "work");
        // The temporary stream closes at the end of this statement, so the list is complete on
        // disk before the store is initialised with it.
        std::ofstream(lib / "libs.lst") << "work = work\n";
        UNITSTORE_InitUnitstore((lib / "libs.lst").c_str(), lib.c_str(), nullptr);
        auto t0 = std::chrono::steady_clock::now();
        UNITSTORE_CanCompileToLibrary("work", 0, 0);
        for (auto& u : units) {
            // The cast holds because the Package constructor puts a D_DesignUnit into the root.
            auto* du = static_cast<D_DesignUnit*>(u->root->definition);
            UNITSTORE_CompilationStarting("work", du->name.c_str(), 120, 1);
            UNITSTORE_vlb_StoreUnit(nullptr, u->root.get(), 0);
            char buffer[1024];
            std::snprintf(buffer, sizeof buffer, "%s", du->name.c_str());
            int32_t h = UNITSTORE_elb_GetElbTmpDir(buffer, sizeof buffer);
            if (::pwrite(h, "(p)\n", 4, 0) != 4) state.SkipWithError("temporary ELB file");
            UNITSTORE_elb_PutElb(4, "work", du->name.c_str(), nullptr);
        }
        // Ending the compilation lies before the second clock reading, so its cost counts as
        // storing.
        UNITSTORE_CompilationTerminate();
        auto t1 = std::chrono::steady_clock::now();
        UNITSTORE_CanCompileToLibrary("work", 0, 0);
        UNITSTORE_CompilationStarting("work", "user", 18, 1);
        int loaded = 0;
        for (int i = 0; i < kUnits; ++i) {
            // The name and the 15 must match what Package put into the unit's path. A missing unit
            // is only left uncounted here; the total is checked once the store is closed.
            NodeDef* root = UNITSTORE_vlb_GetPrimaryUnit("work", ("p" + std::to_string(i)).c_str(), 15);
            if (root) {
                ++loaded;
                // Each unit is released right after loading, so the loop does not hold all of them
                // at once; root must not be used after this.
                UNITSTORE_FreeCacheForUnit(static_cast<D_DesignUnit*>(root->definition));
            }
        }
        UNITSTORE_CompilationTerminate();
        auto t2 = std::chrono::steady_clock::now();
        UNITSTORE_ResetEnableObjects();
        UNITSTORE_CloseUnitstore();
        if (loaded != kUnits) state.SkipWithError("a unit did not load");
        storeSeconds += std::chrono::duration<double>(t1 - t0).count();
        loadSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    // Three iterations make 3000 units, so 0.6 s of storing would be reported as 200 us per unit.
    double per = static_cast<double>(state.iterations()) * kUnits;
    state.counters["store_us_per_unit"] = storeSeconds / per * 1e6;
    state.counters["load_us_per_unit"] = loadSeconds / per * 1e6;
    state.SetItemsProcessed(static_cast<int64_t>(per));
}
BENCHMARK(StoreAndLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
