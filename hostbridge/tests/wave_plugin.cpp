// A waveform document plug-in for the tests: opens waveform documents and
// event streams with the waveform model, runs its editing commands from
// ExecuteCommandString, and answers Value(signal, time) by automation, so a
// script can open a waveform, read it and change it through hostbridge.
#include "hostframe/plugin.h"
#include "platform/dispatch.h"
#include "tracepad/doc.h"
#include "tracepad/wvscript.h"

#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace hostframe;
using plat::com::ComPtr;
namespace pc = plat::com;

// The tests' scripts spell this id out as text to open the plug-in, so a change here has to be
// made there too.
constexpr GUID CLSID_TestWave{0x5E7B0A11, 0x2C4D, 0x4E6F, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};

// One object behind three interfaces with a single reference count: the frame drives it as a
// plug-in and a document, while scripts reach Value through IDispatch. Commands and reads both end
// in Run, on the same document.
class Wave final : public IPlugIn, public IPlugInDocument, public pc::IDispatch {
public:
    // Document and host point at each other: the document takes the host's address while it is
    // built, and Attach completes the link afterwards.
    Wave() : doc_(&host_) {
        host_.Attach(&doc_);
        table_.AddMethod(1, "Value", 2, [this](const std::vector<pc::VARIANT>& args, pc::VARIANT* result) {
            // For Value('clk', '15 ns') this runs a value command with two quoted words; the
            // quoting keeps the space inside the time from splitting it into a third. The
            // command's text ends in a newline, which is cut so that the script gets plain "1".
            std::string out;
            if (!Run("value " + tpad::QuoteWvWord(pc::VariantToString(args[0])) + " " +
                         tpad::QuoteWvWord(pc::VariantToString(args[1])),
                     &out))
                return E_FAIL;
            while (!out.empty() && out.back() == '\n') out.pop_back();
            *result = pc::VariantFromString(out);
            return S_OK;
        });
    }

    // Each cast picks the part of the object that belongs to the interface, since the three bases
    // lie at different addresses and the result leaves as a bare void pointer. IUnknown gives the
    // IPlugIn part each time, because COM compares objects by that pointer.
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == pc::IID_IUnknown || iid == IID_IPlugIn) *out = static_cast<IPlugIn*>(this);
        else if (iid == IID_IPlugInDocument) *out = static_cast<IPlugInDocument*>(this);
        else if (iid == pc::IID_IDispatch) *out = static_cast<pc::IDispatch*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        // The count is copied first because the member is gone after the delete.
        const uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    // IPlugIn
    HRESULT Install(IUnknown* framework, uint32_t) override {
        ComPtr<IFrameDocTemplateServer> templates;
        if (!framework || FAILED(framework->QueryInterface(IID_IFrameDocTemplateServer,
                                                           reinterpret_cast<void**>(templates.put()))))
            return E_FAIL;
        uint32_t id = 0;
        return templates->RegisterDocTemplate(&CLSID_TestWave, "Test Waveform", "Test Waveforms (*.tsbw)", ".tsbw",
                                              &id);
    }
    HRESULT Initialize(IUnknown*, uint32_t) override { return S_OK; }
    HRESULT Close() override { return S_OK; }

    // IPlugInDocument
    HRESULT New(uint32_t, const char*) override { return S_OK; }
    // path_ changes only after the document has loaded, so a failed open keeps the earlier path.
    // The loader's error text goes no further than this function; the caller sees E_FAIL.
    HRESULT Open(uint32_t, const char* path, const char*, const char*) override {
        std::string error;
        if (!path || !doc_.OnOpenDocument(path, &error)) return E_FAIL;
        doc_.ShowTopLevelRows();
        path_ = path;
        return S_OK;
    }
    // Writes through the model's own save command. The modified flag is cleared only on success,
    // and path_ is left alone, so saving under another name does not change what GetPathName
    // reports.
    HRESULT Save(const char* path) override {
        if (!path || !Run("save " + tpad::QuoteWvWord(path))) return E_FAIL;
        modified_ = false;
        return S_OK;
    }
    HRESULT Activate() override { return S_OK; }
    HRESULT GetTemplate(uint32_t* id) override {
        if (!id) return E_POINTER;
        *id = 0;
        return S_OK;
    }
    HRESULT ChangeTemplate(uint32_t) override { return E_NOTIMPL; }
    HRESULT IsModified(int32_t* modified) override {
        if (!modified) return E_POINTER;
        *modified = modified_ ? 1 : 0;
        return S_OK;
    }
    HRESULT Reload() override { return E_NOTIMPL; }
    // A command that succeeds marks the document modified, whatever it did; one that fails leaves
    // the flag as it was. Value calls Run directly, so reading does not set it.
    HRESULT ExecuteCommandString(const char* command) override {
        if (!command || !Run(command)) return E_FAIL;
        modified_ = true;
        return S_OK;
    }
    // Cuts a long path to fit and still ends it with a null: with size 4, "/tmp/a" comes back as
    // "/tm" and the result is S_OK.
    HRESULT GetPathName(char* buffer, int32_t size) override {
        if (!buffer || size <= 0) return E_INVALIDARG;
        std::snprintf(buffer, size_t(size), "%s", path_.c_str());
        return S_OK;
    }
    // The refusal reaches a script as undef, which the hostbridge test expects.
    HRESULT GetExtendedIdentifier(char*, int32_t) override { return E_NOTIMPL; }

    // IDispatch
    HRESULT GetIDsOfNames(const pc::OLECHAR* const* names, uint32_t count, pc::DISPID* ids) override {
        return table_.GetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(pc::DISPID id, uint16_t flags, pc::DISPPARAMS* params, pc::VARIANT* result) override {
        return table_.Invoke(id, flags, params, result);
    }

private:
    // Runs one waveform command on the document. Output is handed over even when the command
    // fails, so callers go by the return value; the error text is dropped.
    bool Run(const std::string& command, std::string* output = nullptr) {
        std::ostringstream out;
        std::string error;
        const bool ok = tpad::RunWvCommand(doc_, command, out, error);
        if (output) *output = out.str();
        return ok;
    }

    // Starts at 1 for the creator: MakeWave returns that reference without another AddRef.
    uint32_t refs_ = 1;
    // Must stay above doc_, since members are built in this order and doc_ takes its address.
    tpad::KWvHost host_;
    tpad::KDoc doc_;
    std::string path_;
    bool modified_ = false;
    pc::DispatchTable table_;
};

// The cast names one base because a direct conversion to IUnknown would be ambiguous among three.
// It is the same part that QueryInterface returns for IUnknown.
IUnknown* MakeWave() { return static_cast<IPlugIn*>(new Wave); }

}  // namespace

// Read by the host after the call, hence the static table; count tells it how many entries to
// take.
extern "C" const PlugInClass* HdlWorksPlugInClasses(uint32_t* count) {
    static const PlugInClass classes[] = {
        {CLSID_TestWave, "HostbridgeTest.Wave.1", "Test Waveform", MakeWave, nullptr},
    };
    *count = 1;
    return classes;
}
