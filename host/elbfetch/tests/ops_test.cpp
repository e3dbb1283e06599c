// Every reader operation over a small hand-made design (data/ops): a
// package with a signal, a design file with ports, a netlist connection, a
// block holding a for-generate, an if-generate and three instances of a leaf
// unit with code.  Each row names an operation and what the text says it
// must answer.
#include <elbfetch/elbfetch.h>
#include <fmt/format.h>
#include <librarian/librarian.h>
#include <testsupport/testsupport.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Fixture for the tests that need the hand-made design. The ELB_ calls take no design argument,
// they answer for the one current design, so each test gets it loaded in SetUp and reset in
// TearDown.
class Ops : public ::testing::Test {
protected:
    // The asserts here are fatal: if a library cannot be loaded, SetUp returns before a design is
    // set, and gtest then skips the test body but still runs TearDown.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(libs_.LoadStandardLibraries(&error)) << error;
        ASSERT_TRUE(libs_.LoadListFile(testsupport::SourcePath("host/elbfetch/tests/data/libraries.lst"), &error))
            << error;
        elbfetch::SetCurrentDesign(elbfetch::LoadDesign(libs_, "ops", "top"));
    }
    // Runs before libs_ is destroyed, so the current design is given up while the libraries it was
    // loaded from still exist.
    void TearDown() override { elbfetch::SetCurrentDesign(nullptr); }
    // Kept as a member because a test may load a second time from the same libraries, as
    // SignalPlacesKeptPastTheEndCall does.
    librarian::Librarian libs_;
};

// Turns a null handle into the text "null", so the end of a walk can stand in an expected string.
// ELB_GetHierarchy answers null for a null handle, and a std::string must not be built from that.
std::string Name(ELB_Handle h) { return h ? ELB_GetHierarchy(h) : "null"; }
// The unit's number in the design, or -1 for something that is no handle. Copies of a generate
// branch share the number of their source, so it does not identify an instance.
int32_t Nr(ELB_Handle h) { return ELB_GetELBNr(h); }

// The instance of the root's component list at position i.
ELB_Handle Child(int i) {
    // A null previous handle asks for the first instance, and each step passes on the last answer.
    // The null check in the loop matters: passing null again would restart the walk. With three
    // instances, Child(3) steps three times and returns null.
    ELB_Handle c = ELB_GetNextComponentInstance_elb(ELB_GetRoot(), nullptr, nullptr);
    while (c && i-- > 0) c = ELB_GetNextComponentInstance_elb(ELB_GetRoot(), c, nullptr);
    return c;
}
// The design file at position i, by the same walk as Child: File(0) is top, File(1) is leaf, and
// File(2) is null.
ELB_Handle File(int i) {
    ELB_Handle f = ELB_GetELBFile(nullptr);
    while (f && i-- > 0) f = ELB_GetELBFile(f);
    return f;
}
// The block at position i directly below parent. Deeper blocks are not counted: Block(root, 1) is
// maybe, while gen is reached as Block(Block(root, 0), 0).
ELB_Handle Block(ELB_Handle parent, int i) {
    ELB_Handle b = ELB_GetNextBlock_elb(parent, nullptr, nullptr, nullptr);
    while (b && i-- > 0) b = ELB_GetNextBlock_elb(parent, b, nullptr, nullptr);
    return b;
}

// Writes a declaration's place as "path:line name", or "none" when the query refuses the index.
// The index counts within the unit h, not within the whole design, and other tests rely on "none"
// to find the end.
std::string Position(ELB_Handle h, int32_t kind, int32_t index) {
    const char *path = nullptr, *name = nullptr;
    int32_t line = -1;
    if (!ELB_GetCodePath(h, kind, &path, &line, &name, index)) return "none";
    return fmt::format("{}:{} {}", path, line, name);
}

// Shows the first selector in brackets, or nothing when the whole object is meant, so 0(7) and 0
// stay distinct in the expected texts. A list that is not null must have at least one item.
std::string Sel(const ER_SelectorList* s) { return s ? fmt::format("({})", s->items[0].path) : ""; }

