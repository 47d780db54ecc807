// Generates large, realistic linker maps and exclusion files for the
// benchmark. The same arguments give the same bytes on every platform: the
// random numbers come from our own splitmix64 and our own range reduction,
// as <random>'s distributions differ between standard libraries.
//
// usage: generate_map map SYMBOLS SEED OUT
//        generate_map exclusions LINES SEED MAP_SYMBOLS MAP_SEED OUT
//
// SYMBOLS counts every line of the public symbol list under a module line.
// An exclusion file holds, in random order, names of the map given by
// MAP_SYMBOLS and MAP_SEED (each line about one in two) and names that look
// alike but do not occur in it. Only half of the map's names are drawn on,
// repeating when LINES / 2 exceeds them.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// The splitmix64 generator: a counter moved on by an odd constant, then mixed by shifts and
// multiplications. Each call to `below`, `percent` or `pick` takes exactly one number from it, so
// adding, dropping or reordering a draw anywhere changes everything generated after that point.
struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // `n` must not be zero, as it is the divisor. The result lies in 0 to n - 1.
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
  // True for `p` of the 100 possible rolls: percent(30) holds for 0 to 29.
  bool percent(std::uint32_t p) { return below(100) < p; }
  // The array length is deduced, so a table can grow without a count to keep in step.
  template <std::size_t N>
  const char* pick(const char* const (&words)[N]) {
    return words[below(N)];
  }
};

// The word tables are part of the output format: adding, removing or moving an entry changes the
// files that a given seed produces.
const char* const kPrefixes[] = {"uart", "spi",   "iic",   "can",  "lin",   "adc",  "dac",  "pwm",
                                 "tmr",  "rtc",   "wdt",   "dma",  "flash", "eep",  "lcd",  "key",
                                 "led",  "motor", "sens",  "pwr",  "comm",  "ctrl", "diag", "sched",
                                 "task", "log",   "crc",   "buzz", "relay", "temp", "volt", "fan",
                                 "menu", "disp",  "calib", "boot", "port",  "intc", "clk",  "batt"};
const char* const kNouns[] = {
    "buf",    "head",   "tail",  "count",   "state",     "mode",    "flags",  "status", "cfg",
    "table",  "index",  "value", "result",  "tick",      "err",     "retry",  "limit",  "level",
    "offset", "period", "duty",  "channel", "data",      "cmd",     "req",    "resp",   "seq",
    "len",    "sum",    "avg",   "min",     "max",       "step",    "phase",  "event",  "queue",
    "ptr",    "id",     "code",  "timeout", "threshold", "counter", "filter", "sample", "window"};
const char* const kModifiers[] = {"rx",   "tx",   "cur",  "last", "new", "old", "raw",
                                  "filt", "tmp",  "ack",  "sel",  "hi",  "lo",  "total",
                                  "prev", "next", "base", "ref",  "act", "set"};
const char* const kVerbs[] = {"init",    "start", "stop",  "send",   "recv",    "read",  "write",
                              "isr",     "poll",  "reset", "update", "calc",    "check", "handle",
                              "get",     "set",   "open",  "close",  "process", "main",  "enable",
                              "disable", "clear", "load",  "save"};
const char* const kUpper[] = {"SIZE", "MAX", "NUM", "LEN", "MASK", "VERSION"};

// Five upper-case digits with leading zeros. The mask keeps the low 20 bits, so the text never
// outgrows the buffer: 0x2300 gives 02300, and 0x100000 would give 00000.
std::string hex5(std::uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%05X", static_cast<unsigned>(value & 0xFFFFF));
  return text;
}

// Fills up with spaces to `width`. A text that already reaches the width still gets one space, so
// that the next column never touches it: "@@CODE" at width 9 gets three spaces, a 9-byte name gets
// one.
std::string pad(std::string text, std::size_t width) {
  text.resize(text.size() < width ? width : text.size() + 1, ' ');
  return text;
}

void put_line(std::string& out, std::string_view text) {
  out.append(text);
  out.append("\r\n");
}

// 64-bit FNV-1a. The cast to unsigned char keeps the hash the same whether plain char is signed or
// not.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const char byte : text) {
    hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001B3ULL;
  }
  return hash;
}

