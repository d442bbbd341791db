#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Conversions between the encodings workbooks store text in and the UTF-8 the program works in.
namespace workbook {

// Appends a code point as UTF-8.
void appendCodePoint(std::string& out, char32_t code);
// Appends UTF-16 code units as UTF-8, pairs of surrogates joined; a lone surrogate becomes U+FFFD.
void appendUtf8(std::u16string_view units, std::string& out);
// Appends UTF-16LE bytes as UTF-8, as appendUtf8 does; an odd last byte is left out.
void appendUtf16Le(std::string_view bytes, std::string& out);
// Appends one-byte characters (Latin-1) as UTF-8.
void appendLatin1(std::string_view bytes, std::string& out);
// Appends UTF-8 text as UTF-16LE bytes (invalid bytes become U+FFFD); returns the code units appended.
std::size_t appendUtf16(std::string_view utf8, std::string& out);
// The same into memory with room for 2 * utf16Length(utf8) bytes; returns the end of what was written.
char* writeUtf16(std::string_view utf8, char* to);
// How many UTF-16 code units the UTF-8 text makes.
std::size_t utf16Length(std::string_view utf8);

} // namespace workbook
