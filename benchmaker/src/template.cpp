/*
 * Reads a testbench template into a tree of lines, options and nested blocks, and writes that tree
 * out through a context. Reader goes through the file once and calls itself at a begin tag, while
 * ParseTemplateLine cuts ordinary lines into literals and variable references. On output a block
 * writes its lines itself but passes options and child blocks to the context, which decides
 * whether and how often a block's content is written. Writing leaves the tree unchanged, so one
 * block can be expanded many times with different variable values.
 */
#include "template.h"

#include <cctype>
#include <cstring>

#include <fmt/format.h>

#include "errors.h"
#include "platform/text.h"

namespace bm {
namespace {

// Indexed by BlockKind, so the order must match that enum and kEndTags.
const char* const kBeginTags[kBlockKinds] = {
    "[for_all_signals_begin]", "[process_body_begin]",       "[for_all_changes_begin]", "[on_any_event_begin]",
    "[if_wait_time_begin]",    "[clock_process_body_begin]", "[for_all_clocks_begin]",  "[if_any_clock_process_begin]",
};
const char* const kEndTags[kBlockKinds] = {
    "[for_all_signals_end]", "[process_body_end]",       "[for_all_changes_end]", "[on_any_event_end]",
    "[if_wait_time_end]",    "[clock_process_body_end]", "[for_all_clocks_end]",  "[if_any_clock_process_end]",
};
// Indexed by TemplateOption; the position found by the reader is the number the context receives.
const char* const kOptions[kOptionCount] = {
    "{use_quoted_display}",
    "{use_filter_signals}",
    "{use_filter_variables}",
    "{use_filter_ports}",
    "{use_filter_inports}",
    "{use_filter_outports}",
    "{use_filter_inoutports}",
    "{use_filter_buffers}",
    "{use_filter_linkages}",
    "{apply_filter}",
    "{separate_clock_process}",
    "{apply_unknown_conversion}",
    "{raw_time}",
};
// Indexed by VariableCode. Slot 0 is empty because code 0 marks a literal fragment, and
// FindVariable starts at 1.
const char* const kVariables[kVariableCount] = {
    "",
    "signal_name",
    "direction",
    "vhdl_type",
    "signal_value",
    "stim_state",
    "clock_formula",
    "clock_period",
    "clock_process_label",
    "value_bits_count",
    "current_time",
    "wait_time",
    "time",
    "date",
    "no_break",
    "version",
    "max_time",
};

// A line's text after its leading white space begins with `tag` (any case).
bool StartsWith(const char* text, const char* tag) {
    const size_t n = std::strlen(tag);
    // The length is tested first so that the view stays inside the text. Just the beginning is
    // compared, so whatever follows a tag or option on its line is dropped with it.
    return std::strlen(text) >= n && plat::EqualNoCase(std::string_view(text, n), tag);
}

// The word of a line that looks like a directive: "[word]" or "{word}" at
// its start; empty when it does not look like one.
std::string DirectiveWord(const char* text, char open, char close) {
    if (*text != open) return {};
    const char* p = text + 1;
    while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_') ++p;
    // "[foo_1] x" gives "[foo_1]", while "[]" and "[3:0]" give nothing, so such lines pass strict
    // checking as text.
    if (p == text + 1 || *p != close) return {};
    return std::string(text, p + 1);
}

// Holds the reading position shared by the nested LoadBlock calls. open_ mirrors the recursion,
// with the innermost block last, and serves the messages of strict checking.
class Reader {
public:
    Reader(std::FILE* f, std::string path, bool strict) : file_(f), path_(std::move(path)), strict_(strict) {}

