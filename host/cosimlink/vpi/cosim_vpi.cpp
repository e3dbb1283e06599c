// cosim.vpi: iverilog's vvp as the external simulator of a co-simulated
// region.  The region's Verilog module is instantiated in a wrapper whose
// inputs are regs and outputs wires with the ports' names, and which calls
// $cosim_serve once at time 0:
//
//     module wrapper; reg a, b; wire [1:0] y; sub u(.a(a), .b(b), .y(y));
//       initial $cosim_serve; endmodule
//
// The kernel starts `vvp -M DIR -m cosim wrapper.vvp` with the link's four
// names after it.  Each simulate command puts the inputs on the regs and lets
// one time unit pass; the outputs are read once that time step has settled.
#include <unistd.h>
#include <vpi_user.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cosimlink/link.h"

namespace {

struct Pin {
    vpiHandle object = nullptr;
    size_t position = 0;  // character of the object's binary string
    bool input = false;
};

struct Server {
    std::unique_ptr<cosimlink::SharedBuffer> buffer;
    std::unique_ptr<cosimlink::Event> request, response;
    std::vector<Pin> pins;
    vpiHandle scope = nullptr;
    pid_t parent = 0;
};
Server server;

void Fail(const std::string& why) {
    vpi_printf(const_cast<char*>("cosim: %s\n"), why.c_str());
    vpi_control(vpiFinish, 1);
}

bool SameName(const char* a, const std::string& b) {
    if (std::strlen(a) != b.size()) return false;
    for (size_t i = 0; i < b.size(); ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
    return true;
}

// The net or reg of the wrapper's scope named `name` (letter case aside).
vpiHandle Find(const std::string& name) {
    for (int type : {vpiReg, vpiNet}) {
        vpiHandle it = vpi_iterate(type, server.scope);
        if (!it) continue;
        while (vpiHandle h = vpi_scan(it)) {
            if (SameName(vpi_get_str(vpiName, h), name)) {
                vpi_free_object(it);
                return h;
            }
        }
    }
    return nullptr;
}

// "d(3)" -> the object d and the character of bit 3; "a" -> a, 0.
bool MapPort(const cosimlink::PortLine& p, Pin& pin, std::string* why) {
    std::string name = p.name;
    long index = -1;
    const size_t open = name.find('(');
    if (open != std::string::npos) {
        index = std::strtol(name.c_str() + open + 1, nullptr, 10);
        name.resize(open);
    }
    pin.object = Find(name);
    pin.input = p.Input();
    if (!pin.object) {
        *why = fmt::format("the wrapper has no reg or wire {} for port {}", name, p.name);
        return false;
    }
    if (pin.input && vpi_get(vpiType, pin.object) != vpiReg) {
        *why = fmt::format("input port {} must be a reg of the wrapper", p.name);
        return false;
    }
    const int size = vpi_get(vpiSize, pin.object);
    if (index < 0) {
        pin.position = size_t(size - 1);
        return true;
    }
    s_vpi_value v{};
    v.format = vpiIntVal;
    vpiHandle l = vpi_handle(vpiLeftRange, pin.object), r = vpi_handle(vpiRightRange, pin.object);
    if (!l || !r) {
        *why = fmt::format("{} has no range for port {}", name, p.name);
        return false;
    }
    vpi_get_value(l, &v);
    const long left = v.value.integer;
    vpi_get_value(r, &v);
    const long right = v.value.integer;
    const long lo = std::min(left, right), hi = std::max(left, right);
    if (index < lo || index > hi) {
        *why = fmt::format("{}[{}:{}] has no bit {} for port {}", name, left, right, index, p.name);
        return false;
    }
    pin.position = size_t(left >= right ? left - index : index - left);
    return true;
}

char PinChar(int32_t code) { return code == 0 ? '0' : code == 1 ? '1' : code == 2 ? 'z' : 'x'; }
int32_t CharPin(char c) { return c == '0' ? 0 : c == '1' ? 1 : c == 'z' || c == 'Z' ? 2 : 3; }

std::string Bits(vpiHandle h) {
    s_vpi_value v{};
    v.format = vpiBinStrVal;
    vpi_get_value(h, &v);
    return v.value.str ? v.value.str : "";
}

bool WaitCommand() {
    const pid_t parent = server.parent;
    auto alive = [parent] { return getppid() == parent; };
    if (server.request->WaitFor(std::chrono::seconds(60), alive) != cosimlink::Event::Wait::Signalled) {
        Fail("no command from the kernel");
        return false;
    }
    server.request->Reset();
    return true;
}

PLI_INT32 Step(p_cb_data);

// Takes the next command: inputs onto the regs and a step of one time
// unit, or the end.
void NextCommand() {
    if (!WaitCommand()) return;
    const int32_t command = server.buffer->Word(0);
    if (command == cosimlink::command::Terminate) {
        vpi_control(vpiFinish, 0);
        return;
    }
    if (command != cosimlink::command::Simulate) {
        Fail(fmt::format("unexpected command {}", command));
        return;
    }
    std::map<vpiHandle, std::string> values;
    for (size_t i = 0; i < server.pins.size(); ++i) {
        const Pin& p = server.pins[i];
        if (!p.input) continue;
        auto it = values.find(p.object);
        if (it == values.end()) it = values.emplace(p.object, Bits(p.object)).first;
        if (p.position < it->second.size())
            it->second[p.position] = PinChar(server.buffer->Word(cosimlink::SlotOffset(uint32_t(i))));
    }
    for (auto& [object, bits] : values) {
        s_vpi_value v{};
        v.format = vpiBinStrVal;
        v.value.str = bits.data();
        vpi_put_value(object, &v, nullptr, vpiNoDelay);
    }
    s_vpi_time delay{};
    delay.type = vpiSimTime;
    delay.low = 1;
    s_cb_data cb{};
    cb.reason = cbAfterDelay;
    cb.cb_rtn = Step;
    cb.time = &delay;
    vpi_free_object(vpi_register_cb(&cb));
}

// A time step after the inputs: every output has settled.
PLI_INT32 Step(p_cb_data) {
    for (size_t i = 0; i < server.pins.size(); ++i) {
        const Pin& p = server.pins[i];
        if (p.input) continue;
        const std::string bits = Bits(p.object);
        server.buffer->SetWord(cosimlink::SlotOffset(uint32_t(i)),
                               p.position < bits.size() ? CharPin(bits[p.position]) : 3);
    }
    server.response->Set();
    NextCommand();
    return 0;
}

PLI_INT32 Serve(PLI_BYTE8*) {
    vpiHandle self = vpi_handle(vpiSysTfCall, nullptr);
    server.scope = vpi_handle(vpiScope, self);
    server.parent = getppid();
    s_vpi_vlog_info info{};
    vpi_get_vlog_info(&info);
    cosimlink::PeerArguments args;
    std::string why;
    if (!cosimlink::ParsePeerArguments(info.argc, info.argv, args, &why)) {
        Fail(why);
        return 0;
    }
    server.buffer = cosimlink::SharedBuffer::Open(args.buffer, args.size, &why);
    if (server.buffer) server.request = cosimlink::Event::Open(args.request, &why);
    if (server.request) server.response = cosimlink::Event::Open(args.response, &why);
    if (!server.response) {
        Fail(why);
        return 0;
    }
    if (!WaitCommand()) return 0;
    std::vector<cosimlink::PortLine> ports;
    int32_t status = cosimlink::status::Done;
    if (server.buffer->Word(0) != cosimlink::command::Initialise ||
        !cosimlink::ParsePortText(server.buffer->Text(cosimlink::kTextOffset), ports, &why)) {
        status = 98;
    } else {
        for (const auto& p : ports) {
            Pin pin;
            if (!MapPort(p, pin, &why)) {
                status = 97;
                break;
            }
            server.pins.push_back(pin);
        }
    }
    server.buffer->SetWord(4, status);
    server.response->Set();
    if (status != cosimlink::status::Done) {
        Fail(why);
        return 0;
    }
    NextCommand();
    return 0;
}

void Register() {
    s_vpi_systf_data tf{};
    tf.type = vpiSysTask;
    tf.tfname = const_cast<char*>("$cosim_serve");
    tf.calltf = Serve;
    vpi_register_systf(&tf);
}

}  // namespace

extern "C" {
void (*vlog_startup_routines[])() = {Register, nullptr};
}
