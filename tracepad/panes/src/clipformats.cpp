/*
 * Carries signals and pictures of a selected range to the clipboard, and signals from a drop into
 * a document. Two small adapters give the platform clipboard and a dropped data object the same
 * calls by format name, so KDocClipboard can work with either. CopyRange takes the pane's
 * selection, has the signal formats written first and adds the pictures afterwards, because
 * SetContent empties the clipboard before it writes. PasteDroppedSignals runs the other way,
 * inside one record of the document.
 */
#include "tracepad/panes/clipformats.h"

#include "tracepad/doc.h"
#include "tracepad/panes/picture.h"
#include "tracepad/panes/signalsview.h"

namespace tpad {

namespace pw = plat::win;

bool KPlatformClipboard::HasFormat(const std::string& name) {
    return clipboard_.IsFormatAvailable(clipboard_.RegisterFormat(name));
}

// When the format is absent, bytes keeps its former content; the caller has to go by the return
// value.
bool KPlatformClipboard::GetData(const std::string& name, std::vector<uint8_t>& bytes) {
    const auto data = clipboard_.GetData(clipboard_.RegisterFormat(name));
    if (!data) return false;
    bytes.assign(data->begin(), data->end());
    return true;
}

void KPlatformClipboard::SetContent(std::map<std::string, std::vector<uint8_t>> formats) {
    // An empty map therefore leaves an empty clipboard.
    clipboard_.Clear();
    for (auto& [name, bytes] : formats)
        clipboard_.SetData(clipboard_.RegisterFormat(name), std::string(bytes.begin(), bytes.end()));
}

bool KDataObjectClipboard::HasFormat(const std::string& name) {
    // The number comes from the shared clipboard instance, as in MakeDataObject; numbers from
    // another source would not find the entries.
    return data_.Has(pw::Clipboard::Instance().RegisterFormat(name));
}

bool KDataObjectClipboard::GetData(const std::string& name, std::vector<uint8_t>& bytes) {
    const auto data = data_.Get(pw::Clipboard::Instance().RegisterFormat(name));
    if (!data) return false;
    bytes.assign(data->begin(), data->end());
    return true;
}

bool PasteDroppedSignals(KDoc& doc, const pw::DataObject& data, std::string& error) {
    error.clear();
    // The first format present decides. If its paste fails, the second is not tried. A false
    // result with an empty error means that neither was there.
    for (const char* name : {kFormatWaveformSignal, kFormatSignalsType}) {
        const auto bytes = data.Get(pw::Clipboard::Instance().RegisterFormat(name));
        if (!bytes) continue;
        const std::vector<uint8_t> block(bytes->begin(), bytes->end());
        KDataObjectClipboard service(data);
        doc.BeginRecord();
        const bool ok = KDocClipboard(doc, service).PasteSignals(&block, name, false, &error);
        // Committed after a failed paste too, so that BeginRecord is never left open.
        doc.CommitRecord();
        return ok;
    }
    return false;
}

pw::DataObject MakeDataObject(const std::map<std::string, std::vector<uint8_t>>& formats) {
    pw::DataObject data;
    for (const auto& [name, bytes] : formats)
        data.formats[pw::Clipboard::Instance().RegisterFormat(name)] = std::string(bytes.begin(), bytes.end());
    return data;
}

bool RenderRangePicture(KDoc& doc, const KWVConfig& config, const KWVFRect& range, int width,
                        const std::string& format, std::string& bytes) {
    std::vector<int> rows;
    // A picture needs a real stretch of time, so a range that starts and ends at the same moment
    // is refused.
    if (range.IsEmpty() || range.bottomRight.time <= range.topLeft.time) return false;
    doc.GetRowsBetween(range, rows);
    if (rows.empty()) return false;
    KPictureOptions options;
    options.from = range.topLeft.time;
    options.to = range.bottomRight.time;
    options.signals = rows;
    options.width = std::max(width, 16);
    KPicture picture(doc, config, options);
    std::string error;
    return picture.Render(format, bytes, &error);
}

bool CopyRange(KSignalsView& pane, pw::Clipboard& clipboard) {
    KWVFRect range;
    pane.GetSelectionRange(range);
    if (range.IsEmpty()) return false;
    KDoc& doc = pane.Doc();
    std::vector<int> rows;
    doc.GetRowsBetween(range, rows);
    if (rows.empty()) return false;
    KPlatformClipboard service(clipboard);
    KDocClipboard(doc, service).CopySignals(rows, range, kCopySignalsType | kCopyWaveformSignal | kCopyWaveform);
    // The pictures as the range shows on the pane.  They are drawn now, not
    // when a reader asks: the document may be closed by then.
    const int width = std::max(pane.Navigator().TimeDistanceToPixels(range.bottomRight.time, range.topLeft.time), 16);
    for (const char* format : {"svg", "png"}) {
        std::string bytes;
        // A picture that cannot be drawn is left out; the signals are already on the clipboard and
        // the copy still succeeds.
        if (!RenderRangePicture(doc, *pane.Host().config, range, width, format, bytes)) continue;
        const bool svg = format[0] == 's';
        clipboard.SetData(svg ? pw::CF_ENHMETAFILE : pw::CF_METAFILEPICT, bytes);
        // Has to be the last use of bytes, since it moves them away; the line above stores the
        // same picture under a standard format.
        clipboard.SetData(clipboard.RegisterFormat(svg ? kFormatSvg : kFormatPng), std::move(bytes));
    }
    return true;
}

}  // namespace tpad
