// The VHDL front end's analysed-unit model, as the unit library manager sees
// it: definitions, types, ranges, productions, lists and tables.  The front
// end itself lies outside the system; these classes are plain data that the
// library manager fills while reading a library stream and that tests fill by
// hand.  Owned members are unique_ptrs; references to definitions and types
// that other declarations own are plain pointers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parsecore {

// Models analysed design units as a graph of plain structs: expression and name trees hang from
// definitions, definitions refer to types and to one another, and a design unit's DefTab ties each
// definition to its number. A kind byte set by the constructors tells which class stands behind a
// base pointer, so readers test it before casting. Trees free themselves from the top down, while
// cross links are plain pointers that stay good only as long as the unit owning their target. Most
// structs that stand for several alternative forms have no tag; the non-null member shows the
// form. Lists with a cursor are walked by repeated getCurrent calls until null.
struct Definicja;
struct Type;
struct Expression;
struct SimpleExpression;
struct Name;
struct Mark;
struct AttributeName;
struct Aggregate;
struct FunctionCall;
struct QualifiedExpression;
struct SelectedName;
struct Signature;
struct Designator;
struct DiscreteRange;
struct RangeV;
struct Value;
struct Primary;
struct AssociationList;
struct ArchItemList;
class EnableLibraryRef;

// ---- definitions' addresses ------------------------------------------------
struct PathToDef {
    std::string library;
    std::string unit;
    uint8_t unitKind = 0;  // 12..16; 200: any unit of that name
    int32_t number = 0;
    int32_t tableIndex = 0;
};

// ---- productions -------------------------------------------------------------
// Every production carries its one-byte production kind.
struct Production {
    // The derived constructor passes the kind, for instance 169 for Factor and 168 for Term, so
    // the holder of a ProdPtr can tell the class before it casts.
    explicit Production(uint8_t k) : prodKind(k) {}
    // Must stay virtual: a ProdPtr deletes derived productions through this base.
    virtual ~Production() = default;
    uint8_t prodKind;
};
using ProdPtr = std::unique_ptr<Production>;

// A counted list of productions.
struct List {
    std::vector<ProdPtr> items;
    // Takes ownership and keeps the order of the calls. A null pointer is stored and counted like
    // any other item.
    void add(ProdPtr p) { items.push_back(std::move(p)); }
    // Narrowed to 16 bits, so a list has to stay within 32767 items for this to equal the vector's
    // size.
    int16_t count() const { return static_cast<int16_t>(items.size()); }
};

// ---- ranges --------------------------------------------------------------------
struct RangeImp {
    virtual ~RangeImp() = default;
    // The tag to test before casting to a derived range: 0 for this bare base, 1 for RangeV with
    // bounds held as trees, and 2 to 7 for the structs that hold plain numbers.
    virtual int GetTypeOfRange() const { return 0; }
    uint8_t code = 0;
};
struct RangeV : RangeImp {
    // Constructor and destructor are only declared here because Value, SimpleExpression and
    // AttributeName are still incomplete types at this point, and a unique_ptr needs the full type
    // to delete its target. The other structs of this header that own forward-declared types
    // follow the same pattern.
    RangeV();
    ~RangeV() override;
    int GetTypeOfRange() const override { return 1; }
    // The bounds can be held as values, as expressions or through one attribute name such as
    // a'range. Nothing tags the form, so look for the pointers that are set.
    std::unique_ptr<Value> first, second;
    std::unique_ptr<SimpleExpression> firstExpr, secondExpr;
    std::unique_ptr<AttributeName> attribute;
    // Borrowed: the range does not delete it.
    Type* type = nullptr;
};
// A range with numeric bounds. K is the tag GetTypeOfRange reports and T the storage of both
// bounds, so the two must be changed together: a reader that sees 2 casts to RangeImpInt and reads
// int32_t, one that sees 3 reads double.
template <int K, typename T>
struct RangeImpOf : RangeImp {
    int GetTypeOfRange() const override { return K; }
    // The empty braces zero both bounds, so a fresh range runs from 0 to 0.
    T left{}, right{};
};
struct RangeImpInt : RangeImpOf<2, int32_t> {};
struct RangeImpReal : RangeImpOf<3, double> {};
struct RangeImpDelayLength : RangeImpOf<4, int64_t> {};
// Same layout as RangeImpInt; only the tag 5 sets it apart. Nothing here checks that the bounds
// fit the subtype.
struct RangeImpNatural : RangeImpOf<5, int32_t> {};
struct RangeImpPositive : RangeImpOf<6, int32_t> {};
struct RangeImpTime : RangeImpOf<7, int64_t> {};

// The range as a production writes it. It does not derive from RangeImp, so it has no type tag and
// cannot stand in a RangeList; DiscreteRange and Constraint hold it.
struct Range {
    Range();
    ~Range();
    std::unique_ptr<AttributeName> attribute;
    std::unique_ptr<SimpleExpression> left, right;
    uint8_t code = 0;
};
// One link per range, for instance one per dimension of an array type. Each link owns the next, so
// freeing the head frees the whole chain.
struct RangeList {
    std::unique_ptr<RangeImp> range;
    std::unique_ptr<RangeList> next;
};

