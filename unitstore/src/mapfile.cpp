// Map files: writing them beside a stored unit's library stream, and reading
// their header, object index, access part and specifications.
#include "mapfile.h"

#include <librarian/shelf.h>
#include <platform/text.h>

#include <cstring>

#include "enable.h"
#include "messages.h"
#include "state.h"
#include "unitstore/unitstore.h"

namespace ust {

namespace {
// Null until UNITSTORE_SetUsedPackageListWriter installs a callback. ReadAccess checks it and
// leaves the used-package text empty without one.
UsedPackageListFn usedPackageWriter = nullptr;
bool StartsWith(const char* s, const char* p) { return std::strncmp(s, p, std::strlen(p)) == 0; }
}  // namespace

// Calling this again while writing is harmless. A file already open for reading gives false, so
// Close must come before a change of direction.
bool MapFile::OpenForWriting() {
    if (open_) return writer_ != nullptr;
    if (handle_ == kInvalidHandle) return false;
    writer_ = std::make_unique<OutputBuffer>(handle_);
    writer_->Seek(0);
    open_ = true;
    return true;
}

bool MapFile::OpenForReading() {
    if (open_) return reader_ != nullptr;
    if (handle_ == kInvalidHandle) return false;
    // base_ is handed to the reader only. Writing starts at position 0 of the handle.
    reader_ = std::make_unique<InputBuffer>(handle_, base_);
    // A rejected reader is dropped and open_ stays false, so a later attempt starts afresh instead
    // of finding a half-open file.
    if (!reader_->IsValid()) {
        reader_.reset();
        return false;
    }
    open_ = true;
    return true;
}

void MapFile::Close() {
    // Close runs from destructors too: a failed flush has printed its message
    // and must not leave as an exception here.
    try {
        // The flush has to precede the reset below, while the buffer still exists. A second Close
        // finds both pointers null and does nothing.
        if (writer_) writer_->Flush();
    } catch (const C_FatalError&) {
    }
    writer_.reset();
    if (reader_) reader_->Close();
    reader_.reset();
    open_ = false;
}

// Uses writer_ unchecked; the Write methods test it before they call here.
void MapFile::Line(const std::string& text) {
    writer_->Write(text);
    writer_->Write("\r\n");
}

// The header has to come first in the file, because ReadVersion and ReadInfo find their fields by
// counting tokens from the start.
bool MapFile::WriteHeader(parsecore::D_DesignUnit* unit) {
    if (!writer_) return false;
    if (unit->kind != kEntity && unit->kind != kPackage) UST_MSG(kFatal, 113);
    State& st = St();
    int32_t seconds = 0;
    uint16_t ms = 0;
    LIBRARIAN_ftime(&seconds, &ms);
    std::string stampText = "0";
    // A clock result of zero means no time: the file gets stamp "0", while unit->stamp and
    // lastStamp keep their old values.
    if (seconds != 0) {
        // The stamp counts milliseconds: 1000 seconds and 250 ms give 1000250. A second header in
        // that same millisecond raises the counter from 250 to 251 and gets 1000251.
        int64_t stamp = int64_t(seconds) * 1000 + ms;
        if (stamp <= st.lastStamp) {
            // Two headers in one millisecond: the counter tells them apart.
            ++st.stampCounter;
            ms = static_cast<uint16_t>(st.stampCounter & 0xFFFF);
            stamp = int64_t(seconds) * 1000 + ms;
        }
        st.lastStamp = stamp;
        // Restarting the counter from the milliseconds just written lets the next collision
        // continue from this stamp.
        st.stampCounter = ms;
        unit->stamp = stamp;
        if (Config()) Config()->pending.stamp = static_cast<double>(stamp);
        stampText = Int64Text(stamp);
    }
    Line("#VLB_VERSION " + std::to_string(kFormatVersion));
    Line("#INFO");
    Line(unit->name);
    Line(std::string(unit->kind == kEntity ? "E " : "P ") + stampText);
    Line(std::to_string(unit->table->count()));
    return true;
}

// Writes one block per library: its name, a line per unit such as "pkg all ." or "pkg 3 7 .", then
// a lone "." that closes the block. ReadAccess relies on both kinds of dot to know where a unit
// and a library end.
bool MapFile::WriteAccess(parsecore::D_DesignUnit* unit, UnitRecord* stored) {
    if (!writer_) return false;
    Line("#ACCESS");
    auto* list = static_cast<EnableLibrary*>(unit->visibleLibraries);
    if (!list || !list->Named()) return true;
    const char* working = Config() ? Config()->compilingLibrary : nullptr;
    for (EnableLibrary* e = list->Head(); e; e = e->next) {
        // The library being compiled into is marked with a "~" line, which ReadAccess turns into
        // ownLibrary. If its first unit enables nothing, the whole block is left out, so no bare
        // "~" or name is written.
        if (!St().workingLibraryFlag && working && plat::EqualNoCase(e->libraryName, working)) {
            EnableUnit* f = e->firstUnit;
            if (!f || !(f->all || f->objects)) continue;
            Line("~");
        }
        Line(e->libraryName);
        for (EnableUnit* u = e->firstUnit; u; u = u->next) {
            // The list ends at the first unit that is the stored unit itself, is a configuration,
            // or enables nothing. Units behind it are not written, so the order of the chain
            // matters.
            if ((stored && u->record == stored) || u->kind == kConfiguration || !(u->all || u->objects)) break;
            std::string l = u->name;
            if (u->all) {
                l += " all .";
            } else {
                for (ObjectItem* i = u->objects; i; i = i->next) l += " " + std::to_string(i->index);
                l += " .";
            }
            Line(l);
        }
        Line(".");
    }
    return true;
}

bool MapFile::WriteObjectsHeading() {
    if (!writer_) return false;
    Line("#OBJECTS");
    return true;
}

// Writes one index line: name, number, kind, offset, visible flag, ".", object value. ReadObject
// takes the fields by position, so the two must change together.
bool MapFile::WriteObjectIntoMap(Definicja* d, uint32_t offset, bool visible) {
    if (!writer_) return false;
    int k = d->kind;
    // These kinds have no index line; they are refused with message 123 before anything is
    // written.
    if ((k >= 12 && k <= 17) || k == 20 || k == 28 || k == 44 || k == 50 || k == 52 || (k >= 57 && k <= 59) ||
        k == 65 || k == 66) {
        UST_MSG(kFatal, 123, "WriteObjectIntoMap");
        return false;
    }
    // For these kinds "~" stands in the name's place, which keeps the number as the second token
    // on the line.
    bool statement = (k >= 33 && k <= 43) || (k >= 45 && k <= 49) || k == 51 || (k >= 53 && k <= 56) || k == 60 ||
                     k == 62;
    std::string n = statement ? std::string("~") : d->getName();
    std::string l = n + " " + std::to_string(d->path.number) + " " + std::to_string(k) + " " + std::to_string(offset) +
                    " " + (visible ? "1" : "0") + " . " + std::to_string(d->objectValue);
    UnitRecord* cu = St().stream.currentUnit;
    // Kinds 9 and 10 in a package carry four more numbers. With map1 to map4 equal to 1, 2, 3 and
    // 4 the tail is " 3 1 3 2". An object value of 0 writes four zeros instead, so the field count
    // stays the same for ReadObject.
    if ((k == 9 || k == 10) && cu && cu->kind == kPackage && n != "~") {
        auto* p = static_cast<parsecore::D_Procedure*>(d);
        if (d->objectValue == 0)
            l += " 0 0 0 0";
        else
            l += " " + std::to_string(p->map4 - 1) + " " + std::to_string(p->map1) + " " + std::to_string(p->map3) +
                 " " + std::to_string(p->map2);
    }
    Line(l);
    return true;
}

// Only object numbers are stored. A leading "+" marks a disconnection and a plain number an
// attribute, and ReadSpecification sorts them by that sign.
bool MapFile::WriteSpecification(parsecore::D_DesignUnit* unit) {
    if (!writer_) return false;
    Line("#SPECIFICATION ");
    if (unit->specification) {
        for (auto& [name, item] : unit->specification->attributes)
            if (item.definition) Line(std::to_string(item.definition->path.number));
        for (Definicja* d : unit->specification->disconnections) Line("+" + std::to_string(d->path.number));
    }
    return true;
}

bool MapFile::WriteEnd() {
    if (!writer_) return false;
    Line("#END");
    return true;
}

// Skips the "#VLB_VERSION" token and returns the number after it, or 0 when the file is not open
// for reading.
int16_t MapFile::ReadVersion() {
    if (!reader_) return 0;
    reader_->Seek(0);
    reader_->ReadToken();
    return reader_->ReadInt16();
}

int32_t MapFile::ReadInfo(int64_t* stamp) {
    if (!reader_) return -1;
    reader_->Seek(0);
    // The four tokens are "#VLB_VERSION", its number, "#INFO" and the unit name. The next line
    // holds the kind letter and the stamp, as in "E 1000250".
    for (int i = 0; i < 4; ++i) reader_->ReadToken();
    char line[kTokenSize];
    reader_->ReadLine(line, sizeof line);
    const char* sp = std::strchr(line, ' ');
    *stamp = sp ? ParseInt64(sp + 1) : 0;
    std::string count = reader_->ReadToken();
    // The object count must begin with a digit or a minus sign; anything else, or an empty token,
    // is reported as -1.
    if (count.empty() || !(count[0] == '-' || (count[0] >= '0' && count[0] <= '9'))) return -1;
    return static_cast<int32_t>(ParseInt64(count.c_str()));
}

bool MapFile::SeekLine(const char* prefix) {
    reader_->Seek(0);
    char line[kTokenSize];
    for (;;) {
        bool ok = reader_->ReadLine(line, sizeof line);
        if (StartsWith(line, prefix)) return true;
        // The prefix is tested before the end of the file, so a last line without a line ending
        // can still match.
        if (!ok && line[0] == 0) return false;
    }
}

bool MapFile::SeekObjects() { return reader_ && SeekLine("#O"); }

// Reads the next index line, returning the object's number, or -1 at the end of the section or
// file. The "#" token that ends the section is consumed.
int32_t MapFile::ReadObject(ObjectEntry* e, uint8_t unitKind) {
    if (!reader_) return -1;
    std::string name = reader_->ReadToken();
    if (name.empty() || name[0] == '#') return -1;
    e->name = name;
    e->hasName = true;
    int32_t number = reader_->ReadInt32();
    e->kind = reader_->ReadByte();
    e->offset = reader_->ReadUInt32();
    e->visible = reader_->ReadByte();
    reader_->ReadToken();  // "."
    e->objectValue = reader_->ReadInt32();
    // The four extra numbers are skipped, not kept. unitKind has to agree with the kind of the
    // unit that was written, or the next call would start in the middle of a line.
    if (unitKind == kPackage && name != "~" && (e->kind == 9 || e->kind == 10))
        for (int i = 0; i < 4; ++i) reader_->ReadToken();
    // -1 is reserved for the end, so a negative number from the file is returned as the largest
    // int32 value.
    return number < 0 ? 0x7FFFFFFF : number;
}

// Call this once ReadObject has returned -1. It takes one token: a number means the section has
// entries, a "#" heading means it is empty.
bool MapFile::NextIsSpecification() {
    if (!reader_) return false;
    // The object reader took the section's line already.
    std::string t = reader_->ReadToken();
    return !t.empty() && t[0] != '#';
}

bool MapFile::ReadSpecification(parsecore::Specification* spec) {
    if (!reader_) return false;
    UnitRecord* cu = Config() ? Config()->currentUnit : nullptr;
    if (!cu) return false;
    if (!SeekLine("#S")) return false;
    std::string t = reader_->ReadToken();
    if (t.empty() || t[0] == '#') return false;
    while (!t.empty() && t[0] != '#') {
        // The file holds bare numbers, so library, unit name and kind come from the
        // configuration's current unit. Without a current unit nothing can be resolved, hence the
        // early false.
        parsecore::PathToDef p{cu->LibraryName(), cu->name, cu->kind, 0, 0};
        p.number = static_cast<int32_t>(ParseInt64(t[0] == '+' ? t.c_str() + 1 : t.c_str()));
        // A number that resolves to no definition is passed over and reading goes on.
        if (Definicja* d = UNITSTORE_vlb_GetDefinitionOfPath(&p)) {
            if (t[0] == '+')
                spec->addDiscSpec(d);
            else
                spec->addAttrSpec(d->getName(), parsecore::AttrItem{d});
        }
        t = reader_->ReadToken();
    }
    return true;
}

bool MapFile::ReadAccess(EnableLibrary* list, parsecore::D_DesignUnit* unit, UnitRecord* record) {
    if (!reader_ || !list) return false;
    EnableLibrary* head = list->Head();
    // A missing or empty access section is not a failure; it means there is nothing to add to the
    // list.
    if (!SeekLine("#A")) return true;
    std::string tok = reader_->ReadToken();
    if (tok.empty() || tok[0] == '#') return true;
    // Taken before any library is added, since FindOrAddLibrary may fill the head.
    bool wasEmpty = !head->Named();
    IdentPairList pairs;
    while (!tok.empty() && tok != "." && tok[0] != '#') {
        bool own = false;
        if (tok == "~") {
            own = true;
            tok = reader_->ReadToken();
        }
        EnableLibrary* element = FindOrAddLibrary(head, tok);
        LibraryEntry* lib = Config()->FindLibrary(tok);
        if (element && lib && !element->firstUnit && element->ownsUnits) {
            ConnectToLibrary(element, lib);
            wasEmpty = false;
        }
        tok = reader_->ReadToken();
        // A dot straight after the library name means the block lists no units.
        if (tok == ".") {
            if (element && element->firstUnit) element->firstUnit->inUse = 1;
        } else {
            while (!tok.empty() && tok != "." && tok[0] != '#') {
                UnitRecord* u = lib ? lib->FindPrimary(tok) : nullptr;
                EnableUnit* eu = nullptr;
                if (u && element) {
                    eu = u->enableUnit;
                    // An existing enable unit is used as it is when the element does not own its
                    // units. Otherwise FindOrAddUnit supplies the one belonging to this element.
                    if (!eu || !element->ownsUnits) {
                        if (!eu) eu = FindOrAddUnit(element, u, false);
                    } else {
                        eu = FindOrAddUnit(element, u, wasEmpty);
                    }
                    if (u->kind == kPackage) pairs.pairs.emplace_back(lib->name, u->name);
                    if (!eu->all) {
                        // WriteAccess stops at the first unit that enables nothing, so a unit
                        // about to gain objects is moved ahead of such units.
                        MoveToFront(element, eu);
                        if (own) eu->ownLibrary = 1;
                    }
                }
                // Tokens are read up to the dot even when the unit was not found; otherwise its
                // object numbers would be taken for unit names.
                for (std::string t = reader_->ReadToken(); !t.empty() && t != "."; t = reader_->ReadToken()) {
                    if (!eu) continue;
                    if (t == "all") {
                        eu->all = 1;
                        u->ObjectAt(0);
                    } else if (!eu->all) {
                        int32_t i = static_cast<int32_t>(ParseInt64(t.c_str()));
                        if (ObjectEntry* o = u->ObjectAt(i)) AddObject(eu, o, i);
                    }
                }
                tok = reader_->ReadToken();
            }
        }
        tok = reader_->ReadToken();
    }
    // unit->usedPackages points into the record's string, so it is cleared along with that string
    // and set again only after the new text is stored.
    if (record) {
        record->usedPackages.clear();
        if (unit) unit->usedPackages = nullptr;
        if (!pairs.pairs.empty() && usedPackageWriter) {
            const char* text = usedPackageWriter(&pairs, unit ? unit->libraryName.c_str() : "");
            if (text && *text) {
                record->usedPackages = text;
                if (unit) unit->usedPackages = record->usedPackages.c_str();
            }
        }
    }
    return true;
}

}  // namespace ust

// Lets the callback walk the pairs once, front to back. The returned pointers belong to the list,
// which in ReadAccess is a local, so the callback must copy what it wants to keep. At the end the
// outputs are left untouched.
bool UNITSTORE_GetNextIdentPair(void* list, const char** first, const char** second) {
    auto* l = static_cast<ust::IdentPairList*>(list);
    if (!l || l->cursor >= l->pairs.size()) return false;
    *first = l->pairs[l->cursor].first.c_str();
    *second = l->pairs[l->cursor].second.c_str();
    ++l->cursor;
    return true;
}

// Passing null switches the used-package text off again.
void UNITSTORE_SetUsedPackageListWriter(UsedPackageListFn fn) { ust::usedPackageWriter = fn; }