TEST_F(Ops, EveryOperationAnswersWhatTheTextSays) {
    // Units are numbered through the design: packages take 0 to 2, top is 3, its blocks are 4 to 6
    // and leaf is 7. The rows below capture these handles by value.
    ELB_Handle top = File(0), leaf = File(1);
    // The block walk of a file is flat: it goes from blk to gen to maybe, although gen lies inside
    // blk and maybe beside it.
    ELB_Handle blk = ELB_GetELBBlock(top, nullptr);
    ELB_Handle gen = ELB_GetELBBlock(top, blk);
    ELB_Handle maybe = ELB_GetELBBlock(top, gen);
    // One check: the answer is a function, so nothing is asked until the loop at the end calls it,
    // and the result is text that shows every value when it differs.
    struct Row {
        const char* op;
        std::function<std::string()> answer;
        std::string expected;
    };
    // The variable count of 14 fits leaf's four in each of three instances, the generate's
    // parameter and the package's init_level. The 6 processes are leaf's two, three times over.
    const std::vector<Row> rows = {
        // Counts: std.standard, ieee.std_logic_1164 and ops.pkg; top, its
        // three blocks and leaf; signals: pkg 1 + top 6 + 3 x leaf 3.
        {"ELB_GetPackageQ", [] { return std::to_string(ELB_GetPackageQ()); }, "3"},
        {"ELB_GetAllComponentQ", [] { return std::to_string(ELB_GetAllComponentQ()); }, "8"},
        {"ELB_GetSignalQntity", [] { return std::to_string(ELB_GetSignalQntity()); }, "16"},
        {"ELB_GetVariableQntity", [] { return std::to_string(ELB_GetVariableQntity()); }, "14"},
        {"ELB_GetProcessQntity (the connection is no process)", [] { return std::to_string(ELB_GetProcessQntity()); },
         "6"},
        {"ELB_GetSubprogramTemplateQntity", [] { return std::to_string(ELB_GetSubprogramTemplateQntity()); }, "1"},
        {"ELB_GetInstantiationNumber", [] { return std::to_string(ELB_GetInstantiationNumber()); }, "4"},
        {"ELB_IsGenerateForExist", [] { return std::to_string(ELB_IsGenerateForExist()); }, "1"},
        {"ELB_GetMacroQntity before loading", [] { return fmt::format("{:#x}", ELB_GetMacroQntity()); }, "0xffffffff"},
        {"ELB_GetStaticTemplateQntity", [] { return std::to_string(ELB_GetStaticTemplateQntity()); }, "0"},
        // Walk over units.
        {"ELB_GetELBPackage walk",
         [] {
             std::string s;
             // Null both starts and ends the walk. Each item is followed by a space, which is why
             // the expected text ends with one.
             for (ELB_Handle p = ELB_GetELBPackage(nullptr); p; p = ELB_GetELBPackage(p)) {
                 const char *l, *n;
                 ELB_GetPackageName(p, &l, &n);
                 s += fmt::format("{}:{}.{} ", Nr(p), l, n);
             }
             return s;
         },
         "0:std.standard 1:ieee.std_logic_1164 2:ops.pkg "},
        {"ELB_GetELBFile walk", [=] { return fmt::format("{} {} {}", Nr(top), Nr(leaf), Name(File(2))); }, "3 7 null"},
        {"ELB_GetELBBlock walk",
         [=] { return fmt::format("{} {} {} {}", Nr(blk), Nr(gen), Nr(maybe), Name(ELB_GetELBBlock(top, maybe))); },
         "4 5 6 null"},
        {"ELB_GetELBBlock of a file without blocks", [=] { return Name(ELB_GetELBBlock(leaf, nullptr)); }, "null"},
        {"ELB_GetELBComponent, ELB_GetELBConfiguration",
         [=] { return Name(ELB_GetELBComponent(top, nullptr)) + Name(ELB_GetELBConfiguration(nullptr)); }, "nullnull"},
        {"ELB_GetELBBlockOwner",
         [=] {
             // The owner is the file and not the enclosing block: gen lies in blk, number 4, yet
             // answers 3. A file is its own owner.
             return fmt::format("{} {} {}", Nr(ELB_GetELBBlockOwner(gen)), Nr(ELB_GetELBBlockOwner(top)),
                                Nr(ELB_GetELBBlockOwner(leaf)));
         },
         "3 3 7"},
        {"ELB_GetPrevBlock",
         [=] {
             // The step back follows unit numbers, not nesting: before maybe comes gen, and before
             // the first block comes the file itself. The file has nothing before it, which shows
             // as -1.
             return fmt::format("{} {} {} {}", Nr(ELB_GetPrevBlock(blk)), Nr(ELB_GetPrevBlock(gen)),
                                Nr(ELB_GetPrevBlock(maybe)), Nr(ELB_GetPrevBlock(top)));
         },
         "3 4 5 -1"},
        {"ELB_GetELBDescription of the for-generate",
         [=] {
             // Zeroed first, so a field the call leaves alone would show as 0 and not as a random
             // value.
             ER_Unit d{};
             ELB_GetELBDescription(gen, &d);
             return fmt::format("{} {} {} {} {} {}", d.number, d.line, d.level, d.kind, d.generateKind,
                                d.generateIndex);
         },
         "5 40 3 24 21 1"},
        {"ELB_GetELBDescription of the if-generate and of a file",
         [=] {
             // The level counts nesting: 1 for the file, 2 for a block directly in it, 3 for gen
             // inside blk. Both generates have kind 24, and generateKind tells them apart, 21 for
             // the loop and 29 for the condition.
             ER_Unit a{}, b{};
             ELB_GetELBDescription(maybe, &a);
             ELB_GetELBDescription(top, &b);
             return fmt::format("{} {} {} {} / {} {}", a.level, a.kind, a.generateKind, a.generateIndex, b.level,
                                b.kind);
         },
         "2 24 29 0 / 1 5"},
        // Contents.
        {"ELB_GetObjectLink of top",
         [=] {
             // Links keep record order and pair a kind with an index. Kinds 47 and 61 share one
             // run of indexes, 0 to 3, matching the four signals that ELB_GetSignals gives for
             // top.
             int32_t n = 0;
             ER_ObjectLink* l = ELB_GetObjectLink(top, &n);
             std::string s;
             for (int32_t i = 0; i < n; ++i) s += fmt::format("{}:{} ", l[i].kind, l[i].index);
             return s;
         },
         "72:0 72:1 47:0 47:1 61:2 61:3 "},
        {"ELB_GetSignals of top: modes, types, initial value",
         [=] {
             int32_t n = 0;
             // Types are cast to unsigned before printing, so a reference with its top bit set
             // reads 0x80000000 and not as a negative number.
             ER_Signal* s = ELB_GetSignals(top, &n);
             std::string o = std::to_string(n);
             for (int32_t i = 0; i < n; ++i)
                 o += fmt::format(" {:#x}/{:#x}", s[i].flags, static_cast<uint32_t>(s[i].type));
             // items has no type of its own, so the cast must match the value: a number is held in
             // an ER_AggregateItem, a string as plain characters. Here marker 'i' with lo 3 prints
             // as "init i3".
             auto* item = static_cast<ER_AggregateItem*>(s[3].value->items);
             return o + fmt::format(" init {}{}", static_cast<char>(item->literal->marker), item->literal->lo);
         },
         "4 0x84/0x80000000 0xc/0x80000000 0x0/0x80000002 0x0/0x80000000 init i3"},
        {"ELB_GetExtTypes: global type indexes",
         [=] {
             int32_t n = 0;
             ER_ExtObject* x = ELB_GetExtTypes(top, &n);
             return fmt::format("{} {} {}", x[0].global, x[1].global, x[2].global);
         },
         "16 4 22"},
        {"ELB_GetExtTypes of a block is its file's",
         [=] {
             // Compares the pointers and not the contents: the block must answer with the very
             // array of its file, and the count of 3 must be set for the block too.
             int32_t a = 0, b = 0;
             return std::to_string(ELB_GetExtTypes(gen, &a) == ELB_GetExtTypes(top, &b) && a == 3);
         },
         "1"},
        {"ELB_GetTypes of top",
         [=] {
             // Bounds keep their declared direction, so left may be the greater: flags 65 go with
             // 0 up to 7, and flags 66 with 3 down to 1.
             int32_t n = 0;
             ER_Type* t = ELB_GetTypes(top, &n);
             return fmt::format("{} {} [{} {} {}] {} [{} {} {}]", n, t[0].kind, t[0].constraint[0].flags,
                                t[0].constraint[0].left, t[0].constraint[0].right, t[1].kind, t[1].constraint[0].flags,
                                t[1].constraint[0].left, t[1].constraint[0].right);
         },
         "2 32 [65 0 7] 2 [66 3 1]"},
        {"ELB_GetVariables of the generate: its parameter first",
         [=] {
             int32_t n = 0;
             ER_Variable* v = ELB_GetVariables(gen, &n);
             return fmt::format("{} {} {:#x}", n, v[0].flags, static_cast<uint32_t>(v[0].type));
         },
         "1 1 0x80000001"},
        {"ELB_GetSignals of the generate: compiled index after top and blk",
         [=] {
             // Called for the count alone. The position then uses index 0, since signals are
             // numbered from zero within the generate.
             int32_t n = 0;
             ELB_GetSignals(gen, &n);
             return std::to_string(n) + " " + Position(gen, ELB_TOKEN_SIGNAL, 0);
         },
         "1 top.vhd:42 w"},
        {"ELB_GetProcess of top: the connection",
         [=] {
             // The connection is listed among the unit's processes but has no code, hence code
             // index -1, and ELB_GetProcessQntity leaves it out. It drives signals 1 and 3, the
             // last being the one named \odd name\.
             int32_t n = 0;
             ER_Process* p = ELB_GetProcess(top, &n);
             return fmt::format("{} code {} {} {}", n, p[0].codeIndex, p[0].assigned.entries[0].reference,
                                p[0].assigned.entries[1].reference);
         },
         "1 code -1 1 3"},
        {"ELB_GetProcess of leaf: numbered references, selections, postponed",
         [=] {
             // Read the expected text by its bars: two processes; the first has flags 0x4, code 0
             // and assigns signal 1; it waits on slice d_7_4 of signal 0 and on signal 2; it reads
             // signal 0 whole; the second has flags 0x0 and reads element 0 of signal 0.
             int32_t n = 0;
             ER_Process* p = ELB_GetProcess(leaf, &n);
             return fmt::format("{} | {:#x} {} {} | {}{} {} | {} | {:#x} {}{}", n, p[0].flags, p[0].codeIndex,
                                p[0].assigned.entries[0].reference, p[0].waits.entries[0].reference,
                                Sel(p[0].waits.entries[0].selector), p[0].waits.entries[1].reference,
                                p[0].reads.entries[0].reference, p[1].flags, p[1].reads.entries[0].reference,
                                Sel(p[1].reads.entries[0].selector));
         },
         "2 | 0x4 0 1 | 0(d_7_4) 2 | 0 | 0x0 0(0)"},
        {"ELB_GetVariables of leaf: generics with defaults",
         [=] {
             int32_t n = 0;
             ER_Variable* v = ELB_GetVariables(leaf, &n);
             // Fits defaults that are numbers. The third generic holds a string, so its items are
             // read as characters below and must not go through this helper.
             auto lit = [](const ER_ValueDesc* d) { return static_cast<ER_AggregateItem*>(d->items)->literal; };
             double t;
             // A real is stored as the two 32-bit halves of a double. The high half is widened
             // before the shift, because a 32-bit value cannot be shifted by 32. For 1.5 the
             // halves are 0x3FF80000 and 0.
             uint64_t bits = lit(v[1].value)->lo | (static_cast<uint64_t>(lit(v[1].value)->hi) << 32);
             // Copies the bits unchanged, since a cast would convert the integer's value and
             // reading it through a double pointer is not allowed.
             std::memcpy(&t, &bits, sizeof t);
             // The letter u in the format is plain text between the value 1.5 and its marker 242.
             // The last part asks for the process that variable 3 belongs to, which is process 0.
             return fmt::format("{} {} {} {}u{} \"{}\" owner {}", n, v[0].flags, lit(v[0].value)->lo, t,
                                lit(v[1].value)->marker, static_cast<const char*>(v[2].value->items),
                                ELB_GetProcessID(leaf, 3, ELB_TOKEN_VARIABLE));
         },
         "4 2 8 1.5u242 \"leaf\" owner 0"},
        {"ELB_GetModel of leaf",
         [=] {
             // blockCount is 2, the same as leaf's number of processes. macroCount stays all ones
             // until a caller fills it in, and top has no model record at all.
             ER_ModelTable* m = ELB_GetModel(leaf);
             return fmt::format("{} {} {} {} {:#x} {}", m->key, m->name, m->second, m->blockCount, m->macroCount,
                                ELB_GetModel(top) == nullptr);
         },
         "ops leaf rtl 2 0xffffffff true"},
        {"ELB_GetSubprograms of std_logic_1164: the built-in resolution",
         [] {
             int32_t n = 0;
             // The inner call gives the first package and the outer one the package after it, so
             // this is number 1 in the walk, ieee.std_logic_1164.
             ER_Subprogram* s = ELB_GetSubprograms(ELB_GetELBPackage(ELB_GetELBPackage(nullptr)), &n);
             return fmt::format("{} {} {:#x}", n, s[0].bodyIndex, s[0].nameRef);
         },
         "1 0 0x10000200"},
        // Instances.
        {"ELB_GetRoot", [] { return fmt::format("{} {}", Name(ELB_GetRoot()), Nr(ELB_GetRoot())); }, ":top 3"},
        {"ELB_GetNextComponentInstance_elb: own, then the blocks' depth first",
         [] { return fmt::format("{} {} {} {}", Name(Child(0)), Name(Child(1)), Name(Child(2)), Name(Child(3))); },
         ":top:u1 :top:blk:u2 :top:blk:gen:g null"},
        {"ELB_GetNextComponentInstance_elb of a block lists nothing",
         [] { return Name(ELB_GetNextComponentInstance_elb(Block(ELB_GetRoot(), 0), nullptr, nullptr)); }, "null"},
        {"ELB_GetNextBlock_elb",
         [] {
             return fmt::format("{} {} {}", Name(Block(ELB_GetRoot(), 0)), Name(Block(ELB_GetRoot(), 1)),
                                Name(Block(Block(ELB_GetRoot(), 0), 0)));
         },
         ":top:blk :top:maybe :top:blk:gen"},
        {"ELB_IsBlock",
         [] {
             // True for a block at any depth below the given instance, so gen counts for both the
             // root and blk. A component instance is not a block, and the root is not a block of
             // itself.
             ELB_Handle r = ELB_GetRoot(), b = Block(r, 0), g = Block(b, 0);
             return fmt::format("{}{}{}{}{}", ELB_IsBlock(b, r), ELB_IsBlock(g, r), ELB_IsBlock(g, b),
                                ELB_IsBlock(Child(0), r), ELB_IsBlock(r, r));
         },
         "truetruetruefalsefalse"},
        {"ELB_GetPathNameHierarchy, ELB_GetInstanceNameHierarchy",
         [] {
             // Both forms end in a colon. The instance name adds the architecture after the root
             // and, after the instance, the unit and architecture it stands for.
             return fmt::format("{} {}", ELB_GetPathNameHierarchy(Child(2)), ELB_GetInstanceNameHierarchy(Child(2)));
         },
         ":top:blk:gen:g: :top(structure):blk:gen:g@leaf(rtl):"},
        {"ELB_GetPortAssociationTable: one entry per child, formals together",
         [] {
             // The table runs parallel to the component list, so t[1] belongs to Child(1), which
             // is u2. Its 9 entries are the eight bits of formal 0 and then formal 1.
             ER_PortAssocTable* t = ELB_GetPortAssociationTable(ELB_GetRoot());
             std::string s = fmt::format("{} {} {} |", t[0].count, t[1].count, t[2].count);
             for (int32_t i = 0; i < t[1].count; ++i) {
                 const ER_PortAssociation& a = t[1].entries[i];
                 s += fmt::format(" {}{}=", a.formal, Sel(a.formalSelect));
                 // An association holds either an expression or an actual signal, and a null
                 // expression means the signal. So 0(5)="1" comes from a literal and 0(0)=2(0)
                 // from element 0 of signal 2.
                 s += a.expression ? fmt::format("\"{}\"", static_cast<const char*>(a.expression->items))
                                   : fmt::format("{}{}", a.actual, Sel(a.actualSelect));
             }
             return s;
         },
         "2 9 2 | 0(7)=0 0(6)=4 0(5)=\"1\" 0(4)=\"0\" 0(3)=0 0(2)=0 0(1)=0 0(0)=2(0) 1=4"},
        {"ELB_GetGenAssociationTable",
         [] {
             // Lists the generics an instance sets, by index: u1 sets 0 to 4 and 2 to "u1", while
             // generic 1 is absent and keeps its default of 1.5. u2 sets none.
             ER_GenAssocTable* t = ELB_GetGenAssociationTable(ELB_GetRoot());
             return fmt::format("{} {}={} {}=\"{}\" {} {}", t[0].count, t[0].entries[0].formal,
                                static_cast<ER_AggregateItem*>(t[0].entries[0].actual->items)->literal->lo,
                                t[0].entries[1].formal, static_cast<const char*>(t[0].entries[1].actual->items),
                                t[1].count, t[2].count);
         },
         "2 0=4 2=\"u1\" 0 1"},
        {"ELB_GetFlagTable",
         [] {
             // One flag for each of the three children and then one more entry that closes the
             // table, so reading f[3] is within it.
             uint8_t* f = ELB_GetFlagTable(ELB_GetRoot());
             return fmt::format("{}{}{}{}", f[0], f[1], f[2], f[3]);
         },
         "1112"},
        {"secondary, configuration and block tables are none",
         [] {
             ELB_Handle r = ELB_GetRoot();
             // All six are tested in one value: a single table that is not null turns the answer
             // into "0".
             return std::to_string(!ELB_GetSecondaryGenAssociationTable(r) &&
                                   !ELB_GetSecondaryPortAssociationTable(r) && !ELB_GetGenConfAssocTable(r) &&
                                   !ELB_GetPortConfAssocTable(r) && !ELB_GetBlockGenAssociationTable(r) &&
                                   !ELB_GetBlockPortAssociationTable(r));
         },
         "1"},
        // Names and positions.
        {"ELB_GetUnitName of a block",
         [=] {
             // A block has no library unit of its own, so the names are those of the file that
             // holds it.
             const char *l, *u, *s;
             ELB_GetUnitName(gen, &l, &u, &s);
             return fmt::format("{}.{}({})", l, u, s);
         },
         "ops.top(structure)"},
        {"ELB_GetSource",
         [=] {
             // Index 1 is top's second source file, where its architecture stands. leaf has a
             // single source, so the same index gives null there.
             return fmt::format("{} {} {}", ELB_GetSource(top, 0), ELB_GetSource(top, 1),
                                ELB_GetSource(leaf, 1) == nullptr);
         },
         "top.vhd top_arch.vhd true"},
        {"ELB_GetCodePath: a signal of the second source file", [=] { return Position(top, ELB_TOKEN_SIGNAL, 3); },
         "top_arch.vhd:10 \\odd name\\"},
        {"ELB_GetCodePath: a process", [=] { return Position(leaf, ELB_TOKEN_PROCESS, 1); }, "leaf.vhd:21 line__21"},
        {"ELB_GetCodePath: the instance itself", [] { return Position(Child(1), ELB_TOKEN_ELEMENT, 0); },
         "top.vhd:32 u2"},
        {"ELB_GetCodePath: out of range", [=] { return Position(top, ELB_TOKEN_SIGNAL, 4); }, "none"},
        {"ELB_GetCodePathPackage",
         [] {
             const char *p, *n;
             int32_t l;
             // Three nested calls step to the third package, ops.pkg, as the index 0 given at the
             // end counts within that package.
             ELB_GetCodePathPackage(ELB_GetELBPackage(ELB_GetELBPackage(ELB_GetELBPackage(nullptr))),
                                    ELB_TOKEN_VARIABLE, &p, &l, &n, 0);
             return fmt::format("{}:{} {}", p, l, n);
         },
         "pkg.vhd:6 init_level"},
        {"ELB_GetPackageFromSignal: pkg's signal is the first of the table",
         [] {
             const char *p = nullptr, *n = nullptr;
             // The index here is a place in the design's signal table. pkg holds one signal, so
             // index 0 is its own and index 1 already belongs to no package.
             int found = ELB_GetPackageFromSignal(0, &p, &n);
             return fmt::format("{} {} {} {}", found, p, n, ELB_GetPackageFromSignal(1, &p, &n));
         },
         "1 :ops:pkg shared_bus 0"},
    };
    // EXPECT lets the remaining rows run after a failure, and the operation's name is printed to
    // tell which row it was.
    for (const Row& r : rows) EXPECT_EQ(r.answer(), r.expected) << r.op;
}