// ---- types ---------------------------------------------------------------------
struct Type {
    explicit Type(uint8_t k) : kind(k) {}
    virtual ~Type() = default;
    uint8_t kind;
    // Starts null. The constructor does not point it at the object itself, so whoever builds a
    // type that is not a subtype has to do that.
    Type* base = nullptr;      // itself when not a subtype
    Definicja* owner = nullptr;  // the declaration that declares it
    int32_t number1 = 0, number2 = 0;
};
// One enumeration literal and the chain behind it; a null next ends the list.
struct ElementList {
    uint8_t literalKind = 1;  // 1 identifier, else character
    std::string identifier;
    uint8_t character = 0;
    int16_t number = 0;
    std::unique_ptr<ElementList> next;
};
struct UnitList {
    int64_t value = 0;
    std::optional<std::string> name;
    std::unique_ptr<UnitList> next;
    std::optional<std::string> secondName;
};
struct TypWyliczeniowy : Type {
    TypWyliczeniowy() : Type(1) {}
    std::unique_ptr<RangeImp> range;
    std::unique_ptr<ElementList> literals;
    // Starts at 1 and does not follow the literals by itself, so the code that fills the list has
    // to set it to match.
    uint8_t characterLiteralsOnly = 1;
};
struct TypCalkowity : Type {
    TypCalkowity() : Type(2) {}
    std::unique_ptr<RangeImp> range;
};
struct TypRzeczywisty : Type {
    TypRzeczywisty() : Type(3) {}
    std::unique_ptr<RangeImp> range;
};
struct TypFizykalny : Type {
    TypFizykalny() : Type(4) {}
    std::unique_ptr<RangeImp> range;
    std::optional<std::string> name;
    std::unique_ptr<UnitList> units;
};
struct TypTablicowy : Type {
    // The kind is a parameter so that an array type with a kind other than 5 can share this
    // layout.
    explicit TypTablicowy(uint8_t k = 5) : Type(k) {}
    std::unique_ptr<RangeList> indexes;
    // Borrowed, as are the other links from one type to another. Ownership runs only from a D_Type
    // to its type, so types may refer to each other in a circle without a cycle of owners.
    Type* element = nullptr;
    uint8_t code = 0;
};
struct RecordElement {
    std::string name;
    Type* type = nullptr;
};
struct TypRekordowy : Type {
    TypRekordowy() : Type(6) {}
    std::vector<RecordElement> elements;
    // Appends at the end without looking for an equal name. The order of the calls is the order of
    // the elements, and the type stays with its own declaration.
    void addElement(const std::string& n, Type* t) { elements.push_back({n, t}); }
};
struct TypWskaznikowy : Type {
    TypWskaznikowy() : Type(7) {}
    // A plain pointer lets an access type designate a record that has an element of that same
    // access type.
    Type* designated = nullptr;
};
struct TypPlikowy : Type {
    TypPlikowy() : Type(8) {}
    Type* valueType = nullptr;
    Definicja* definition = nullptr;
};
struct TypNiekompletny : Type {
    TypNiekompletny() : Type(9) {}
    // Null until the complete type is linked in; that type belongs to its own declaration.
    Type* full = nullptr;
};

// ---- expressions -----------------------------------------------------------------
struct Value {
    // Not explicit, and both parameters have defaults, so a bare int32_t converts silently to a
    // Value of that kind with 0.0 as its number.
    Value(int32_t k = 1, double real = 0.0);
    int32_t kind;
    // kind 7
    int64_t number64 = 0;
    int32_t number32 = 0;
    int32_t second32 = 0;
    // every kind
    std::optional<std::string> text;
    // The kind decides how to read it. A double is kept as its bit pattern, so it has to be copied
    // bit by bit and not converted: 1.0 is stored as 0x3FF0000000000000, not as 1.
    int64_t bits = 0;  // an integer or the bits of a double
    std::unique_ptr<Value> next;
};
// A subtype is narrowed either by index ranges, as in an array's (7 downto 0), or by a scalar
// range, as in range 0 to 9. The pointer that is set tells which.
struct Constraint {
    std::unique_ptr<List> indexConstraint;
    std::unique_ptr<Range> rangeConstraint;
};
struct SubtypeIndication {
    SubtypeIndication();
    ~SubtypeIndication();
    // Mark's constructor defaults to kind 25, so a resolution mark must be made with 8 given
    // explicitly.
    std::unique_ptr<Mark> resolution;  // kind 8
    std::unique_ptr<Mark> typeMark;    // kind 25
    std::unique_ptr<Constraint> constraint;
};
struct Allocator : Production {
    Allocator();
    ~Allocator() override;
    std::unique_ptr<QualifiedExpression> qualified;
};
struct TypeConversion : Production {
    TypeConversion();
    ~TypeConversion() override;
    std::unique_ptr<Mark> typeMark;
    std::unique_ptr<Expression> operand;
};
struct QualifiedExpression : Production {
    QualifiedExpression();
    ~QualifiedExpression() override;
    std::unique_ptr<Mark> typeMark;
    // VHDL allows an expression or an aggregate after the tick, so operand and aggregate are
    // alternatives.
    std::unique_ptr<Expression> operand;
    std::unique_ptr<Aggregate> aggregate;
};
// Optionals keep an absent number apart from a written zero; in VHDL a unit alone, as in ns, is a
// valid physical literal.
struct PhysicalLiteral {
    std::optional<std::string> unit;
    std::optional<int32_t> integer;
    std::optional<double> real;
};
struct EnumerationLiteral : Production {
    EnumerationLiteral() : Production(69) {}
    bool isIdentifier = true;
    std::string identifier;
    uint8_t character = 0;
};
// Holds one form of number: an integer, a real or a physical literal. Test the members for
// presence, not for zero.
struct NumericLiteral : Production {
    NumericLiteral() : Production(147) {}
    std::optional<int32_t> integer;
    std::optional<double> real;
    std::unique_ptr<PhysicalLiteral> physical;
};
// Holds one of four forms. The strings are optional because an empty string literal is a real
// value and differs from no string at all.
struct Literal : Production {
    Literal() : Production(145) {}
    std::unique_ptr<EnumerationLiteral> enumeration;
    std::unique_ptr<NumericLiteral> numeric;
    std::optional<std::string> string;
    std::optional<std::string> bitString;
};
struct Aggregate : Production {
    Aggregate();
    ~Aggregate() override;
    std::unique_ptr<List> associations;
    std::unique_ptr<RangeV> range;
};
// The leaf of the expression trees. The member can be any of several productions, told apart by
// its prodKind, for instance 145 for Literal and 142 for Expression. Primary is no Production
// itself, so it cannot be put in a List.
struct Primary {
    ProdPtr member;  // Name, Literal, Aggregate, FunctionCall, QualifiedExpression, TypeConversion, Allocator, Expression
};
struct Factor : Production {
    Factor() : Production(169) {}
    int32_t code1 = 0, code2 = 0;
    std::unique_ptr<Primary> first, second;
    Definicja* definition1 = nullptr;
    Definicja* definition2 = nullptr;
};
struct Term : Production {
    Term() : Production(168) {}
    int32_t code = 0;
    // A List does not check what it holds, so a reader tests prodKind 169 before treating an item
    // as a Factor.
    std::unique_ptr<List> factors;
    Definicja* definition = nullptr;
};
// Unlike Term and Factor this is no Production: it carries no kind byte and is owned through
// pointers of its exact type.
struct SimpleExpression {
    int32_t code = 0;
    std::unique_ptr<List> terms;
    std::unique_ptr<Primary> primary;
    Definicja* definition1 = nullptr;
    Definicja* definition2 = nullptr;
};
struct ShiftExpression {
    std::unique_ptr<SimpleExpression> left;
    int32_t code = 0;
    std::unique_ptr<SimpleExpression> right;
    Definicja* definition = nullptr;
};
struct Relation : Production {
    Relation() : Production(165) {}
    int32_t code1 = 0;
    std::unique_ptr<ShiftExpression> left;
    int32_t code2 = 0;
    std::unique_ptr<ShiftExpression> right;
    Definicja* definition1 = nullptr;
    Definicja* definition2 = nullptr;
};
// Top of the expression tree, and where it closes on itself, since a Primary may hold an
// Expression. For (a + b) * c the path can run through relations, Relation::left,
// ShiftExpression::left, terms, Term::factors and Factor::first to a Primary whose member is the
// Expression a + b. Code that walks these trees is therefore recursive.
struct Expression : Production {
    Expression() : Production(142) {}
    std::unique_ptr<Primary> primary;
    std::unique_ptr<List> relations;
    Definicja* definition = nullptr;
};

