// cosimpeer: an external simulator for co-simulation tests and examples.  It
// serves the kernel's link with a small model of its own and can fail in
// each way a real one might, on purpose.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cosimlink/link.h"
#include "platform/cli.h"

namespace {

using cosimlink::PortLine;

// The four "At" fields count simulate commands from 1, so their default of 0 never matches and
// switches the failure off. size holds the argument as text until ParsePeerArguments has checked
// it and filled link.size.
struct Options {
    std::string model = "copy";
    std::string log;
    std::string top;
    int initError = 0;
    int dieAt = 0, crashAt = 0, hangAt = 0, badCodeAt = 0;
    std::vector<std::string> ask;
    int timeoutSeconds = 60;
    cosimlink::PeerArguments link;
    std::string size;
};

// The outputs for the inputs (pin codes in port order).
std::vector<uint32_t> Evaluate(const std::string& model, const std::vector<uint32_t>& in, size_t outputs) {
    // Starting from X settles the outputs that have no input in copy and invert: with 2 inputs and
    // 3 outputs, the third stays X.
    std::vector<uint32_t> out(outputs, cosimlink::pin::X);
    auto known = [](uint32_t c) { return c == 0 || c == 1; };
    for (size_t k = 0; k < outputs; ++k) {
        if (model == "copy" || model == "invert") {
            if (k < in.size()) {
                const uint32_t c = in[k];
                // Only 0 and 1 can be inverted as 1 - c; for a larger code the unsigned
                // subtraction would wrap, so anything else becomes X.
                out[k] = !known(c) ? cosimlink::pin::X : model == "copy" ? c : 1 - c;
            }
        } else if (model == "and" || model == "or" || model == "xor") {
            // The start value leaves the result unchanged: 1 for and, 0 for or and xor. With no
            // inputs it is the result itself.
            uint32_t v = model == "and" ? 1 : 0;
            bool unknown = false;
            for (uint32_t c : in) {
                if (!known(c)) {
                    // A dominating value decides even beside an unknown one.
                    if ((model == "and" && c == 0) || (model == "or" && c == 1)) continue;
                    unknown = true;
                    continue;
                }
                v = model == "and" ? (v & c) : model == "or" ? (v | c) : (v ^ c);
            }
            // For and, the inputs 0 and X give v = 0, which no other input can alter, so the
            // output is 0. The inputs 1 and X give v = 1, which X could still alter, so the output
            // is X. An xor is never settled this way.
            const bool dominated = (model == "and" && v == 0) || (model == "or" && v == 1);
            out[k] = unknown && !dominated ? cosimlink::pin::X : v;
        }
    }
    return out;
}

// An empty path opens no file and turns each call into a no-op. The file is opened for appending,
// so several runs can share one log.
class Log {
public:
    explicit Log(const std::string& path) {
        if (!path.empty()) out_.open(path, std::ios::app);
    }
    void operator()(const std::string& line) {
        if (out_.is_open()) {
            out_ << line << '\n';
            // Flushed line by line, so that what was logged survives the SIGKILL of --crash-at,
            // which leaves no chance to write out buffers.
            out_.flush();
        }
    }

private:
    std::ofstream out_;
};

// Answers commands one at a time until told to terminate. Word 0 carries the command, word 4 the
// status of an initialisation, and the text area or the port slots the data. Returns 0 after
// Terminate, 3 for --die-at and 1 for other endings.
int Serve(const Options& o) {
    std::string why;
    auto buffer = cosimlink::SharedBuffer::Open(o.link.buffer, o.link.size, &why);
    // Each step runs only if the one before it worked, so why keeps the first failure and testing
    // response covers all three.
    auto request = buffer ? cosimlink::Event::Open(o.link.request, &why) : nullptr;
    auto response = request ? cosimlink::Event::Open(o.link.response, &why) : nullptr;
    if (!response) {
        fmt::print(stderr, "cosimpeer: {}\n", why);
        return 1;
    }
    Log log(o.log);
    std::vector<PortLine> ports;
    int simulates = 0;
    // The kernel notices a peer that ends; one that outlives its kernel ends
    // after the time-out.
    const std::chrono::seconds timeout(o.timeoutSeconds);
    // When the kernel process ends, the system gives this process another parent, so a changed
    // parent id shows that the kernel is gone.
    const pid_t parent = getppid();
    auto kernelAlive = [parent] { return getppid() == parent; };
    for (;;) {
        if (request->WaitFor(timeout, kernelAlive) != cosimlink::Event::Wait::Signalled) {
            fmt::print(stderr, "cosimpeer: no command from the kernel\n");
            return 1;
        }
        // Cleared before the answer is sent: once response is set the kernel may post its next
        // request, and a later Reset would wipe that out.
        request->Reset();
        const int32_t command = buffer->Word(0);
        if (command == cosimlink::command::Initialise) {
            const std::string text = buffer->Text(cosimlink::kTextOffset);
            log("init " + std::to_string(text.size()));
            if (!o.top.empty()) log("top " + o.top);
            if (!cosimlink::ParsePortText(text, ports, &why)) {
                fmt::print(stderr, "cosimpeer: {}\n", why);
                // A non-zero status is still sent before leaving, so the kernel gets an answer
                // instead of having to wait.
                buffer->SetWord(4, 99);
                response->Set();
                return 1;
            }
            for (const PortLine& p : ports) log(fmt::format("port {} {} {}", p.name, p.mode, p.type));
            for (const std::string& name : o.ask) {
                // The name overwrites the port text, which has already been parsed into ports. The
                // kernel puts the value at the same offset, so each question must be finished
                // before the next one starts.
                buffer->SetText(cosimlink::kTextOffset, name);
                buffer->SetWord(4, cosimlink::status::ValueRequest);
                response->Set();
                if (request->WaitFor(timeout, kernelAlive) != cosimlink::Event::Wait::Signalled) return 1;
                request->Reset();
                if (buffer->Word(0) != cosimlink::command::ValueSupplied) {
                    log("value " + name + " missing");
                    return 1;  // the kernel no longer waits
                }
                log(fmt::format("value {} {}", name, buffer->Word(cosimlink::kTextOffset)));
            }
            // The final status goes out only after all the questions; 0 reports success. Any other
            // value is delivered first and then ends the peer.
            buffer->SetWord(4, o.initError);
            response->Set();
            if (o.initError) return 1;
        } else if (command == cosimlink::command::Simulate) {
            ++simulates;
            // With --die-at 2 the first simulate is answered as usual and the second ends the
            // process here, with response never set.
            if (simulates == o.dieAt) return 3;
            if (simulates == o.crashAt) raise(SIGKILL);
            if (simulates == o.hangAt) {
                // Never answers: waits for a command that does not come.
                request->WaitFor(std::chrono::hours(1), kernelAlive);
                return 1;
            }
            std::vector<uint32_t> in;
            std::vector<size_t> outSlots;
            std::string line = "simulate";
            // Slots follow the position in the whole port list, not among inputs or outputs alone.
            // With the ports input, output, input, slots 0 and 2 are read into in, and outSlots
            // holds 1.
            for (size_t i = 0; i < ports.size(); ++i) {
                if (ports[i].Input()) {
                    in.push_back(uint32_t(buffer->Word(cosimlink::SlotOffset(uint32_t(i)))));
                    line += " " + std::to_string(in.back());
                } else {
                    outSlots.push_back(i);
                }
            }
            const std::vector<uint32_t> out = Evaluate(o.model, in, outSlots.size());
            line += " ->";
            for (size_t k = 0; k < outSlots.size(); ++k) {
                // The replaced code is also what gets logged, so the log shows what was really
                // sent.
                const uint32_t code = simulates == o.badCodeAt ? 7 : out[k];
                buffer->SetWord(cosimlink::SlotOffset(uint32_t(outSlots[k])), int32_t(code));
                line += " " + std::to_string(code);
            }
            log(line);
            // Set comes after all the slots are written, since the kernel may read them as soon as
            // it wakes.
            response->Set();
        } else if (command == cosimlink::command::Terminate) {
            // No answer is sent; the end of the process is the reply.
            log("terminate");
            return 0;
        } else {
            fmt::print(stderr, "cosimpeer: unknown command {}\n", command);
            return 1;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    plat::CliApp app{
        "Serves a co-simulated region for the kernel with a small model: the kernel starts it with the "
        "link's buffer name, buffer size and event names after the options.",
        "cosimpeer"};
    app.add_option("--model", o.model,
                   "how outputs follow inputs: copy (output k is input k), invert, and, or, xor "
                   "(every output of all inputs)")
        ->check(plat::OneOf({"copy", "invert", "and", "or", "xor"}));
    app.add_option("--log", o.log, "append every command received to this file");
    app.add_option("--top", o.top, "the file of the model (logged only)");
    app.add_option("--ask", o.ask, "ask the kernel for this signal's value while initialising; repeatable");
    app.add_option("--init-error", o.initError, "answer the initialisation with this error code");
    app.add_option("--die-at", o.dieAt, "exit with status 3 on the N-th simulate command, without answering");
    app.add_option("--crash-at", o.crashAt, "kill itself on the N-th simulate command");
    app.add_option("--hang-at", o.hangAt, "never answer the N-th simulate command");
    app.add_option("--bad-code-at", o.badCodeAt, "answer the N-th simulate command with the code 7 on every output");
    app.add_option("--timeout", o.timeoutSeconds, "seconds to wait for a command")->check(plat::PositiveNumber);
    app.add_option("buffer", o.link.buffer, "name of the shared buffer")->required();
    app.add_option("size", o.size, "its size in bytes")->required();
    app.add_option("request", o.link.request, "name of the request event")->required();
    app.add_option("response", o.link.response, "name of the response event")->required();
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;
    // ParsePeerArguments expects a command line that ends in buffer, size, request and response,
    // so one is rebuilt in that order behind a program name. These are copies, so the parser can
    // write to o.link while reading them, and last must live as long as args points into it.
    std::vector<std::string> last{"cosimpeer", o.link.buffer, o.size, o.link.request, o.link.response};
    std::vector<char*> args;
    for (std::string& s : last) args.push_back(s.data());
    std::string why;
    if (!cosimlink::ParsePeerArguments(int(args.size()), args.data(), o.link, &why))
        return plat::UsageError(app, why);
    return Serve(o);
}
