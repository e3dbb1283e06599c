// A recursive-descent parser for the Verilog subset the back end walks:
// modules with ports and parameters, nets and registers, continuous
// assignments, initial and always blocks, instances, and the statements and
// operators of the model.  Anything else is refused with its line.
#include <fmt/format.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "hdlparse/model.h"

namespace hdlparse {

namespace {

// End is the default kind, so a fresh Token stands for the end of the text until the lexer sets
// it. Keywords have no kind of their own: they arrive as Ident and the parser tells them apart by
// their text.
enum class Tok { End, Ident, SysIdent, Number, String, Punct };

// The text is the parser's form, not always the source's: escaped identifiers lose their
// backslash, strings lose their quotes, and number bases and digits are lowered.
struct Token {
    Tok kind = Tok::End;
    std::string text;
    int line = 0;
};

// Turns one text into a token list in a single pass. It keeps a reference to the text, which must
// outlive the call to Run; the tokens hold their own copies.
class Lexer {
public:
    Lexer(const std::string& text, std::string file) : s_(text), file_(std::move(file)) {}

    // Each round skips white space and comments, then picks the kind of token from its first
    // character. The list ends with one End token, which the parser's lookahead relies on.
    std::vector<Token> Run() {
        std::vector<Token> out;
        for (;;) {
            Skip();
            Token t;
            // Read after Skip, so this is the line the token starts on, not the line the previous
            // one ended on.
            t.line = line_;
            if (i_ >= s_.size()) {
                out.push_back(t);
                return out;
            }
            const char c = s_[i_];
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                t.kind = Tok::Ident;
                t.text = Word();
            } else if (c == '\\') {  // escaped identifier, up to white space
                // The backslash is not part of the name. The white space that ends it is left for
                // Skip, which counts the line if it is a newline.
                size_t j = ++i_;
                while (i_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
                t.kind = Tok::Ident;
                t.text = s_.substr(j, i_ - j);
            } else if (c == '$') {
                ++i_;
                t.kind = Tok::SysIdent;
                t.text = "$" + Word();
            } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '\'' && i_ + 1 < s_.size() &&
                                                                        std::strchr("bBoOdDhHsS", s_[i_ + 1]))) {
                t.kind = Tok::Number;
                t.text = NumberText();
            } else if (c == '"') {
                t.kind = Tok::String;
                size_t j = ++i_;
                while (i_ < s_.size() && s_[i_] != '"') {
                    if (s_[i_] == '\n') Fail("a string that does not end on its line");
                    // A backslash takes the next character with it, so an escaped quote does not
                    // end the string. The escape stays undecoded in the token.
                    i_ += s_[i_] == '\\' ? 2 : 1;
                }
                // The step of two can carry the index past the end, hence the comparison with >=
                // and not ==.
                if (i_ >= s_.size()) Fail("a string that does not end");
                t.text = s_.substr(j, i_ - j);
                ++i_;
            } else {
                t.kind = Tok::Punct;
                static const char* three[] = {"===", "!==", "<<<", ">>>"};
                static const char* two[] = {"==", "!=", "<=", ">=", "&&", "||", "<<", ">>", "~&", "~|", "~^", "^~",
                                            "**"};
                // Longer operators are tried first. Otherwise "===" would be read as "==" and "=",
                // and "<=" as "<" and "=".
                for (const char* p : three)
                    if (s_.compare(i_, 3, p) == 0) t.text = p;
                if (t.text.empty())
                    for (const char* p : two)
                        if (s_.compare(i_, 2, p) == 0) t.text = p;
                if (t.text.empty()) {
                    if (!std::strchr("()[]{};:,.#@=+-*/%&|^~!<>?", c))
                        Fail(fmt::format("unexpected character '{}'", c));
                    t.text = std::string(1, c);
                }
                i_ += t.text.size();
            }
            out.push_back(t);
        }
    }

private:
    [[noreturn]] void Fail(const std::string& what) { throw ParseError{fmt::format("{}:{}: {}", file_, line_, what)}; }

    // Stops at the first character that can start a token, or at the end of the text. Each branch
    // that passes over newlines must add them to line_, or all later error lines would be off.
    void Skip() {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '\n') {
                ++line_;
                ++i_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++i_;
            } else if (s_.compare(i_, 2, "//") == 0 || c == '`') {  // comments and compiler directives
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else if (s_.compare(i_, 2, "(*") == 0 && i_ + 2 < s_.size() && s_[i_ + 2] != ')') {  // attributes
                // An opener followed directly by ')' does not come here, so @(*) reaches the
                // parser as separate tokens and is not taken for an attribute.
                const size_t e = s_.find("*)", i_ + 2);
                if (e == std::string::npos) Fail("an attribute that does not end");
                for (size_t k = i_; k < e; ++k) line_ += s_[k] == '\n';
                i_ = e + 2;
            } else if (s_.compare(i_, 2, "/*") == 0) {
                const size_t e = s_.find("*/", i_ + 2);
                if (e == std::string::npos) Fail("a comment that does not end");
                for (size_t k = i_; k < e; ++k) line_ += s_[k] == '\n';
                i_ = e + 2;
            } else {
                return;
            }
        }
    }

    // Takes letters, digits, '_' and '$' from the current place. It does not test the first
    // character; Run has done that for identifiers and has stepped over the '$' of system names.
    std::string Word() {
        size_t j = i_;
        while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_' || s_[i_] == '$'))
            ++i_;
        return s_.substr(j, i_ - j);
    }

    // Builds a normal form without the blanks around the base: "8 'hFF" becomes "8'hff". A number
    // with no quote behind it is returned as its digits alone.
    std::string NumberText() {
        std::string t;
        while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) t += s_[i_++];
        // Looks ahead with a separate index. If no quote follows the blanks, i_ has not moved and
        // the number ends at its digits.
        size_t k = i_;
        while (k < s_.size() && (s_[k] == ' ' || s_[k] == '\t')) ++k;
        if (k < s_.size() && s_[k] == '\'') {
            i_ = k + 1;
            t += '\'';
            if (i_ < s_.size() && (s_[i_] == 's' || s_[i_] == 'S')) t += s_[i_++];
            if (i_ >= s_.size() || !std::strchr("bBoOdDhH", s_[i_])) Fail("a number without its base");
            t += char(std::tolower(static_cast<unsigned char>(s_[i_++])));
            while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
            size_t j = i_;
            // The digits are not checked against the base here: hexadecimal digits, x, z, '?' and
            // '_' are taken for each base.
            while (i_ < s_.size() && (std::isxdigit(static_cast<unsigned char>(s_[i_])) || std::strchr("xXzZ?_", s_[i_])))
                ++i_;
            if (i_ == j) Fail("a number without digits");
            for (size_t m = j; m < i_; ++m) t += char(std::tolower(static_cast<unsigned char>(s_[m])));
        }
        return t;
    }

    const std::string& s_;
    std::string file_;
    size_t i_ = 0;
    int line_ = 1;
};

