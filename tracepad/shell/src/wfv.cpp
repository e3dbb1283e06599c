/*
 * Converts an old waveform file to an events stream file and opens the result as a document.
 * ConvertWfvFile moves the wave stream to its user data, where a tree of signals is followed by
 * markers, and then goes back to the start to replay the value changes. The Converter's steps
 * share one read position and the records built from the tree, so they have to run in the order
 * tree, declarations, markers, values. A refused file surfaces as a thrown Stop, which
 * ConvertWfvFile turns into an error text and a removed target.
 */
#include "tracepad/shell/wfv.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "platform/text.h"
#include "tracepad/doc.h"
#include "tracepad/shell/names.h"
#include "tracepad/streams.h"
#include "tracetape/tracetape.h"

namespace tpad {

namespace {

// Also serves as a marker: ConvertWfvFile passes this text on without a file name, and
// OpenWfvDocument compares against it to add one.
constexpr const char* kInvalidFormat = "Invalid file format.";
// Deeper trees than any design has are refused rather than followed.
constexpr int kMaxDepth = 256;

// One signal or bus of the tree. The initial values stand for "not given", and Declare tests
// against the same numbers to decide which properties to write, so the two places must change
// together.
struct WfvRecord {
    int id = 0;
    // 0 means top level; real ids start at 2.
    int parent = 0;
    std::string ownName;   // as declared
    std::string fullName;  // parent's full name and own name
    std::string path;
    // -1 means no wave data. NextEventSized returns the same number at the end of the events, so
    // it cannot serve as a real handle.
    int32_t handle = -1;
    std::string typeInfo;
    int32_t mode = 0;
    uint32_t color = 0xFF000000u;
    int32_t height = 22;
    bool bold = false, vbus = false, inverted = false;
    int32_t shape = 0;
    int32_t radix = 0x3F;
    std::string stimulator;
    // Without "MaxTime" the signal lasts as long as the stream (-1).
    int64_t maxTime = -1;
    // Ids in file order; a child's position here is the index given to the writer.
    std::vector<int> children;
};

// Why a conversion stopped: the file ended early (a read failed) or its
// content is refused.
struct Stop {
    std::string why;
};

class Converter {
public:
    explicit Converter(tracetape::icTracetape& in) : in_(in) {}

    // Lowest byte first: the bytes 02 01 give 258. A short read ends the conversion.
    uint16_t ReadU16() {
        uint8_t b[2];
        if (!in_.ReadBytes(b, 2)) throw Stop{kInvalidFormat};
        return uint16_t(b[0] | b[1] << 8);
    }
    // A 16-bit length and then that many bytes without a terminator, so at most 65535 bytes.
    std::string ReadString() {
        const uint16_t n = ReadU16();
        std::string s(n, '\0');
        if (n && !in_.ReadBytes(s.data(), n)) throw Stop{kInvalidFormat};
        return s;
    }

