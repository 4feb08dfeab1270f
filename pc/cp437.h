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
// Decodes one UTF-8 character at s[i]; advances i. Returns U+FFFD on a bad sequence.
char32_t DecodeUtf8(const std::string& s, size_t& i);
std::string Utf8FromCp437(const std::string& bytes);