// The bits of a literal ("01xz" characters, most significant first) and its
// width (0 for an unsized number).
int LiteralWidth(const std::string& text) {
    const size_t q = text.find('\'');
    // No quote, or nothing in front of it, means unsized: "12" and "'hff" give 0, while "8'hff"
    // gives 8.
    if (q == std::string::npos || q == 0) return 0;
    return std::stoi(text.substr(0, q));
}

// Builds the model of one file, module by module. Names may be used before they are declared, so
// references are only noted while a body is read; at endmodule they are bound to declarations and
// then the expressions get their types. Constant expressions are the exception and are bound at
// once. Instances are collected in instances_ and tied to their modules by Link, after all the
// input is parsed.
class Parser {
public:
    Parser(Global& g, std::vector<Token> toks, std::string file) : g_(g), t_(std::move(toks)), file_(std::move(file)) {}

    // Only modules may stand at the top level. A text with no tokens but End is accepted and adds
    // nothing.
    void Design() {
        while (Peek().kind != Tok::End) {
            if (!Accept("module") && !Accept("macromodule")) Fail("expected module");
            ModuleDecl();
        }
    }

private:
    // ---- tokens
    const Token& Peek(size_t ahead = 0) const { return t_[std::min(p_ + ahead, t_.size() - 1)]; }
    // The kind is tested too, so a string whose content is ";" is not mistaken for the
    // punctuation.
    bool Is(const char* text, size_t ahead = 0) const {
        const Token& t = Peek(ahead);
        return (t.kind == Tok::Punct || t.kind == Tok::Ident) && t.text == text;
    }
    // Moves on only when the text matches, so a chain of Accept calls can try alternatives from
    // the same place.
    bool Accept(const char* text) {
        if (!Is(text)) return false;
        ++p_;
        return true;
    }
    void Expect(const char* text) {
        if (!Accept(text)) Fail(fmt::format("expected '{}'", text));
    }
    // Keywords are refused here, since the lexer gives them the same kind as names.
    std::string Ident() {
        if (Peek().kind != Tok::Ident || Keyword(Peek().text)) Fail("expected a name");
        return t_[p_++].text;
    }
    static bool Keyword(const std::string& w) {
        static const std::set<std::string> k{"module", "endmodule", "input", "output", "inout", "wire", "reg",
                                             "integer", "real", "time", "realtime", "event", "parameter",
                                             "localparam", "assign", "initial", "always", "begin", "end", "if",
                                             "else", "case", "casez", "casex", "endcase", "default", "forever",
                                             "repeat", "while", "for", "posedge", "negedge", "or", "tri", "signed",
                                             "supply0", "supply1", "function", "task", "generate", "genvar",
                                             "defparam", "macromodule", "wand", "wor", "tri0", "tri1"};
        return k.count(w) != 0;
    }
    [[noreturn]] void Fail(const std::string& what) const {
        // The token reported is the next unread one. After a call to Ident that is the token
        // behind the name, not the name itself.
        const Token& t = Peek();
        std::string near = t.kind == Tok::End ? "the end of the file" : "'" + t.text + "'";
        throw ParseError{fmt::format("{}:{}: {} (at {})", file_, t.line, what, near)};
    }
    [[noreturn]] void Unsupported(const std::string& what) const {
        throw ParseError{fmt::format("{}:{}: {} is not supported", file_, Peek().line, what)};
    }
    // Tokens carry only a line, so the first member of the position is 0.
    Position Here() const { return Position{0, Peek().line}; }

    // ---- types
    Type* BitType() {
        // One shared object for each parser. Callers compare pointers with it to learn whether a
        // range or another kind was written, so it must not be made anew.
        if (!bit_) bit_ = g_.Make<Type>();
        return bit_;
    }
    // One shared type for each kind number. The numbers used are 2 integer, 3 real, 4 time, 5
    // realtime, 6 string and 7 event; kind 1, for nets and regs, goes through BitType or a ranged
    // type instead.
    Type* KindType(int kind) {
        Type*& t = kinds_[kind];
        if (!t) {
            t = g_.Make<Type>();
            t->kind = kind;
        }
        return t;
    }
    // The shared type of a computed width, with the range [width-1:0]: width 8 gives bounds 7 and
    // 0. Widths of 1 or less give the single-bit type.
    Type* VectorType(int width) {
        if (width <= 1) return BitType();
        Type*& t = vectors_[width];
        if (!t) {
            t = g_.Make<Type>();
            t->vector = true;
            // The bound is written without a size, so Number gives it the integer kind and does
            // not call back into VectorType.
            t->left = Number(std::to_string(width - 1), 0);
            t->right = Number("0", 0);
        }
        return t;
    }
    // A literal becomes a declaration of its own plus a reference to it. Object and type are both
    // set here, so the expression needs no entry in pending_ or exprs_.
    Expr* Number(const std::string& text, int line) {
        Decl* d = g_.Make<Decl>();
        d->kind = DeclKind::Number;
        d->value = text;
        d->width = LiteralWidth(text);
        d->pos = {0, line};
        d->netKind = "number";
        d->name = text;
        // An unsized literal such as "12" gets the integer kind; "8'hff" gets an 8-bit vector.
        d->type = d->width == 0 ? KindType(2) : VectorType(d->width);
        Expr* e = g_.Make<Expr>();
        e->kind = ExprKind::Reference;
        e->object = d;
        e->type = d->type;
        e->pos = d->pos;
        return e;
    }