// ---- names -----------------------------------------------------------------------
struct Prefix {
    Prefix();
    ~Prefix();
    // A prefix is either a name or a function call, as in f(x).field; the pointer that is set
    // tells which.
    std::unique_ptr<Name> name;
    std::unique_ptr<FunctionCall> call;
};
struct Mark : Production {
    // Kind 25 marks a type and 8 a function. The default suits types only, so function, conversion
    // and resolution marks have to pass 8.
    explicit Mark(uint8_t k = 25);
    ~Mark() override;
    std::optional<std::string> simpleName;
    std::unique_ptr<SelectedName> selected;
    // What the written mark refers to. Borrowed, and null until it is resolved.
    Definicja* definition = nullptr;
};
struct AssociationList {
    std::unique_ptr<List> associations;
};
struct FunctionCall : Production {
    FunctionCall();
    ~FunctionCall() override;
    std::unique_ptr<Mark> function;  // kind 8
    std::unique_ptr<AssociationList> parameters;
    std::unique_ptr<Prefix> prefix;
};
struct Designator : Production {
    Designator() : Production(16) {}
    std::optional<std::string> text1, text2;
};
// Given either as a subtype, as in integer range 0 to 3, or as a bare range, as in 0 to 3.
struct DiscreteRange : Production {
    DiscreteRange();
    ~DiscreteRange() override;
    std::unique_ptr<SubtypeIndication> subtype;
    std::unique_ptr<Range> range;
};
struct Suffix {
    Suffix();
    ~Suffix();
    std::optional<std::string> text1, text2;
    std::unique_ptr<Designator> designator;
    uint8_t character = 0;
    Definicja* definition = nullptr;
    uint8_t mark = 0;
    // Gives such a definition an owner when no table node holds it. It is freed with the suffix,
    // so a pointer to it must not outlive the name.
    std::unique_ptr<Definicja> ownDefinition;  // the unnamed literal a reader makes
};
struct SelectedName : Production {
    SelectedName();
    ~SelectedName() override;
    std::unique_ptr<Prefix> prefix;
    std::unique_ptr<Suffix> suffix;
};
// No Production, and neither are IndexedName and AttributeName: these are reached through the Name
// that wraps them. SelectedName is one.
struct SliceName {
    SliceName();
    ~SliceName();
    std::unique_ptr<Prefix> prefix;
    std::unique_ptr<DiscreteRange> range;
    Type* type = nullptr;
};
struct IndexedName {
    IndexedName();
    ~IndexedName();
    std::unique_ptr<Prefix> prefix;
    std::unique_ptr<List> indexes;
};
struct Signature {
    Signature();
    ~Signature();
    std::unique_ptr<List> parameters;
    std::unique_ptr<Mark> result;  // kind 25
};
struct AttributeName {
    AttributeName();
    ~AttributeName();
    std::unique_ptr<Signature> signature;
    std::unique_ptr<Expression> expression;
    std::optional<std::string> designator;
    std::unique_ptr<Prefix> prefix;
    Definicja* definition = nullptr;
    Definicja* definition2 = nullptr;
};
// Wraps the written forms of a name, and nests through Prefix. For a.b(3), indexed is set; its
// prefix holds a Name whose selected has prefix a and suffix b.
struct Name : Production {
    Name();
    ~Name() override;
    std::unique_ptr<SelectedName> selected;
    std::unique_ptr<IndexedName> indexed;
    std::unique_ptr<SliceName> slice;
    std::unique_ptr<AttributeName> attribute;
    std::optional<std::string> text1, text2;
    std::unique_ptr<Designator> designator;
    std::unique_ptr<Prefix> prefix;
    Definicja* definition = nullptr;
};