// Generate unrolling: naming, copying and deleting branches, and what the
// walk sees afterwards.
TEST_F(Ops, GenerateBranchesAreNamedCopiedAndDeleted) {
    // These handles stay in use through the renaming and copying below: a branch keeps its handle
    // when its name changes.
    ELB_Handle root = ELB_GetRoot();
    ELB_Handle blk = Block(root, 0);
    ELB_Handle gen = Block(blk, 0);
    // Starts as true so that the check after the call proves the call has written false.
    bool exists = true;
    ASSERT_EQ(ELB_SetPostfixName(gen, "__3", &exists), 1);
    EXPECT_FALSE(exists);
    EXPECT_EQ(Name(gen), ":top:blk:gen__3");
    // The new name shows in the paths of everything below the branch, not just in its own.
    EXPECT_EQ(Name(Child(2)), ":top:blk:gen__3:g");
    // The postfix is put on the generate's plain name and not on the source's current one: a copy
    // of gen__3 becomes gen__2, not gen__3__2.
    ELB_Handle c2 = ELB_CopyBranchPostfix(gen, "__2", &exists);
    ASSERT_NE(c2, nullptr);
    EXPECT_FALSE(exists);
    ELB_Handle c1 = ELB_CopyBranchPostfix(c2, "__1", &exists);
    ASSERT_NE(c1, nullptr);
    // The copies follow the branch they were made from, and each has its
    // own instance of the leaf.
    EXPECT_EQ(
        fmt::format("{} {} {} {}", Name(Block(blk, 0)), Name(Block(blk, 1)), Name(Block(blk, 2)), Name(Block(blk, 3))),
        ":top:blk:gen__3 :top:blk:gen__2 :top:blk:gen__1 null");
    EXPECT_EQ(fmt::format("{} {} {} {}", Name(Child(2)), Name(Child(3)), Name(Child(4)), Name(Child(5))),
              ":top:blk:gen__3:g :top:blk:gen__2:g :top:blk:gen__1:g null");
    // A copy is a new instance of the same unit, so the unit number is equal although the handles
    // differ.
    EXPECT_EQ(Nr(c2), Nr(gen));
    EXPECT_TRUE(ELB_IsBlock(c1, root));
    // The association tables follow the new list.
    ER_PortAssocTable* t = ELB_GetPortAssociationTable(root);
    // With five instances listed, entry 4 belongs to the last copy's g, and its count of 2 equals
    // that of the original g. Tables fetched before the copying would not show this.
    EXPECT_EQ(t[4].count, 2);
    // Index 5 is one past the five instances, where the flag table is closed.
    EXPECT_EQ(ELB_GetFlagTable(root)[5], ELB_FLAG_NONE);
    // A name taken already is refused, by copy and by naming.
    EXPECT_EQ(ELB_CopyBranchPostfix(c1, "__2", &exists), nullptr);
    EXPECT_TRUE(exists);
    // Set back to false, or the value left by the refused copy would hide a naming call that does
    // not report the clash.
    exists = false;
    EXPECT_EQ(ELB_SetPostfixName(c1, "__3", &exists), 0);
    EXPECT_TRUE(exists);
    // A deleted branch is no longer listed, nor are its instances.
    EXPECT_EQ(ELB_DeleteBranch(c2), 1);
    // c2 must not be used from here on; the next copy is made from c1.
    EXPECT_EQ(fmt::format("{} {} {}", Name(Block(blk, 0)), Name(Block(blk, 1)), Name(Block(blk, 2))),
              ":top:blk:gen__3 :top:blk:gen__1 null");
    EXPECT_EQ(fmt::format("{} {} {}", Name(Child(2)), Name(Child(3)), Name(Child(4))),
              ":top:blk:gen__3:g :top:blk:gen__1:g null");
    // Its name is free again; deleting the if-generate leaves blk alone.
    EXPECT_NE(ELB_CopyBranchPostfix(c1, "__2", &exists), nullptr);
    // Block 1 of the root is maybe; the blocks inside blk are not counted at this level.
    EXPECT_EQ(ELB_DeleteBranch(Block(root, 1)), 1);
    EXPECT_EQ(Name(Block(root, 1)), "null");
    // Entity instances are no branches.
    EXPECT_EQ(ELB_DeleteBranch(root), 0);
    EXPECT_EQ(ELB_CopyBranchPostfix(Child(0), "__9", &exists), nullptr);
}