    // An optional [left:right]; the type of a declaration of that range.
    Type* OptRange(int kind) {
        // Without a range, kind 1 must give the shared BitType and not KindType(1), because
        // callers test for a range by comparing with BitType().
        if (!Accept("[")) return kind == 1 ? BitType() : KindType(kind);
        // A written range makes a new type each time, even [0:0], so it differs from BitType() by
        // pointer.
        Type* t = g_.Make<Type>();
        t->kind = kind;
        t->vector = true;
        t->left = ConstExpr();
        Expect(":");
        t->right = ConstExpr();
        Expect("]");
        return t;
    }
    Expr* ConstExpr() {
        Expr* e = Expression();
        // Binding comes before the test: until then a reference to a parameter has no object that
        // could show it to be constant.
        Resolve(e);
        if (!e->isConstant()) Fail("expected a constant expression");
        return e;
    }

    // ---- modules
    void ModuleDecl() {
        // The module under construction. The other parsing methods write into m_, so this must
        // come before any of them is called.
        m_ = g_.Make<Module>();
        m_->pos = Here();
        m_->name = Ident();
        m_->sourceFiles.push_back(file_);
        if (g_.FindModule(m_->name)) Fail(fmt::format("module {} is declared twice", m_->name));
        if (Accept("#")) {
            Expect("(");
            if (!Is(")")) do {
                    // The keyword is optional for each item, which lets "#(parameter A = 1, B =
                    // 2)" declare both.
                    if (!Accept("parameter")) Accept("localparam");
                    ParamItem();
                } while (Accept(","));
            Expect(")");
        }
        if (Accept("(")) {
            if (!Is(")")) {
                if (Is("input") || Is("output") || Is("inout")) {
                    // These carry over from one name to the next: in "input [7:0] a, b, output reg
                    // c" b is an input of the type of a, and c starts afresh with its own
                    // direction and no range.
                    int dir = 0;
                    bool reg = false;
                    Type* type = nullptr;
                    do {
                        if (Is("input") || Is("output") || Is("inout")) {
                            dir = PortDirection(&reg);
                            type = OptRange(1);
                        }
                        DeclarePort(Ident(), dir, type, reg);
                    } while (Accept(","));
                } else {
                    do {
                        // A header of bare names fixes only the order of the ports. The direction
                        // comes from a later item in the body, and the single-bit type is a
                        // placeholder until then.
                        Port* p = g_.Make<Port>();
                        p->name = Ident();
                        p->type = BitType();
                        m_->ports.push_back(p);
                        m_->portNames[p->name] = p;
                    } while (Accept(","));
                }
            }
            Expect(")");
        }
        Expect(";");
        while (!Accept("endmodule")) {
            if (Peek().kind == Tok::End) Fail("expected endmodule");
            ModuleItem();
        }
        // DeclarePort sets internal, so a port still without it was listed in the header but given
        // no direction in the body.
        for (Port* p : m_->ports)
            if (!p->internal) Fail(fmt::format("port {} has no direction", p->name));
        // Binding waits until here because a body may use a name above its declaration. Innermost
        // named blocks are searched first, then outer ones, then the module, so a local
        // declaration hides a module one of the same name.
        for (auto& [e, name, scopes, line] : pending_) {
            for (auto it = scopes.rbegin(); it != scopes.rend() && !e->object; ++it)
                for (Decl* d : (*it)->decls)
                    if (d->name == name) e->object = d;
            if (!e->object) e->object = m_->Find(name);
            // The line saved with the reference is used, as the parser itself already stands
            // behind endmodule.
            if (!e->object)
                throw ParseError{fmt::format("{}:{}: {} is not declared", file_, line, name)};
        }
        pending_.clear();
        // Must follow the binding, since the type of a reference is that of its declaration. The
        // order within the list does not matter: TypeOf works out the operands it needs and keeps
        // the result.
        for (Expr* e : exprs_) TypeOf(e);
        exprs_.clear();
        // Reached only once the whole body is parsed, bound and typed; an error before this leaves
        // the module out of the list.
        g_.modules.push_back(m_);
    }

    int PortDirection(bool* reg) {
        // The last case runs Expect for its check and then yields 2, so anything but the three
        // keywords fails. The results 0, 1 and 2 also index the names in DeclarePort.
        int dir = Accept("input") ? 0 : Accept("output") ? 1 : (Expect("inout"), 2);
        *reg = Accept("reg");
        if (!*reg) Accept("wire");
        Accept("signed");
        return dir;
    }

    // Serves both header styles. A port gets two declarations: the internal one that hangs on the
    // port, and a net or register of the same name that the body's references find.
    Decl* DeclarePort(const std::string& name, int dir, Type* type, bool reg) {
        // A reference into the map: assigning p below also fills the entry for the name.
        Port*& p = m_->portNames[name];
        if (!p) {
            p = g_.Make<Port>();
            p->name = name;
            // Only a port not yet listed is appended, so a direction given in the body does not
            // disturb the header's order, on which positional connections depend.
            m_->ports.push_back(p);
        } else if (p->internal) {
            Fail(fmt::format("port {} is declared twice", name));
        }
        p->direction = dir;
        p->type = type;
        Decl* in = g_.Make<Decl>();
        in->name = name;
        in->kind = DeclKind::InternalPort;
        in->type = type;
        in->pos = Here();
        in->netKind = p->dirName() + 1;
        p->internal = in;
        Decl* d = m_->Find(name);
        if (!d) {
            d = g_.Make<Decl>();
            d->name = name;
            d->pos = Here();
            m_->declarations.Insert(name, d);
        }
        d->kind = reg ? DeclKind::Register : DeclKind::Net;
        d->type = type;
        static const char* kinds[] = {"input", "output", "inout"};
        // Direction 1 with reg gives "output reg". A later reg item in the body looks for " reg"
        // in this text so as not to add it twice.
        d->netKind = fmt::format("{}{}", kinds[dir], reg ? " reg" : "");
        return d;
    }