    // Reads one list of siblings: a count, then for each node its key and value pairs followed by
    // the list of its children in the same form. A leaf carries a list with count 0, so it costs a
    // call as well; starting from depth 0, trees of up to 256 levels pass.
    void ReadNodes(int parent, int depth) {
        if (depth > kMaxDepth) throw Stop{"the signal tree is nested too deep"};
        const uint16_t count = ReadU16();
        for (uint16_t i = 0; i < count; ++i) {
            WfvRecord r;
            const uint16_t pairs = ReadU16();
            for (uint16_t p = 0; p < pairs; ++p) {
                // Two declarators are evaluated left to right, so the key is read before the
                // value. As arguments of one call their order would not be fixed.
                std::string key = ReadString(), value = ReadString();
                const char* v = value.c_str();
                // A key not listed below is ignored, but its value has been read already, so the
                // position stays right. A repeated key takes the last value.
                if (key == "Name") {
                    if (value.empty()) {
                        // The old editor's words for it, on standard output.
                        std::fputs("\nFatal error: Incorrect bus element name\n", stdout);
                        throw Stop{"a signal without a name"};
                    }
                    r.ownName = value;
                } else if (key == "Handle") {
                    r.handle = int32_t(std::strtol(v, nullptr, 10));
                } else if (key == "Type Info") {
                    r.typeInfo = value;
                } else if (key == "Mode") {
                    r.mode = int32_t(std::strtol(v, nullptr, 10));
                } else if (key == "Color") {
                    // Unsigned, so that a color above 2147483647, such as 4278190080 (0xFF000000),
                    // survives where long has 32 bits.
                    r.color = uint32_t(std::strtoul(v, nullptr, 10));
                } else if (key == "Height") {
                    // Keeps the low 16 bits as a signed number: 65558 becomes 22.
                    r.height = int16_t(std::strtol(v, nullptr, 10));
                } else if (key == "Bold") {
                    // The lowest bit decides, so "2" reads as false.
                    r.bold = std::strtol(v, nullptr, 10) & 1;
                } else if (key == "VBus") {
                    r.vbus = std::strtol(v, nullptr, 10) & 1;
                } else if (key == "Shape") {
                    r.shape = int32_t(std::strtol(v, nullptr, 10));
                } else if (key == "Radix") {
                    r.radix = int32_t(std::strtol(v, nullptr, 10)) & 0x3F;
                } else if (key == "Inverted") {
                    r.inverted = std::strtol(v, nullptr, 10) & 1;
                } else if (key == "Stimulator") {
                    r.stimulator = value;
                } else if (key == "MaxTime") {
                    r.maxTime = std::strtoll(v, nullptr, 10);
                }
            }
            // Every other number, as the old files expect.
            r.id = next_;
            // Numbers rise in the order of the tree, so a parent has a smaller id than its
            // children and walks over records_ meet it first.
            next_ += 2;
            r.parent = parent;
            const WfvRecord* up = parent ? &records_.at(parent) : nullptr;
            if (up && up->vbus) {
                // Children of a VBus stand on their own: neither the name nor the path of the
                // parent is put before theirs.
                r.fullName = r.ownName;
            } else if (up) {
                // Joined without a separator: "data" and "[3]" give "data[3]".
                r.fullName = up->fullName + r.ownName;
                r.path = up->path;
            } else {
                // A top-level name carries its path: "/top/u1/clk" gives path "top/u1/" and name
                // "clk". Anything the parser returns as the rest is dropped, and a name it cannot
                // split leaves both parts empty.
                KSignalNameParser names;
                std::string text = r.ownName;
                if (!text.empty() && text[0] == '/') text.erase(0, 1);
                if (names.Parse(text)) {
                    r.path = names.path;
                    r.fullName = names.name;
                }
                r.ownName = r.fullName;
            }
            const int id = r.id;
            // Markers find signals by this key, which for a top-level signal has no leading slash.
            // A repeated name points to the later record. The key must be built before the record
            // is moved away.
            nameTable_[r.path + r.fullName] = id;
            // Stored before the recursion, because the children look their parent up in records_.
            records_[id] = std::move(r);
            if (parent) records_.at(parent).children.push_back(id);
            ReadNodes(id, depth + 1);
        }
    }

