// The document's clipboard formats on the platform's clipboard, with the
// pictures of a copied range: the waveform text, binary signals and signal
// names go under their registered names; the picture of the selected rows
// and times is offered as SVG under the enhanced-metafile format and
// "image/svg+xml", and as PNG under the metafile-picture format and
// "image/png".
#pragma once

#include <string>
#include <vector>

#include "platform_window/clipboard.h"
#include "platform_window/dragdrop.h"
#include "tracepad/clipboard.h"
#include "tracepad/panes/config.h"

namespace tpad {

class KSignalsView;

class KPlatformClipboard final : public IClipboardService {
public:
    explicit KPlatformClipboard(plat::win::Clipboard& clipboard) : clipboard_(clipboard) {}
    bool HasFormat(const std::string& name) override;
    bool GetData(const std::string& name, std::vector<uint8_t>& bytes) override;
    void SetContent(std::map<std::string, std::vector<uint8_t>> formats) override;

private:
    plat::win::Clipboard& clipboard_;
};

// Dragged data read as a clipboard: formats by their registered names.
// Read-only: setting content does nothing.
class KDataObjectClipboard final : public IClipboardService {
public:
    explicit KDataObjectClipboard(const plat::win::DataObject& data) : data_(data) {}
    bool HasFormat(const std::string& name) override;
    bool GetData(const std::string& name, std::vector<uint8_t>& bytes) override;
    void SetContent(std::map<std::string, std::vector<uint8_t>>) override {}

private:
    const plat::win::DataObject& data_;
};

// Pastes dropped signals from the first of "WAVEFORMSIGNAL" and
// "CF_SIGNALS_TYPE" that the data offers, as one undo step; false when it
// offers neither (error empty) or the paste failed (error says why).
bool PasteDroppedSignals(KDoc& doc, const plat::win::DataObject& data, std::string& error);

// Dragged data of the document's formats, as their registered numbers.
plat::win::DataObject MakeDataObject(const std::map<std::string, std::vector<uint8_t>>& formats);

inline constexpr const char* kFormatSvg = "image/svg+xml";
inline constexpr const char* kFormatPng = "image/png";

// The picture of a range's rows between its times ("png" or "svg"); false
// when the range has no rows or its times are upside down.
bool RenderRangePicture(KDoc& doc, const KWVConfig& config, const KWVFRect& range, int width,
                        const std::string& format, std::string& bytes);

// Copies the pane's selected range: every format above.  False when no
// range is selected.
bool CopyRange(KSignalsView& pane, plat::win::Clipboard& clipboard);

}  // namespace tpad