    void ParamItem() {
        Type* t = OptRange(1);
        // Compares pointers: OptRange returns the shared BitType only when no range was written.
        const bool ranged = t != BitType();
        Decl* d = g_.Make<Decl>();
        d->pos = Here();
        d->name = Ident();
        d->kind = DeclKind::Parameter;
        d->netKind = "parameter";
        Expect("=");
        // The value is read before the name is inserted below, so a parameter cannot be defined by
        // itself, only by names declared earlier.
        d->init = ConstExpr();
        // Without a range the parameter takes the type of its value: 8'd5 makes it 8 bits wide, a
        // plain 5 makes it an integer.
        d->type = ranged ? t : d->init->type ? d->init->type : KindType(2);
        if (!m_->declarations.Insert(d->name, d)) Fail(fmt::format("{} is declared twice", d->name));
        // The order of this list is the order in which Link matches positional overrides.
        m_->parameters.push_back(d);
    }

    void ModuleItem() {
        // Taken before the keyword is consumed, so assign, initial and always statements carry the
        // line of their keyword.
        const Position at = Here();
        if (Is("input") || Is("output") || Is("inout")) {
            bool reg = false;
            const int dir = PortDirection(&reg);
            Type* type = OptRange(1);
            do {
                const std::string n = Ident();
                // A direction in the body only completes a port the header has named. If the port
                // already has a direction, DeclarePort refuses the second one.
                if (!m_->portNames.count(n)) Fail(fmt::format("{} is not a port of {}", n, m_->name));
                DeclarePort(n, dir, type, reg);
            } while (Accept(","));
            Expect(";");
        } else if (Is("wire") || Is("tri") || Is("reg") || Is("integer") || Is("real") || Is("time") ||
                   Is("realtime") || Is("event") || Is("supply0") || Is("supply1") || Is("wand") || Is("wor") ||
                   Is("tri0") || Is("tri1")) {
            const std::string word = t_[p_++].text;
            Accept("signed");
            // The words that declare something procedural code assigns. The others declare nets.
            const bool reg = word == "reg" || word == "integer" || word == "real" || word == "time" ||
                             word == "realtime" || word == "event";
            const int kind = word == "integer" ? 2 : word == "real" ? 3 : word == "time" ? 4 : word == "realtime" ? 5
                           : word == "event"   ? 7 : 1;
            Type* type = OptRange(kind);
            do {
                const Position pos = Here();
                const std::string n = Ident();
                if (Is("[")) Unsupported("a memory");
                Decl* d = m_->Find(n);
                // Repeating a port's name is not a second declaration but completes the first, as
                // in "output q; reg q;".
                if (d && m_->portNames.count(n) && d->kind != DeclKind::Parameter) {
                    if (reg) {
                        d->kind = DeclKind::Register;
                        if (d->netKind.find(" reg") == std::string::npos) d->netKind += " reg";
                    }
                    // A range or another kind replaces the type in all three places that hold it,
                    // so that they agree. A bare "reg q;" keeps the range given with the
                    // direction.
                    if (type != BitType()) d->type = m_->portNames[n]->type = m_->portNames[n]->internal->type = type;
                } else {
                    if (d) Fail(fmt::format("{} is declared twice", n));
                    d = g_.Make<Decl>();
                    d->name = n;
                    d->pos = pos;
                    d->kind = reg ? DeclKind::Register : DeclKind::Net;
                    d->type = type;
                    d->netKind = word;
                    m_->declarations.Insert(n, d);
                }
                if (Accept("=")) {
                    if (reg) Unsupported("an initialised register");
                    // "wire w = a;" is stored as the declaration plus a continuous assignment to
                    // w, the same form an assign item gets.
                    Stmt* s = g_.Make<Stmt>();
                    s->kind = StmtKind::ContAssign;
                    s->pos = pos;
                    s->target = Ref(n, pos.line);
                    s->value = Expression();
                    m_->items.push_back(s);
                }
            } while (Accept(","));
            Expect(";");
        } else if (Accept("parameter") || Accept("localparam")) {
            do ParamItem();
            while (Accept(","));
            Expect(";");
        } else if (Accept("assign")) {
            do {
                // Each assignment of a comma-separated list becomes a statement of its own.
                Stmt* s = g_.Make<Stmt>();
                s->kind = StmtKind::ContAssign;
                s->pos = at;
                s->target = LValue();
                Expect("=");
                s->value = Expression();
                m_->items.push_back(s);
            } while (Accept(","));
            Expect(";");
        } else if (Accept("initial") || Accept("always")) {
            Stmt* s = g_.Make<Stmt>();
            // Accept has already stepped past the keyword, so the word is read back from the token
            // before.
            s->kind = t_[p_ - 1].text == "initial" ? StmtKind::Initial : StmtKind::Always;
            s->pos = at;
            s->body = Statement();
            m_->items.push_back(s);
        } else if (Peek().kind == Tok::Ident && !Keyword(Peek().text)) {
            // An item that starts with a name that is no keyword can only be an instance; the name
            // is the cell.
            Instances();
        } else {
            Unsupported(fmt::format("'{}' in a module", Peek().text));
        }
    }

    void Instances() {
        const std::string cell = Ident();
        std::vector<Connection> params;
        if (Accept("#")) {
            Expect("(");
            // One parameter list serves all the instances of the item: "cell #(4) a(x), b(y);"
            // gives the override to both a and b.
            params = Connections(true);
            Expect(")");
        }
        do {
            Decl* d = g_.Make<Decl>();
            d->pos = Here();
            d->kind = DeclKind::Instance;
            d->name = Ident();
            d->netKind = "instance";
            // Only the name is kept here. The module may come later in this file or in another
            // one, so Link looks it up at the end.
            d->moduleName = cell;
            Expect("(");
            d->ports = Connections(false);
            Expect(")");
            if (!m_->declarations.Insert(d->name, d)) Fail(fmt::format("{} is declared twice", d->name));
            instances_.push_back({d, params});
            m_->hasInstances = true;
            Stmt* s = g_.Make<Stmt>();
            s->kind = StmtKind::Instance;
            s->pos = d->pos;
            s->instance = d;
            m_->items.push_back(s);
        } while (Accept(","));
        Expect(";");
    }

