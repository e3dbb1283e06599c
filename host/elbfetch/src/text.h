// The S-expression text of an ELB unit as a flat tree of nodes.
#pragma once

#include <elbfetch/elbfetch.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace elbfetch {

enum class NodeKind : uint8_t {
    List,
    Atom,      // a run of characters other than blanks and parentheses
    Extended,  // \text\ with a doubled backslash standing for one
    Char,      // 'c'
};

// Sixteen bytes: a netlist's text has millions of nodes.
struct Node {
    uint32_t first = 0;  // first child of a list (0: none)
    uint32_t next = 0;   // next sibling (0: none)
    uint32_t pos = 0;    // where the node starts in the file
    uint16_t textLen = 0;
    NodeKind kind = NodeKind::List;
    bool side = false;  // the text (with its doubled backslashes undone) lives in Tree::side_
};
static_assert(sizeof(Node) == 16);

// A parsed unit text.  Node 0 is unused; node 1 is the top-level list.
class Tree {
public:
    // Parses `text`; throws Error naming `file` and the line.
    Tree(std::string_view text, std::string file, const Limits& limits);

    const Node& operator[](uint32_t i) const { return nodes_[i]; }
    uint32_t root() const { return 1; }
    std::string_view Text(uint32_t i) const {
        const Node& n = nodes_[i];
        if (n.side) return std::string_view(side_).substr(sideOff_.at(i), n.textLen);
        // Extended identifiers and characters start after their delimiter.
        uint32_t skip = n.kind == NodeKind::Extended || n.kind == NodeKind::Char ? 1 : 0;
        return text_.substr(n.pos + skip, n.textLen);
    }
    // The line a node starts on (1-based).
    uint32_t Line(uint32_t i) const;
    const std::string& file() const { return file_; }
    size_t size() const { return nodes_.size(); }

    [[noreturn]] void Fail(uint32_t line, const std::string& what) const;

private:
    std::string_view text_;
    std::string file_;
    std::string side_;
    std::unordered_map<uint32_t, uint32_t> sideOff_;
    std::vector<Node> nodes_;
    std::vector<uint32_t> lineStarts_;  // offset of the first character of each line
    mutable size_t lastLine_ = 0;       // lookups mostly walk forward
};

}  // namespace elbfetch
