// The clipboard as an in-process service: formats registered by name, bytes
// set and read per format.  One clipboard per process (Clipboard::Instance);
// tests may make their own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plat::win {

// Standard formats.
inline constexpr uint32_t CF_TEXT = 1;
inline constexpr uint32_t CF_BITMAP = 2;
inline constexpr uint32_t CF_METAFILEPICT = 3;
inline constexpr uint32_t CF_DIB = 8;
inline constexpr uint32_t CF_ENHMETAFILE = 14;

class Clipboard {
public:
    static Clipboard& Instance();

    // The number of a named format: the same name (in any letter case) always
    // gives the same number, from 0xC000 up; an empty name gives 0.
    uint32_t RegisterFormat(const std::string& name);
    // The name of a registered format (empty for standard or unknown ones).
    std::string FormatName(uint32_t format) const;

    // Empties the clipboard (the owner's data is gone).
    void Clear();
    // Sets the bytes of one format, keeping the other formats.
    void SetData(uint32_t format, std::string bytes);
    // Offers a format whose bytes are made only when someone asks.
    void Offer(uint32_t format, std::function<std::string()> render);
    bool IsFormatAvailable(uint32_t format) const;
    // The bytes of a format; nothing when the format is not there.
    std::optional<std::string> GetData(uint32_t format);
    // Formats present, in the order they were set.
    std::vector<uint32_t> Formats() const;
    // Grows by one at each change.
    uint32_t SequenceNumber() const { return sequence_; }

private:
    std::map<std::string, uint32_t> names_;  // lower-case name to number
    std::map<uint32_t, std::string> formatNames_;
    std::vector<uint32_t> order_;
    std::map<uint32_t, std::string> data_;
    std::map<uint32_t, std::function<std::string()>> offered_;
    uint32_t sequence_ = 0;
};

}  // namespace plat::win
