// The document's types: one KTypeInfo per distinct type-information text
// under a small id (never reused), with the '0' and '1' values of
// std_logic-like types, and the conversion of whole signal values between
// bytes and text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tracecore/typeinfo.h"

namespace tpad {

class KSignalRecord;
class KValueBuffer;

class KTypesManager {
public:
    static constexpr int kShapeAnalog = 1;
    static constexpr int kShapeValueBoxes = 2;
    static constexpr int kShapeLogic = 3;

    KTypesManager();
    KTypesManager(const KTypesManager&) = delete;
    KTypesManager& operator=(const KTypesManager&) = delete;

    int RegisterType(const std::string& typeText);
    // Null for an id that was never registered.
    const tracecore::KTypeInfo* GetTypeInfo(int id) const;
    int GetStdLogicTypeId() const { return stdLogicId_; }
    bool IsShapeAllowed(int id, int shape) const;
    bool IsRadixAllowed(int id) const;
    bool IsInversionAllowed(int id) const;
    int ConvertToStdLogic(int id, const uint8_t* bytes) const;
    bool IsStdLogicConvertible(int id) const;
    const uint8_t* GetZeroValue(int id) const;
    const uint8_t* GetOneValue(int id) const;
    bool ParseValue(const std::string& text, const KSignalRecord* signal, uint8_t* destination, int size) const;
    std::string ValueToText(const KValueBuffer& value, const KSignalRecord* signal) const;
    size_t Count() const { return entries_.size(); }

private:
    struct Entry {
        std::unique_ptr<tracecore::KTypeInfo> info;
        std::vector<uint8_t> zero, one;
    };
    void Add(int id, const std::string& text);
    bool ParseAt(const std::string& text, const KSignalRecord* signal, uint8_t* destination, int size,
                 int& position) const;
    std::string FormatValue(const KValueBuffer& value, const KSignalRecord* signal, int& position, int& counter,
                            bool insideBus) const;

    std::unordered_map<int, Entry> entries_;
    int nextId_ = 1;
    int stdLogicId_ = 0;
};

// The token of an element of a composite value text: comma mode takes the
// text up to the first ','; group mode takes a parenthesised group.
std::string NextValueToken(bool groupMode, std::string& text);

}  // namespace tpad