    // Named (.name(expr)) or positional (formal left empty) connections.
    std::vector<Connection> Connections(bool constant) {
        std::vector<Connection> c;
        // Needed so that "()" gives no connections; the loop below would add an empty one.
        if (Is(")")) return c;
        do {
            Connection k;
            if (Accept(".")) {
                k.formal = Ident();
                Expect("(");
                // Parameter values must be constant and are bound here, in the module that holds
                // the instance. Port connections may be any expression and are bound at endmodule.
                if (!Is(")")) k.actual = constant ? ConstExpr() : Expression();
                Expect(")");
            } else if (!Is(",") && !Is(")")) {
                // An empty place still counts: "(a,,b)" gives three entries, the middle one
                // without name or expression, so b stays third.
                k.actual = constant ? ConstExpr() : Expression();
            }
            c.push_back(k);
        } while (Accept(","));
        return c;
    }

    // Nesting of statements and expressions is bounded, so that input cannot
    // exhaust the stack.
    struct Depth {
        // Counts one level for as long as the guard lives. Statement and Unary share the counter:
        // the 256th open level passes and the next one throws.
        explicit Depth(Parser& p) : p_(p) {
            // A throw here skips the destructor and leaves the count raised. That does no harm,
            // because the error ends the use of this parser.
            if (++p_.depth_ > kMaxDepth) p_.Fail("nesting deeper than 256 levels");
        }
        ~Depth() { --p_.depth_; }
        Parser& p_;
    };
    static constexpr int kMaxDepth = 256;
    int depth_ = 0;

    // ---- statements
    Stmt* Statement() {
        Depth guard(*this);
        const Position at = Here();
        // An empty statement is a null pointer. Bodies of if, loops, timing controls, case items
        // and initial or always blocks can therefore be null.
        if (Accept(";")) return nullptr;
        Stmt* s = g_.Make<Stmt>();
        s->pos = at;
        if (Accept("begin")) {
            s->kind = StmtKind::Block;
            if (Accept(":")) {
                s->name = Ident();
                // Pushed before the contents are read, so that references inside the block note it
                // as a scope to search.
                scopes_.push_back(s);
                // Declarations are read only in a named block and only ahead of its statements. An
                // unnamed block opens no scope.
                while (Is("reg") || Is("integer") || Is("wire")) {
                    const std::string word = t_[p_++].text;
                    Type* type = OptRange(word == "integer" ? 2 : 1);
                    do {
                        Decl* d = g_.Make<Decl>();
                        d->pos = Here();
                        d->name = Ident();
                        d->kind = word == "wire" ? DeclKind::Net : DeclKind::Register;
                        d->type = type;
                        d->netKind = word;
                        s->decls.push_back(d);
                    } while (Accept(","));
                    Expect(";");
                }
            }
            while (!Accept("end")) {
                if (Peek().kind == Tok::End) Fail("expected end");
                // Empty statements are dropped, so the items of a block are not null.
                if (Stmt* item = Statement()) s->items.push_back(item);
            }
            // Mirrors the push above, which only a named block makes.
            if (!s->name.empty()) scopes_.pop_back();
        } else if (Accept("if")) {
            s->kind = StmtKind::If;
            Expect("(");
            s->condition = Expression();
            Expect(")");
            s->body = Statement();
            // The inner statement is read first and takes an else that follows it, so an else
            // belongs to the nearest if.
            if (Accept("else")) s->elseBody = Statement();
        } else if (Is("case") || Is("casez") || Is("casex")) {
            s->kind = StmtKind::Case;
            const std::string w = t_[p_++].text;
            // The two variants are recognised only to be refused by name instead of failing as an
            // odd assignment.
            if (w != "case") Unsupported(w);
            Expect("(");
            s->condition = Expression();
            Expect(")");
            while (!Accept("endcase")) {
                if (Peek().kind == Tok::End) Fail("expected endcase");
                CaseItem item;
                // A default item is told by its empty label list. The colon after it may be left
                // out.
                if (Accept("default")) {
                    Accept(":");
                } else {
                    do item.labels.push_back(Expression());
                    while (Accept(","));
                    Expect(":");
                }
                item.body = Statement();
                s->cases.push_back(item);
            }
        } else if (Accept("forever")) {
            s->kind = StmtKind::Loop;
            // The loop kinds are 1 for forever, 2 for repeat, 3 for while and 4 for for.
            s->loopKind = 1;
            s->body = Statement();
        } else if (Accept("repeat") || Accept("while")) {
            s->kind = StmtKind::Loop;
            s->loopKind = t_[p_ - 1].text == "repeat" ? 2 : 3;
            Expect("(");
            s->condition = Expression();
            Expect(")");
            s->body = Statement();
        } else if (Accept("for")) {
            s->kind = StmtKind::Loop;
            s->loopKind = 4;
            Expect("(");
            // The false argument allows only "=" here, as for the step below.
            s->init = Assignment(false);
            Expect(";");
            s->condition = Expression();
            Expect(";");
            s->step = Assignment(false);
            Expect(")");
            s->body = Statement();
        } else if (Accept("#")) {
            s->kind = StmtKind::TimingCtrl;
            s->control = DelayValue();
            // The statement behind the delay becomes its body; for "#5;" the body is null.
            s->body = Statement();
        } else if (Accept("@")) {
            s->kind = StmtKind::TimingCtrl;
            Expr* ev;
            if (Accept("(")) {
                if (Is("*")) Unsupported("@*");
                ev = EventList();
                Expect(")");
            } else {
                ev = EventItem();
            }
            s->control = ev;
            s->body = Statement();
        } else if (Peek().kind == Tok::SysIdent) {
            s->kind = StmtKind::TaskCall;
            s->name = t_[p_++].text;
            // The three named tasks have codes of their own and each other system task gets 1. The
            // call of a user's task further down gets 0.
            s->taskCode = s->name == "$display" ? 394 : s->name == "$write" ? 414 : s->name == "$finish" ? 434 : 1;
            if (Accept("(")) {
                // An argument left out before a comma is kept as null, so the later ones keep
                // their places.
                if (!Is(")")) do s->args.push_back(Is(",") ? nullptr : Expression());
                    while (Accept(","));
                Expect(")");
            }
            Expect(";");
        } else if (Peek().kind == Tok::Ident && (Is(";", 1) || Is("(", 1))) {
            // An assignment also starts with a name, so the token behind it decides: ";" or "("
            // makes it a task call.
            s->kind = StmtKind::TaskCall;
            s->name = Ident();
            s->taskCode = 0;
            if (Accept("(")) Unsupported("a task call with arguments");
            Expect(";");
        } else {
            Stmt* a = Assignment(true);
            Expect(";");
            return a;
        }
        return s;
    }

