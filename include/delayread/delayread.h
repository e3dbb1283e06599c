// delayread: the SDF reader the kernel loads by name (libdelayread.so).  It
// reads one SDF 3.0 file at a time and hands out its timing data one VITAL
// generic at a time: the generic's name as VITAL maps the SDF construct, the
// instance, and the value triples.  Values are picoseconds, scaled by the
// file's TIMESCALE and rounded to the nearest picosecond.  All entry points
// are C functions; the reader's state is one per process (one file at a
// time, as the kernel loads them).
#pragma once

#include <cstdint>

extern "C" {

// Generic kinds.
enum SDF_GenericKind : uint16_t {
    SDF_PATHPULSE = 1,
    SDF_GLOBALPATHPULSE = 2,
    SDF_IOPATH = 3,
    SDF_PORT = 4,
    SDF_INTERCONNECT = 5,
    SDF_NETDELAY = 6,
    SDF_DEVICE = 7,
    SDF_SETUP = 8,
    SDF_HOLD = 9,
    SDF_RECOVERY = 10,
    SDF_SKEW = 11,
    SDF_WIDTH = 12,
    SDF_PERIOD = 13,
    SDF_NCSETUP = 14,
    SDF_NCHOLD = 15,
    SDF_PATHCONSTRAINT = 16,
    SDF_REMOVAL = 17,
    SDF_SKEWCONSTRAINT = 19,
};

// Port edges.
enum SDF_Edge : uint8_t {
    SDF_EDGE_01 = 0,
    SDF_EDGE_0Z = 1,
    SDF_EDGE_10 = 2,
    SDF_EDGE_1Z = 3,
    SDF_EDGE_NEG = 4,
    SDF_EDGE_POS = 5,
    SDF_EDGE_Z0 = 6,
    SDF_EDGE_Z1 = 7,
    SDF_EDGE_NONE = 8,
};

// No index, no value.
constexpr int32_t SDF_NONE = INT32_MIN;

struct SDF_GenericRecord {
    const char* port1;  // null when the construct has none
    const char* port2;
    uint16_t kind;
    uint8_t edge1, edge2;
    int32_t index1, index2;  // bus element of each port, SDF_NONE when none
    const char* const* ports;  // null-terminated
    const char* cond1;  // the SDF condition of each port, null when none
    const char* cond2;
    const char* vcond1;  // the condition as it appears in the VITAL name
    const char* vcond2;
};

struct SDF_Triple {
    int32_t v[3];  // min, typ, max; SDF_NONE where the file gives none
};

struct SDF_GenericDescriptor {
    const SDF_GenericRecord* generic;
    const char* cellType;
    const char* instance1;  // the instance the generic belongs to ("" for the top)
    const char* instance2;  // INTERCONNECT: the instance of the second port
    const SDF_Triple* triples;
    uint16_t tripleCount;
    uint16_t absolute;  // 1: absolute values, else increments
    uint16_t bus;       // nonzero: the generic belongs to an element of a bus port
    uint16_t vitalMappable;
    uint32_t line;
    uint16_t column;
};

// One message; the array from SDF_Result ends with code 0 and line 0.
// Kind 0 is an error, 1 a warning.
struct SDF_Message {
    uint16_t code;
    uint16_t column;
    uint32_t line;
    uint16_t kind;
    uint16_t unused;
};

typedef int (*SDF_ProgressCallback)(int percent);

// Reads the file.  `divider` receives the file's hierarchy divider and
// `generics` the number of generics it delivers.  Returns 1 when the file
// was read (messages may still say what was left out), 0 when it could not
// be opened or the progress callback asked to stop.
int SDF_InitWithKestroProgressMeter(const char* file, int mode, char* divider, int* generics,
                                    SDF_ProgressCallback progress);
// Fills the descriptor with the next generic; 1 while there is one.
int16_t SDF_Get_Next_Generic(SDF_GenericDescriptor* out);
// Starts the delivery again from the first generic.
int SDF_Goto_First();
// The VITAL name of a delivered generic, and of the one delivered last.
const char* SDF_Get_VName(const SDF_GenericDescriptor* generic);
const char* SDF_Get_Last_VName();
// For a generic of a bus element: the name of the element of the generic's
// array, given the first index range of each port (SDF_NONE for a port
// without one) and the generic's own range: "tpd_d_q(5)".
const char* SDF_Get_VName_Bus(const SDF_GenericDescriptor* generic, int left1, int right1, int left2, int right2,
                              int genLeft, int genRight);
const char* SDF_Get_Last_VName_Bus(int left1, int right1, int left2, int right2, int genLeft, int genRight);
// 1 when the file gave an error.
int SDF_Is_Error();
// The messages of the file, or null when there are none.
const SDF_Message* SDF_Result();
// The text of a message code, cut to `size` bytes with its terminator.
void SDF_Get_Error_String(char* buffer, int code, int size);
// Closes the reader and frees what it read.
void SDF_Exit();
}
