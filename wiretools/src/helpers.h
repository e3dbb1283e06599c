// Small text, time and number helpers that the stimulator parsers share.
// They follow the behaviour of the foundation library's routines of the same
// names, so that formulas read here read the same everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wtools::detail {

// Time units 0 fs .. 7 hr; frequency units 0 Hz .. 3 GHz.
double ChangeTime(double value, unsigned from, unsigned to);
double ChangeFrequency(double value, unsigned from, unsigned to);
double PeriodFromFreq(double frequency, unsigned freqUnit, unsigned timeUnit);
const char* UnitNameFromID(unsigned unit);
int UnitIDFromName(const std::string& text);
// Reads a number (digits, '.', '-') and an optional unit name behind it.
// False for a null, blank or over-long (more than 127 characters) text.
bool TextToTime(const char* text, double* value, int* unit);
// Brings a value to the largest unit in which it stays a whole number.
void ScaleNumberNoFloat(double* value, int* unit);

// Based literals ("16#FF") and digit strings in base 2, 8, 10 or 16.
bool ConvertBased(const std::string& text, int64_t* out);
bool ConvertDigits(const std::string& text, int base, int64_t* out);
// Binary digits of a value, highest first; width -1 for no width.
std::string MakeBin(uint64_t value, int width);

// Text scanning.
bool IsSpace(char c);
std::string ToLower(std::string s);
std::string ToUpper(std::string s);
bool EqualNoCase(const std::string& a, const std::string& b);
int CompareNoCase(const std::string& a, const std::string& b);
void TrimLeft(std::string& s, const std::string& set);
void TrimRight(std::string& s, const std::string& set);
void Trim(std::string& s, const std::string& set);
// Index of the closer that matches the opener at s[begin], skipping nested
// pairs of the same opener; s.size() when there is none.
size_t FindMatching(std::string_view s, size_t begin, char closer);
// The scanners cut their word off the front of the view (no copying of the
// rest, so long texts are read in linear time).
void TrimLeft(std::string_view& s, std::string_view set);
std::string NextWord(std::string_view& s, std::string_view openers, std::string_view closers, std::string_view delims);
std::string GetBracedWord(std::string_view& s, std::string_view delims, std::string_view openers,
                          std::string_view closers, bool keepBraces);
std::string NextToken(std::string_view& s, std::string_view stops, std::string_view openers, std::string_view closers,
                      std::string_view joiners);
// strtok-like splitting: empty fields are skipped.
std::vector<std::string> SplitSkipEmpty(const std::string& text, const std::string& delims);

// printf into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace wtools::detail
