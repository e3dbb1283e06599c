// More than a value: the type text, the value in the model, and for a
// signal the value just before its last event and the time of that event.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "kernel/enginecontrol.h"
#include "kernel/builtins/vhdlfiles.h"
#include "kernel/control/inspect.h"
#include "kernel/control/simulator.h"
#include "lookup.h"
#include "platform/text.h"
#include "state.h"
#include "typetext.h"

namespace kpc {

namespace {
// Fills a BSignalInfo for one path, a signal's or a variable's. The signal side works from the
// record the path lookup leaves behind, so no other lookup may come between the two. The variable
// side works from a selection of its own and can follow an access value to its object. The value
// pointer leads into the model's storage, or for a file into a buffer kept in control, while a
// signal's last value is a copy.
constexpr uint32_t kFileDescriptionBytes = 272;

bool FillSignalInfo(BSignalInfo& info) {
    const LastLookup l = KP_GetLastLookup();
    std::optional<std::string> text = TypeInfoText(l.type);
    if (!text) return false;
    info.typeText = *text;
    const kpe::ModelTables& t = kpe::BoundTables();
    info.value = t.curValues + t.infos[l.firstScalar].valueIndex;
    struct Scalar {
        uint32_t valueIndex;
        bool oneWord;
    };
    std::vector<Scalar> scalars;
    if (!KP_ForEachScalarOfLastLookup([&](uint32_t s, const TypeRef& st) {
            scalars.push_back({t.infos[s].valueIndex, st.OneWord()});
            return 1;
        }))
        return false;
    int64_t latestEvent = 0;
    uint32_t flags = 0;
    for (const Scalar& s : scalars) {
        const int64_t e = t.lastEvent[s.valueIndex];
        // Scalars without an event time are left out; when none has one, the reported time stays
        // 0.
        if (e != kNoTime) latestEvent = std::max(latestEvent, e);
        flags |= t.eventFlags[s.valueIndex];
    }
    // A scalar that changed before the latest event still holds the value
    // it had then; the others held their last value.
    const uint32_t bytes = l.sizeBytes & ~3u;
    // Whole words only, zeroed first, so what the copy below does not reach reads as 0.
    info.lastValue.assign(bytes, 0);
    uint32_t at = 0;
    for (const Scalar& s : scalars) {
        const uint32_t words = s.oneWord ? 1 : 2;
        if (at + 4 * words > bytes) break;
        // With last events at 10 and 30, the latest is 30: the first scalar gives its current
        // value, the second its stored last value.
        const bool earlier = t.lastEvent[s.valueIndex] < latestEvent;
        const uint32_t* from = (earlier ? t.curValues : t.lastValues) + s.valueIndex;
        std::memcpy(info.lastValue.data() + at, from, 4 * words);
        at += 4 * words;
    }
    info.size = bytes;
    info.lastEventTime = latestEvent;
    // The flags were ORed together, so an event on one scalar marks the whole signal.
    info.event = uint8_t(flags & kevent::Event);
    return true;
}

// The designated object of an access value: its address and type; false
// for a null value or one that designates nothing any more.
bool Dereference(uint32_t*& address, TypeRef& type, uint32_t& bytes) {
    const uint32_t object = kpe::KP_LookupAccess(address[0], address[1]);
    if (object == 0 || object == kpe::kInvalidAccess) return false;
    TypeRef d = type.Element();
    // The caller's address and type change only from here on, after the null and invalid cases
    // have returned.
    address = kpe::Ptr<uint32_t>(object);
    type = d;
    bytes = 4 * d.ValueWords();
    if (d.Kind() != tkind::Array) return true;
    bool open = false;
    for (uint32_t k = 0; k < d.Dimensions(); ++k) open |= d.Index(k).unconstrained;
    if (!open) return true;
    // An open array's object begins with {length, left, descending} per
    // dimension.
    uint64_t count = 1;
    // A negative length counts as 0. Lengths 4 and 3 with one-word elements give count 12, a
    // header of 6 words to skip and 48 bytes.
    for (uint32_t k = 0; k < d.Dimensions(); ++k) count *= uint64_t(std::max<int32_t>(0, int32_t(address[3 * k])));
    address += 3 * d.Dimensions();
    bytes = uint32_t(std::min<uint64_t>(count * 4 * d.Element().ValueWords(), UINT32_MAX));
    return true;
}
}  // namespace

}  // namespace kpc

bool BSimul::GetAdditionalSignalInfo(const char* path, int, BSignalInfo& info) {
    if (!path || !kpc::KP_LookupSignal(path)) return false;
    return kpc::FillSignalInfo(info);
}

bool BSimul::GetAdditionalVariableInfo(const char* path, int, BSignalInfo& info, bool dereference) {
    if (!path) return false;
    kpc::VariableSelection v;
    // A failed lookup still goes on when it marked the selection as a file.
    if (!kpc::KP_LookupVariable(plat::ToLowerAscii(path), v) && !v.isFile) return false;
    if (v.isFile) {
        std::string& d = kpc::control.fileDescription;
        // One buffer serves all file queries: the next one overwrites the text an earlier
        // info.value points to. It stays all zeros for a file that is not open.
        d.assign(kpc::kFileDescriptionBytes, '\0');
        const builtins::files::XF_FileObject* f = v.address ? builtins::files::FileAt(v.address[0]) : nullptr;
        if (f && builtins::files::xfIsOpen(f)) {
            const std::string text = fmt::format("{} {}", builtins::files::xfGetModeName(f),
                                                 builtins::files::xfGetFileName(f));
            // At most 271 bytes are copied, which keeps a terminating zero.
            std::memcpy(d.data(), text.data(), std::min<size_t>(text.size(), kpc::kFileDescriptionBytes - 1));
        }
        std::optional<std::string> text = kpc::TypeInfoText(v.type);
        if (!text) return false;
        info.typeText = *text;
        info.value = d.data();
        info.size = kpc::kFileDescriptionBytes;
        return true;
    }
    uint32_t* address = v.address;
    kpc::TypeRef type = v.type;
    uint32_t bytes = v.sizeBytes;
    if (type.Kind() == tkind::Access) {
        if (dereference) {
            if (!kpc::Dereference(address, type, bytes)) return false;
        } else {
            // Without dereferencing, the value stays the access value itself and only its state is
            // looked up.
            const uint32_t object = kpe::KP_LookupAccess(address[0], address[1]);
            info.accessNull = object == 0;
            info.accessInvalid = object == kpe::kInvalidAccess;
        }
    }
    // Taken after any dereference, so the text describes the designated object, not the access
    // type.
    std::optional<std::string> text = kpc::TypeInfoText(type);
    if (!text) return false;
    info.typeText = *text;
    info.value = address;
    info.size = bytes;
    return true;
}
