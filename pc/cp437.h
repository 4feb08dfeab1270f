// Code page 437 and Unicode.
#pragma once

#include <cstdint>
#include <string>

// The character that code page 437 shows for a byte (00h as a space, the
// control codes as their glyphs).
char32_t UnicodeOfCp437(uint8_t c);
// The byte of a character, or -1 when code page 437 has none.
int Cp437OfUnicode(char32_t u);
// The byte a typed character stands for: its own, or for the typographic
// quotes, dashes and spaces that code page 437 lacks (what word processors
// and phones put in) that of their plain form; -1 when there is none.
int Cp437OfTyped(char32_t u);
void AppendUtf8(std::string& out, char32_t u);
// How the bytes at the start of a text read as UTF-8. Only the well-formed
// forms count (no overlong form, no surrogate, nothing past U+10FFFF); an
// ill-formed start is one U+FFFD for its longest part that could have begun
// a character (at least its first byte).
struct Utf8Scan {
    size_t length = 0;  // of the character or the ill-formed part; 0: the text ends inside a character
    char32_t u = U'\uFFFD';
    bool wellFormed = false;
};
Utf8Scan ScanUtf8(const char* p, size_t n);
// Decodes one UTF-8 character at s[i]; advances i. Returns U+FFFD on an
// ill-formed or cut sequence.
char32_t DecodeUtf8(const std::string& s, size_t& i);
std::string Utf8FromCp437(const std::string& bytes);
