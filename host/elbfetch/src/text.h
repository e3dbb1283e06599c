// The S-expression text of an ELB unit as a flat tree of nodes.
#pragma once

#include <elbfetch/elbfetch.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace elbfetch {

enum class NodeKind : uint8_t {
    List,
    Atom,      // a run of characters other than blanks and parentheses
    Extended,  // \text\ with a doubled backslash standing for one
    Char,      // 'c'
};

struct Node {
    uint32_t first = 0;  // first child of a list (0: none)
    uint32_t next = 0;   // next sibling (0: none)
    uint32_t line = 0;
    uint32_t textOff = 0;  // atoms: text in the file, or in the tree's side text
    uint32_t textLen = 0;
    NodeKind kind = NodeKind::List;
    bool side = false;  // text lives in Tree::side_
};

// A parsed unit text.  Node 0 is unused; node 1 is the top-level list.
class Tree {
public:
    // Parses `text`; throws Error naming `file` and the line.
    Tree(std::string_view text, std::string file, const Limits& limits);

    const Node& operator[](uint32_t i) const { return nodes_[i]; }
    uint32_t root() const { return 1; }
    std::string_view Text(uint32_t i) const {
        const Node& n = nodes_[i];
        return n.side ? std::string_view(side_).substr(n.textOff, n.textLen) : text_.substr(n.textOff, n.textLen);
    }
    const std::string& file() const { return file_; }
    size_t size() const { return nodes_.size(); }

    [[noreturn]] void Fail(uint32_t line, const std::string& what) const;

private:
    std::string_view text_;
    std::string file_;
    std::string side_;
    std::vector<Node> nodes_;
};

}  // namespace elbfetch
