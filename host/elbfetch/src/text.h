// The S-expression text of an ELB unit as a flat tree of nodes.
#pragma once

#include <elbfetch/elbfetch.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace plat {
class FileView;
}

namespace elbfetch {

enum class NodeKind : uint8_t {
    List,
    Atom,      // a run of characters other than blanks and parentheses
    Extended,  // \text\ with a doubled backslash standing for one
    Char,      // 'c'
    Prepared,  // a record the scanner read itself: its pieces are in the tree's prepared store
};

// A piece of a prepared record: a name as a span of the text.  An extended
// identifier's span holds its backslashes (the scanner prepares none with a
// doubled one inside, so the span is the name as shown and as keyed).
struct Span {
    uint32_t off = 0;
    uint16_t len = 0;       // 0: none
    NodeKind kind = NodeKind::Atom;
    uint8_t lineDelta = 0;  // its line after its record's (or association's) line
};

// The two forms that make up most of a netlist's text, read by the scanner
// straight into these instead of into nodes.  A record of either form that
// deviates in any way (generics, conversions, values, initial values,
// doubled backslashes, ...) is scanned into nodes as any other text.
//
// (_instantiation NAME [A B] (_entity LIB CELL [ARCH]) [(_port ((FORMAL [(PATH)]) (ACTUAL [(PATH)]))...)])
struct PreparedPort {
    Span formal, formalPath, actual, actualPath;
    uint32_t lineDelta = 0;  // the association's line after its record's
    // The actual's NameHash when the scanner made it, else 0: it does for an
    // extended actual of an association without paths (nearly every one of
    // a netlist), so that the reader's lookups of them take the hash as it
    // is.  It is kept in the offsets of the two empty paths.
    uint64_t ActualHash() const {
        return formalPath.len | actualPath.len ? 0 : uint64_t{actualPath.off} << 32 | formalPath.off;
    }
    void SetActualHash(uint64_t h) {
        formalPath.off = static_cast<uint32_t>(h);
        actualPath.off = static_cast<uint32_t>(h >> 32);
    }
};
static_assert(sizeof(PreparedPort) == 36);
struct PreparedInstance {
    uint32_t line = 0;  // the record's
    Span name, library, cell, architecture;
    bool where = false, ports = false;  // A B given; a (_port ...) list given
    uint32_t fileNo = 0, declLine = 0;  // A B
    uint32_t portBegin = 0, portCount = 0;
};
// (_signal (_internal NAME TYPE [A B] (_architecture (DIR)))), likewise _port.
struct PreparedObject {
    uint32_t line = 0;  // the record's
    Span name, type, dir;
    bool where = false;
    uint32_t fileNo = 0, declLine = 0;
};

// Twelve bytes: a netlist's text has millions of nodes.  A list's first
// child, when it has one, is the node after it (nodes are made in the
// order of the text).
struct Node {
    uint32_t next = 0;  // next sibling (0: none)
    uint32_t pos = 0;   // where the node starts in the file
    uint16_t textLen = 0;
    NodeKind kind = NodeKind::List;
    uint8_t flags = 0;
    static constexpr uint8_t kSide = 1;      // the text (its doubled backslashes undone) lives in Tree::side_
    static constexpr uint8_t kChildren = 2;  // a list with at least one child
};
static_assert(sizeof(Node) == 12 && std::is_trivially_copyable_v<Node>);

// A hash of a name, sixteen bytes at a time (never 0).
uint64_t NameHash(std::string_view k);

// The ELB_SIG_* mode of a port's direction word, 0 for none.
uint32_t PortMode(std::string_view dir);

// A parsed unit text.  Node 0 is unused; node 1 is the top-level list.
class Tree {
public:
    // Parses `text`, which a zero byte must follow (a string's terminator,
    // or plat::FileView's); throws Error naming `file` and the line.  With
    // the view `text` is mapped from, the text the scan has passed goes
    // back to the system as it goes (Limits::giveBackBytes at a time): the
    // passes after it read a part of it again, a part at a time, and give
    // that back behind them in turn.
    Tree(std::string_view text, std::string file, const Limits& limits, plat::FileView* view = nullptr);
    ~Tree();
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    const Node& operator[](uint32_t i) const { return At(i); }
    uint32_t root() const { return 1; }
    uint32_t First(uint32_t i) const { return At(i).flags & Node::kChildren ? i + 1 : 0; }
    std::string_view Text(uint32_t i) const {
        const Node& n = At(i);
        if (n.flags & Node::kSide) return std::string_view(side_).substr(sideOff_.at(i), n.textLen);
        // Extended identifiers and characters start after their delimiter.
        uint32_t skip = n.kind == NodeKind::Extended || n.kind == NodeKind::Char ? 1 : 0;
        return text_.substr(n.pos + skip, n.textLen);
    }
    // The line a node starts on (1-based).
    uint32_t Line(uint32_t i) const;
    // Where the record of a statement's or declaration's node starts in
    // the text: a list's own place, or a prepared node's list's (the node
    // two before it).
    uint32_t RecordStart(uint32_t i) const { return At(i).kind == NodeKind::Prepared ? At(i - 2).pos : At(i).pos; }
    const std::string& file() const { return file_; }
    size_t size() const { return count_; }