    Stmt* Assignment(bool nonblockingAllowed) {
        Stmt* s = g_.Make<Stmt>();
        s->kind = StmtKind::Assign;
        s->pos = Here();
        // The target is read as a primary and not as an expression. Otherwise "a <= b" would be
        // swallowed whole as a comparison.
        s->target = LValue();
        if (nonblockingAllowed && Accept("<="))
            s->nonblocking = true;
        else
            Expect("=");
        if (Is("#") || Is("@")) Unsupported("an intra-assignment timing control");
        s->value = Expression();
        return s;
    }

    // Takes a number, a name or a parenthesised expression and nothing more, so that whatever
    // follows is left for the delayed statement.
    Expr* DelayValue() {
        if (Peek().kind == Tok::Number) {
            const Token& t = t_[p_++];
            return Number(t.text, t.line);
        }
        if (Accept("(")) {
            Expr* e = Expression();
            Expect(")");
            return e;
        }
        return Ref(Ident(), Peek().line);
    }

    // The type is set at once, so the node is not put into exprs_. It also makes TypeOf return
    // early, before its test that refuses operators of the event kind.
    Expr* Event(int op, Expr* a, Expr* b = nullptr) {
        Expr* e = g_.Make<Expr>();
        e->kind = ExprKind::Operator;
        e->op = op;
        e->operands[0] = a;
        e->operands[1] = b;
        e->type = KindType(7);
        e->pos = a->pos;
        return e;
    }
    Expr* EventItem() {
        if (Accept("posedge")) return Event(op::kPosedge, Primary());
        if (Accept("negedge")) return Event(op::kNegedge, Primary());
        Expr* e = Primary();
        if (e->kind != ExprKind::Reference) Unsupported("an event on an expression");
        return Event(op::kEvent, e);
    }
    // The recursive call takes the rest of the list, so "a or b or c" nests to the right: a joined
    // with the pair of b and c.
    Expr* EventList() {
        Expr* e = EventItem();
        while (Accept("or") || Accept(",")) e = Event(op::kEventOr, e, EventList());
        return e;
    }

    Expr* LValue() {
        if (Is("{")) Unsupported("a concatenation as a target");
        Expr* e = Primary();
        // Primary also reads parentheses, so something like "(a + b)" can arrive here and has to
        // be refused.
        if (e->kind == ExprKind::Operator) Fail("expected a target");
        return e;
    }

    // ---- expressions
    Expr* Expression() {
        // The lowest precedence in the table is 1, so a limit of 0 lets each binary operator in.
        Expr* e = Binary(0);
        if (Is("?")) Unsupported("the conditional operator");
        return e;
    }

    // A higher prec binds tighter. The code is what ends up in the op member of the expression.
    struct BinOp {
        const char* text;
        int prec;
        int code;
    };
    // The table gives "||" the same code as the "or" of an event list. The two differ in type:
    // event nodes have kind 7, while TypeOf makes a logical or a single bit.
    static const BinOp* FindBinary(const Token& t) {
        static const BinOp ops[] = {{"||", 1, op::kEventOr}, {"&&", 2, op::kLogAnd}, {"|", 3, op::kOr},
                                    {"~|", 3, op::kNor},     {"^", 4, op::kXor},     {"~^", 4, op::kXnor},
                                    {"^~", 4, op::kXnor},    {"&", 5, op::kAnd},     {"~&", 5, op::kNand},
                                    {"==", 6, op::kEq},      {"!=", 6, op::kNe},     {"===", 6, op::kCaseEq},
                                    {"!==", 6, op::kCaseNe}, {"<", 7, op::kLt},      {"<=", 7, op::kLe},
                                    {">", 7, op::kGt},       {">=", 7, op::kGe},     {"<<", 8, op::kShl},
                                    {">>", 8, op::kShr},     {"+", 9, op::kAdd},     {"-", 9, op::kSub},
                                    {"*", 10, op::kMul},     {"/", 10, op::kDiv},    {"%", 10, op::kMod}};
        if (t.kind != Tok::Punct) return nullptr;
        for (const BinOp& o : ops)
            if (t.text == o.text) return &o;
        return nullptr;
    }

    // Operands may hold names that are not bound yet, so the node gets no type here but is listed
    // in exprs_ for typing later.
    Expr* Op(int code, Expr* a, Expr* b, const Position& at) {
        Expr* e = g_.Make<Expr>();
        e->kind = ExprKind::Operator;
        e->op = code;
        e->operands[0] = a;
        e->operands[1] = b;
        e->pos = at;
        exprs_.push_back(e);
        return e;
    }

    // Reads operators that bind tighter than minPrec. In "a + b * c - d" the call for the right
    // side of + has limit 9, takes "* c" at 10 and stops at "-", giving (a + (b * c)) - d.
    Expr* Binary(int minPrec) {
        Expr* left = Unary();
        for (;;) {
            const BinOp* o = FindBinary(Peek());
            // Equal precedence stops the inner call as well, which makes operators of one level
            // group from the left: a - b - c is (a - b) - c.
            if (!o || o->prec <= minPrec) return left;
            if (Is("<<<") || Is(">>>") || Is("**")) Unsupported(Peek().text);
            const Position at = Here();
            ++p_;
            left = Op(o->code, left, Binary(o->prec), at);
        }
    }

    // Reads prefix operators from the outside in. It binds tighter than the binary operators, so
    // "!a == b" compares !a with b.
    Expr* Unary() {
        Depth guard(*this);
        static const std::pair<const char*, int> ops[] = {{"!", op::kNot},  {"~", op::kCompl}, {"-", op::kSub},
                                                          {"&", op::kAnd},  {"~&", op::kNand}, {"|", op::kOr},
                                                          {"~|", op::kNor}, {"^", op::kXor},   {"~^", op::kXnor2},
                                                          {"^~", op::kXnor2}};
        if (Peek().kind == Tok::Punct) {
            if (Is("+")) Unsupported("a unary plus");
            for (const auto& [text, code] : ops)
                if (Is(text)) {
                    const Position at = Here();
                    ++p_;
                    // Some codes, such as those of "-" and "&", also serve the binary form. The
                    // null second operand is what marks the unary one.
                    return Op(code, Unary(), nullptr, at);
                }
        }
        return Primary();
    }