// The component instance after a given one is the next in the entity's
// list whatever was asked before; what is not in the list has none after it.
TEST_F(Ops, ComponentInstancesAskedInAnyOrder) {
    ELB_Handle root = ELB_GetRoot();
    std::vector<ELB_Handle> list;
    for (ELB_Handle c = Child(0); c; c = ELB_GetNextComponentInstance_elb(root, c, nullptr)) list.push_back(c);
    // Fatal, because list[1] and list[2] are read further down.
    ASSERT_GE(list.size(), 3u);
    // Going backwards and asking each question twice defeats a walk that simply continues from the
    // last answer. The test i-- > 0 also stops the unsigned index at zero before it can wrap
    // round.
    for (size_t i = list.size(); i-- > 0;)
        for (int twice = 0; twice < 2; ++twice)
            EXPECT_EQ(ELB_GetNextComponentInstance_elb(root, list[i], nullptr),
                      i + 1 < list.size() ? list[i + 1] : nullptr)
                << i;
    // The loop ended at list[0], so this goes forward again after the backward run.
    EXPECT_EQ(ELB_GetNextComponentInstance_elb(root, list[1], nullptr), list[2]);
    EXPECT_EQ(ELB_GetNextComponentInstance_elb(root, Block(root, 0), nullptr), nullptr);
    EXPECT_EQ(ELB_GetNextComponentInstance_elb(root, root, nullptr), nullptr);
    // Readable memory that was never given out as a handle, so the refusal must come from knowing
    // the handles.
    int32_t notAHandle[8] = {};
    EXPECT_EQ(ELB_GetNextComponentInstance_elb(root, notAHandle, nullptr), nullptr);
    // A component instance is its own entity; a block belongs to the root.
    EXPECT_EQ(ELB_IsBlock(Block(root, 0), root), true);
    EXPECT_EQ(ELB_IsBlock(list[0], root), false);
}

