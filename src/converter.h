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
// Shift_JIS (code page 932) bytes, written unchanged; "%s" is the file name.
inline constexpr char version_banner[] = "Tarvok_CA78K0R Ver.3.00\n";
// "%sのオープンに失敗しました。\n"
inline constexpr char open_failure_message[] =
    "%s\x82\xCC\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC9\x8E\xB8\x94\x73"
    "\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42\n";
// "%sの読み込みに失敗しました。\n"
inline constexpr char read_failure_message[] =
    "%s\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73"
    "\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42\n";
// "%sの書き込みに失敗しました。\n"
inline constexpr char write_failure_message[] =
    "%s\x82\xCC\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73"
    "\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42\n";
// "%sは入力ファイルと同じです。\n"
inline constexpr char same_as_input_message[] =
    "%s\x82\xCD\x93\xFC\x97\xCD\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xC6"
    "\x93\xAF\x82\xB6\x82\xC5\x82\xB7\x81\x42\n";
// "%sに公開シンボル一覧がありません。\n": a note, after a completed run.
inline constexpr char no_symbol_list_message[] =
    "%s\x82\xC9\x8C\xF6\x8A\x4A\x83\x56\x83\x93\x83\x7B\x83\x8B\x88\xEA\x97\x97"
    "\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81\x42\n";
// "%sはリンクマップのため上書きしません。\n"
inline constexpr char link_map_message[] =
    "%s\x82\xCD\x83\x8A\x83\x93\x83\x4E\x83\x7D\x83\x62\x83\x76\x82\xCC\x82\xBD"
    "\x82\xDF\x8F\xE3\x8F\x91\x82\xAB\x82\xB5\x82\xDC\x82\xB9\x82\xF1\x81\x42\n";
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