    Expr* Primary() {
        // The reference stays valid after the position moves, because the token list does not
        // change while parsing.
        const Token& t = Peek();
        const Position at = Here();
        if (t.kind == Tok::Number) {
            ++p_;
            return Number(t.text, t.line);
        }
        if (t.kind == Tok::String) {
            ++p_;
            Decl* d = g_.Make<Decl>();
            d->kind = DeclKind::String;
            d->value = t.text;
            d->name = t.text;
            d->netKind = "string";
            d->type = KindType(6);
            d->pos = at;
            Expr* e = g_.Make<Expr>();
            e->object = d;
            e->type = d->type;
            e->pos = at;
            return e;
        }
        if (Accept("(")) {
            // Parentheses shape the tree but leave no node of their own.
            Expr* e = Expression();
            Expect(")");
            return e;
        }
        if (Accept("{")) {
            std::vector<Expr*> parts;
            do parts.push_back(Expression());
            while (Accept(","));
            // In "{2{a}}" the 2 is read as a first part, so the second brace shows up here.
            if (Is("{")) Unsupported("a replication");
            Expect("}");
            Expr* e = parts.back();
            // Built from the back into pairs: {a, b, c} starts with c, joins b to it, then a to
            // that pair. With a single part the loop does not run, and the line below wraps it
            // with a null second operand.
            for (size_t i = parts.size() - 1; i-- > 0;) e = Op(op::kConcat, parts[i], e, at);
            if (parts.size() == 1) e = Op(op::kConcat, parts[0], nullptr, at);
            return e;
        }
        if (t.kind == Tok::SysIdent) Unsupported(fmt::format("the system function {}", t.text));
        Expr* e = Ref(Ident(), at.line);
        if (Accept("[")) {
            Expr* s = g_.Make<Expr>();
            s->pos = at;
            s->object = e->object;
            pendingSelects_.push_back(s);
            // The index of a single bit may be any expression. That the bounds of a part select
            // are constant is checked in TypeOf, once their names are bound.
            s->operands[0] = Expression();
            if (Accept(":")) {
                s->kind = ExprKind::PartSelect;
                s->operands[1] = Expression();
            } else {
                s->kind = ExprKind::Select;
            }
            Expect("]");
            // The select names its object through the reference it replaces.
            s->operands[2] = e;
            exprs_.push_back(s);
            return s;
        }
        return e;
    }