// Six words per handle, the queries by table index that use them, and the
// end call that drops the records but keeps the hierarchy.
TEST_F(Ops, BasesPerHandleAndTheEndCall) {
    ELB_Handle root = ELB_GetRoot();
    EXPECT_EQ(ELB_GetBaseIdxFromHandle(root), nullptr);
    // The second word is the first place of the handle's signals in the whole table. Signal 4 less
    // the root's base of 1 gives index 3 in top, and signal 6 less u1's base of 5 gives index 1 in
    // leaf.
    const int32_t rootWords[6] = {1, 1, 0, 0, 24, 1};
    const int32_t leafWords[6] = {1, 5, 0, 0, 26, 2};
    ASSERT_EQ(ELB_SetSIMPREP2Idx(root, rootWords), 1);
    ASSERT_EQ(ELB_SetSIMPREP2Idx(Child(0), leafWords), 1);
    const int32_t* w = ELB_GetBaseIdxFromHandle(Child(0));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(fmt::format("{} {} {} {} {} {}", w[0], w[1], w[2], w[3], w[4], w[5]), "1 5 0 0 26 2");
    const char *path = nullptr, *name = nullptr;
    int32_t line = 0;
    // Signal 4 of the table is top's fourth signal; 6 is u1's y.
    ASSERT_EQ(ELB_GetCodePathExternal(ELB_TOKEN_SIGNAL, &path, &line, &name, 4), 1);
    EXPECT_EQ(std::string(name), "\\odd name\\");
    ASSERT_EQ(ELB_GetCodePathExternal(ELB_TOKEN_SIGNAL, &path, &line, &name, 6), 1);
    EXPECT_EQ(fmt::format("{}:{} {}", path, line, name), "leaf.vhd:14 y");
    // Below every recorded base: the package's place in the table.
    ASSERT_EQ(ELB_GetCodePathExternal(ELB_TOKEN_SIGNAL, &path, &line, &name, 0), 1);
    EXPECT_EQ(std::string(name), "shared_bus");
    // Less the nearest base of 5, this is index 94, far past leaf's three signals, and the call
    // answers 0.
    EXPECT_EQ(ELB_GetCodePathExternal(ELB_TOKEN_SIGNAL, &path, &line, &name, 99), 0);

    // The handles recorded, in the order recorded, a handle recorded again
    // listed again; none past the last, and none that is no handle.
    int32_t notAHandle[8] = {};
    EXPECT_EQ(ELB_SetSIMPREP2Idx(notAHandle, leafWords), 0);
    ASSERT_EQ(ELB_SetSIMPREP2Idx(root, rootWords), 1);
    // The refused call left no entry: the three are the root, u1 and the root again.
    ASSERT_EQ(ELB_GetRecordedHandleCount(), 3u);
    EXPECT_EQ(ELB_GetRecordedHandle(0), root);
    EXPECT_EQ(ELB_GetRecordedHandle(1), Child(0));
    EXPECT_EQ(ELB_GetRecordedHandle(2), root);
    EXPECT_EQ(ELB_GetRecordedHandle(3), nullptr);

    // Records are the caller's to change until the end call; then they are
    // made afresh and the hierarchy, its copies and the words stay.
    ER_ModelTable* m = ELB_GetModel(File(1));
    m->macroCount = 3;
    // The total is read from the record, so a value written through the pointer counts at once.
    EXPECT_EQ(ELB_GetMacroQntity(), 3u);
    bool exists = false;
    ASSERT_EQ(ELB_SetPostfixName(Block(Block(root, 0), 0), "__1", &exists), 1);
    // Ends the life of the records, so m must not be read after this line. Handles and the words
    // recorded for them remain usable.
    ELB_Clear_SIMPREP2_Data();
    // All ones again shows that the model record was made anew and the written 3 is gone.
    EXPECT_EQ(ELB_GetMacroQntity(), 0xFFFFFFFFu);
    EXPECT_EQ(Name(Child(2)), ":top:blk:gen__1:g");
    EXPECT_NE(ELB_GetBaseIdxFromHandle(Child(0)), nullptr);
    int32_t n = 0;
    EXPECT_NE(ELB_GetSignals(File(0), &n), nullptr);
    EXPECT_EQ(n, 4);
}

