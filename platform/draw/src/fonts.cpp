/*
 * Turns a logical font into a font file, then into a cached cairo font with whole-pixel metrics
 * and per-byte glyph and advance tables. A face name passes through the substitution table and
 * fontconfig to a FontFace; GetFontInstance keys its cache on that file and the requested size,
 * and MakeInstance builds what is missing. The metric, advance and glyph queries at the end read
 * from such an instance. One mutex guards both caches and the building, so code running under it
 * must call ResolveLocked, not ResolveFontFace, which would lock it a second time.
 */
#include "platform_draw/fonts.h"

#include "fontcache.h"
#include "platform/com.h"
#include "platform/text.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace plat::draw {

namespace {

// A function-local static is constructed on first use, so font calls made during static
// initialisation elsewhere still find a constructed mutex.
std::mutex& FontMutex() {
    static std::mutex m;
    return m;
}

// The family here is the name after substitution, so two requested names that map to one face
// share an entry. The defaulted comparison gives std::map its order.
struct FaceKey {
    std::string family;
    bool bold;
    bool italic;
    auto operator<=>(const FaceKey&) const = default;
};

}  // namespace

std::string SubstituteFaceName(std::string_view faceName, uint8_t pitchAndFamily) {
    // Names of the original system's dialogs and views, onto faces with the
    // same metrics where such faces exist.
    static const std::pair<const char*, const char*> kMap[] = {
        {"Arial", "Liberation Sans"},
        {"Helvetica", "Liberation Sans"},
        {"MS Sans Serif", "Liberation Sans"},
        {"Microsoft Sans Serif", "Liberation Sans"},
        {"MS Shell Dlg", "Liberation Sans"},
        {"MS Shell Dlg 2", "Liberation Sans"},
        {"System", "Liberation Sans"},
        {"Tahoma", "DejaVu Sans"},
        {"Verdana", "DejaVu Sans"},
        {"Courier New", "Liberation Mono"},
        {"Courier", "Liberation Mono"},
        {"Fixedsys", "Liberation Mono"},
        {"Terminal", "Liberation Mono"},
        {"Lucida Console", "DejaVu Sans Mono"},
        {"Times New Roman", "Liberation Serif"},
        {"Times", "Liberation Serif"},
        {"MS Serif", "Liberation Serif"},
    };
    // A logical font's name field holds 31 characters and a terminator, so a longer name is cut to
    // that length before it is compared or returned.
    std::string_view name = faceName.substr(0, std::min<size_t>(faceName.size(), 31));
    for (const auto& [from, to] : kMap)
        if (EqualNoCase(name, from)) return to;
    // A name missing from the table passes through unchanged, which lets an installed family be
    // found under its own name.
    if (!name.empty()) return std::string(name);
    // Only a request without a name gets here. The high four bits hold the family and the low two
    // the pitch, so 0x12, roman with variable pitch, gives DejaVu Serif. Fixed pitch is tested
    // first and wins over roman.
    const uint8_t family = pitchAndFamily & 0xF0;
    if ((pitchAndFamily & 0x03) == FIXED_PITCH || family == FF_MODERN) return "DejaVu Sans Mono";
    if (family == FF_ROMAN) return "DejaVu Serif";
    return "DejaVu Sans";
}

namespace {

// fontconfig match of a family with weight and slant; the match is taken
// only when fontconfig really holds the family.
bool MatchFamily(const std::string& family, bool bold, bool italic, FontFace* out) {
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // FcFontMatch expects both substitutions to have run on the pattern: the first applies the
    // configuration's rules, the second fills in values left unset.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    // fontconfig answers with its nearest font even when the family is not installed, so a
    // non-null match proves nothing yet; the name comparison below decides.
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    FcPatternDestroy(pat);
    if (!match) return false;
    FcChar8* fam = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    bool ok = FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch &&
              FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
    if (ok) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        // A family can have several names (DejaVu Sans Condensed lists DejaVu
        // Sans first); any of them equal to the request counts.
        bool same = false;
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &fam) == FcResultMatch; ++i)
            if (EqualNoCase(reinterpret_cast<const char*>(fam), family)) same = true;
        if (same) {
            // The loop leaves fam at the last name it read, so the first one is fetched again. The
            // stored family can therefore differ from the name asked for.
            FcPatternGetString(match, FC_FAMILY, 0, &fam);
            out->family = reinterpret_cast<const char*>(fam);
            out->file = reinterpret_cast<const char*>(file);
            out->index = index;
            // These are the requested flags, not properties read back from the matched font.
            out->bold = bold;
            out->italic = italic;
        }
        ok = same;
    }
    // fam and file point into the match, so they had to be copied into out before this call.
    FcPatternDestroy(match);
    return ok;
}