// ---- associations, choices, waveforms ------------------------------------------
struct ActualDesignator {
    std::unique_ptr<Expression> expression;
    uint8_t code = 0;
};
// The conversion mark is there for an actual wrapped in a conversion, as in p => to_bit(s).
struct ActualPart {
    std::unique_ptr<ActualDesignator> designator;
    std::unique_ptr<Mark> conversion;  // kind 8
};
struct FormalPart {
    std::unique_ptr<Name> name;
    std::unique_ptr<Mark> conversion;
};
// VHDL's positional association names no formal, so a reader has to expect a null formal and go by
// the element's place in the list.
struct AssociationElement : Production {
    AssociationElement() : Production(11) {}
    std::unique_ptr<FormalPart> formal;
    std::unique_ptr<ActualPart> actual;
};
struct EntityDesignator : Production {
    EntityDesignator() : Production(157) {}
    std::unique_ptr<Designator> designator;
    std::unique_ptr<Signature> signature;  // present with the code
    uint8_t signatureCode = 0;
    Definicja* definition = nullptr;
};
struct EntityNameList {
    std::unique_ptr<List> designators;
    uint8_t code = 0;
};
struct Choice : Production {
    Choice() : Production(90) {}
    std::unique_ptr<SimpleExpression> expression;
    std::optional<std::string> text;
    std::unique_ptr<DiscreteRange> range;
    uint8_t code = 0;
};
// The alternatives between bars. For 1 to 3 | 7 the list holds two Choice items, the first with a
// range and the second with an expression.
struct Choices {
    std::unique_ptr<List> choices;
};
struct ElementAssociation : Production {
    ElementAssociation() : Production(88) {}
    std::unique_ptr<Expression> expression;
    std::unique_ptr<Choices> choices;
};
// An assignment goes to a single name or, as in (a, b) := v, to an aggregate.
struct Target {
    std::unique_ptr<Name> name;
    std::unique_ptr<Aggregate> aggregate;
};
struct TimeExpression {
    std::unique_ptr<Expression> expression;
};
// One element such as '1' after 5 ns: value is '1' and time is 5 ns. VHDL lets the after part be
// left out, so time may be null.
struct WaveformElement : Production {
    WaveformElement() : Production(92) {}
    std::unique_ptr<Expression> value;
    std::unique_ptr<TimeExpression> time;
};
struct Waveform {
    std::unique_ptr<List> elements;
    uint8_t code = 0;
};
struct ParameterSpecification {
    std::optional<std::string> identifier;
    std::unique_ptr<DiscreteRange> range;
};
struct SelectedWaveforms : Production {
    SelectedWaveforms() : Production(133) {}
    std::unique_ptr<Waveform> waveform;
    std::unique_ptr<Choices> choices;
};
struct Condition {
    std::unique_ptr<Expression> expression;
};
struct ConditionalWaveforms : Production {
    ConditionalWaveforms() : Production(132) {}
    std::unique_ptr<Waveform> waveform;
    std::unique_ptr<Condition> condition;
};
struct EntityClassEntry : Production {
    EntityClassEntry() : Production(159) {}
    uint8_t code1 = 0, code2 = 0;
};
struct GroupConstituent : Production {
    GroupConstituent() : Production(161) {}
    uint8_t code = 0;
    std::unique_ptr<Name> name;
};

// ---- tables -----------------------------------------------------------------------
// A node of a design unit's definition table.
struct NodeDef {
    Definicja* definition = nullptr;  // owned by the node when ownsDefinition
    // The tree links own nothing; the DefTab owns its nodes. To visit the children of a node, take
    // child and then follow sibling until null.
    NodeDef* child = nullptr;
    NodeDef* sibling = nullptr;
    NodeDef* parent = nullptr;
    // Clear it when something else, such as a DefPtr, owns the definition; two owners would delete
    // it twice.
    bool ownsDefinition = true;
    ~NodeDef();
};

// The definition table of a design unit: one node per definition number, in
// blocks of up to 1000 entries each with its own count.
class DefTab {
public:
    // Asking for a number creates its node, so this is not a harmless lookup. Use find to learn
    // whether a number is present.
    NodeDef* getAdress(int32_t number);  // the node of a number (made on demand)
    void addDefIntoLib(int32_t number, Definicja* d);
    int32_t count() const;  // the sum of the blocks' counts
    // For example, 2500 definitions fill three blocks with the counts 1000, 1000 and 500.
    std::vector<int32_t> blockCounts;  // spread by the loader: 1000 to a block
    void setCount(int32_t n);
    NodeDef* find(int32_t number) const;
    ~DefTab();

private:
    // The nodes sit behind unique_ptrs and so keep their address as the map grows. The tree links
    // in NodeDef and Definicja::tableNode depend on that.
    std::map<int32_t, std::unique_ptr<NodeDef>> nodes_;
    int32_t count_ = 0;
};

