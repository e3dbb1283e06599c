// Height-balanced trees keyed by a name compared without regard to the case
// of ASCII letters.  The unit tree's nodes carry two values and it caches the
// node found last; the name tree's carry one.  Nodes are never removed
// singly; iteration is a pre-order walk (a node, its lower subtree, its
// higher subtree), each step starting from the root again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace ust {

// -1, 0 or +1.  ASCII capitals fold to lower case; bytes compare as signed
// 8-bit values, so bytes above 127 order before every ASCII character.
int CompareNames(const char* a, const char* b);

template <typename A, typename B = void*>
class KeyTree {
public:
    struct Node {
        Node* higher = nullptr;
        Node* lower = nullptr;
        int32_t balance = 0;  // +1 lower taller, -1 higher taller
        const char* key = nullptr;  // not owned: the text the value keeps
        A first{};
        B second{};
    };

    explicit KeyTree(bool cacheFinds = true) : cache_(cacheFinds) {}
    ~KeyTree() { Drop(root_); }
    KeyTree(const KeyTree&) = delete;
    KeyTree& operator=(const KeyTree&) = delete;

    // Insert-or-update.  An existing key updates each value that is given
    // (not null) when `keepEmpty`, or replaces the first value otherwise.
    Node* Insert(const char* key, A first, B second = B{}, bool* found = nullptr, bool keepEmpty = true) {
        bool grew = false, f = false;
        Node* result = nullptr;
        root_ = InsertAt(root_, key, first, second, &f, &grew, &result, keepEmpty);
        if (found) *found = f;
        return result;
    }

    Node* Find(const char* key) {
        if (cache_ && last_ && CompareNames(last_->key, key) == 0) return last_;
        Node* n = root_;
        while (n) {
            int c = CompareNames(n->key, key);
            if (c == 0) break;
            n = c < 0 ? n->higher : n->lower;
        }
        if (cache_ && n) last_ = n;
        return n;
    }

    // The node after `previous` in pre-order, matched by its first value
    // (bySecond false) or its second value; the root when `previous` is null.
    Node* Next(const Node* previous, bool bySecond = false) const {
        if (!previous) return root_;
        bool matched = false;
        Node* out = nullptr;
        Walk(root_, [&](Node* n) {
            if (out) return;
            if (matched) {
                out = n;
                return;
            }
            matched = bySecond ? n->second == previous->second : n->first == previous->first;
        });
        return out;
    }

    // Deletes every node, handing each node's values to `drop` first.
    void Destroy(const std::function<void(Node*)>& drop) {
        Walk(root_, [&](Node* n) {
            if (drop) drop(n);
        });
        Drop(root_);
        root_ = nullptr;
        last_ = nullptr;
    }

    Node* Root() const { return root_; }
    int Height() const { return HeightOf(root_); }
    bool Balanced() const { return BalancedAt(root_); }

private:
    static int HeightOf(const Node* n) { return n ? 1 + std::max(HeightOf(n->lower), HeightOf(n->higher)) : 0; }
    static bool BalancedAt(const Node* n) {
        if (!n) return true;
        int d = HeightOf(n->lower) - HeightOf(n->higher);
        return d >= -1 && d <= 1 && d == n->balance && BalancedAt(n->lower) && BalancedAt(n->higher);
    }
    static void Drop(Node* n) {
        // Iterative, so that a degenerate input cannot exhaust the stack.
        while (n) {
            if (n->lower) {
                Node* l = n->lower;
                n->lower = l->higher;
                l->higher = n;
                n = l;
            } else {
                Node* h = n->higher;
                delete n;
                n = h;
            }
        }
    }
    template <typename F>
    static void Walk(Node* n, const F& f) {
        if (!n) return;
        f(n);
        Walk(n->lower, f);
        Walk(n->higher, f);
    }
    static Node* RotateLower(Node* n) {  // lower side too tall
        Node* l = n->lower;
        if (l->balance >= 0) {  // single
            n->lower = l->higher;
            l->higher = n;
            n->balance = l->balance == 0 ? 1 : 0;
            l->balance = l->balance == 0 ? -1 : 0;
            return l;
        }
        Node* m = l->higher;  // double
        l->higher = m->lower;
        n->lower = m->higher;
        m->lower = l;
        m->higher = n;
        n->balance = m->balance == 1 ? -1 : 0;
        l->balance = m->balance == -1 ? 1 : 0;
        m->balance = 0;
        return m;
    }
    static Node* RotateHigher(Node* n) {
        Node* h = n->higher;
        if (h->balance <= 0) {
            n->higher = h->lower;
            h->lower = n;
            n->balance = h->balance == 0 ? -1 : 0;
            h->balance = h->balance == 0 ? 1 : 0;
            return h;
        }
        Node* m = h->lower;
        h->lower = m->higher;
        n->higher = m->lower;
        m->higher = h;
        m->lower = n;
        n->balance = m->balance == -1 ? 1 : 0;
        h->balance = m->balance == 1 ? -1 : 0;
        m->balance = 0;
        return m;
    }
    Node* InsertAt(Node* n, const char* key, A first, B second, bool* found, bool* grew, Node** result,
                   bool keepEmpty) {
        if (!n) {
            n = new Node;
            n->key = key;
            n->first = first;
            n->second = second;
            *grew = true;
            *result = n;
            return n;
        }
        int c = CompareNames(n->key, key);
        if (c == 0) {
            if (!keepEmpty || first) n->first = first;
            if (second) n->second = second;
            *found = true;
            *grew = false;
            *result = n;
            return n;
        }
        if (c > 0) {  // node's key higher: go lower
            n->lower = InsertAt(n->lower, key, first, second, found, grew, result, keepEmpty);
            if (*grew) {
                if (n->balance == 1) {
                    *grew = false;
                    return RotateLower(n);
                }
                n->balance += 1;
                if (n->balance == 0) *grew = false;
            }
        } else {
            n->higher = InsertAt(n->higher, key, first, second, found, grew, result, keepEmpty);
            if (*grew) {
                if (n->balance == -1) {
                    *grew = false;
                    return RotateHigher(n);
                }
                n->balance -= 1;
                if (n->balance == 0) *grew = false;
            }
        }
        return n;
    }

    Node* root_ = nullptr;
    Node* last_ = nullptr;
    bool cache_;
};

}  // namespace ust
