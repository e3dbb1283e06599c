// Dataflow lists of the elaborated design: which signal elements a process
// names in its signal lists, and which processes name a signal.  Elaboration
// writes them to a temporary file; the first question reads the file back
// into two tables and removes it.
#pragma once

struct C_DataFlowIteratorBody;

// Walks the entries of one process or one signal.  Iterators share the body
// that GetProcessItems (or GetSignalItems) filled: the next call of the same
// function moves every iterator it returned earlier.
class C_DataFlowIterator {
public:
    C_DataFlowIterator();  // an empty range
    explicit C_DataFlowIterator(C_DataFlowIteratorBody* body) : body_(body) {}
    ~C_DataFlowIterator() {}
    C_DataFlowIterator(const C_DataFlowIterator&) = default;
    C_DataFlowIterator& operator=(const C_DataFlowIterator&) = default;

    void reset();
    bool end() const;
    // Both forms advance and return the iterator itself; at the end they
    // stay there.
    C_DataFlowIterator& operator++();
    C_DataFlowIterator& operator++(int);
    // The current entry's three words; unchanged at the end.
    void GetData(int& a, int& b, int& c) const;

private:
    C_DataFlowIteratorBody* body_;
};

// {signal index, first scalar, scalar count} per entry of `process`.
C_DataFlowIterator GetProcessItems(int process);
// {process index, first scalar, scalar count} per entry of `signal`.
C_DataFlowIterator GetSignalItems(int signal);