// The caller must hold FontMutex, since the static map has no lock of its own.
FontFace ResolveLocked(const LogFont& font) {
    static std::map<FaceKey, FontFace> cache;
    // Semibold, 600, already counts as bold, while medium, 500, is looked up as regular.
    const bool bold = font.weight >= 600;
    const bool italic = font.italic != 0;
    FaceKey key{SubstituteFaceName(font.faceName, font.pitchAndFamily), bold, italic};
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    FontFace face;
    if (!MatchFamily(key.family, bold, italic, &face)) {
        const uint8_t family = font.pitchAndFamily & 0xF0;
        std::string fallback = ((font.pitchAndFamily & 3) == FIXED_PITCH || family == FF_MODERN) ? "DejaVu Sans Mono"
                               : family == FF_ROMAN                                              ? "DejaVu Serif"
                                                                                                 : "DejaVu Sans";
        // The last resort drops the pitch and family wishes but keeps bold and italic.
        if (!MatchFamily(fallback, bold, italic, &face)) MatchFamily("DejaVu Sans", bold, italic, &face);
    }
    // The result is stored under the requested family even when a fallback supplied it, so
    // fontconfig is not asked again for a family it lacks.
    cache.emplace(key, face);
    return face;
}

}  // namespace

FontFace ResolveFontFace(const LogFont& font) {
    std::lock_guard lock(FontMutex());
    return ResolveLocked(font);
}

// The negative sign marks an em height rather than a cell height, which MakeInstance tells apart.
// At 96 dpi, 9 points give -12, and 10 points give 13.33, rounded to -13.
int32_t PointsToHeight(int pointSize, int dpi) {
    return -static_cast<int32_t>(std::lround(double(pointSize) * dpi / 72.0));
}

// ---- Font instances ----

namespace {

// Holds the resolved file rather than the face name, so aliases of one face share an instance. The
// bold and italic flags stay in because one file can answer both a regular and a bold request, and
// tmWeight follows the flag.
struct InstanceKey {
    std::string file;
    int index;
    int32_t height;
    int32_t width;
    bool bold;
    bool italic;
    auto operator<=>(const InstanceKey&) const = default;
};

// Runs under FontMutex, which ResolveLocked needs. The font is scaled twice: once to read its
// design metrics, then at the em size worked out from them.
std::shared_ptr<FontInstance> MakeInstance(const LogFont& font) {
    auto inst = std::make_shared<FontInstance>();
    FontFace face = ResolveLocked(font);
    inst->face = face;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FILE, reinterpret_cast<const FcChar8*>(face.file.c_str()));
    FcPatternAddInteger(pat, FC_INDEX, face.index);
    inst->cairoFace = cairo_ft_font_face_create_for_pattern(pat);
    FcPatternDestroy(pat);