    // Makes a reference that is still open: pending_ has it bound to a declaration and exprs_ has
    // it typed afterwards.
    Expr* Ref(const std::string& name, int line) {
        Expr* e = g_.Make<Expr>();
        e->kind = ExprKind::Reference;
        e->pos = {0, line};
        // The scope list is copied, because scopes_ has changed by the time the names are bound.
        pending_.push_back({e, name, scopes_, line});
        exprs_.push_back(e);
        return e;
    }
    // Binds the names inside e at once and takes them off pending_, so that endmodule does not
    // treat them again. Only the module's own declarations are searched, not those of named
    // blocks.
    void Resolve(Expr* e) {
        // Constant expressions name parameters declared before them.
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (Contains(e, std::get<0>(*it))) {
                Decl* d = m_->Find(std::get<1>(*it));
                if (!d) Fail(fmt::format("{} is not declared", std::get<1>(*it)));
                std::get<0>(*it)->object = d;
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
        TypeOf(e);
    }
    // Walks all operands, including the third, where a select keeps the reference to its object.
    static bool Contains(Expr* root, Expr* e) {
        if (!root) return false;
        if (root == e) return true;
        for (Expr* k : root->operands)
            if (Contains(k, e)) return true;
        return false;
    }

    // Works out a type once and keeps it in the expression. The references below e must be bound
    // first, as an unbound one would be fixed as a single bit.
    Type* TypeOf(Expr* e) {
        if (e->type) return e->type;
        switch (e->kind) {
        // Declarations without a type, such as instances, count as a single bit.
        case ExprKind::Reference: e->type = e->object && e->object->type ? e->object->type : BitType(); break;
        case ExprKind::Select:
            // While the select was being parsed the reference had no object yet, so it is copied
            // now that the name is bound.
            e->object = e->operands[2]->object;
            TypeOf(e->operands[0]);
            e->type = BitType();
            break;
        case ExprKind::PartSelect: {
            e->object = e->operands[2]->object;
            if (!e->operands[0]->isConstant() || !e->operands[1]->isConstant())
                throw ParseError{fmt::format("{}:{}: a part select needs constant bounds", file_, e->pos.line)};
            const int64_t l = e->operands[0]->constValue(), r = e->operands[1]->constValue();
            // The bounds may come in either order: [7:4] and [4:7] are both 4 bits wide, and [3:3]
            // gives the single-bit type.
            e->type = VectorType(int(l > r ? l - r : r - l) + 1);
            break;
        }
        case ExprKind::Operator: {
            Type* a = e->operands[0] ? TypeOf(e->operands[0]) : nullptr;
            Type* b = e->operands[1] ? TypeOf(e->operands[1]) : nullptr;
            const bool unary = !b;
            switch (e->op) {
            case op::kLogAnd: case op::kEventOr: case op::kEq: case op::kNe: case op::kCaseEq: case op::kCaseNe:
            case op::kLt: case op::kLe: case op::kGt: case op::kGe: case op::kNot:
                // Comparisons and logical operators yield one bit, whatever the width of their
                // operands.
                e->type = BitType();
                break;
            case op::kOr: case op::kAnd: case op::kXor: case op::kNor: case op::kNand: case op::kXnor:
            case op::kXnor2:
                // With one operand these are reductions to a single bit; with two they work bit by
                // bit, at the width of the wider side.
                e->type = unary ? BitType() : Wider(a, b);
                break;
            // A shift keeps the type of its left operand; the shift count has no part in it.
            case op::kShl: case op::kShr: e->type = a; break;
            // The widths add up. The null second operand of a one-part concatenation adds 0.
            case op::kConcat: e->type = VectorType(a->Width() + (b ? b->Width() : 0)); break;
            default: e->type = unary ? a : Wider(a, b); break;
            }
            if (e->type && (e->type->kind == 6 || e->type->kind == 7))
                throw ParseError{fmt::format("{}:{}: an operator over a string or an event", file_, e->pos.line)};
            break;
        }
        }
        return e->type;
    }
    // Finds the common type of two operands, reusing one of theirs where it fits. Integer wins
    // only if no side is wider than 32 bits; a [3:0] and a [7:0] operand give the type of the
    // latter.
    Type* Wider(Type* a, Type* b) {
        if (a->kind == 2 && b->kind == 2) return a;
        const int w = std::max(a->Width(), b->Width());
        if (a->kind == 2 && w == 32) return a;
        if (b->kind == 2 && w == 32) return b;
        if (a->Width() == w && a->kind == 1) return a;
        if (b->Width() == w && b->kind == 1) return b;
        // Reached when the widest operand is of a kind other than 1, for example a time, and gives
        // a plain vector of that width.
        return VectorType(w);
    }

public:
    // An instance with its overrides, kept aside because the names or positions can be matched
    // only when the instantiated module is known.
    struct InstanceParams {
        Decl* instance;
        std::vector<Connection> params;
    };

    // Read by ParseText and ParseFiles after Design, and handed on to Link.
    std::vector<InstanceParams> instances_;

private:
    // Nodes are made through g_ and not held by the parser, since the model is used after the
    // parser is gone.
    Global& g_;
    std::vector<Token> t_;
    std::string file_;
    size_t p_ = 0;
    Module* m_ = nullptr;
    Type* bit_ = nullptr;
    // Both caches belong to this parser, so equal types from two files are different objects.
    std::map<int, Type*> kinds_;
    std::map<int, Type*> vectors_;
    // The named blocks open at the moment, outermost first.
    std::vector<Stmt*> scopes_;
    // References still to be bound: the expression, its name, the named blocks around it and its
    // line for the error message.
    std::vector<std::tuple<Expr*, std::string, std::vector<Stmt*>, int>> pending_;
    std::vector<Expr*> pendingSelects_;
    // Expressions of the current module that await a type; emptied at endmodule.
    std::vector<Expr*> exprs_;
};

// Ties instances to their modules and turns positional connections into named ones. It needs the
// modules of all inputs to be in g, so it runs once, after the last parse.
void Link(Global& g, const std::vector<std::pair<std::string, Parser::InstanceParams>>& instances) {
    for (const auto& [file, ip] : instances) {
        Decl* d = ip.instance;
        d->module = g.FindModule(d->moduleName);
        // An instance of a module that is not in the input is no error: its module stays null and
        // its connections stay as written.
        if (!d->module) continue;
        Module* m = d->module;
        for (size_t i = 0; i < d->ports.size(); ++i) {
            if (!d->ports[i].formal.empty()) {
                if (!m->portNames.count(d->ports[i].formal))
                    throw ParseError{fmt::format("{}:{}: {} has no port {}", file, d->pos.line, m->name,
                                                 d->ports[i].formal)};
            } else if (i < m->ports.size()) {
                // The position counts in the order of the header: the second unnamed connection in
                // "(x, y)" gets the name of the module's second port.
                d->ports[i].formal = m->ports[i]->name;
            } else {
                throw ParseError{fmt::format("{}:{}: too many connections for {}", file, d->pos.line, m->name)};
            }
        }
        // An instance without overrides adds no entry to its module.
        if (ip.params.empty()) continue;
        ParamAssignment pa;
        pa.instance = d;
        // One place for each parameter of the module; null means the instance does not override
        // it.
        pa.values.assign(m->parameters.size(), nullptr);
        for (size_t i = 0; i < ip.params.size(); ++i) {
            size_t at = i;
            if (!ip.params[i].formal.empty()) {
                // The size of the list stands for not found. It is no valid index, so the test
                // below catches unknown names and surplus positions alike.
                at = m->parameters.size();
                for (size_t k = 0; k < m->parameters.size(); ++k)
                    if (m->parameters[k]->name == ip.params[i].formal) at = k;
            }
            if (at >= m->parameters.size())
                throw ParseError{fmt::format("{}:{}: {} has no such parameter", file, d->pos.line, m->name)};
            pa.values[at] = ip.params[i].actual;
        }
        // Stored with the module being instantiated, not with the one that holds the instance.
        m->paramAssignments.push_back(pa);
    }
}

}  // namespace

// Parses a text in memory; the name serves as the file name in error messages and in the module's
// source list.
std::unique_ptr<Global> ParseText(const std::string& text, const std::string& name) {
    auto g = std::make_unique<Global>();
    Parser p(*g, Lexer(text, name).Run(), name);
    p.Design();
    std::vector<std::pair<std::string, Parser::InstanceParams>> inst;
    for (auto& i : p.instances_) inst.emplace_back(name, i);
    // Runs after the whole text is parsed, so a module may be instantiated above its declaration.
    Link(*g, inst);
    return g;
}

// Puts all files into one model, with a parser for each. Instances are gathered across the files
// and linked at the end, so the order of the paths does not decide whether a module is found.
std::unique_ptr<Global> ParseFiles(const std::vector<std::string>& paths) {
    auto g = std::make_unique<Global>();
    std::vector<std::pair<std::string, Parser::InstanceParams>> inst;
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw ParseError{fmt::format("{}: cannot be read", path)};
        std::ostringstream ss;
        ss << in.rdbuf();
        const std::string text = ss.str();
        // The strchr calls of the lexer also match the zero that ends their character sets, so a
        // zero byte would pass as a known character.
        if (text.find('\0') != std::string::npos) throw ParseError{fmt::format("{}: holds a zero byte", path)};
        Parser p(*g, Lexer(text, path).Run(), path);
        p.Design();
        // The path travels with each instance, so that an error found by Link names the right
        // file.
        for (auto& i : p.instances_) inst.emplace_back(path, i);
    }
    Link(*g, inst);
    return g;
}

}  // namespace hdlparse