// Names already given out, kept as 64-bit hashes to stay small; a hash
// collision only costs one more draw.
struct NameSet {
  std::unordered_set<std::uint64_t> hashes;
  // True if the name was new; a name seen before leaves the set as it was.
  bool insert(std::string_view name) { return hashes.insert(fnv1a(name)).second; }
  bool contains(std::string_view name) const { return hashes.count(fnv1a(name)) != 0; }
};

// One C identifier without its leading underscore, 6 to 24 bytes, unique in
// `names`: on a clash a number is appended, as in uart_rx_buf_3812.
std::string unique_name(Rng& rng, NameSet& names, const std::string& prefix,
                        const std::string& instance, bool code) {
  // Each round draws a shape and makes up to four tries with it: the bare name, then the name with
  // a random number. If all are taken or the name passes 24 bytes, a new round draws another
  // shape.
  for (;;) {
    std::string name;
    const std::uint32_t form = rng.below(10);
    if (code) {
      name = (form < 6 ? prefix : instance) + "_" + rng.pick(kVerbs);
      // Even rolls add a noun, so half of the code names have three parts, such as uart_send_buf,
      // and half have two, such as uart_init.
      if (form % 2 == 0) name += std::string("_") + rng.pick(kNouns);
    } else if (form < 3) {
      name = prefix + "_" + rng.pick(kNouns);
    } else if (form < 6) {
      name = prefix + "_" + rng.pick(kModifiers) + "_" + rng.pick(kNouns);
    } else if (form < 8) {
      name = std::string(rng.pick(kModifiers)) + "_" + rng.pick(kNouns);
    } else if (form < 9) {
      name = instance + "_" + rng.pick(kNouns);
    } else {
      name = "g_" + prefix + "_" + rng.pick(kNouns);
    }
    const std::string base = name;
    for (int attempt = 0; attempt < 4 && name.size() <= 24; ++attempt) {
      // The length is tested before the insertion, so a name that is too short is not recorded as
      // taken. "hi_id" has 5 bytes and goes on to become something like hi_id_42.
      if (name.size() >= 6 && names.insert(name)) return name;
      name = base + "_" + std::to_string(rng.below(10000));
    }
  }
}

struct Module {
  std::string name;
  const char* code_segment;  // "@@CODE", "@@CODEL" or nullptr
  std::uint32_t code_base = 0, code_size = 0;
  // `init_size` is the leading part of `data_size`, not an addition to it. The bytes reserved for
  // local symbols lie behind the data and are not counted here.
  std::uint32_t data_base = 0, data_size = 0, init_size = 0;
  bool has_bits = false;
};

// The whole map, built section by section; `collected` receives the names
// the converter compares (an underscore, then neither @ nor ?).
struct MapModel {
  std::vector<Module> modules;
  // Finished text of the two symbol lists, appended to module by module and written out unchanged
  // by `write`.
  std::string public_list, local_list;
  std::size_t local_count = 0;
  // Shared by public and local symbols, so no generated name occurs twice in a map. The exclusions
  // mode goes on using it after `build` to keep its look-alikes apart from the map's names.
  NameSet names;
  // Not owned, and null when nobody needs the names. It has to be set before `build`, which is
  // what fills it.
  std::vector<std::string>* collected = nullptr;

  Rng rng;
  // The next free code and data addresses, carried from module to module. After `build` they also
  // give the starts of the gap lines in the memory map.
  std::uint32_t code_cursor = 0x02300, data_cursor = 0xF0000;

  explicit MapModel(std::uint64_t seed) : rng{seed} {}

  // Only the first symbol below a module line carries the ADDR word; the others have spaces of the
  // same width, so the addresses line up.
  static void symbol_line(std::string& out, bool first, std::uint32_t address,
                          std::string_view name) {
    put_line(out, std::string(first ? "          ADDR       " : "                     ") +
                      hex5(address) + "    " + std::string(name));
  }
  // The map shows the name with a leading underscore, but it is collected without one, which is
  // the form an exclusion file uses: _uart_buf in the map, uart_buf in the list.
  void named(std::string& out, bool first, std::uint32_t address, const std::string& name) {
    symbol_line(out, first, address, "_" + name);
    if (collected != nullptr) collected->push_back(name);
  }

