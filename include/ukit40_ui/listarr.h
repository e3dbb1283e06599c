// A sequence kept in chunks of about a thousand elements, so that inserting
// in the middle costs one chunk and a search can skip whole chunks by their
// first element.  The time-by-signal grid keeps its fetched rows in one.
//
// The last chunk is always empty and marks the end.  A chunk that grows past
// 1024 elements is split with its successor (which takes elements only while
// it holds fewer than 768); a chunk filled by appending holds 1025.
#pragma once

#include <cstddef>
#include <iterator>
#include <list>
#include <vector>

namespace ukit {

template <class T>
class ListArr;

template <class T>
class ListArrIterator {
public:
    using Chunks = std::list<std::vector<T>>;
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;

    ListArrIterator() = default;
    virtual ~ListArrIterator() = default;
    ListArrIterator(const ListArrIterator&) = default;
    ListArrIterator& operator=(const ListArrIterator&) = default;

    T& operator*() const { return (*node_)[pos_]; }
    T* operator->() const { return &(*node_)[pos_]; }
    bool operator==(const ListArrIterator& o) const { return node_ == o.node_ && pos_ == o.pos_; }
    ListArrIterator& operator++() {
        ++pos_;
        while (pos_ >= node_->size() && node_ != last_) {
            ++node_;
            pos_ = 0;
        }
        return *this;
    }
    ListArrIterator& operator--() {
        if (pos_ > 0) {
            --pos_;
            return *this;
        }
        do --node_;
        while (node_->empty());
        pos_ = node_->size() - 1;
        return *this;
    }
    // The chunk and the place in it (for tests and chunk-wise searches).
    typename Chunks::iterator Chunk() const { return node_; }
    size_t Position() const { return pos_; }

private:
    friend class ListArr<T>;
    ListArrIterator(typename Chunks::iterator node, size_t pos, typename Chunks::iterator last)
        : node_(node), pos_(pos), last_(last) {}
    typename Chunks::iterator node_{};
    size_t pos_ = 0;
    typename Chunks::iterator last_{};  // the end chunk
};

template <class T>
class ListArr {
public:
    using iterator = ListArrIterator<T>;
    using Chunks = typename iterator::Chunks;
    static constexpr size_t kSplitAbove = 1024;  // a chunk above this is split
    static constexpr size_t kReceiveBelow = 768;  // a neighbour below this takes elements

    ListArr() { chunks_.emplace_back(); }
    virtual ~ListArr() = default;
    ListArr(const ListArr&) = delete;
    ListArr& operator=(const ListArr&) = delete;

    iterator begin() { return Normalise(iterator(chunks_.begin(), 0, EndChunk())); }
    iterator end() { return iterator(EndChunk(), 0, EndChunk()); }
    int size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Chunks& chunks() { return chunks_; }
    typename Chunks::iterator EndChunk() { return std::prev(chunks_.end()); }
    size_t ChunkCount() const { return chunks_.size() - 1; }

    void clear() {
        chunks_.clear();
        chunks_.emplace_back();
        count_ = 0;
    }
    void push_back(const T& x) {
        iterator e = end();
        insert(e, x);
    }

    // Inserts x before the element `it` shows; `it` keeps showing it.
    void insert(iterator& it, const T& x) {
        if (it.node_ == EndChunk()) {
            if (chunks_.size() == 1 || std::prev(EndChunk())->size() > kSplitAbove) chunks_.emplace(EndChunk());
            std::prev(EndChunk())->push_back(x);
            ++count_;
            it = end();
            return;
        }
        auto node = it.node_;
        node->insert(node->begin() + it.pos_, x);
        size_t pos = it.pos_ + 1;
        if (node->size() > kSplitAbove) {
            auto next = std::next(node);
            if (next == EndChunk() || next->size() >= kReceiveBelow) next = chunks_.emplace(next);
            const size_t k = (node->size() + next->size()) / 2;
            next->insert(next->begin(), node->begin() + k, node->end());
            node->erase(node->begin() + k, node->end());
            if (pos >= k) {
                pos -= k;
                node = next;
            }
        }
        ++count_;
        it = iterator(node, pos, EndChunk());
    }

    // Removes the element `it` shows; `it` then shows the one after it.  A
    // chunk left empty is released.
    void erase(iterator& it) {
        auto node = it.node_;
        node->erase(node->begin() + it.pos_);
        --count_;
        if (node->empty()) {
            auto next = chunks_.erase(node);
            it = Normalise(iterator(next, 0, EndChunk()));
        } else {
            it = Normalise(iterator(node, it.pos_, EndChunk()));
        }
    }

private:
    iterator Normalise(iterator it) {
        while (it.pos_ >= it.node_->size() && it.node_ != EndChunk()) {
            ++it.node_;
            it.pos_ = 0;
        }
        return it;
    }
    Chunks chunks_;
    int count_ = 0;
};

}  // namespace ukit
