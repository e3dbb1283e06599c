// customcmds: the user's own tools (programs, documents and scripts started
// from the host), kept as records under a registry key that the host
// chooses, with tool variables ("$(DSN)") that stand for values of the
// current design.
//
// The host calls the UT_ functions and then the interfaces they hand out.
// Every object starts with one reference, the caller's; texts pass as 8-bit
// strings that stay owned by the object that returns them.
#pragma once

#include "hostframe/plugin.h"
#include "platform/com.h"
#include "platform/registry.h"

#include <cstdint>
#include <functional>
#include <string>

namespace plat::win {
class Dialog;
}

// An enumerator over T: Next copies up to count elements (S_FALSE when the
// end came first), Skip advances (S_FALSE past the end), Reset goes back to
// the first, Clone copies the position.
template <class T>
class TEnumTemplate : public plat::com::IUnknown {
public:
    virtual HRESULT Next(uint32_t count, T* out, uint32_t* fetched) = 0;  // 3
    virtual HRESULT Skip(uint32_t count) = 0;                             // 4
    virtual HRESULT Reset() = 0;                                          // 5
    virtual HRESULT Clone(TEnumTemplate<T>** out) = 0;                    // 6

protected:
    ~TEnumTemplate() = default;
};

// The variables of tool arguments: eleven entries, two of them separators
// (no description and no name) of the variable menu.
class IVarContainer : public plat::com::IUnknown {
public:
    virtual uint32_t GetCount() = 0;                          // 3
    virtual const char* GetDescription(uint32_t index) = 0;   // 4: null for a separator
    virtual const char* GetName(uint32_t index) = 0;          // 5: "$(DSN)"; null for a separator
    virtual HRESULT IsVariable(const char* text) = 0;         // 6: S_OK or S_FALSE

protected:
    ~IVarContainer() = default;
};

// One tool.
class IUserTool : public plat::com::IUnknown {
public:
    virtual const char* GetName() = 0;              // 3
    virtual void SetName(const char* text) = 0;     // 4
    virtual const char* GetCommand() = 0;           // 5: the "Command line" value
    virtual void SetCommand(const char* text) = 0;  // 6
    virtual const char* GetArguments() = 0;         // 7
    virtual void SetArguments(const char* text) = 0;  // 8
    virtual const char* GetInitDir() = 0;           // 9
    virtual void SetInitDir(const char* text) = 0;  // 10
    virtual bool GetArgumentPrompt() = 0;           // 11
    virtual void SetArgumentPrompt(bool prompt) = 0;  // 12
    virtual HRESULT Save(plat::HKEY key) = 0;       // 13: the five values into key

protected:
    ~IUserTool() = default;
};

// The tools of one registry key, in list order.
class ICustomcmdsContainer : public plat::com::IUnknown {
public:
    virtual HRESULT Load() = 0;                                     // 3: appends the key's valid tools
    virtual HRESULT Save() = 0;                                     // 4: rewrites the key's "Tools"
    virtual HRESULT CreateTool(IUserTool** out) = 0;                // 5: empty, not in the list
    virtual HRESULT Add(IUserTool* tool) = 0;                       // 6
    virtual HRESULT Remove(IUserTool* tool) = 0;                    // 7
    virtual HRESULT Move(IUserTool* tool, bool up) = 0;             // 8
    virtual HRESULT EnumTools(TEnumTemplate<IUserTool*>** out) = 0;  // 9

protected:
    ~ICustomcmdsContainer() = default;
};

extern const plat::GUID IID_IVarContainer;
extern const plat::GUID IID_IUserTool;
extern const plat::GUID IID_ICustomcmdsContainer;
extern const plat::GUID IID_IEnumToolKeys;
extern const plat::GUID IID_IEnumToolNames;
extern const plat::GUID IID_IEnumTools;

// K's "Tools" sub-key, opened or created; null when that fails.  The caller
// closes it.
plat::HKEY UT_OpenToolsReg(plat::HKEY key);
// The names of K's tool sub-keys in the order of their numbers.
HRESULT UT_EnumCustomcmdsReg(plat::HKEY key, TEnumTemplate<const char*>** out);
// The tools' "Name" values in key order.
HRESULT UT_EnumToolNamesReg(plat::HKEY key, TEnumTemplate<const char*>** out);
// A tool read from one tool sub-key (E_FAIL when a value is missing or of
// another type), or an empty one for a null key.
HRESULT UT_CreateUserTool(plat::HKEY toolKey, IUserTool** out);
HRESULT UT_CreateCustomcmdsContainer(plat::HKEY key, ICustomcmdsContainer** out);
HRESULT UT_CreateVarContainer(IVarContainer** out);
// Starts tool `number` of K: 1 when started, 0 when nothing was started
// (no such tool, the prompt cancelled, the start refused), an error code
// when the set-up failed.
int32_t UT_LaunchUserTool(plat::com::IUnknown* framework, plat::HKEY key, uint32_t number);

namespace customcmds {

// The text with every known variable replaced by the provider's value (by
// its bare name, in the letter case of the text); other text unchanged.
std::string Expand(const std::string& text, IVarContainer* variables, hostframe::IDesignVariableSource* provider);

// Who answers the "Tool Arguments" dialog while it is shown: acts on the
// dialog (types, clicks ">" or OK) and returns.  Without one the dialog
// ends as the user left it, cancelled.
using PromptUser = std::function<void(plat::win::Dialog&)>;
void SetPromptUser(PromptUser user);

}  // namespace customcmds