// A design read for one elaboration keeps, once its records are dropped,
// each signal's name and place as its declaration gave them: every signal of
// every unit (the package's, the files' with their declarations on several
// lines, the blocks') and the one past each unit's last, read the same before
// and after the end call; the instances below the root are listed as before.
TEST_F(Ops, SignalPlacesKeptPastTheEndCall) {
    // Replaces the design that SetUp loaded, so no handle may be taken before this line.
    elbfetch::SetCurrentDesign(elbfetch::LoadDesign(libs_, "ops", "top", {}, elbfetch::Elaborations::Once));
    std::vector<ELB_Handle> units;
    for (ELB_Handle p = ELB_GetELBPackage(nullptr); p; p = ELB_GetELBPackage(p)) units.push_back(p);
    // Files come with their blocks, which gives eight units in all with the three packages, the
    // number that ELB_GetAllComponentQ answers.
    for (ELB_Handle f = ELB_GetELBFile(nullptr); f; f = ELB_GetELBFile(f)) {
        units.push_back(f);
        for (ELB_Handle b = ELB_GetELBBlock(f, nullptr); b; b = ELB_GetELBBlock(f, b)) units.push_back(b);
    }
    // Run once before and once after the end call on the same unit handles, so both lists have the
    // same order and can be compared as text.
    auto places = [&units] {
        std::vector<std::string> o;
        for (ELB_Handle u : units) {
            // The count is found by asking for positions until one is refused, so it does not
            // depend on the signal records, which are dropped between the two runs.
            int32_t n = 0;
            while (Position(u, ELB_TOKEN_SIGNAL, n) != "none") ++n;
            std::vector<const char*> names;
            // Asks for one name more than there are signals, to cover the place past the end.
            // EXPECT is used because a fatal assert cannot stand in a function that returns a
            // value.
            EXPECT_EQ(elbfetch::Reader(elbfetch::CurrentDesign()).GetSignalNames(u, 0, n + 1, names), 1);
            for (int32_t k = 0; k <= n; ++k)
                o.push_back(fmt::format("{} {} {}: {} / {}", Nr(u), k, Name(u), Position(u, ELB_TOKEN_SIGNAL, k),
                                        k < static_cast<int32_t>(names.size()) ? names[static_cast<size_t>(k)] : "-"));
        }
        return o;
    };
    std::vector<ELB_Handle> children;
    for (ELB_Handle c = Child(0); c; c = ELB_GetNextComponentInstance_elb(ELB_GetRoot(), c, nullptr))
        children.push_back(c);
    const std::vector<std::string> before = places();
    // Signals on more than one line of one unit, so that the places kept
    // are more than one run.
    std::set<std::string> lines;
    // Takes top's entries by their leading number and space, skips the one past the end, and cuts
    // out the text from after ": " to the next space. An entry holding ": top_arch.vhd:10 \odd
    // name\" yields "top_arch.vhd:10".
    for (const std::string& p : before)
        if (p.rfind(fmt::format("{} ", Nr(File(0))), 0) == 0 && p.find(" none ") == std::string::npos)
            lines.insert(p.substr(p.find(": ") + 2, p.find(' ', p.find(": ") + 2) - p.find(": ") - 2));
    EXPECT_GT(lines.size(), 1u) << ::testing::PrintToString(before);
    ELB_Clear_SIMPREP2_Data();
    // Fatal, because with the records still there the comparison below would prove nothing about
    // the places kept.
    ASSERT_TRUE(elbfetch::RecordsSpent(*elbfetch::CurrentDesign()));
    EXPECT_EQ(places(), before);
    std::vector<ELB_Handle> after;
    for (ELB_Handle c = Child(0); c; c = ELB_GetNextComponentInstance_elb(ELB_GetRoot(), c, nullptr))
        after.push_back(c);
    // Compares the handles themselves, so the instances must be the same objects and not merely
    // have equal names.
    EXPECT_EQ(after, children);
}