  // Spacing to the next data symbol: mostly 1, 2 and 4 bytes.
  std::uint32_t spacing() {
    const std::uint32_t roll = rng.below(100);
    if (roll < 30) return 1;
    if (roll < 60) return 2;
    if (roll < 80) return 4;
    static const std::uint32_t wide[] = {3, 6, 8, 12, 16, 32, 64, 128, 256};
    return wide[rng.below(9)];
  }

  // A block of `size` bytes placed at `cursor`, which wraps to `restart`
  // when the block would pass `last`; blocks never straddle the wrap.
  static std::uint32_t place(std::uint32_t& cursor, std::uint32_t size, std::uint32_t restart,
                             std::uint32_t last) {
    // After a wrap, later modules reuse addresses that earlier ones already have. Only the blocks
    // themselves stay in one piece.
    if (cursor + size > last) cursor = restart;
    const std::uint32_t base = cursor;
    // Rounds the size up to an even number, 7 to 8 for example. As both start addresses are even,
    // every block then starts at an even address.
    cursor += (size + 1) & ~1U;
    return base;
  }

  // Adds one module with exactly `symbols` public lines below its name; `symbols` must be at least
  // 1. The sizes are drawn first, because `place` needs the totals before any address is known,
  // and the lines are written afterwards from the same steps.
  void add_module(std::size_t symbols, std::uint32_t instance_number) {
    Module module;
    const std::string prefix = rng.pick(kPrefixes);
    const std::string instance = prefix + std::to_string(instance_number);
    module.name = instance;
    put_line(public_list, module.name);

    // Reserve the lines: a NUMBER line, now and then an _@ helper, the rest
    // split into code (low addresses) and data (in the window).
    std::size_t numbers = symbols > 3 && rng.percent(30) ? 1 : 0;
    std::size_t helpers = symbols > 4 && rng.percent(5) ? 1 : 0;
    std::size_t rest = symbols - numbers - helpers;
    std::size_t code = 0;
    // Up to about a fifth of the lines are code: with `rest` at 40 the draw gives 1 to 9.
    if (rng.percent(70)) code = 1 + rng.below(static_cast<std::uint32_t>(rest / 5 + 1));
    // Leaves at least one data symbol. With `rest` at 1 a draw of 1 becomes 0, and the module has
    // no code.
    if (code >= rest) code = rest - 1;
    const std::size_t data = rest - code;

    std::vector<std::uint32_t> code_steps(code), data_steps(data);
    for (auto& step : code_steps) {
      // Function sizes are even and run from 0x10 to 0x20E bytes, so code addresses stay even.
      step = 0x10 + 2 * rng.below(0x100);
      module.code_size += step;
    }
    for (auto& step : data_steps) {
      step = spacing();
      module.data_size += step;
    }
    module.code_segment = code == 0 ? nullptr : rng.percent(60) ? "@@CODE" : "@@CODEL";
    module.code_base = place(code_cursor, module.code_size, 0x02300, 0xEFFFF);
    const std::size_t locals = rng.percent(40) ? 1 + rng.below(8) : 0;
    // Two bytes per local symbol are reserved behind the public data, so that the local addresses
    // do not run into the next module's block.
    module.data_base = place(data_cursor, module.data_size + 2 * locals, 0xF0000, 0xFFFFF);
    module.init_size = rng.percent(40) ? module.data_size / 2 : 0;
    module.has_bits = rng.percent(10);

    // Shared by both loops below, so a module without code has ADDR on its first data symbol
    // instead.
    bool first = true;
    std::uint32_t address = module.code_base;
    for (const std::uint32_t step : code_steps) {
      named(public_list, first, address, unique_name(rng, names, prefix, instance, true));
      address += step;
      first = false;
    }
    address = module.data_base;
    for (const std::uint32_t step : data_steps) {
      named(public_list, first, address, unique_name(rng, names, prefix, instance, false));
      address += step;
      first = false;
    }
    // The helper and the NUMBER line go past `named`: they are neither collected for exclusion
    // files nor entered in `names`, and may repeat between modules.
    if (helpers != 0) {
      symbol_line(public_list, false, address, "_@RTARG" + std::to_string(rng.below(8)));
    }
    if (numbers != 0) {
      std::string upper = prefix + "_" + rng.pick(kNouns) + "_" + rng.pick(kUpper);
      for (char& byte : upper) byte = static_cast<char>(std::toupper(byte));
      // The value is a power of two from 00001 to 00800.
      put_line(public_list, "          NUMBER     " + hex5(1U << rng.below(12)) + "    _" + upper);
    }

    if (locals != 0) {
      put_line(local_list, module.name);
      for (std::size_t i = 0; i < locals; ++i) {
        // In a module with code, about one local in four is a ?L label at a code address. It
        // leaves `address` alone, so part of the reserved local bytes may stay unused.
        if (code != 0 && rng.percent(25)) {
          // A value below 0x10000 always has a leading zero in five digits; substr(1) drops it, so
          // 0x1A2B becomes ?L1A2B.
          symbol_line(local_list, i == 0, module.code_base + 4,
                      "?L" + hex5(rng.below(0x10000)).substr(1));
        } else {
          // `address` still stands just behind the last public data symbol, where the local bytes
          // were reserved. Local names are collected too.
          named(local_list, i == 0, address, unique_name(rng, names, prefix, instance, false));
          address += 2;
        }
        ++local_count;
      }
    }
    modules.push_back(module);
  }

