// Testbench templates: text lines with variable references, block tags that
// repeat or select their content, and option lines.  A template is read into
// an item tree once and expanded through a context (the generator object).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"

namespace bm {

inline constexpr int kBlockKinds = 8;
inline constexpr int kOptionCount = 13;
inline constexpr int kVariableCount = 17;  // codes 1..16

// Block kinds.
enum BlockKind : int {
    kTopLevel = -1,
    kForAllSignals = 0,
    kProcessBody = 1,
    kForAllChanges = 2,
    kOnAnyEvent = 3,
    kIfWaitTime = 4,
    kClockProcessBody = 5,
    kForAllClocks = 6,
    kIfAnyClockProcess = 7,
};

// Options, by index.
enum TemplateOption : int {
    kUseQuotedDisplay = 0,
    kUseFilterSignals = 1,
    kUseFilterVariables = 2,
    kUseFilterPorts = 3,
    kUseFilterInports = 4,
    kUseFilterOutports = 5,
    kUseFilterInoutports = 6,
    kUseFilterBuffers = 7,
    kUseFilterLinkages = 8,
    kApplyFilter = 9,
    kSeparateClockProcess = 10,
    kApplyUnknownConversion = 11,
    kRawTime = 12,
};

// Variable codes.
enum VariableCode : int {
    kSignalName = 1,
    kDirection = 2,
    kVhdlType = 3,
    kSignalValue = 4,
    kStimState = 5,
    kClockFormula = 6,
    kClockPeriod = 7,
    kClockProcessLabel = 8,
    kValueBitsCount = 9,
    kCurrentTime = 10,
    kWaitTime = 11,
    kTime = 12,
    kDate = 13,
    kNoBreak = 14,
    kVersion = 15,
    kMaxTime = 16,
};

const char* BeginTag(int kind);
const char* EndTag(int kind);
const char* OptionText(int index);
const char* VariableName(int code);
// The code of a variable name (any letter case), 0 for none.
int FindVariable(const std::string& name);

class KTemplateBlock;

// What a template is expanded with.
class ITemplateContext {
public:
    virtual ~ITemplateContext() = default;
    virtual std::string GetVariable(int code) = 0;
    virtual HRESULT ExpandBlock(const KTemplateBlock* block, std::FILE* file) = 0;
    virtual HRESULT SetOption(int index) = 0;
};

class ITemplateItem {
public:
    virtual ~ITemplateItem() = default;
    virtual HRESULT Write(ITemplateContext* context, std::FILE* file) const = 0;
    virtual int GetBlockKind() const { return -1; }
    virtual int GetOption() const { return -1; }
};

// One run of a text line: a literal (code 0) or a variable reference.
struct Fragment {
    int code = 0;
    std::string text;
};

class KTemplateLine : public ITemplateItem {
public:
    explicit KTemplateLine(std::vector<Fragment> fragments) : fragments_(std::move(fragments)) {}
    HRESULT Write(ITemplateContext* context, std::FILE* file) const override;
    const std::vector<Fragment>& Fragments() const { return fragments_; }

private:
    std::vector<Fragment> fragments_;
};

class KTemplateOption : public ITemplateItem {
public:
    explicit KTemplateOption(int index) : index_(index) {}
    HRESULT Write(ITemplateContext*, std::FILE*) const override { return E_UNEXPECTED; }
    int GetOption() const override { return index_; }

private:
    int index_;
};

class KTemplateBlock : public ITemplateItem {
public:
    explicit KTemplateBlock(int kind) : kind_(kind) {}
    // Expands the children: lines are written, options set, blocks handed
    // to the context; the first negative result ends it.
    HRESULT Write(ITemplateContext* context, std::FILE* file) const override;
    int GetBlockKind() const override { return kind_; }
    void Append(std::unique_ptr<ITemplateItem> item) { items_.push_back(std::move(item)); }
    const std::vector<std::unique_ptr<ITemplateItem>>& Items() const { return items_; }

private:
    int kind_;
    std::vector<std::unique_ptr<ITemplateItem>> items_;
};

// Splits one line (with its leading blanks and its newline) into fragments.
std::vector<Fragment> ParseTemplateLine(const std::string& text);

class KTemplate {
public:
    // Reads a template; throws CHError (101 unopenable, 106 unclosed block,
    // and with `strict` the refusals of strict checking, each with the
    // template's path and line).
    static std::unique_ptr<KTemplate> Read(const std::string& path, bool strict);
    // Expands the top-level block through the context into the file.
    HRESULT Generate(ITemplateContext* context, std::FILE* file) const;
    const KTemplateBlock* Root() const { return root_.get(); }

private:
    std::unique_ptr<KTemplateBlock> root_;
};

}  // namespace bm