    [[noreturn]] void Fail(uint32_t line, const std::string& what) const;

    // Prepared records: a node of kind Prepared numbers one of these (its
    // `pos`) in the tree's own store or, when its `textLen` is not 0, in
    // that share's (one more than its number) where the share read it; the
    // record's list holds its keyword and that node.
    std::string_view SpanText(const Span& s) const { return text_.substr(s.off, s.len); }
    const PreparedInstance& Instance(uint32_t node) const {
        const Node& n = At(node);
        return n.textLen ? shared_[n.textLen - 1u].instances[n.pos] : instances_[n.pos];
    }
    const PreparedObject& Object(uint32_t node) const {
        const Node& n = At(node);
        return n.textLen ? shared_[n.textLen - 1u].objects[n.pos] : objects_[n.pos];
    }
    // Gives back the prepared declarations' records once the reader has
    // resolved every one of them (its last read of them): a netlist holds
    // one a net, and the instantiations' pass that follows would otherwise
    // hold them beside the unit's tables it makes.  Object() is not asked
    // after this.
    void DropObjects();
    // A prepared instantiation's port associations, Instance(node).portCount of them.
    const PreparedPort* Ports(uint32_t node) const {
        const Node& n = At(node);
        return (n.textLen ? shared_[n.textLen - 1u].ports : ports_.data()) + Instance(node).portBegin;
    }

private:
    struct Scanner;
    friend struct Scanner;
    struct ScanShare;
    friend struct ScanShare;
    std::vector<PreparedInstance> instances_;
    std::vector<PreparedObject> objects_;
    std::vector<PreparedPort> ports_;
    // The shares of a large text read ahead: their records stay in the
    // shares' pages (taken without a copy, so that no record is held twice
    // while the text is read), their threads and the rest go as the scan
    // passes them.
    struct SharedRecords {
        const PreparedInstance* instances;
        const PreparedObject* objects;
        const PreparedPort* ports;
    };
    std::vector<std::unique_ptr<ScanShare>> shares_;
    std::vector<SharedRecords> shared_;

    std::string_view text_;
    std::string file_;
    std::string side_;
    std::unordered_map<uint32_t, uint32_t> sideOff_;
    // The nodes, in one block from malloc: grown with realloc, which moves a
    // large block's pages rather than copying them, and trimmed at the end,
    // so that the text's size need not be overestimated up front.
    struct FreeBlock {
        void operator()(void* p) const { std::free(p); }
    };
    const Node& At(uint32_t i) const { return nodes_.get()[i]; }
    Node& At(uint32_t i) { return nodes_.get()[i]; }
    uint32_t Append(const Node& n) {
        if (count_ == capacity_) Grow();
        At(count_) = n;
        return count_++;
    }
    void Grow();
    void Resize(size_t capacity);
    std::unique_ptr<Node, FreeBlock> nodes_;
    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
    // The offset of the first character of each line, in a block from malloc
    // grown with realloc as the nodes' (the scanner adds hundreds of
    // thousands with a check and a store).
    std::unique_ptr<uint32_t, FreeBlock> lineStarts_;
    size_t lineCount_ = 0;
    size_t lineRoom_ = 0;
    friend struct TextLineStarts;
    mutable size_t lastLine_ = 0;       // lookups mostly walk forward
};

}  // namespace elbfetch