    // Unit metrics first, to size the em from a cell height.
    cairo_matrix_t m, ctm;
    // The size of 100 has no effect on the results, as the values read from the face below are in
    // font design units.
    cairo_matrix_init_scale(&m, 100, 100);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* opts = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
    cairo_scaled_font_t* unit = cairo_scaled_font_create(inst->cairoFace, &m, &ctm, opts);
    // Fractions of the em that stand in when the face cannot be locked. Without a usable OS/2
    // table the average width and strikeout position also keep these values.
    double unitsPerEm = 2048, ascender = 0.9, descender = 0.2, lineGap = 0, avgWidth = 0.5, maxAdvance = 1.0;
    double ulPos = -0.1, ulThick = 0.05, strikePos = 0.25;
    if (FT_Face ft = cairo_ft_scaled_font_lock_face(unit)) {
        // A font without scalable outlines reports 0 units per em, which would otherwise be a
        // divisor below.
        unitsPerEm = ft->units_per_EM ? ft->units_per_EM : 2048;
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
        if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
            // The cell of the system's text output is the win ascent and
            // descent, not the typographic ones.
            ascender = os2->usWinAscent / unitsPerEm;
            descender = os2->usWinDescent / unitsPerEm;
            avgWidth = os2->xAvgCharWidth / unitsPerEm;
            strikePos = os2->yStrikeoutPosition / unitsPerEm;
        } else {
            ascender = ft->ascender / unitsPerEm;
            // FreeType gives the descender as a negative number below the baseline, whereas
            // usWinDescent is already positive; hence the sign change only here.
            descender = -ft->descender / unitsPerEm;
        }
        if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA))) {
            const double typoHeight = (hhea->Ascender - hhea->Descender) / unitsPerEm;
            // The line gap shrinks by whatever the win cell already adds over the hhea height.
            // With 2048 units per em, a gap of 67, an hhea height of 2288 and a win cell of 2320,
            // 35 units remain.
            lineGap = std::max(0.0, hhea->Line_Gap / unitsPerEm + typoHeight - (ascender + descender));
        }
        maxAdvance = ft->max_advance_width / unitsPerEm;
        ulPos = ft->underline_position / unitsPerEm;
        ulThick = ft->underline_thickness / unitsPerEm;
        cairo_ft_scaled_font_unlock_face(unit);
    }
    cairo_scaled_font_destroy(unit);

    // A negative height is the em itself, a positive one the whole cell, and zero asks for a
    // 16-pixel cell. With an ascender of 0.9 and a descender of 0.2, height -22 gives an em of 22
    // and height 22 an em of 20.
    int32_t h = font.height;
    double em;
    if (h < 0)
        em = -h;
    else if (h > 0)
        em = h / (ascender + descender);
    else
        em = 16 / (ascender + descender);
    if (em < 1) em = 1;
    double emX = em;
    // A given width stretches the font sideways until its average character is that wide: width 10
    // with an average of 0.5 em gives an emX of 20. Zero keeps the natural proportions.
    if (font.width != 0 && avgWidth > 0) emX = std::abs(font.width) / avgWidth;
    inst->emX = emX;
    inst->emY = em;

    cairo_matrix_init_scale(&m, emX, em);
    // Metric hinting makes cairo round advances to whole device pixels; it was off above, where
    // only unscaled values were wanted.
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
    inst->scaled = cairo_scaled_font_create(inst->cairoFace, &m, &ctm, opts);
    cairo_font_options_destroy(opts);

    TextMetric& tm = inst->tm;
    tm.tmAscent = static_cast<int32_t>(std::lround(ascender * em));
    tm.tmDescent = static_cast<int32_t>(std::lround(descender * em));
    // Summing the rounded parts keeps ascent plus descent equal to the height. With 0.9, 0.2 and
    // an em of 13, they are 12 and 3, so 15, while rounding the 14.3 total would give 14.
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max<int32_t>(0, tm.tmHeight - static_cast<int32_t>(std::lround(em)));
    tm.tmExternalLeading = static_cast<int32_t>(std::lround(lineGap * em));
    tm.tmAveCharWidth = std::max<int32_t>(1, static_cast<int32_t>(std::lround(avgWidth * emX)));
    tm.tmMaxCharWidth = std::max<int32_t>(1, static_cast<int32_t>(std::lround(maxAdvance * emX)));
    tm.tmWeight = face.bold ? FW_BOLD : FW_NORMAL;
    tm.tmItalic = font.italic;
    tm.tmUnderlined = font.underline;
    tm.tmStruckOut = font.strikeOut;
    tm.tmCharSet = font.charSet;
    tm.tmPitchAndFamily = font.pitchAndFamily;
    // The font's underline position is negative below the baseline; here it becomes a distance
    // downwards of at least one pixel. The strikeout position below counts upwards and keeps its
    // sign.
    inst->underlinePos = std::max<int32_t>(1, static_cast<int32_t>(std::lround(-ulPos * em)));
    inst->underlineThickness = std::max<int32_t>(1, static_cast<int32_t>(std::lround(ulThick * em)));
    inst->strikeoutPos = static_cast<int32_t>(std::lround(strikePos * em));

    // Glyphs and advances of the 256 characters.
    FT_Face ft = cairo_ft_scaled_font_lock_face(inst->scaled);
    for (int c = 0; c < 256; ++c) {
        const std::u16string w = com::AnsiToWide(std::string(1, char(c)));
        uint32_t glyph = ft ? FT_Get_Char_Index(ft, w[0]) : 0;
        // Control characters use glyph 0, the font's missing-character glyph, whatever the font
        // maps them to, and the next loop gives them that glyph's advance.
        if (c < 0x20) glyph = 0;
        inst->glyph[c] = glyph;
    }
    // The face is released before measuring, because cairo may need to load glyphs from it itself.
    if (ft) cairo_ft_scaled_font_unlock_face(inst->scaled);
    for (int c = 0; c < 256; ++c) {
        cairo_glyph_t g{inst->glyph[c], 0, 0};
        cairo_text_extents_t ext;
        cairo_scaled_font_glyph_extents(inst->scaled, &g, 1, &ext);
        inst->advance[c] = static_cast<int32_t>(std::lround(ext.x_advance));
    }
    return inst;
}

}  // namespace

