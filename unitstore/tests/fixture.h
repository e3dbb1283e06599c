// A library manager started on two scratch libraries (work, other) beside
// the standard ones, with a fixed librarian clock and every printed message
// collected; and a builder of analysed units by hand.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <librarian/librarian.h>
#include <librarian/shelf.h>
#include <parsecore/model.h>
#include <testsupport/testsupport.h>
#include <unitstore/unitstore.h>

#include "messages.h"
#include "state.h"

#include <memory>
#include <string>
#include <vector>

namespace ust_test {

using namespace parsecore;

class UnitstoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "work");
        std::filesystem::create_directories(dir / "other");
        std::filesystem::create_directories(dir / "tmp");
        testsupport::WriteFile(dir / "libs.lst", "work = work\nother = other\n");
        SetMessageSink([this](const PrintedMessage& m) { messages.push_back(m); });
        ust::St().lastStamp = 0;  // stamps as a fresh process makes them
        ust::St().stampCounter = 0;
        librarian::SetClock([this](int32_t* s, uint16_t* ms) {
            *s = seconds;
            *ms = millis;
        });
        ASSERT_EQ(UNITSTORE_InitUnitstore((dir / "libs.lst").c_str(), (dir / "tmp").c_str(), nullptr), 1);
    }
    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "messages:\n%s", Texts().c_str());
        UNITSTORE_ResetEnableObjects();
        UNITSTORE_CloseUnitstore();
        SetMessageSink(nullptr);
        librarian::SetClock(nullptr);
    }
    // Whether message `number` was printed: by its number, or for an
    // information (which the printer gets without one) by its text around
    // the arguments.
    bool Reported(int number) const {
        std::string t = ust::MessageText(number);
        size_t first = t.find("%s"), last = t.rfind("%s");
        std::string head = t.substr(0, first), tail = last == std::string::npos ? "" : t.substr(last + 2);
        for (const auto& m : messages) {
            if (m.number == number && m.kind != PrintedMessage::Info) return true;
            if (m.kind == PrintedMessage::Info && number != 8 && m.text.rfind(head, 0) == 0 &&
                m.text.size() >= tail.size() && m.text.compare(m.text.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        }
        return false;
    }
    std::string Texts() const {
        std::string t;
        for (const auto& m : messages) t += std::to_string(m.number) + ": " + m.text + "\n";
        return t;
    }
    std::string LibFile(const std::string& lib, const std::string& name) const {
        return (dir / lib / name).string();
    }

    testsupport::ScratchDir dir;
    std::vector<PrintedMessage> messages;
    int32_t seconds = 1000;
    uint16_t millis = 250;
};

// An analysed unit built by hand: the design unit at the root and its
// definitions numbered in the order they are added.
class Unit {
public:
    Unit(std::string lib, std::string name, uint8_t kind) : lib_(std::move(lib)), name_(std::move(name)), kind_(kind) {
        root = std::make_unique<NodeDef>();
        du = new D_DesignUnit(kind);
        root->definition = du;
        du->name = name_;
        du->libraryName = lib_;
        du->path = {lib_, name_, kind, 0, 0};
        du->sourceFile = name_ + ".vhd";
    }

    template <typename T>
    T* Add(NodeDef* parent, std::unique_ptr<T> d, const std::string& n = {}) {
        T* raw = d.get();
        raw->name = n;
        raw->path = {lib_, name_, kind_, next_++, 0};
        raw->flags |= 0x1;
        auto node = std::make_unique<NodeDef>();
        node->definition = d.release();
        node->parent = parent ? parent : root.get();
        NodeDef* p = node->parent;
        if (!p->child) {
            p->child = node.get();
        } else {
            NodeDef* c = p->child;
            while (c->sibling) c = c->sibling;
            c->sibling = node.get();
        }
        raw->tableNode = node.get();
        nodes.push_back(std::move(node));
        du->table->setCount(next_);
        return raw;
    }
    template <typename T>
    T* Add(std::unique_ptr<T> d, const std::string& n = {}) {
        return Add<T>(nullptr, std::move(d), n);
    }
    NodeDef* Node(Definicja* d) const { return d->tableNode; }

    std::unique_ptr<NodeDef> root;
    D_DesignUnit* du;
    std::vector<std::unique_ptr<NodeDef>> nodes;

private:
    std::string lib_, name_;
    uint8_t kind_;
    int32_t next_ = 0;
};

// Expression builders.
inline std::unique_ptr<Expression> IntExpr(int32_t v) {
    auto lit = std::make_unique<Literal>();
    lit->numeric = std::make_unique<NumericLiteral>();
    lit->numeric->integer = v;
    auto se = std::make_unique<SimpleExpression>();
    se->primary = std::make_unique<Primary>();
    se->primary->member = std::move(lit);
    auto sh = std::make_unique<ShiftExpression>();
    sh->left = std::move(se);
    auto rel = std::make_unique<Relation>();
    rel->left = std::move(sh);
    auto e = std::make_unique<Expression>();
    e->relations = std::make_unique<List>();
    e->relations->add(std::move(rel));
    return e;
}

inline std::unique_ptr<Expression> NameExpr(const std::string& n, Definicja* d) {
    auto name = std::make_unique<Name>();
    name->text1 = n;
    name->definition = d;
    auto e = std::make_unique<Expression>();
    e->primary = std::make_unique<Primary>();
    e->primary->member = std::move(name);
    return e;
}

// Stores a unit in the running compilation: an entity or package through
// its stream and map (a package with an ELB text, so that it is committed).
inline uint8_t Store(Unit& u) {
    uint8_t r = UNITSTORE_vlb_StoreUnit(nullptr, u.root.get(), 0);
    if (r == 1 && u.du->kind == 15) {
        char buffer[1024];
        std::snprintf(buffer, sizeof buffer, "%s", u.du->name.c_str());
        int32_t h = UNITSTORE_elb_GetElbTmpDir(buffer, sizeof buffer);
        const char elb[] = "(package)\n";
        if (h >= 0 && ::pwrite(h, elb, sizeof elb - 1, 0) == sizeof elb - 1)
            UNITSTORE_elb_PutElb(sizeof elb - 1, u.du->libraryName.c_str(), u.du->name.c_str(), nullptr);
    }
    return r;
}

// One compilation that stores the units given.
inline void Compile(const char* lib, std::initializer_list<Unit*> units) {
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary(lib, 0, 0), 1);
    for (Unit* u : units) {
        ASSERT_EQ(UNITSTORE_CompilationStarting(lib, u->du->name.c_str(), u->du->kind == 15 ? 120 : 18, 1), 1);
        ASSERT_EQ(Store(*u), 1);
    }
    UNITSTORE_CompilationTerminate();
}

}  // namespace ust_test
