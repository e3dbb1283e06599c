// Text scanning: trimming, cutting words, bracketed groups, tokens and lines
// off the front of a text, searching and splitting.  Two families: functions
// on strings (returning new strings or changing the string passed by
// reference) and functions on zero-terminated buffers (working in place and
// returning pointers into the buffer).  "White space" is what isspace says
// in the C locale.
//
// The string forms have twins on a std::string_view that cut their word off
// the front of the view: a parser that reads a long text word by word through
// them runs in linear time (the string forms copy the rest at every word).
// The views' sets and brackets are texts as the zero-terminated forms take
// them; a zero byte is never a member of a set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ukit {

// ---- Trimming (white space always trimmed, plus the set) ----------------
std::string LTrim(const char* text, const char* set);
std::string RTrim(const char* text, const char* set);
std::string Trim(const char* text, const char* set);
inline std::string LTrim(const std::string& t, const char* set) { return LTrim(t.c_str(), set); }
inline std::string RTrim(const std::string& t, const char* set) { return RTrim(t.c_str(), set); }
char* LTrim(char* buffer, const char* set);
// Cuts behind the last kept character; an empty or all-trimmable buffer is
// left as it is.
char* RTrim(char* buffer, const char* set);
char* Trim(char* buffer, const char* set);

// ---- Trimming by the set only ---------------------------------------------
void TrimLeft(std::string& s, const char* set);
void TrimRight(std::string& s, const char* set);
void Trim(std::string& s, const char* set);
void RemoveBraces(std::string& s, const char* left, const char* right);
void TrimLeft(std::string_view& s, std::string_view set);
void TrimRight(std::string_view& s, std::string_view set);
void Trim(std::string_view& s, std::string_view set);

std::string Skip(const char* text, int count);
std::string SkipRight(const char* text, int count);
int CountLeadSpaces(const char* text);
int IsValid(const char* text);

// ---- Words, groups and lines ----------------------------------------------
std::string GetNextWord(std::string& s, const char* delimiters);
std::string nextWord(std::string& s, const char* delimiters);
std::string NextWord(std::string& s, const char* openers, const char* closers, const char* delimiters);
char* NextWord(char* buffer, std::string& word, const char* delimiters);
std::string GetBracedWord(std::string& s, const char* delimiters, const char* openers, const char* closers);
std::string _GetBracedWord(std::string& s, const char* delimiters, const char* openers, const char* closers);
// A stop behind a blank goes with the blank: each word is trimmed of the
// stops too, so "p q ;r" is one token "p q r" (formulas rely on it).
std::string NextToken(std::string& s, const char* stops, const char* openers, const char* closers, const char* joiners);
std::string GetLine(std::string& s);
char* NextLine(char* buffer);
std::string NextLine(const char* text);
char* GetSDWord(char* buffer, std::string& word, int* position);
// The view forms of the word, group and token cutters above.
std::string GetNextWord(std::string_view& s, std::string_view delimiters);
std::string nextWord(std::string_view& s, std::string_view delimiters);
std::string NextWord(std::string_view& s, std::string_view openers, std::string_view closers,
                     std::string_view delimiters);
std::string GetBracedWord(std::string_view& s, std::string_view delimiters, std::string_view openers,
                          std::string_view closers);
std::string _GetBracedWord(std::string_view& s, std::string_view delimiters, std::string_view openers,
                           std::string_view closers);
std::string NextToken(std::string_view& s, std::string_view stops, std::string_view openers, std::string_view closers,
                      std::string_view joiners);
// strtok with a saved position of its own (one for the whole process).
char* pstrtok(char* buffer, const char* delimiters);

// ---- Matching brackets ----------------------------------------------------
// `buffer[0]` is the opener; nested pairs of it are skipped.  Points at the
// matching closer, or at the terminating zero.
char* FindMatching(char closer, char* buffer);
const char* FindMatching(char closer, const char* buffer);
// The index of the matching closer; the length when there is none; -1 for a
// null text, a zero closer or an unmatched nested opener.
int FindMatch(const char* text, char closer);
// The same search on a view (`text[0]` the opener): the index of the
// matching closer, text.size() when there is none, npos for an empty text, a
// zero closer or an unmatched nested opener.
size_t FindMatch(std::string_view text, char closer);

// ---- Case -------------------------------------------------------------------
char* Capitalize(char* buffer, const char* set);
char* CapitalizeAlpha(char* buffer, const char* set);

// ---- Searching and splitting ------------------------------------------------
inline constexpr int kSearchCaseSensitive = 1;
inline constexpr int kSearchWholeWord = 4;
// Appends the 1-based position of the first accepted occurrence; 1 when
// one was found.
int SearchString(const char* text, const char* pattern, std::vector<uint32_t>& positions, int flags);
// An empty line ends the splitting: the rest, line feed included, is the
// last entry (callers read their texts line by line with this rule).
void SplitToLines(const std::string& text, std::vector<std::string>& lines);
void SplitToLinesRemoveSpaces(const std::string& text, std::vector<std::string>& lines);
// Drops one leading character of the left set and one trailing character of
// the right set (the text unchanged when nothing would be left).
std::string RemoveSurrounds(const char* text, const char* left, const char* right);
// Pads a digit string in base 2, 8 or 16 with zeros to whole groups of 8, 3
// or 2 digits ("x" and other bases unchanged).
const char* FormatToBase(std::string& s, int base);

}  // namespace ukit