// Co-simulation marks: none in the design, none found; a mark on the leaf
// unit finds each of its three instances (one inside a block, one inside a
// for-generate) in walk order (an instance's blocks before its own component
// instances), with the first one's command.
TEST(OpsCosimulation, EveryInstanceOfAMarkedUnitIsFound) {
    namespace fs = std::filesystem;
    // The test rewrites leaf.elb, so it works on a copy and leaves the data shared with the other
    // tests as it is.
    testsupport::ScratchDir dir;
    const fs::path data = testsupport::SourcePath("host/elbfetch/tests/data/ops");
    for (const auto& entry : fs::directory_iterator(data))
        fs::copy_file(entry.path(), dir.path() / entry.path().filename());
    // Called twice, as a changed file is seen only by loading again. A fatal assert inside leaves
    // just this function, hence ASSERT_NO_FATAL_FAILURE at the calls. libs ends here, so the
    // design must be usable without it.
    auto load = [&] {
        librarian::Librarian libs;
        std::string error;
        ASSERT_TRUE(libs.LoadStandardLibraries(&error)) << error;
        ASSERT_TRUE(libs.AddLibrary("ops", dir.path(), &error)) << error;
        elbfetch::SetCurrentDesign(elbfetch::LoadDesign(libs, "ops", "top"));
    };
    std::vector<ELB_CBSComponent> found;
    // The text shows whether a search that finds nothing leaves the caller's buffer alone.
    char command[64] = "untouched";
    ASSERT_NO_FATAL_FAILURE(load());
    EXPECT_EQ(GetCBSComponentsWithSignals(found, command, sizeof command), 0);
    EXPECT_TRUE(found.empty());
    EXPECT_STREQ(command, "untouched");

    std::string leaf = testsupport::ReadFile(dir.path() / "leaf.elb");
    // The last bracket closes the unit, so putting the mark in front of it keeps the mark inside.
    // Without a bracket the insert would throw, hence the assert.
    const size_t end = leaf.rfind(')');
    ASSERT_NE(end, std::string::npos);
    // The mark has three parts: the command, a file name and the signals. Backslashes enclose the
    // first two, so the command may contain a space.
    leaf.insert(end, "\t(_cbs \\peer --serve\\ \\leaf.v\\ (a n))\n");
    testsupport::WriteFile(dir.path() / "leaf.elb", leaf);
    ASSERT_NO_FATAL_FAILURE(load());
    // The answer 1 means that something was found and is not a count: three components are
    // returned.
    ASSERT_EQ(GetCBSComponentsWithSignals(found, command, sizeof command), 1);
    std::vector<std::string> names;
    for (const ELB_CBSComponent& c : found) {
        names.push_back(Name(c.handle));
        EXPECT_EQ(c.signals, (std::vector<std::string>{"a", "n"}));
    }
    EXPECT_EQ(names, (std::vector<std::string>{":top:blk:gen:g", ":top:blk:u2", ":top:u1"}));
    EXPECT_STREQ(command, "peer --serve");
    char file[16] = "";
    EXPECT_EQ(ELB_GetCBSTopFileName(found[0].handle, file, sizeof file), 1);
    EXPECT_STREQ(file, "leaf.v");
    // top carries no mark of its own, although marked instances lie below it.
    EXPECT_EQ(ELB_GetCBSTopFileName(ELB_GetRoot(), file, sizeof file), 0);
    // There is no fixture here to reset the current design, so the test does it.
    elbfetch::SetCurrentDesign(nullptr);
}