    // Declares the whole tree before setting properties. A record with children becomes a bus, one
    // without a signal, and parent 0 is passed to the writer as -1.
    void Declare(KEventsStreamWriter& w) {
        w.BeginHeader();
        for (auto& [id, r] : records_) {
            const int index = IndexInParent(r);
            if (r.children.empty())
                w.DeclareSignal(id, r.ownName, r.parent ? r.parent : -1, index, r.mode, r.maxTime);
            else
                w.DeclareBus(id, int(r.children.size()), r.ownName, r.parent ? r.parent : -1, index, r.mode,
                             r.maxTime);
        }
        for (auto& [id, r] : records_) {
            if (r.color != 0xFF000000u) w.SetProperty(id, "Color", std::to_string(r.color));
            if (r.height != 22) w.SetProperty(id, "Height", std::to_string(r.height));
            if (r.bold) w.SetProperty(id, "Bold", "1");
            if (r.vbus) w.SetProperty(id, "VBus", "1");
            if (r.shape != 0) w.SetProperty(id, "Shape", std::to_string(r.shape));
            if (r.radix != 0x3F) w.SetProperty(id, "Radix", std::to_string(r.radix));
            if (r.inverted) w.SetProperty(id, "Inverted", "1");
            if (!r.stimulator.empty()) w.SetProperty(id, "Stimulator", r.stimulator);
        }
    }

    // An unknown name refuses the whole file, not just the marker.
    int Lookup(const std::string& name) {
        auto it = nameTable_.find(name);
        if (it == nameTable_.end()) throw Stop{fmt::format("a marker names an unknown signal \"{}\"", name)};
        return it->second;
    }

    void Markers(KEventsStreamWriter& w) {
        // The first kind is read by hand because running out of data is allowed here. After a
        // marker the list must go on to a kind of 0, and ReadU16 throws if the file ends sooner.
        uint8_t b[2];
        // A file that ends after its tree has no markers.
        if (!in_.ReadBytes(b, 2)) return;
        for (uint16_t kind = uint16_t(b[0] | b[1] << 8); kind != 0; kind = ReadU16()) {
            if (kind == 3) {
                // The fields are time, text, signal name, two unused ones and the row. Unused
                // fields must still be read to reach the next one.
                const int64_t time = std::strtoll(ReadString().c_str(), nullptr, 10);
                const std::string text = ReadString(), name = ReadString();
                ReadString();
                ReadString();
                const int row = std::atoi(ReadString().c_str());
                // The row goes first, so commas inside the text cannot be mistaken for the one
                // that ends it.
                w.WriteMarker(Lookup(name), time, "Comment", fmt::format("{},{}", row, text));
            } else if (kind == 4) {
                // The fields are both times, four unused ones, the row, another unused one and the
                // two signal names.
                const int64_t first = std::strtoll(ReadString().c_str(), nullptr, 10);
                const int64_t second = std::strtoll(ReadString().c_str(), nullptr, 10);
                for (int i = 0; i < 4; ++i) ReadString();
                const int row = std::atoi(ReadString().c_str());
                ReadString();
                const int a = Lookup(ReadString()), other = Lookup(ReadString());
                int64_t length;
                // Times come from the file and may lie too far apart for 64 bits. From 100 to 350
                // the length is 250; it is negative when the second time is earlier.
                if (__builtin_sub_overflow(second, first, &length)) throw Stop{"a measurement is too long"};
                w.WriteMarker(a, first, "Measurement", fmt::format("{},{},{}", row, other, length));
            } else {
                // Without knowing the kind there is no telling how many fields to skip, so reading
                // cannot go on.
                throw Stop{fmt::format("a marker of unknown kind {}", kind)};
            }
        }
    }

