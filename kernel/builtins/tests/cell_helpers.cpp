#include "cell_helpers.h"

#include "queues/assign.h"
#include "queues/waits.h"

namespace ct {

namespace {
struct Drive {
    uint32_t net;
    Wave wave;
};
std::map<uint32_t, Drive>& Drives() {
    static std::map<uint32_t, Drive> d;
    return d;
}

void StimulusBody() {
    using namespace kpe;
    const Drive& d = Drives().at(engine.process.current);
    int32_t drv = detail::LookupProcessDriver(engine.tables, engine.tables.infos + d.net, engine.process.current);
    std::vector<WaveElement> e;
    for (auto [t, v] : d.wave) e.push_back(WaveElement{t - engine.clock.now, 0, v, 0});
    if (!e.empty()) KP_ScheduleTransportWaveform(engine.tables.drivers + drv, uint32_t(e.size()), e.data());
    detail::WaitForever();
}
}  // namespace

void Stimuli::Drive(ModelBuilder& b, uint32_t net, Wave wave) {
    uint32_t p = b.AddProcess("stim" + std::to_string(net), StimulusBody);
    b.AddDriver(net, int32_t(p));
    Drives()[p] = {net, std::move(wave)};
}

void Stimuli::Clear() { Drives().clear(); }

std::string Chars(const std::vector<uint32_t>& nets) {
    std::string s;
    for (uint32_t n : nets) s += Char(n);
    return s;
}

Wave Clock(int64_t start, int64_t period, int periods) {
    Wave w;
    for (int i = 0; i < periods; ++i) {
        w.push_back({start + i * period, logic::H1});
        w.push_back({start + i * period + period / 2, logic::L0});
    }
    return w;
}

std::vector<std::string> Journal::With(const std::string& part) const {
    std::vector<std::string> out;
    for (const std::string& t : Texts())
        if (t.find(part) != std::string::npos) out.push_back(t);
    return out;
}

}  // namespace ct
