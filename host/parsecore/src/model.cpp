// Out-of-line members of the analysed-unit model and the front end's
// services that the library manager calls.
#include <parsecore/model.h>

#include <platform/text.h>

#include <cstdio>

namespace parsecore {

// Constructors and destructors defaulted in this block add no work of their own; members clean up
// after themselves. The destructors with a body further down deal with plain pointers that nothing
// else here would release.
RangeV::RangeV() = default;
RangeV::~RangeV() = default;
Range::Range() = default;
Range::~Range() = default;
// Keeps the bit pattern of the double, not its numeric value: 1.0 gives bits 0x3FF0000000000000. A
// reader has to copy the bits back into a double, since converting the integer would give a
// meaningless number. The assertion guards the copy, which takes as many bytes as bits has.
Value::Value(int32_t k, double real) : kind(k) {
    static_assert(sizeof(double) == sizeof(int64_t));
    __builtin_memcpy(&bits, &real, sizeof bits);
}
SubtypeIndication::SubtypeIndication() = default;
SubtypeIndication::~SubtypeIndication() = default;
Allocator::Allocator() : Production(150) {}
Allocator::~Allocator() = default;
TypeConversion::TypeConversion() : Production(149) {}
TypeConversion::~TypeConversion() = default;
QualifiedExpression::QualifiedExpression() : Production(148) {}
QualifiedExpression::~QualifiedExpression() = default;
Aggregate::Aggregate() : Production(87) {}
Aggregate::~Aggregate() = default;
Prefix::Prefix() = default;
Prefix::~Prefix() = default;
// The production number comes from the caller here, whereas the other constructors in this block
// that pass one on hard-code it.
Mark::Mark(uint8_t k) : Production(k) {}
Mark::~Mark() = default;
FunctionCall::FunctionCall() : Production(7) {}
FunctionCall::~FunctionCall() = default;
DiscreteRange::DiscreteRange() : Production(32) {}
DiscreteRange::~DiscreteRange() = default;
Suffix::Suffix() = default;
Suffix::~Suffix() = default;
SelectedName::SelectedName() : Production(5) {}
SelectedName::~SelectedName() = default;
SliceName::SliceName() = default;
SliceName::~SliceName() = default;
IndexedName::IndexedName() = default;
IndexedName::~IndexedName() = default;
Signature::Signature() = default;
Signature::~Signature() = default;
AttributeName::AttributeName() = default;
AttributeName::~AttributeName() = default;
Name::Name() : Production(139) {}
Name::~Name() = default;
ConSpecItem::ConSpecItem() = default;
ConSpecItem::~ConSpecItem() = default;
// The same 39 selects this class in MakeDefinition, so the two places have to change together.
D_ComponentInstantationStatement::D_ComponentInstantationStatement() : D_Statement(39) {}
D_ComponentInstantationStatement::~D_ComponentInstantationStatement() = default;

Definicja::~Definicja() = default;

// Passing the object that type already owns changes nothing. Another pointer is only noted in
// borrowed: type keeps what it holds and ownership of t does not move here, so t has to outlive
// its use through this object.
void D_Type::setType(Type* t) {
    if (type.get() != t) borrowed = t;
}

// The libraries are released through the installed callback, which runs only when both the
// callback and the pointer are set.
D_DesignUnit::~D_DesignUnit() {
    if (dropVisibleLibraries && visibleLibraries) dropVisibleLibraries(visibleLibraries);
}
// Created on first request, so the result is never null. The unit keeps ownership and callers must
// not delete it.
Specification* D_DesignUnit::getSpecification() {
    if (!specification) specification = std::make_unique<Specification>();
    return specification.get();
}

// Deletes the definition only if the node was marked as its owner; nodes made by DefTab::getAdress
// are not.
NodeDef::~NodeDef() {
    if (ownsDefinition) delete definition;
}

// Asking for an unknown number creates its node, so a reference can be handed out before the
// definition is registered. Each node is allocated on its own, so its address stays the same when
// the table grows.
NodeDef* DefTab::getAdress(int32_t number) {
    auto& n = nodes_[number];
    if (!n) {
        n = std::make_unique<NodeDef>();
        n->ownsDefinition = false;
    }
    return n.get();
}
// Unlike getAdress this never adds a node; an unknown number gives null.
NodeDef* DefTab::find(int32_t number) const {
    auto it = nodes_.find(number);
    return it == nodes_.end() ? nullptr : it->second.get();
}
// Replaces the definition pointer an existing node had, without deleting the old one. A node
// created by this call does not own d, so d must be kept alive elsewhere.
void DefTab::addDefIntoLib(int32_t number, Definicja* d) { getAdress(number)->definition = d; }
// Block counts, when there are any, win over count_: blocks of 3 and 4 give 7 whatever count_
// holds.
int32_t DefTab::count() const {
    if (blockCounts.empty()) return count_;
    int32_t s = 0;
    for (int32_t c : blockCounts) s += c;
    return s;
}
void DefTab::setCount(int32_t n) {
    count_ = n;
    // Without this count() would go on summing the old blocks and ignore n.
    blockCounts.clear();
}
DefTab::~DefTab() = default;

// Only appends; it does not search first. A name added twice is therefore stored twice, and find
// returns the earlier entry.
BTreeEntry* BTree::lookupBTree(const std::string& n, const void* object, uint8_t kind, Definicja* def) {
    entries.push_back({n, object, kind, def});
    return &entries.back();
}
// Linear search that ignores case and returns the first match, or null.
const BTreeEntry* BTree::find(const std::string& n) const {
    for (const auto& e : entries)
        if (plat::EqualNoCase(e.name, n)) return &e;
    return nullptr;
}

// Frees the definitions only when the list owns them; otherwise they belong to someone else and
// are left alone.
AssistList::~AssistList() {
    if (ownsElements)
        for (auto& n : nodes) delete n.definition;
}

// Maps a kind number to a new object that the caller owns. Where several numbers share a class,
// the number is passed on so the object can tell them apart, as with 12 to 16 for D_DesignUnit.
// Numbers without a case, such as 17 or 44, give null, so callers have to check the result.
DefPtr MakeDefinition(int kind) {
    switch (kind) {
        case 1: return std::make_unique<D_Constant>();
        case 2: case 64: return std::make_unique<D_Variable>(uint8_t(kind));
        case 3: case 67: return std::make_unique<D_Signal>(uint8_t(kind));
        case 4: case 5: return std::make_unique<D_Type>(uint8_t(kind));
        case 6: case 11: return std::make_unique<D_Attribute>(uint8_t(kind));
        case 7: return std::make_unique<D_Alias>();
        case 8: return std::make_unique<D_File>();
        case 9: case 32: return std::make_unique<D_Procedure>(uint8_t(kind));
        case 10: case 31: return std::make_unique<D_Function>(uint8_t(kind));
        case 12: case 13: case 14: case 15: case 16: return std::make_unique<D_DesignUnit>(uint8_t(kind));
        case 18: return std::make_unique<D_Component>();
        case 19: return std::make_unique<D_PhysicalUnit>();
        case 21: return std::make_unique<D_GroupDeclaration>();
        case 22: return std::make_unique<D_GroupTemplate>();
        case 23: return std::make_unique<D_InterfaceElement>();
        case 24: return std::make_unique<D_InterfaceConstant>();
        case 25: return std::make_unique<D_InterfaceVariable>();
        case 26: return std::make_unique<D_InterfaceSignal>();
        case 27: return std::make_unique<D_InterfaceFile>();
        case 29: return std::make_unique<D_Port>();
        case 30: return std::make_unique<D_Generic>();
        case 33: return std::make_unique<D_BlockStatement>();
        case 34: return std::make_unique<D_ProcessStatement>();
        case 35: return std::make_unique<D_ConcurrentProcedureCall>();
        case 36: return std::make_unique<D_ConditionalSignalAssignStatement>();
        case 37: return std::make_unique<D_SelectedSignalAssignStatement>();
        case 38: return std::make_unique<D_GenerateStatement>();
        case 39: return std::make_unique<D_ComponentInstantationStatement>();
        case 40: return std::make_unique<D_ConcurrentAssertionStatement>();
        case 41: return std::make_unique<D_LoopStatement>();
        case 42: return std::make_unique<D_IfStatement>();
        case 43: return std::make_unique<D_ProcedureCallStatement>();
        case 45: return std::make_unique<D_SignalAssignmentStatement>();
        case 46: return std::make_unique<D_VariableAssignmentStatement>();
        case 47: return std::make_unique<D_WaitStatement>();
        case 48: return std::make_unique<D_ReportStatement>();
        case 49: return std::make_unique<D_AssertionStatement>();
        case 51: return std::make_unique<D_CaseStatement>();
        case 53: return std::make_unique<D_ExitStatement>();
        case 54: return std::make_unique<D_ReturnStatement>();
        case 55: return std::make_unique<D_NextStatement>();
        case 56: return std::make_unique<D_NullStatement>();
        case 60: return std::make_unique<D_DisconectionSpecification>();
        case 61: return std::make_unique<D_EnumerationIdentifier>();
        case 62: return std::make_unique<D_Label>();
        case 63: return std::make_unique<D_ImplicitSignal>();
        default: return nullptr;
    }
}

namespace {
// A static inside a function is built on first use, so a sink can be installed even while other
// static objects are still being constructed.
MessageSink& Sink() {
    static MessageSink s;
    return s;
}
// An installed sink takes over completely: nothing goes to stderr as well.
void Emit(PrintedMessage m) {
    if (Sink()) {
        Sink()(m);
        return;
    }
    // Indexed by m.kind, so the order must follow the enumerator values. Info does not reach this
    // table, having its own branch that prints no number.
    static const char* const kinds[] = {"fatal error", "error", "warning", "", "message box"};
    if (m.kind == PrintedMessage::Info)
        std::fprintf(stderr, "%s: %s\n", m.module.c_str(), m.text.c_str());
    else
        std::fprintf(stderr, "%s %s %d: %s\n", m.module.c_str(), kinds[m.kind], m.number, m.text.c_str());
}
std::function<Definicja*(const PathToDef&)>& StdProvider() {
    static std::function<Definicja*(const PathToDef&)> p;
    return p;
}
}  // namespace

// An empty sink brings back the output to stderr.
void SetMessageSink(MessageSink sink) { Sink() = std::move(sink); }
// Reports and returns like the other print functions; it does not end the program itself, so the
// caller has to stop.
void printFatalErrorNoRes(const char* module, int32_t number, const char* text, const char*) {
    Emit({PrintedMessage::Fatal, module, number, 0, text});
}
// The unnamed arguments are dropped. The extra number reaches a sink but is not part of the stderr
// line.
void printErrorNoResNoSource(const char* module, int32_t number, int32_t extra, int32_t, const char* text,
                             const char*) {
    Emit({PrintedMessage::Error, module, number, extra, text});
}
void printWarningNoResNoSource(const char* module, int32_t number, int32_t extra, int32_t, const char* text,
                               const char*) {
    Emit({PrintedMessage::Warning, module, number, extra, text});
}
void printMessage(const char* module, const char* text) { Emit({PrintedMessage::Info, module, 0, 0, text}); }
// The caption takes the place of the module name, and the number is fixed at 21.
void ShowMessageBox(const char* caption, const char* text) {
    Emit({PrintedMessage::Box, caption, 21, 0, text});
}
void ResetStandardNode() {}

// Gives null while no provider is installed, the same answer a provider may give for a path it
// does not know.
Definicja* getSTDDef(const PathToDef& path) { return StdProvider() ? StdProvider()(path) : nullptr; }
void SetSTDDefinitions(std::function<Definicja*(const PathToDef&)> provider) { StdProvider() = std::move(provider); }
void ClearSTD() {}

}  // namespace parsecore