// A symbol table of a scope: name -> (object, kind, definition).
struct BTreeEntry {
    std::string name;
    // Untyped, so it can be compared as an address but says nothing about what it points to.
    const void* object = nullptr;
    uint8_t kind = 0;
    Definicja* definition = nullptr;
};
struct BTree {
    // Held in a vector despite the struct's name, so a pointer or reference to an entry becomes
    // invalid when an added entry makes the vector move.
    std::vector<BTreeEntry> entries;
    BTreeEntry* lookupBTree(const std::string& name, const void* object, uint8_t kind, Definicja* def);
    const BTreeEntry* find(const std::string& name) const;
};

// A chain of definitions (interface lists, parameter chains).
struct AssistNode {
    Definicja* definition = nullptr;
    int16_t number16 = 0;
    uint8_t number8 = 0;
};
struct AssistList {
    std::vector<AssistNode> nodes;
    // When set, the elements belong to the list and must not also belong to a table node or a
    // DefPtr.
    bool ownsElements = false;
    size_t cursor = 0;
    // Appends a node with both numbers at 0. Fill them in through the returned pointer at once:
    // the next call may move the vector and leave the pointer dangling.
    AssistNode* addElement(Definicja* d) {
        nodes.push_back({d});
        return &nodes.back();
    }
    void reset() { cursor = 0; }
    // Does the same as reset.
    void resetMembers() { cursor = 0; }
    // Returns the element and steps past it, so two calls give two different elements. With two
    // nodes the calls give the first, the second and then null until reset. A node whose
    // definition is null looks like the end of the list.
    Definicja* getCurrent() { return cursor < nodes.size() ? nodes[cursor++].definition : nullptr; }
    ~AssistList();
};

struct IdentifierList {
    std::vector<std::string> names;
    void add(const std::string& n) { names.push_back(n); }
};

// ---- definitions ------------------------------------------------------------------
struct Definicja {
    explicit Definicja(uint8_t k) : kind(k) {}
    // Must stay virtual: DefPtr and the table nodes hold definitions of derived classes through
    // this base.
    virtual ~Definicja();
    virtual const std::string& getName() const { return name; }
    // Null for the kinds that carry no type, so callers can ask a definition of any kind but must
    // check the answer.
    virtual Type* getType() const { return nullptr; }
    // Ignored here. Only classes that override it store the type, so a call on another kind has no
    // effect.
    virtual void setType(Type*) {}
    // A numbering of its own, separate from Type::kind and Production::prodKind: 6 is an attribute
    // here but a record type in Type, and 16 is a Designator among productions. Never compare
    // across the three.
    uint8_t kind;
    uint16_t flags = 0;
    PathToDef path;
    int32_t objectValue = 0;
    // -1, which is no valid index, until one is assigned.
    int32_t workIndex = -1;
    std::string name;
    // Link back to the table node; borrowed, and good only while that table lives.
    NodeDef* tableNode = nullptr;
};
using DefPtr = std::unique_ptr<Definicja>;

// Object declarations carry a subtype (a type owned by another declaration).
struct D_Typed : Definicja {
    using Definicja::Definicja;
    Type* getType() const override { return subtype; }
    void setType(Type* t) override { subtype = t; }
    Type* subtype = nullptr;
};
struct D_Constant : D_Typed {
    D_Constant() : D_Typed(1) {}
    uint8_t valueSuppress = 0;
    std::unique_ptr<Expression> value;
};
struct D_Variable : D_Typed {
    explicit D_Variable(uint8_t k = 2) : D_Typed(k) {}
    std::unique_ptr<Expression> initial;
};
struct D_Signal : D_Typed {
    explicit D_Signal(uint8_t k = 3) : D_Typed(k) {}
    std::unique_ptr<Expression> initial;
    uint8_t signalKind = 0;
};
// A signal that comes from an attribute: for s'delayed(5 ns) the prefix is s and the parameter 5
// ns.
struct D_ImplicitSignal : D_Typed {
    D_ImplicitSignal() : D_Typed(63) {}
    std::unique_ptr<Expression> parameter;
    std::unique_ptr<Name> prefix;
};
struct D_File : D_Typed {
    D_File() : D_Typed(8) {}
    std::unique_ptr<Expression> openKind;
    std::unique_ptr<SimpleExpression> logicalName;
    uint8_t mode = 0;
};
struct D_Port : D_Typed {
    D_Port() : D_Typed(29) {}
    uint8_t mode = 0, signalKind = 0;
    std::unique_ptr<Expression> defaultValue;
    std::string typeText;  // interface files: the type mark and range as written
};
struct D_Generic : D_Typed {
    D_Generic() : D_Typed(30) {}
    std::unique_ptr<Expression> defaultValue;
    std::string typeText;
    // Optional, so that an empty text differs from no default at all.
    std::optional<std::string> defaultText;
};
// Interface elements 23 to 27.
struct D_InterfaceElement : D_Typed {
    // The classes for 24 to 27 add no members, so code that needs only mode and default value can
    // work on this struct and read the exact kind from the kind byte.
    explicit D_InterfaceElement(uint8_t k = 23) : D_Typed(k) {}
    uint8_t mode = 0, signalKind = 0;
    std::unique_ptr<Expression> defaultValue;
};
struct D_InterfaceConstant : D_InterfaceElement {
    D_InterfaceConstant() : D_InterfaceElement(24) {}
};
struct D_InterfaceVariable : D_InterfaceElement {
    D_InterfaceVariable() : D_InterfaceElement(25) {}
};
struct D_InterfaceSignal : D_InterfaceElement {
    D_InterfaceSignal() : D_InterfaceElement(26) {}
};
struct D_InterfaceFile : D_InterfaceElement {
    D_InterfaceFile() : D_InterfaceElement(27) {}
};
struct D_Attribute : D_Typed {
    explicit D_Attribute(uint8_t k = 6) : D_Typed(k) {}
    uint8_t entityClass = 0;
    std::unique_ptr<Expression> value;
    std::unique_ptr<EntityNameList> names;
};
struct D_Alias : D_Typed {
    D_Alias() : D_Typed(7) {}
    uint8_t code = 0;
    std::unique_ptr<Name> aliased;
};
struct D_Type : Definicja {
    explicit D_Type(uint8_t k = 4) : Definicja(k) {}
    // The owned type wins. A borrowed type is seen only while there is no owned one, and with
    // neither the result is null. Setting the owned type hides the borrowed pointer but does not
    // clear it.
    Type* getType() const override { return type.get() ? type.get() : borrowed; }
    void setType(Type* t) override;
    std::unique_ptr<Type> type;
    Type* borrowed = nullptr;  // a type bound before its own record arrived
    Definicja* related = nullptr;
};
struct D_PhysicalUnit : Definicja {
    D_PhysicalUnit() : Definicja(19) {}
};
struct D_EnumerationIdentifier : Definicja {
    D_EnumerationIdentifier() : Definicja(61) {}
    uint8_t character = 0;
};
struct D_GroupDeclaration : Definicja {
    D_GroupDeclaration() : Definicja(21) {}
    std::unique_ptr<List> constituents;
};
struct D_GroupTemplate : Definicja {
    D_GroupTemplate() : Definicja(22) {}
    std::unique_ptr<List> entries;
};
struct D_DisconectionSpecification : D_Typed {
    D_DisconectionSpecification() : D_Typed(60) {}
    std::unique_ptr<List> signalList;
    uint8_t code = 0;
    std::unique_ptr<Expression> time;
};
struct D_Label : Definicja {
    D_Label() : Definicja(62) {}
    std::optional<std::string> label;
    Definicja* labelled = nullptr;
};

