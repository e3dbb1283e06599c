// Clipboard formats of the waveform document and the document's copy, cut
// and paste operations.
//
// The formats travel through a clipboard service (the platform's, or a
// drag-and-drop data object) that offers data by format name:
//   "CF_SIGNALS_TYPE"  names and port modes of signals
//   "WAVEFORMSIGNAL"   whole signals: attributes, type texts and all events (binary)
//   "WAVEFORM"         a time range of rows with comments and measurements (text)
// Everything read back is checked against its own sizes and counts before use.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tracepad/items.h"

namespace tpad {

class KDoc;

inline constexpr const char* kFormatWaveform = "WAVEFORM";
inline constexpr const char* kFormatWaveformSignal = "WAVEFORMSIGNAL";
inline constexpr const char* kFormatSignalsType = "CF_SIGNALS_TYPE";

class IClipboardService {
public:
    virtual ~IClipboardService() = default;
    virtual bool HasFormat(const std::string& name) = 0;
    virtual bool GetData(const std::string& name, std::vector<uint8_t>& bytes) = 0;
    // Replaces the whole content.
    virtual void SetContent(std::map<std::string, std::vector<uint8_t>> formats) = 0;
};

// A clipboard held in memory (tests, drag data).
class KMemoryClipboard final : public IClipboardService {
public:
    bool HasFormat(const std::string& name) override { return content_.count(name) != 0; }
    bool GetData(const std::string& name, std::vector<uint8_t>& bytes) override;
    void SetContent(std::map<std::string, std::vector<uint8_t>> formats) override { content_ = std::move(formats); }
    std::map<std::string, std::vector<uint8_t>>& Content() { return content_; }

private:
    std::map<std::string, std::vector<uint8_t>> content_;
};

// The format flags of CopySignals.
inline constexpr unsigned kCopySignalsType = 0x1;
inline constexpr unsigned kCopyWaveformSignal = 0x2;
inline constexpr unsigned kCopyWaveform = 0x4;

class KDocClipboard {
public:
    KDocClipboard(KDoc& doc, IClipboardService& clipboard) : doc_(doc), clipboard_(clipboard) {}

    std::vector<uint8_t> RenderSignalTypes(const std::vector<int>& ids);
    std::vector<uint8_t> RenderSignals(const std::vector<int>& ids);
    // range: the selected time range over rows (empty: no range).
    std::vector<uint8_t> RenderWaveform(const KWVFRect& range);

    bool CanCopySignals(const std::vector<int>& ids);
    bool CopySignals(const std::vector<int>& ids, const KWVFRect& range, unsigned flags);
    bool CutSignals(const std::vector<int>& ids, unsigned flags);
    // Pastes "WAVEFORMSIGNAL" (or, without it, "CF_SIGNALS_TYPE") data: the
    // given block of that format, or the clipboard's.  False when nothing
    // could be pasted; error says why.
    bool PasteSignals(const std::vector<uint8_t>* block, const std::string& format, bool asCopies,
                      std::string* error = nullptr);
    bool PasteSignalTypes(const std::vector<uint8_t>& block, bool allowExisting, std::string* error = nullptr);
    bool CanPasteSignals();

    bool CanPasteWaveform(int target);
    // Pastes the "WAVEFORM" text at time t on the rows from target down.
    bool PasteWaveform(int64_t t, int target, int64_t& from, int64_t& to, std::vector<int>& changed,
                       std::string* error = nullptr);
    int64_t GetWaveformLength();
    int GetWaveformSignalCount();
    int64_t PastedLength() const { return pastedLength_; }

private:
    bool TargetCheck(const std::string& text, int target, int& n, std::string* error);

    KDoc& doc_;
    IClipboardService& clipboard_;
    int64_t pastedLength_ = -1;
};

}  // namespace tpad
