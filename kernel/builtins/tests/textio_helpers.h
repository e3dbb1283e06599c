// Shared pieces of the TEXTIO tests: a context whose reporter records, line
// objects made from texts, and a scripted standard input.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "kernel/builtins/textio.h"
#include "kernel/words.h"
#include "kernel/builtins/vhdlfiles.h"
#include "runtime/access.h"
#include "runtime/trap.h"

namespace tio {

class RecordingReporter : public builtins::Reporter {
public:
    void Report(int32_t severity, std::string_view text) override {
        lines.push_back(std::to_string(severity) + " " + std::string(text));
    }
    std::vector<std::string> lines;
};

// A fresh access table and file list for each test, and a context.
class TextioTest : public ::testing::Test {
protected:
    void SetUp() override {
        kpe::KP_InitAccessTable();
        builtins::files::ResetFiles();
        builtins::textio::ResetTextio();
        ctx.reporter = &reporter;
    }
    void TearDown() override {
        builtins::files::ResetFiles();
        kpe::KP_FreeAccessTable();
    }
    // A line object holding `text` (allocated as READLINE would).
    kpe::AccessValue Line(const std::string& text) {
        uint32_t storage = 0;
        kpe::AccessValue v = kpe::KP_AllocateAccess(uint32_t(12 + 4 * text.size()), &storage);
        uint32_t* o = kpe::Ptr<uint32_t>(storage);
        o[0] = uint32_t(text.size());
        o[1] = 1;
        o[2] = 0;
        for (size_t i = 0; i < text.size(); ++i) o[3 + i] = static_cast<unsigned char>(text[i]);
        return v;
    }
    RecordingReporter reporter;
    builtins::Context ctx;
};

// Answers standard-input requests from a script: a text confirmed, or
// nullopt for a cancel.
class ScriptedInput : public builtins::files::StdInputProvider {
public:
    ScriptedInput() : previous_(builtins::files::SetStdInputProvider(this)) {}
    ~ScriptedInput() override { builtins::files::SetStdInputProvider(previous_); }
    builtins::files::StdInputAnswer RequestLine() override {
        ++requests;
        if (answers.empty()) return {};
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<builtins::files::StdInputAnswer> answers;
    int requests = 0;

private:
    builtins::files::StdInputProvider* previous_;
};

// The number of the run-time error `f` raised, 0 when it returned.
template <class F>
uint32_t TrapOf(F&& f) {
    try {
        f();
    } catch (const kpe::ProcessTrap& t) {
        return t.error.id;
    }
    return 0;
}

using TrapRecorder = kpe::RecordingTrapHandler;

}  // namespace tio