    void Values(KEventsStreamWriter& w) {
        w.BeginEvents();
        for (auto& [id, r] : records_)
            if (!r.typeInfo.empty()) w.RegisterType(id, r.typeInfo);
        // The stream takes values of typed signals only.
        std::map<int, int> handles;
        // When typed records share a handle, the one with the highest id receives the values.
        for (auto& [id, r] : records_)
            if (r.handle != -1 && !r.typeInfo.empty()) handles[r.handle] = id;
        // Reading the tree and markers left the stream in the user data; the events are replayed
        // from the beginning.
        if (!in_.SeekMilestone(0)) throw Stop{"the wave stream cannot be read from its start"};
        uint8_t value[8];
        int size = 0;
        // Start values that differ from an ordinary first time and delta, so even time 0 and delta
        // 0 get written.
        int64_t now = -1;
        int delta = -1;
        for (int h = in_.NextEventSized(value, &size); h != -1; h = in_.NextEventSized(value, &size)) {
            auto it = handles.find(h);
            // A change of no signal, or of one without a type, has nowhere
            // to go.
            if (it == handles.end()) continue;
            // Tested after the handle lookup, so a time at which no kept signal changes is not
            // written.
            if (in_.GetTime() != now) {
                now = in_.GetTime();
                w.SetTime(now);
                // Forces the delta out again after a new time, even when its number is the same as
                // before.
                delta = -1;
            }
            if (in_.GetDelta() != delta) {
                delta = in_.GetDelta();
                w.SetDelta(uint32_t(delta));
            }
            // The size comes from the stream reader and is held to the eight bytes of the buffer.
            w.WriteValue(it->second, value, std::min(std::max(size, 0), 8));
        }
    }

private:
    int IndexInParent(const WfvRecord& r) const {
        // Top-level records have no list of siblings to search.
        if (!r.parent) return 0;
        const auto& siblings = records_.at(r.parent).children;
        for (size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i] == r.id) return int(i);
        return 0;
    }

    tracetape::icTracetape& in_;
    int next_ = 2;
    std::map<int, WfvRecord> records_;
    std::map<std::string, int> nameTable_;
};

}  // namespace

// Returns true once the target is complete. On failure it sets the error, if one is wanted, and
// deletes the target, even when the source was refused before the target was opened, so the target
// must be a file the caller can lose.
bool ConvertWfvFile(const std::string& source, const std::string& target, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        std::error_code ec;
        std::filesystem::remove(target, ec);
        return false;
    };
    std::error_code ec;
    if (!std::filesystem::is_regular_file(source, ec))
        return fail(source + (std::filesystem::exists(source, ec) ? ": not a file" : ": no such file"));
    // The wave stream reader names the file when its header is wrong.
    tracetape::icTracetape* in = tracetape::CreateStream(tracetape::kModeRead, source.c_str());
    if (!in) return fail(source + ": not an old waveform file (no wave stream)");
    // Releases the reader on each way out, including the early returns below.
    std::unique_ptr<tracetape::icTracetape, void (*)(tracetape::icTracetape*)> hold(
        in, [](tracetape::icTracetape* t) { t->Release(); });
    KEventsStreamWriter* w = KEventsStreamWriter::OpenEventsStreamWrite(target);
    if (!w) return fail(target + ": cannot be written");
    try {
        if (!in->SeekUserData()) throw Stop{kInvalidFormat};
        Converter c(*in);
        c.ReadNodes(0, 0);
        c.Declare(*w);
        c.Markers(*w);
        c.Values(*w);
        KEventsStreamWriter* closing = w;
        // Cleared before Release, so that if closing the file throws, the handler does not abandon
        // a writer that is already being released.
        w = nullptr;
        closing->Release();
    } catch (const Stop& s) {
        if (w) w->Abandon();
        return fail(s.why == kInvalidFormat ? s.why : source + ": " + s.why);
    } catch (const KFileException& e) {
        if (w) w->Abandon();
        return fail(source + ": " + e.what());
    }
    return true;
}

// The document opens the converted temporary file, not the old file itself.
bool OpenWfvDocument(KDoc& doc, const std::string& path, std::string* error) {
    const std::string temp = doc.NewTempFileName();
    std::string why;
    if (!ConvertWfvFile(path, temp, &why)) {
        // This one message arrives without a file name; the others already contain one.
        if (error) *error = why == kInvalidFormat ? path + ": " + why : why;
        return false;
    }
    return doc.OnOpenDocument(temp, error);
}

bool IsWfvPath(const std::string& path) {
    return path.size() >= 4 && plat::EqualNoCase(path.substr(path.size() - 4), ".wfv");
}

}  // namespace tpad