    // Reads until the end tag of its own kind, or until the end of the file for the top level. The
    // end tag of another kind does not close the block: it is kept as text, or refused when
    // strict.
    std::unique_ptr<KTemplateBlock> LoadBlock(int kind, int beginLine) {
        auto block = std::make_unique<KTemplateBlock>(kind);
        open_.push_back(kind);
        const char* end = kind >= 0 ? kEndTags[kind] : nullptr;
        std::string line;
        while (ReadLine(line)) {
            const char* text = line.c_str();
            while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
            if (end && StartsWith(text, end)) {
                open_.pop_back();
                return block;
            }
            int child = -1;
            for (int k = 0; k < kBlockKinds && child < 0; ++k)
                if (StartsWith(text, kBeginTags[k])) child = k;
            if (child >= 0) {
                // The child reads from the same file up to its end tag, so this loop goes on with
                // the line after it. lineNo_ is still the line of the begin tag here.
                block->Append(LoadBlock(child, lineNo_));
                continue;
            }
            int option = -1;
            for (int i = 0; i < kOptionCount && option < 0; ++i)
                if (StartsWith(text, kOptions[i])) option = i;
            if (option >= 0) {
                block->Append(std::make_unique<KTemplateOption>(option));
                continue;
            }
            if (strict_) CheckDirective(text);
            // The whole line is parsed, not the trimmed text, so its indentation reaches the
            // output.
            block->Append(std::make_unique<KTemplateLine>(ParseTemplateLine(line)));
        }
        if (kind >= 0) {
            CHError e(kErrUnclosed, kIdsUnclosedBlock, kBeginTags[kind], kEndTags[kind], path_);
            e.file = path_;
            // The begin tag's line is reported, since the end of the file would not show which
            // block was left open.
            e.line = beginLine;
            throw e;
        }
        open_.pop_back();
        return block;
    }

private:
    static constexpr HRESULT kErrUnclosed = static_cast<HRESULT>(0x8004006Au);
    static constexpr HRESULT kErrSyntax = static_cast<HRESULT>(0x8004006Bu);

    // Reads up to 1023 characters: a longer line comes as several.
    bool ReadLine(std::string& line) {
        char buffer[1024];
        if (!std::fgets(buffer, sizeof buffer, file_)) return false;
        // Only the first piece of a long line counts: one of 1500 characters comes as 1023 and
        // 477, both under the same number.
        if (atLineStart_) ++lineNo_;
        line.assign(buffer);
        atLineStart_ = !line.empty() && line.back() == '\n';
        // Text mode: a CR LF line end reads as LF.
        if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n') line.erase(line.size() - 2, 1);
        return true;
    }

    [[noreturn]] void Refuse(const std::string& what) {
        CHError e;
        e.code = kErrSyntax;
        e.message = fmt::format("{}:{}: {}", path_, lineNo_, what);
        e.file = path_;
        e.line = lineNo_;
        throw e;
    }

    // Strict templates: a line that looks like a tag or an option must be one.
    void CheckDirective(const char* text) {
        if (std::string word = DirectiveWord(text, '[', ']'); !word.empty()) {
            for (int k = 0; k < kBlockKinds; ++k) {
                if (!plat::EqualNoCase(word, kEndTags[k])) continue;
                // A matching end tag was already taken by LoadBlock, so one found here belongs to
                // another kind. Refuse does not return, so the tables below are not indexed with
                // the -1 of the top level.
                const int current = open_.back();
                if (current < 0) Refuse(fmt::format("end tag {} closes no open block", kEndTags[k]));
                Refuse(fmt::format("end tag {} found inside {} (expected {})", kEndTags[k], kBeginTags[current],
                                   kEndTags[current]));
            }
            Refuse(fmt::format("unknown directive {}", word));
        }
        if (std::string word = DirectiveWord(text, '{', '}'); !word.empty())
            Refuse(fmt::format("unknown option {}", word));
    }

