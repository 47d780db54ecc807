// The constants of the map-to-variable-list converter: the map's layout,
// the list's window, the exit statuses and the messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvok {

// --- Map layout ---
inline constexpr std::string_view SYMBOL_LIST_MARKER = "*** Public symbol list ***";
// ADDR stands in columns 10 to 13.
inline constexpr std::string_view ADDR_PREFIX = "          ADDR       ";
inline constexpr std::string_view BLANK_PREFIX = "                     ";

// Byte columns of a symbol line, counted from 0. Columns 26 to 29 are never
// read.
inline constexpr std::size_t ADDRESS_COLUMN = 21;  // both prefixes are 21 bytes
inline constexpr std::size_t ADDRESS_MAX_DIGITS = 5;
inline constexpr std::size_t UNDERSCORE_COLUMN = 30;
inline constexpr std::size_t NAME_COLUMN = 31;
// Columns 0 to 31 must exist; a line end in column 31 counts.
inline constexpr std::size_t MIN_SYMBOL_LINE_LENGTH = 32;

// --- Variable list ---
inline constexpr std::uint32_t WINDOW_FIRST = 0xF0000;
inline constexpr std::uint32_t WINDOW_LAST = 0xFFFFF;
inline constexpr std::int8_t UNCLASSIFIED_SIZE_CODE = 2;

// --- Exit statuses ---
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// --- Messages ---
inline constexpr char version_banner[] = "Tarvok_CA78K0R Ver.3.00\n";
// Each Japanese message in its two forms, "%s" standing for the file name:
// Shift_JIS (code page 932) bytes, written unchanged, and the same text in
// UTF-8, for a terminal whose locale is UTF-8 (see console.h).
struct Message {
  const char* shift_jis;
  const char* utf8;
};
// "%sのオープンに失敗しました。\n"
inline constexpr Message open_failure_message = {
    "%s\x82\xCC\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC9\x8E\xB8\x94\x73"
    "\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42\n",
    "%s\xE3\x81\xAE\xE3\x82\xAA\xE3\x83\xBC\xE3\x83\x97\xE3\x83\xB3\xE3"
    "\x81\xAB\xE5\xA4\xB1\xE6\x95\x97\xE3\x81\x97\xE3\x81\xBE\xE3\x81"
    "\x97\xE3\x81\x9F\xE3\x80\x82\n"};
// "%sの読み込みに失敗しました。\n"
inline constexpr Message read_failure_message = {
    "%s\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73"
    "\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42\n",
    "%s\xE3\x81\xAE\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE\xBC\xE3\x81\xBF\xE3"
    "\x81\xAB\xE5\xA4\xB1\xE6\x95\x97\xE3\x81\x97\xE3\x81\xBE\xE3\x81"
    "\x97\xE3\x81\x9F\xE3\x80\x82\n"};
// "%sの書き込みに失敗しました。\n"
inline constexpr Message write_failure_message = {
    "%s\x82\xCC\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73"
    "\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42\n",
    "%s\xE3\x81\xAE\xE6\x9B\xB8\xE3\x81\x8D\xE8\xBE\xBC\xE3\x81\xBF\xE3"
    "\x81\xAB\xE5\xA4\xB1\xE6\x95\x97\xE3\x81\x97\xE3\x81\xBE\xE3\x81"
    "\x97\xE3\x81\x9F\xE3\x80\x82\n"};
// "%sは入力ファイルと同じです。\n"
inline constexpr Message same_as_input_message = {
    "%s\x82\xCD\x93\xFC\x97\xCD\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xC6"
    "\x93\xAF\x82\xB6\x82\xC5\x82\xB7\x81\x42\n",
    "%s\xE3\x81\xAF\xE5\x85\xA5\xE5\x8A\x9B\xE3\x83\x95\xE3\x82\xA1\xE3"
    "\x82\xA4\xE3\x83\xAB\xE3\x81\xA8\xE5\x90\x8C\xE3\x81\x98\xE3\x81"
    "\xA7\xE3\x81\x99\xE3\x80\x82\n"};
// "%sに公開シンボル一覧がありません。\n": a note, after a completed run
inline constexpr Message no_symbol_list_message = {
    "%s\x82\xC9\x8C\xF6\x8A\x4A\x83\x56\x83\x93\x83\x7B\x83\x8B\x88\xEA"
    "\x97\x97\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81\x42\n",
    "%s\xE3\x81\xAB\xE5\x85\xAC\xE9\x96\x8B\xE3\x82\xB7\xE3\x83\xB3\xE3"
    "\x83\x9C\xE3\x83\xAB\xE4\xB8\x80\xE8\xA6\xA7\xE3\x81\x8C\xE3\x81"
    "\x82\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82\n"};
// "%sはリンクマップのため上書きしません。\n"
inline constexpr Message link_map_message = {
    "%s\x82\xCD\x83\x8A\x83\x93\x83\x4E\x83\x7D\x83\x62\x83\x76\x82\xCC"
    "\x82\xBD\x82\xDF\x8F\xE3\x8F\x91\x82\xAB\x82\xB5\x82\xDC\x82\xB9"
    "\x82\xF1\x81\x42\n",
    "%s\xE3\x81\xAF\xE3\x83\xAA\xE3\x83\xB3\xE3\x82\xAF\xE3\x83\x9E\xE3"
    "\x83\x83\xE3\x83\x97\xE3\x81\xAE\xE3\x81\x9F\xE3\x82\x81\xE4\xB8"
    "\x8A\xE6\x9B\xB8\xE3\x81\x8D\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x9B"
    "\xE3\x82\x93\xE3\x80\x82\n"};
// Every form, the one thing new users get wrong about -R, and where the
// full story is. ASCII only, so that it reads the same under any code page.
inline constexpr char usage_text[] =
    "usage: tarvok_ca78k0r MAP_FILE OUTPUT_FILE\n"
    "       tarvok_ca78k0r -REXCLUSION_FILE MAP_FILE OUTPUT_FILE\n"
    "       tarvok_ca78k0r -V | -v\n"
    "-R and the exclusion file name are one argument: -Rskip.txt, not -R skip.txt.\n"
    "Read more: man tarvok_ca78k0r, or README.txt in the Windows zip.\n";

// The printable test: a byte passes unless its value, taken as a signed
// 8-bit number, is below 32. So control characters and every byte from 0x80
// up fail; the blank and 0x21 to 0x7F pass.
inline bool is_printable(char byte) { return static_cast<signed char>(byte) >= 32; }

// Whether `text` begins with `pattern`. The marker and the prefixes count
// only in column 0, so no other position is searched.
inline bool begins_with(std::string_view text, std::string_view pattern) {
  return text.substr(0, pattern.size()) == pattern;
}

}  // namespace tarvok