struct D_Procedure : Definicja {
    // D_Function derives from this struct, so a dynamic_cast to D_Procedure succeeds for functions
    // too. Test the kind, 9 or 10, to tell them apart.
    explicit D_Procedure(uint8_t k = 9) : Definicja(k) {}
    int32_t valueA = 0;
    Definicja* related = nullptr;
    uint8_t mark = 0;
    std::optional<std::string> text;
    int16_t valueB = 0;
    uint8_t valueC = 0, valueD = 0;
    int32_t valueE = 0, valueF = 0;
    // In order of declaration, which is what positional parameters are matched by.
    std::vector<Definicja*> parameters;  // the parameter chain (owned by the table)
    // Each element sits behind its own DefPtr, so a plain pointer to it, for instance in
    // parameters, stays good while this vector grows.
    std::vector<DefPtr> ownParameters;   // parameters read inline
    // the four numbers of a package subprogram's map line
    int16_t map1 = 0, map2 = 0;
    int32_t map3 = 0, map4 = 0;
};
struct D_Function : D_Procedure {
    explicit D_Function(uint8_t k = 10) : D_Procedure(k) {}
    // There is no setType override to go with it: setType on a function falls through to the empty
    // base version, so the result type has to be assigned to result directly.
    Type* getType() const override { return result; }
    Type* result = nullptr;
};
struct D_Component : Definicja {
    D_Component() : Definicja(18) {}
    std::unique_ptr<BTree> symbols;
    std::vector<Definicja*> generics, ports;
    // Owner for interface elements that no table holds; generics and ports only point at theirs.
    std::vector<DefPtr> ownInterface;
    int16_t valueG = 0, valueH = 0;
};
struct Specification;
struct D_DesignUnit : Definicja {
    explicit D_DesignUnit(uint8_t k = 12) : Definicja(k) {}
    ~D_DesignUnit() override;
    std::string libraryName;
    std::optional<std::string> unitText;
    std::optional<std::string> nameToken;
    std::optional<std::string> secondText;
    int32_t counters[6] = {0, 0, 0, 0, 0, 0};
    std::string sourceFile;
    std::string entityName;  // architectures
    int64_t stamp = 0;
    // Present from construction on. Members are destroyed in reverse order of declaration, so
    // specification and symbols, which point at definitions, go before the table that owns them.
    // Keep the table declared above them.
    std::unique_ptr<DefTab> table = std::make_unique<DefTab>();
    std::unique_ptr<BTree> symbols;
    void* visibleLibraries = nullptr;  // the EnableLibrary list (the library manager's type)
    // The only code that knows the real type behind visibleLibraries, so set both together; the
    // void pointer cannot free its target by itself.
    std::function<void(void*)> dropVisibleLibraries;
    // A bare pointer, so the text has to live as long as something may read it from the unit.
    const char* usedPackages = nullptr;
    // Null at first, so a reader of the member itself must check it.
    std::unique_ptr<Specification> specification;
    Specification* getSpecification();
};