    std::FILE* file_;
    std::string path_;
    bool strict_;
    int lineNo_ = 0;
    bool atLineStart_ = true;
    std::vector<int> open_;
};

}  // namespace

const char* BeginTag(int kind) { return kind >= 0 && kind < kBlockKinds ? kBeginTags[kind] : ""; }
const char* EndTag(int kind) { return kind >= 0 && kind < kBlockKinds ? kEndTags[kind] : ""; }
const char* OptionText(int index) { return index >= 0 && index < kOptionCount ? kOptions[index] : ""; }
const char* VariableName(int code) { return code > 0 && code < kVariableCount ? kVariables[code] : ""; }

int FindVariable(const std::string& name) {
    for (int code = 1; code < kVariableCount; ++code)
        if (plat::EqualNoCase(name, kVariables[code])) return code;
    return 0;
}

// "<signal_name> : <foo>;" gives the variable 1 and the literal " : <foo>;", because an unknown
// name stays text.
std::vector<Fragment> ParseTemplateLine(const std::string& input) {
    std::string text = input;
    std::vector<Fragment> out;
    size_t resume = 0;  // start of the pending literal
    size_t scan = 0;
    while (true) {
        const size_t lt = text.find('<', scan);
        if (lt == std::string::npos) break;
        const size_t gt = text.find('>', lt + 1);
        const int code = gt == std::string::npos ? 0 : FindVariable(text.substr(lt + 1, gt - lt - 1));
        if (code == 0) {
            // The search goes on just after this "<", not after the ">". So "<a<time>" still
            // yields the literal "<a" and the variable time.
            scan = lt + 1;
            continue;
        }
        if (lt > resume) out.push_back({0, text.substr(resume, lt - resume)});
        // The tag leaves no fragment of its own: "a<no_break>" with its newline becomes the
        // literal "a".
        if (code == kNoBreak) {
            // The line's last newline goes, so what is written next follows.
            const size_t nl = text.rfind('\n');
            if (nl != std::string::npos && nl > gt) text.erase(nl, 1);
        } else {
            out.push_back({code, {}});
        }
        resume = scan = gt + 1;
    }
    if (resume < text.size()) out.push_back({0, text.substr(resume)});
    return out;
}

HRESULT KTemplateLine::Write(ITemplateContext* context, std::FILE* file) const {
    if (!context || !file) return E_INVALIDARG;
    for (const Fragment& f : fragments_) {
        // Variables are asked for at each write, so the same line shows the values of whichever
        // signal or step is current.
        const std::string text = f.code == 0 ? f.text : context->GetVariable(f.code);
        if (!text.empty() && std::fputs(text.c_str(), file) < 0) return static_cast<HRESULT>(0x80040000u);
    }
    return S_OK;
}

HRESULT KTemplateBlock::Write(ITemplateContext* context, std::FILE* file) const {
    HRESULT hr = S_OK;
    // Items run in file order, so an option acts on what follows it. An option's own Write returns
    // E_UNEXPECTED, which is why it goes to SetOption instead.
    for (const auto& item : items_) {
        if (item->GetBlockKind() >= 0)
            hr = context->ExpandBlock(static_cast<const KTemplateBlock*>(item.get()), file);
        else if (item->GetOption() >= 0)
            hr = context->SetOption(item->GetOption());
        else
            hr = item->Write(context, file);
        if (FAILED(hr)) return hr;
    }
    return hr;
}

std::unique_ptr<KTemplate> KTemplate::Read(const std::string& path, bool strict) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        CHError e(static_cast<HRESULT>(0x80040065u), kIdsOpenFile, path);
        e.file = path;
        throw e;
    }
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    Reader reader(f, path, strict);
    auto t = std::make_unique<KTemplate>();
    t->root_ = reader.LoadBlock(kTopLevel, 0);
    // A read error ends the lines just as the end of the file does, so it has to be told apart
    // here before the tree is handed out.
    if (std::ferror(f)) {
        CHError e(static_cast<HRESULT>(0x80040065u), kIdsOpenFile, path);
        e.file = path;
        throw e;
    }
    return t;
}

// The root goes through the context as well, which sees it as kTopLevel.
HRESULT KTemplate::Generate(ITemplateContext* context, std::FILE* file) const {
    if (!context || !file) return E_INVALIDARG;
    if (!root_) return E_UNEXPECTED;
    return context->ExpandBlock(root_.get(), file);
}

}  // namespace bm