  // Fills the lists and `modules`, which `write` then only formats. Call it once, on a fresh
  // model, since the cursors and modules carry on from their last state.
  void build(std::size_t symbols) {
    // Start-up code first and the runtime library last, as the linker puts them.
    public_list = "@cstart\r\n";
    symbol_line(public_list, true, 0x000C0, "_@cstart");
    symbol_line(public_list, false, 0x000D2, "_@cend");
    symbol_line(public_list, false, 0xFE900, "@@DATS");
    symbol_line(public_list, false, 0xFFB20, "STACK");
    symbol_line(public_list, false, 0xFFE20, "_@STBEG");
    // Nine lines are fixed: five under @cstart and four under @rtlib. Asking for nine or fewer
    // gives just these.
    std::size_t remaining = symbols > 9 ? symbols - 9 : 0;
    std::uint32_t instance_number = 0;
    while (remaining > 0) {
      std::size_t count = 3 + rng.below(40);
      // Never leaves a rest of one or two lines for a module of its own. With 12 remaining and a
      // draw of 10, this module takes all 12; with 10 and a draw of 7, the last 3 make another
      // module.
      if (count > remaining || remaining - count < 3) count = remaining;
      // The rising number becomes part of the module name, so no two modules share one even when
      // they draw the same prefix.
      add_module(count, instance_number++);
      remaining -= count;
    }
    put_line(public_list, "@rtlib");
    symbol_line(public_list, true, 0x01600, "@@lmul");
    symbol_line(public_list, false, 0x01640, "@@ldiv");
    symbol_line(public_list, false, 0xFFEB8, "_@REG");
    symbol_line(public_list, false, 0xFFEC0, "_@RTARG0");
  }

  struct Row {
    std::string module;
    std::uint32_t base, size;
  };
  // One output segment with an input row per module; returns 1 if written.
  static std::size_t segment(std::string& out, const char* name, const char* type,
                             const std::vector<Row>& rows) {
    // A segment without rows is left out entirely and does not count as an output segment.
    if (rows.empty()) return 0;
    std::uint32_t total = 0;
    // The heading shows the first row's base and the sum of the row sizes, not the distance from
    // the first address to the last.
    for (const Row& row : rows) total += row.size;
    put_line(out, "         " + pad(name, 30) + hex5(rows.front().base) + "H    " + hex5(total) +
                      "H    " + type);
    for (const Row& row : rows) {
      put_line(out, "                   " + pad(name, 9) + pad(row.module, 11) + hex5(row.base) +
                        "H    " + hex5(row.size) + "H");
    }
    return 1;
  }