// Statements.  Every one starts with its optional label.
struct D_Statement : Definicja {
    using Definicja::Definicja;
    // Empty when the statement was written without a label.
    std::optional<std::string> label;
};
// Chain of further branches. D_IfStatement has its own condition and value16 beside it, so walking
// the chain alone misses the first branch.
struct ConditionList {
    std::unique_ptr<Expression> condition;
    int16_t value16 = 0;
    std::unique_ptr<ConditionList> next;
    int32_t value32 = 0;
};
struct ChoiceList {
    std::unique_ptr<Choices> choices;
    int16_t value16 = 0;
    std::unique_ptr<ChoiceList> next;
};
struct ConSpecItem;
struct D_BlockStatement : D_Statement {
    D_BlockStatement() : D_Statement(33) {}
    std::unique_ptr<List> list1, list2;
    std::unique_ptr<BTree> symbols;
};
struct D_ProcessStatement : D_Statement {
    D_ProcessStatement() : D_Statement(34) {}
    std::unique_ptr<List> sensitivity;
    uint8_t code = 0;
};
struct D_ConcurrentProcedureCall : D_Statement {
    D_ConcurrentProcedureCall() : D_Statement(35) {}
    std::unique_ptr<List> parameters;
    Definicja* procedure = nullptr;
    uint8_t code = 0;
};
struct D_SignalAssignBase : D_Statement {
    using D_Statement::D_Statement;
    std::unique_ptr<Target> target;
    std::unique_ptr<Expression> expression;
    Definicja* definition = nullptr;
    uint8_t code1 = 0, code2 = 0;
    // The list does not enforce its item class. ConditionalWaveforms carries kind 132 and
    // SelectedWaveforms 133, which tells the items apart.
    std::unique_ptr<List> waveforms;
};
struct D_ConditionalSignalAssignStatement : D_SignalAssignBase {
    D_ConditionalSignalAssignStatement() : D_SignalAssignBase(36) {}
};
struct D_SelectedSignalAssignStatement : D_SignalAssignBase {
    D_SelectedSignalAssignStatement() : D_SignalAssignBase(37) {}
    std::unique_ptr<Expression> selector;
    Type* selectorType = nullptr;
};
struct D_GenerateStatement : D_Statement {
    D_GenerateStatement() : D_Statement(38) {}
    // Overridden by hand because this struct descends from D_Statement and not from D_Typed;
    // callers see the same behaviour.
    Type* getType() const override { return type; }
    void setType(Type* t) override { type = t; }
    // VHDL's if form of generate has a condition and its for form a parameter, so the one that is
    // set tells the form.
    std::unique_ptr<Expression> condition;
    std::unique_ptr<ParameterSpecification> parameter;
    std::unique_ptr<BTree> symbols;
    Type* type = nullptr;
};
struct D_ComponentInstantationStatement : D_Statement {
    // Defined out of line because ConSpecItem is only declared so far; its full definition comes
    // further down.
    D_ComponentInstantationStatement();
    ~D_ComponentInstantationStatement() override;
    std::unique_ptr<Mark> unit;
    std::optional<std::string> secondName;
    std::unique_ptr<List> genericMap, portMap;
    std::unique_ptr<ConSpecItem> binding;
};
struct D_ConcurrentAssertionStatement : D_Statement {
    D_ConcurrentAssertionStatement() : D_Statement(40) {}
    // VHDL lets report and severity be left out, so either may be null.
    std::unique_ptr<Expression> condition, report, severity;
    uint8_t code = 0;
};
// A for loop has a parameter and a while loop a condition; VHDL's plain loop has neither.
struct D_LoopStatement : D_Statement {
    D_LoopStatement() : D_Statement(41) {}
    std::unique_ptr<ParameterSpecification> parameter;
    std::unique_ptr<Expression> condition;
};
struct D_IfStatement : D_Statement {
    D_IfStatement() : D_Statement(42) {}
    std::unique_ptr<Expression> condition;
    int16_t value16 = 0;
    std::unique_ptr<ConditionList> branches;
    int32_t value1 = 0, value2 = 0;
};
struct D_ProcedureCallStatement : D_Statement {
    D_ProcedureCallStatement() : D_Statement(43) {}
    std::unique_ptr<List> parameters;
    Definicja* procedure = nullptr;
};
struct D_SignalAssignmentStatement : D_Statement {
    D_SignalAssignmentStatement() : D_Statement(45) {}
    std::unique_ptr<Target> target;
    std::unique_ptr<Waveform> waveform;
    uint8_t code = 0;
    std::unique_ptr<Expression> expression;
};
struct D_VariableAssignmentStatement : D_Statement {
    D_VariableAssignmentStatement() : D_Statement(46) {}
    std::unique_ptr<Target> target;
    std::unique_ptr<Expression> value;
};
// For wait on a until b for 5 ns, a goes to the sensitivity list, b to condition and 5 ns to
// timeout. Each clause is optional, and a plain wait has none.
struct D_WaitStatement : D_Statement {
    D_WaitStatement() : D_Statement(47) {}
    std::unique_ptr<List> sensitivity;
    std::unique_ptr<Expression> condition, timeout;
};
struct D_ReportStatement : D_Statement {
    D_ReportStatement() : D_Statement(48) {}
    std::unique_ptr<Expression> report, severity;
};
struct D_AssertionStatement : D_Statement {
    D_AssertionStatement() : D_Statement(49) {}
    std::unique_ptr<Expression> condition, report, severity;
};
struct D_CaseStatement : D_Statement {
    D_CaseStatement() : D_Statement(51) {}
    std::unique_ptr<Expression> selector;
    std::unique_ptr<ChoiceList> alternatives;
    Type* selectorType = nullptr;
    int32_t value = 0;
};
struct D_ExitStatement : D_Statement {
    explicit D_ExitStatement(uint8_t k = 53) : D_Statement(k) {}
    std::optional<std::string> loopLabel;
    std::unique_ptr<Expression> condition;
};
// Shares the exit statement's layout, so a dynamic_cast to D_ExitStatement also matches it.
// Compare the kinds 53 and 55, and do not test them as a range: 54 between them is the return
// statement.
struct D_NextStatement : D_ExitStatement {
    D_NextStatement() : D_ExitStatement(55) {}
};
struct D_ReturnStatement : D_Statement {
    D_ReturnStatement() : D_Statement(54) {}
    // Null for a return without a value, as in a procedure.
    std::unique_ptr<Expression> value;
};
struct D_NullStatement : D_Statement {
    D_NullStatement() : D_Statement(56) {}
};

// Library clauses' libraries as the front end keeps them.
struct D_Library : Definicja {
    D_Library() : Definicja(17) {}
};

