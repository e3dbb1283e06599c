// The waveform editor's settings: six process-wide tables, one per kind of
// value, each mapping a setting's number to its registry value name, its
// default and its current value; loaded from and saved to the registry key
// the host keeps for the editor and the user.  Every document's KWVConfig
// works on the same tables, so a change made through one is seen by all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <platform/registry.h>

namespace tpad::settings {

using COLORREF = uint32_t;

enum EKind { VARCOLOR, VARSCLOGFONT, VARSTRING, VARBOOL, VARINT64, VARINT };

// A font as the registry keeps it: a LOGFONT with an 8-bit face name, 60 bytes.
struct SCLOGFONT {
    int32_t lfHeight = 0, lfWidth = 0, lfEscapement = 0, lfOrientation = 0, lfWeight = 0;
    uint8_t lfItalic = 0, lfUnderline = 0, lfStrikeOut = 0, lfCharSet = 0, lfOutPrecision = 0, lfClipPrecision = 0,
            lfQuality = 0, lfPitchAndFamily = 0;
    char lfFaceName[32] = {};
    friend bool operator==(const SCLOGFONT& a, const SCLOGFONT& b);
};
static_assert(sizeof(SCLOGFONT) == 60);

// Height 12, weight 400, "Arial".
SCLOGFONT DefaultFont();

// The settings interface of a document.
class IConfig {
public:
    virtual ~IConfig() = default;
    virtual COLORREF GetColor(int id) = 0;
    virtual SCLOGFONT GetFont(int id) = 0;
    virtual std::string GetString(int id) = 0;
    virtual bool GetBool(int id) = 0;
    virtual int64_t GetInt64(int id) = 0;
    virtual int32_t GetInt(int id) = 0;
    virtual void SetColor(int id, COLORREF value) = 0;
    virtual void SetFont(int id, SCLOGFONT value) = 0;
    virtual void SetString(int id, std::string value) = 0;
    virtual void SetBool(int id, bool value) = 0;
    virtual void SetInt64(int id, const int64_t& value) = 0;
    virtual void SetInt(int id, const int32_t& value) = 0;
    // Reads every entry of every table; a missing value gives the entry its
    // default, and so does a damaged one (another type or size than its
    // kind stores), which also adds a line to messages.
    virtual void Load(plat::HKEY key, std::vector<std::string>* messages = nullptr) = 0;
    // Writes every entry; false when a write fails or a kind holds an entry
    // without a registry name (one asked for without a row), and then the
    // kinds after it are not written.
    virtual bool Save(plat::HKEY key) = 0;
};

// One row of a table as it stands.
template <typename T>
struct KConfigEntry {
    std::string name;
    T defaultValue{};
    T value{};
};

class KWVConfig final : public IConfig {
public:
    // The first one of the process fills the tables.
    KWVConfig();
    COLORREF GetColor(int id) override;
    SCLOGFONT GetFont(int id) override;
    std::string GetString(int id) override;
    bool GetBool(int id) override;
    int64_t GetInt64(int id) override;
    int32_t GetInt(int id) override;
    void SetColor(int id, COLORREF value) override;
    void SetFont(int id, SCLOGFONT value) override;
    void SetString(int id, std::string value) override;
    void SetBool(int id, bool value) override;
    void SetInt64(int id, const int64_t& value) override;
    void SetInt(int id, const int32_t& value) override;
    void Load(plat::HKEY key, std::vector<std::string>* messages = nullptr) override;
    bool Save(plat::HKEY key) override;

    // Forgets the tables (the next KWVConfig fills them again).
    static void ResetTables();
};

}  // namespace tpad::settings