// Runs when the last shared pointer goes, so an instance dropped from the cache lives on while a
// caller holds it. The null tests cover an instance that was never filled.
FontInstance::~FontInstance() {
    if (scaled) cairo_scaled_font_destroy(scaled);
    if (cairoFace) cairo_font_face_destroy(cairoFace);
}

namespace {
// The instances; at exit they go, and cairo's caches of faces with them, so
// that leak checkers see nothing held.
bool gCacheGone = false;
struct InstanceCache {
    std::map<InstanceKey, std::shared_ptr<FontInstance>> map;
    ~InstanceCache() {
        gCacheGone = true;
        // Instances held only by the map must release their cairo objects before cairo and
        // fontconfig discard their static data.
        map.clear();
        cairo_debug_reset_static_data();
        FcFini();
    }
};
}  // namespace

std::shared_ptr<FontInstance> GetFontInstance(const LogFont& deviceFont) {
    std::lock_guard lock(FontMutex());
    static InstanceCache instances;
    if (gCacheGone) return MakeInstance(deviceFont);  // during exit
    auto& cache = instances.map;
    // The face has to be resolved before the lookup, since the key is built from its file.
    FontFace face = ResolveLocked(deviceFont);
    InstanceKey key{face.file, face.index, deviceFont.height, deviceFont.width, face.bold, face.italic};
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    auto inst = MakeInstance(deviceFont);
    // The test comes before the insertion, so the map can reach 513 entries; the next miss then
    // empties it entirely rather than evicting single entries.
    if (cache.size() > 512) cache.clear();  // views rarely use many sizes; keep the cache bounded
    cache.emplace(key, inst);
    return inst;
}

// Returns copies, so the result does not depend on the instance staying cached.
FontMetrics GetFontMetrics(const LogFont& deviceFont) {
    auto inst = GetFontInstance(deviceFont);
    FontMetrics m;
    m.tm = inst->tm;
    m.emX = inst->emX;
    m.emY = inst->emY;
    m.underlinePos = inst->underlinePos;
    m.underlineThickness = inst->underlineThickness;
    m.strikeoutPos = inst->strikeoutPos;
    return m;
}

std::vector<int32_t> GetCharAdvances(const LogFont& deviceFont, std::string_view text) {
    auto inst = GetFontInstance(deviceFont);
    std::vector<int32_t> out(text.size());
    // The cast matters where char is signed: byte 0xE9 would otherwise index the table at -23.
    // Each byte gets its own advance, with no kerning.
    for (size_t i = 0; i < text.size(); ++i) out[i] = inst->advance[static_cast<unsigned char>(text[i])];
    return out;
}

// One glyph index per byte of text; 0 marks a character the font lacks or a control character.
std::vector<uint32_t> GetGlyphIndexes(const LogFont& deviceFont, std::string_view text) {
    auto inst = GetFontInstance(deviceFont);
    std::vector<uint32_t> out(text.size());
    for (size_t i = 0; i < text.size(); ++i) out[i] = inst->glyph[static_cast<unsigned char>(text[i])];
    return out;
}

}  // namespace plat::draw