// Attribute and disconnection specifications of a design unit.
struct AttrItem {
    Definicja* definition = nullptr;
};
struct Specification {
    // A vector and not a map, since the order matters and one attribute name may be specified for
    // several entities. Finding a name takes a linear search.
    std::vector<std::pair<std::string, AttrItem>> attributes;  // in the order the front end adds them
    std::vector<Definicja*> disconnections;
    void addAttrSpec(const std::string& name, AttrItem item) { attributes.push_back({name, item}); }
    void addDiscSpec(Definicja* d) { disconnections.push_back(d); }
};

// The class of a definition kind code, or null for a code without one.
DefPtr MakeDefinition(int kind);

// ---- architecture structures ------------------------------------------------------
struct ConSpecItem {
    ConSpecItem();
    ~ConSpecItem();
    std::optional<std::string> text1, text2;
    Definicja* entity = nullptr;  // a design unit
    uint8_t code1 = 0, code2 = 0;
    std::unique_ptr<IdentifierList> identifiers;
    std::unique_ptr<AssistList> generics, ports;
    std::unique_ptr<AssociationList> genericMap, portMap;
};
struct NodeItem {
    // The kinds follow the statements the items stand for: BlockItem has 33 like D_BlockStatement,
    // and GenerateItem 38 like D_GenerateStatement.
    explicit NodeItem(uint8_t k) : kind(k) {}
    virtual ~NodeItem() = default;
    uint8_t kind;
    Definicja* definition = nullptr;
};
struct ArchItemList {
    int16_t number = 0;
    std::vector<std::unique_ptr<NodeItem>> items;
    size_t cursor = 0;
    // Steps on with every call and returns null at the end. The list keeps ownership, and a second
    // walk needs the cursor set back to 0.
    NodeItem* getCurrent() { return cursor < items.size() ? items[cursor++].get() : nullptr; }
};
struct BlockItem : NodeItem {
    BlockItem() : NodeItem(33) {}
    std::vector<Definicja*> declarations;  // in order
    int32_t limit = 0;
    // Blocks and generates nest through this list, so a walk over the structure recurses here; an
    // InstantItem has no list and ends a branch.
    std::unique_ptr<ArchItemList> items;
};
struct GenerateItem : NodeItem {
    GenerateItem() : NodeItem(38) {}
    std::vector<Definicja*> declarations;
    int32_t limit = 0;
    std::unique_ptr<ArchItemList> items;
};
struct InstantItem : NodeItem {
    InstantItem() : NodeItem(39) {}
    int16_t number = 0;
};
struct ArchitectureStructure {
    std::string name;
    std::unique_ptr<ArchItemList> items;
    int32_t limit = 0;
    int32_t variables = 0, signals = 0;
    int32_t readMark = 0;
    std::vector<Definicja*> declarations;  // the architecture's own, in order
    std::vector<DefPtr> owned;             // what a test built and hands in
};

// ---- interface files ---------------------------------------------------------------
struct ITF_Range {
    std::optional<std::string> right, left, name;
    uint8_t ascending = 0, angle = 0;
};
struct ITF_Element {
    // The virtual destructor also makes dynamic_cast work, which is needed to tell ITF_G from
    // ITF_P, as the elements carry no kind byte.
    virtual ~ITF_Element() = default;
};
struct ITF_G : ITF_Element {
    // Kept apart from defaultValue, so whoever fills the element has to keep the two in agreement.
    uint8_t hasDefault = 0;
    std::unique_ptr<ITF_Range> range;
    std::string typeMark, name;
    std::optional<std::string> defaultValue;
};
struct ITF_P : ITF_Element {
    std::optional<std::string> mode;
    uint8_t hasDefault = 0;
    std::unique_ptr<ITF_Range> range;
    std::string typeMark, name;
    std::optional<std::string> defaultValue;
};
struct ITF_ElementList {
    std::vector<std::unique_ptr<ITF_Element>> elements;
    size_t cursor = 0;
    // Returns null after the last element; elements stay owned by the list, and the cursor must go
    // back to 0 before another walk.
    ITF_Element* getCurrent() { return cursor < elements.size() ? elements[cursor++].get() : nullptr; }
};
struct ITF {
    std::unique_ptr<ITF_ElementList> elements;
    std::optional<std::string> usedUnits, libraries, entityName;
    uint8_t skip = 0;
};

// ---- the front end's services the library manager calls ---------------------------
// Message printers; a sink (tests install one) receives every printed line.
struct PrintedMessage {
    enum Kind { Fatal, Error, Warning, Info, Box } kind;
    std::string module;
    int32_t number = 0;
    int32_t extra = 0;
    std::string text;
};
using MessageSink = std::function<void(const PrintedMessage&)>;
void SetMessageSink(MessageSink sink);  // none: print to standard error
void printFatalErrorNoRes(const char* module, int32_t number, const char* text, const char* none);
void printErrorNoResNoSource(const char* module, int32_t number, int32_t extra, int32_t zero, const char* text,
                             const char* none);
void printWarningNoResNoSource(const char* module, int32_t number, int32_t extra, int32_t zero, const char* text,
                               const char* none);
void printMessage(const char* module, const char* text);
void ShowMessageBox(const char* caption, const char* text);
void ResetStandardNode();

// presetlib's STD.STANDARD: definitions by path (a table tests fill).
Definicja* getSTDDef(const PathToDef& path);
// The provider hands out plain pointers, so whoever installs it keeps the definitions alive as
// long as a unit refers to them.
void SetSTDDefinitions(std::function<Definicja*(const PathToDef&)> provider);
void ClearSTD();

}  // namespace parsecore
