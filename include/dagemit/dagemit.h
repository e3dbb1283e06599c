// dagemit: the Verilog back end.  From a parsed design (hdlparse's model) it
// writes, per module, a DAG dump (.dag), an ELB unit (.elb), an interface file
// (.itf) and a line of the unit list.
//
// Calling order: fill ELBVer, ELBlibraryName and ExternalLib; call
// DAGGenGlobal::outDAGCode (which also counts each module's processes), then
// ELBGenGlobal::outELBHierarchy, then (after the binary code files are made
// elsewhere) ELBGenGlobal::finishELB once, then dagemit::CommitOutputs, which
// puts every file in place together.  Messages go through hdlparse::Error;
// an internal error (VCP9999) throws hdlparse::ExitException.
#pragma once

#include <cstdio>
#include <string>

namespace hdlparse {
class Global;
}

extern "C" {
extern char ELBVer[20];
extern const char* ELBlibraryName;
extern const char* ExternalLib;
const char* dagemit_VERSION();
}

class DAGGenGlobal {
public:
    static void outDAGCode(hdlparse::Global* design, const char* outputFolder);
};

class ELBGenGlobal {
public:
    static void outELBHierarchy(hdlparse::Global* design, const char* outputFolder, const char* listFile,
                                int withBinary);
    static void endELBFile(FILE* file, const char* path);
    static void finishELB();
};

namespace dagemit {

// Puts every file written since the last call in place (all or none); false
// with `error` set.  Files are written to temporaries until then.
bool CommitOutputs(std::string* error);
// Off (the default): objects have the type BIT of STD.STANDARD and vectors
// arrays of it.  On: IEEE's std_logic and std_logic_vector instead, for
// netlists of cells whose ports have those types (the built-in cells), which
// elaboration then connects without a conversion.
void SetStdLogicTypes(bool on);
// Drops what was written and not committed, and the run's state (caches,
// deferred units).
void ResetRun();

}  // namespace dagemit