  // Formats the modules that `build` made and sets `output_segments` to the number of segments
  // written. It also draws from `rng` for the bit segment sizes, so a second call would not give
  // the same text.
  std::string memory_map(std::size_t& output_segments) {
    std::vector<Row> code, codel, init, data, bits;
    for (const Module& m : modules) {
      // Index 6 is the L of "@@CODEL" and the terminating zero of "@@CODE"; any other segment name
      // must be at least six characters long for this test.
      if (m.code_segment != nullptr) {
        (m.code_segment[6] == 'L' ? codel : code).push_back({m.name, m.code_base, m.code_size});
      }
      if (m.init_size != 0) init.push_back({m.name, m.data_base, m.init_size});
      // The initialized half is rounded down, so this row is never empty: 21 bytes split into 10
      // for @@INIT and 11 here, and a single byte stays here whole.
      data.push_back({m.name, m.data_base + m.init_size, m.data_size - m.init_size});
      if (m.has_bits) bits.push_back({m.name, 0xFFE20, 1 + rng.below(4)});
    }
    std::string out;
    for (const char* line : {"", "", "*** Memory map ***", "", "", "  SPACE=REGULAR", "",
                             "  MEMORY=ROM", "  BASE ADDRESS=00000H      SIZE=20000H",
                             "         OUTPUT    INPUT    INPUT      BASE      SIZE",
                             "         SEGMENT   SEGMENT  MODULE     ADDRESS",
                             "         @@VECT00                      00000H    00002H    CSEG AT",
                             "                   @@VECT00 @cstart    00000H    00002H",
                             "         * gap *                       00002H    000BEH"}) {
      put_line(out, line);
    }
    // Counts @@VECT00, which is in the fixed lines above.
    output_segments = 1;
    output_segments += segment(out, "@@CODE", "CSEG BASE", code);
    put_line(out, "         * gap *                       " + hex5(code_cursor) + "H    00100H");
    output_segments += segment(out, "@@CODEL", "CSEG", codel);
    for (const char* line : {"", "  MEMORY=RAM", "  BASE ADDRESS=F0000H      SIZE=10000H",
                             "         OUTPUT    INPUT    INPUT      BASE      SIZE",
                             "         SEGMENT   SEGMENT  MODULE     ADDRESS"}) {
      put_line(out, line);
    }
    output_segments += segment(out, "@@INIT", "DSEG BASEP", init);
    output_segments += segment(out, "@@DATA", "DSEG BASEP", data);
    put_line(out, "         * gap *                       " + hex5(data_cursor) + "H    00040H");
    output_segments += segment(out, "@@BITS", "BSEG", bits);
    put_line(out, "");
    put_line(out, "");
    return out;
  }

  void write(std::FILE* file) {
    std::size_t output_segments = 0;
    // Built ahead of the head, although it follows it in the file, because the head states the
    // number of output segments.
    const std::string map_section = memory_map(output_segments);
    std::string head;
    put_line(head, "78K0R Linker W1.70                     Date:22 Dec 2026 Page:   1");
    put_line(head, "");
    // The command line names every object file, wrapped as the linker does.
    std::string command =
        "Command:   -yC:\\Tools\\78K0R\\DEV -_msgoff -obench.lmf"
        " -gi1234567890ABCDEF1234 -gb7EFBFF -pd:\\work\\bench\\bench.map"
        " -kp -kl -ks -mi0 -s -ddefault.dr"
        " -bcl0rm.lib -bcl0rmf.lib -iC:\\Tools\\78K0R\\lib78k0r s0rm.rel";
    for (const Module& m : modules) command += " " + m.name + ".rel";
    // Cuts at the last space that leaves at most 78 characters and drops that space. The 11-space
    // indent limits a single word to 67 characters: with a longer one the cut would land in the
    // indent and the loop would make no progress.
    while (command.size() > 78) {
      const std::size_t cut = command.rfind(' ', 78);
      put_line(head, command.substr(0, cut));
      command = "           " + command.substr(cut + 1);
    }
    put_line(head, command);
    for (const char* line :
         {"Para-file:", "Out-file:  bench.lmf", "Map-file:  bench.map", "Direc-file:default.dr",
          "Directive: MEMORY ROM : ( 00000H , 20000H )",
          "           MEMORY RAM : ( 0F0000H , 10000H )", "", "*** Link information ***", ""}) {
      put_line(head, line);
    }
    char info[160];
    // The symbol figure is the number of names `unique_name` has given out, public and local
    // together.
    std::snprintf(info, sizeof info,
                  "%6zu output segment(s)\r\n%6sH byte(s) real data\r\n%6zu symbol(s) defined\r\n",
                  output_segments, hex5(code_cursor).c_str(), names.hashes.size());
    head += info;
    const std::string list_heading = "\r\n\r\nMODULE    ATTR       VALUE    NAME\r\n\r\n";
    std::string tail = "\r\n\r\n*** Local symbol list ***" + list_heading;
    tail += local_list;
    tail += "\r\n\r\n Target chip : R5F100LG\r\n Device file : V1.14\r\n";
    const std::string list_head = "*** Public symbol list ***" + list_heading;
    // The sections in file order, by pointer, so that the large lists are not copied into one
    // string. Write errors stay in the stream's error flag, which `finish` reads.
    const std::string* const parts[] = {&head, &map_section, &list_head, &public_list, &tail};
    for (const std::string* part : parts) {
      std::fwrite(part->data(), 1, part->size(), file);
    }
  }
};