TEST(OpsWithoutDesign, AnswerNothing) {
    // Set here as well, so the result does not depend on which test ran before.
    elbfetch::SetCurrentDesign(nullptr);
    // Starts at 5 to prove that the count is set to 0 even when the call has no array to return.
    int32_t n = 5;
    EXPECT_EQ(ELB_GetRoot(), nullptr);
    EXPECT_EQ(ELB_GetSignals(nullptr, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ELB_GetAllComponentQ(), 0);
    EXPECT_EQ(ELB_GetHierarchy(nullptr), nullptr);
    // Something that is no handle is refused, not read as one.
    int32_t junk[16] = {};
    EXPECT_EQ(ELB_GetELBNr(junk), -1);
}

}  // namespace

namespace {

// The Verilog writer's form: no origin, a vector type before its first
// use, the external bit type after the signals that name it, objects
// numbered in record order, a variable of a named block, an instance.
TEST(VerilogWriterUnits, ReadAsTheyAreWritten) {
    // Objects are numbered across ports, signals and variables in record order, types not counted:
    // d is 0, clk 1, q 2 and tmp 3. The first process targets 2 and 3, a signal and a variable.
    // The second is sensitive to 0 with an index taken from object 4, and to element 2 of object
    // 0.
    const std::string text =
        "(_unit (top 0 3 (top 0 3 ))\n"
        "\t(_version V23)\n"
        "\t(_time 1700000000.5 2023.11.14 22:13:20)\n"
        "\t(_source (\\a.v\\ (\\b.v\\)))\n"
        "\t(_use (std(standard)))\n"
        "\t(_object\n"
        "\t\t(_type (_internal ~bit_vector{0~_to~7}~ 0 4 (_array ~extstd.standard.bit ((_to (i 0) (i 7))))))\n"
        "\t\t(_port (_internal d ~bit_vector{0~_to~7}~ 0 4 (_architecture (_in ))))\n"
        "\t\t(_port (_internal clk ~extstd.standard.bit 0 5 (_architecture (_in ))))\n"
        "\t\t(_signal (_internal q ~extstd.standard.bit 1 6 (_architecture (_uni ))))\n"
        "\t\t(_type (_external ~extstd.standard.bit (std standard bit)))\n"
        "\t\t(_variable (_internal tmp ~extstd.standard.bit 0 9 (_process 0)))\n"
        "\t\t(_process\n"
        "\t\t\t(line__9 (_architecture 0 0 9 (_process (_target(2)(3)) (_sensitivity(1)(0(d_7_0)) ))))\n"
        "\t\t\t(line__12 (_architecture 1 0 12 (_process (_target(2)) (_sensitivity(0(index 4))(0(2)) ))))\n"
        "\t\t)\n"
        "\t)\n"
        "\t(_instantiation u 0 14 (_entity work sub)\n"
        "\t\t(_port\n\t\t\t((a) (q))\n\t\t\t((b) (_string \\\"Z\"\\))\n\t\t)\n"
        "\t\t(_generic\n\t\t\t((W) (8))\n\t\t)\n"
        "\t)\n"
        "\n)";
    // Target 3 is the variable tmp, so p0 drives s2 alone. A selection by a changing index cannot
    // be named, so p1 waits on s0 as a whole beside s0(2). The array type finds x0 though the
    // external type is recorded after it, and the nested b.v becomes a second source.
    EXPECT_EQ(elbfetch::DumpUnit(text, "top.elb"),
              "unit top(top)\n"
              "  version V23\n"
              "  time 1700000000.5 2023.11.14 22:13:20\n"
              "  source a.v\n"
              "  source b.v\n"
              "  use std.standard\n"
              "  x0 ~extstd.standard.bit = std.standard.bit\n"
              "scope 0 (the unit)\n"
              "  t0 ~bit_vector{0~_to~7}~: array of x0 [0 to 7]\n"
              "  s0 port in d : t0\n"
              "  s1 port in clk : x0\n"
              "  s2 signal q : x0\n"
              "  v0 variable tmp : x0 of process 0\n"
              "  p0 line__9 code 0 flags 0x4: drives s2; waits on s1 s0(d_7_0); reads s1 s0(d_7_0)\n"
              "  p1 line__12 code 1 flags 0x4: drives s2; waits on s0 s0(2); reads s0 s0(2)\n"
              "  instance u = work.sub\n"
              "    generic W => 8\n"
              "    port a => s2\n"
              "    port b => \"Z\"\n"
              "  links 72:0 47:0 47:1 61:2 79:0\n");
}

}  // namespace