int usage() {
  std::fputs(
      "usage: generate_map map SYMBOLS SEED OUT\n"
      "       generate_map exclusions LINES SEED MAP_SYMBOLS MAP_SEED OUT\n",
      stderr);
  return 2;
}

// Binary mode keeps the CR LF pairs as they are on every platform. On failure the reason is
// already printed, and the caller only has to return.
std::FILE* open_output(const char* path) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) std::perror(path);
  return file;
}

// Turns the state of the stream into the exit code. The error flag is read first because the
// stream is gone after fclose, and the fclose result counts as well, since it writes out what is
// still buffered.
int finish(std::FILE* file, const char* path) {
  const bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0 || failed) {
    std::perror(path);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "map" && argc == 5) {
    MapModel model(std::strtoull(argv[3], nullptr, 10));
    model.build(std::strtoull(argv[2], nullptr, 10));
    std::FILE* file = open_output(argv[4]);
    if (file == nullptr) return 1;
    model.write(file);
    return finish(file, argv[4]);
  }
  if (mode == "exclusions" && argc == 7) {
    std::vector<std::string> in_map;
    MapModel model(std::strtoull(argv[5], nullptr, 10));
    model.collected = &in_map;
    // Rebuilds the map from its own arguments instead of reading a file; the names match only if
    // MAP_SYMBOLS and MAP_SEED are those the map was made with.
    model.build(std::strtoull(argv[4], nullptr, 10));
    // A generator separate from the model's. The XOR gives it a different starting state even when
    // SEED and MAP_SEED are equal.
    Rng rng{std::strtoull(argv[3], nullptr, 10) ^ 0x5EEDULL};
    std::FILE* file = open_output(argv[6]);
    if (file == nullptr) return 1;
    // A Fisher-Yates shuffle from the end; an element may be swapped with itself. It is written
    // out because std::shuffle may order the names differently from one standard library to
    // another.
    const auto shuffle = [&rng](std::vector<std::string>& names) {
      for (std::size_t j = names.size(); j > 1; --j) {
        std::swap(names[j - 1], names[rng.below(static_cast<std::uint32_t>(j))]);
      }
    };
    // At most half of the map's names are excluded, so that the output never
    // runs dry; a longer file repeats them.
    shuffle(in_map);
    // Rounds up, so 7 names leave 4 and a single name is kept.
    in_map.resize((in_map.size() + 1) / 2);
    const std::size_t lines = std::strtoull(argv[2], nullptr, 10);
    std::size_t next_in_map = 0;
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) {
      // Without any collected names every line becomes a look-alike.
      if (!in_map.empty() && rng.percent(50)) {
        // Each name is used once before any repeats, and every pass has a new order.
        if (next_in_map == in_map.size()) {
          shuffle(in_map);
          next_in_map = 0;
        }
        put_line(out, in_map[next_in_map++]);
      } else {  // a look-alike that the map does not hold
        const std::string prefix = rng.pick(kPrefixes);
        const std::string instance = prefix + std::to_string(rng.below(1000000));
        // Drawing against `model.names` keeps the result out of the map, and as each one is
        // entered there too, look-alikes do not repeat among themselves.
        put_line(out, unique_name(rng, model.names, prefix, instance, rng.percent(15)));
      }
    }
    std::fwrite(out.data(), 1, out.size(), file);
    return finish(file, argv[6]);
  }
  return usage();
}
