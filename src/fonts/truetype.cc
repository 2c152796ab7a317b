/*
 * Reads a TrueType program as big-endian bytes, finds the glyph ids that character codes lead to,
 * and rebuilds the program with unwanted outlines emptied. Both entry points begin with the table
 * directory, whose entries are checked against the program's size before data is taken through
 * them. Glyph ids gathered through the cmap can then serve as the set of glyphs to keep. The cut
 * gathers composite parts first, then writes new glyf and loca data, then lays out the tables, and
 * fills in checksums last because they depend on the final bytes. No state lasts between calls.
 */
#include "fonts/truetype.h"

#include <map>
#include <vector>

namespace daverova::fonts {
namespace {

// Gives 0 when the two bytes are not there, so the subtable parsers can follow damaged offsets; a
// caller cannot tell this from a stored 0.
uint32_t u16(std::string_view d, size_t at) {
  if (at + 2 > d.size()) return 0;
  return (uint32_t{static_cast<uint8_t>(d[at])} << 8) | static_cast<uint8_t>(d[at + 1]);
}
uint32_t u32(std::string_view d, size_t at) {
  if (at + 4 > d.size()) return 0;
  return (u16(d, at) << 16) | u16(d, at + 2);
}
// Overwrites bytes in place, so `d` must already reach past at + 1; append16 is the one that grows
// the string.
void put16(std::string& d, size_t at, uint32_t v) {
  d[at] = static_cast<char>((v >> 8) & 0xFF);
  d[at + 1] = static_cast<char>(v & 0xFF);
}
void put32(std::string& d, size_t at, uint32_t v) {
  put16(d, at, v >> 16);
  put16(d, at + 2, v & 0xFFFF);
}
void append16(std::string& d, uint32_t v) {
  d.push_back(static_cast<char>((v >> 8) & 0xFF));
  d.push_back(static_cast<char>(v & 0xFF));
}
void append32(std::string& d, uint32_t v) {
  append16(d, v >> 16);
  append16(d, v & 0xFFFF);
}

struct Table {
  uint32_t tag = 0;
  size_t offset = 0;
  size_t length = 0;
};

// Packs four characters in the order u32 reads them, so tags compare as integers; `name` needs at
// least four characters.
uint32_t tag_of(const char* name) {
  return (uint32_t{static_cast<uint8_t>(name[0])} << 24) |
         (uint32_t{static_cast<uint8_t>(name[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(name[2])} << 8) | static_cast<uint8_t>(name[3]);
}

// The table directory; false when it does not fit the program.
bool read_tables(std::string_view font, std::vector<Table>& tables) {
  if (font.size() < 12) return false;
  const uint32_t version = u32(font, 0);
  if (version != 0x00010000 && version != tag_of("true")) return false;
  const uint32_t count = u16(font, 4);
  if (12 + 16 * static_cast<size_t>(count) > font.size()) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = 12 + 16 * static_cast<size_t>(i);
    Table table{u32(font, at), u32(font, at + 8), u32(font, at + 12)};
    // Subtracting instead of adding offset and length leaves no sum that could wrap. Later substr
    // calls on a table rely on this check.
    if (table.offset > font.size() || table.length > font.size() - table.offset) return false;
    tables.push_back(table);
  }
  return true;
}

// The first of duplicate tags wins. The pointer leads into `tables`, which must not grow while it
// is in use.
const Table* find(const std::vector<Table>& tables, const char* name) {
  const uint32_t tag = tag_of(name);
  for (const Table& table : tables) {
    if (table.tag == tag) return &table;
  }
  return nullptr;
}

// The glyph of `code` in cmap subtable `sub` (formats 0, 4, 6 and 12); 0 for none.
unsigned lookup(std::string_view sub, uint32_t code) {
  const uint32_t format = u16(sub, 0);
  if (format == 0)
    return code < 256 ? static_cast<uint8_t>(sub.size() > 6 + code ? sub[6 + code] : 0) : 0;
  if (format == 6) {
    const uint32_t first = u16(sub, 6);
    const uint32_t count = u16(sub, 8);
    // With first 32 and count 95, codes 32 to 126 are covered; code 65 reads its glyph at 10 + 2 *
    // 33 = 76.
    if (code < first || code >= first + count) return 0;
    return u16(sub, 10 + 2 * (code - first));
  }
  if (format == 4) {
    const size_t segments = u16(sub, 6) / 2;
    const size_t ends = 14;
    // Two padding bytes separate the end codes from the start codes. With 3 segments the arrays
    // begin at 14, 22, 28 and 34.
    const size_t starts = ends + 2 * segments + 2;
    const size_t deltas = starts + 2 * segments;
    const size_t ranges = deltas + 2 * segments;
    for (size_t k = 0; k < segments; ++k) {
      const uint32_t end = u16(sub, ends + 2 * k);
      // Segments are sorted by end code, so the first one that ends at or after the code decides;
      // a start above the code means it falls in a gap.
      if (code > end) continue;
      const uint32_t start = u16(sub, starts + 2 * k);
      if (code < start) return 0;
      const uint32_t delta = u16(sub, deltas + 2 * k);
      const uint32_t range = u16(sub, ranges + 2 * k);
      // The delta works modulo 65536, which lets it act as a negative number: code 65 with delta
      // 65500 gives glyph 29.
      if (range == 0) return (code + delta) & 0xFFFF;
      // A nonzero range counts bytes from its own place in the array. With ranges at 34, k = 1,
      // range 4 and a code 2 past the start, the glyph is read at 34 + 2 + 4 + 4 = 44.
      const size_t at = ranges + 2 * k + range + 2 * (code - start);
      const uint32_t glyph = u16(sub, at);
      return glyph == 0 ? 0 : (glyph + delta) & 0xFFFF;
    }
    return 0;
  }
  if (format == 12) {
    const uint32_t groups = u32(sub, 12);
    // The size test ends the loop with the data, however many groups the subtable declares.
    for (uint32_t k = 0; k < groups && 16 + 12 * static_cast<size_t>(k) + 12 <= sub.size(); ++k) {
      const size_t at = 16 + 12 * static_cast<size_t>(k);
      const uint32_t first = u32(sub, at);
      const uint32_t last = u32(sub, at + 4);
      if (code >= first && code <= last) return u32(sub, at + 8) + (code - first);
    }
  }
  return 0;
}

}  // namespace

// Adds to `gids` without clearing it. Codes without a glyph add 0, which does no harm to a cut
// since glyph 0 is kept anyway.
bool truetype_glyphs_for_codes(std::string_view font, const std::set<unsigned>& codes,
                               const std::set<uint32_t>& unicodes, std::set<unsigned>& gids) {
  std::vector<Table> tables;
  if (!read_tables(font, tables)) return false;
  const Table* cmap = find(tables, "cmap");
  if (cmap == nullptr) return false;
  const std::string_view table = font.substr(cmap->offset, cmap->length);
  const uint32_t count = u16(table, 2);
  bool any = false;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = 4 + 8 * static_cast<size_t>(i);
    const uint32_t platform = u16(table, at);
    const uint32_t encoding = u16(table, at + 2);
    const uint32_t offset = u32(table, at + 4);
    if (offset >= table.size()) continue;
    const std::string_view sub = table.substr(offset);
    if (platform == 3 && encoding == 0) {
      for (const unsigned code : codes) {
        // Code 0x41 is looked up as 0x41, 0xF041, 0xF141 and 0xF241.
        for (const uint32_t base : {0u, 0xF000u, 0xF100u, 0xF200u})
          gids.insert(lookup(sub, base + code));
      }
      any = true;
    } else if (platform == 1 && encoding == 0) {
      for (const unsigned code : codes) gids.insert(lookup(sub, code));
      any = true;
    } else if (platform == 3 && (encoding == 1 || encoding == 10)) {
      for (const uint32_t unicode : unicodes) gids.insert(lookup(sub, unicode));
      for (const unsigned code : codes) gids.insert(lookup(sub, code));
      any = true;
    }
  }
  return any;
}

// Every failure returns before `out` is first assigned, so a failed cut leaves it as it was.
bool cut_truetype(std::string_view font, const std::set<unsigned>& gids, std::string& out,
                  std::string* problem, const TrueTypeLimits& limits) {
  const auto fail = [&](const char* reason) {
    if (problem != nullptr) *problem = reason;
    return false;
  };
  if (font.size() > limits.max_bytes) return fail("the font program is too large");
  std::vector<Table> tables;
  if (!read_tables(font, tables)) return fail("the table directory of the font program is damaged");
  const Table* head = find(tables, "head");
  const Table* maxp = find(tables, "maxp");
  const Table* loca = find(tables, "loca");
  const Table* glyf = find(tables, "glyf");
  // The lengths cover the fields used below: the two bytes at 50 in head, its adjustment at 8, and
  // the glyph count at 4 in maxp.
  if (head == nullptr || maxp == nullptr || loca == nullptr || glyf == nullptr ||
      head->length < 54 || maxp->length < 6) {
    return fail("the font program has no glyph outlines to cut");
  }
  const bool long_offsets = u16(font, head->offset + 50) != 0;
  const size_t glyphs = u16(font, maxp->offset + 4);
  // There is one location more than there are glyphs, as the last marks the end: 100 glyphs with
  // short offsets need 202 bytes.
  if (loca->length < (glyphs + 1) * (long_offsets ? 4 : 2))
    return fail("the glyph locations are damaged");
  std::vector<size_t> offsets(glyphs + 1);
  for (size_t k = 0; k <= glyphs; ++k) {
    // Short locations are stored halved: 150 stands for byte 300.
    offsets[k] =
        long_offsets ? u32(font, loca->offset + 4 * k) : 2 * u16(font, loca->offset + 2 * k);
    // Ascending offsets within glyf keep each later difference offsets[k + 1] - offsets[k] from
    // going below zero.
    if (offsets[k] > glyf->length || (k > 0 && offsets[k] < offsets[k - 1])) {
      return fail("the glyph locations are damaged");
    }
  }
  const std::string_view outlines = font.substr(glyf->offset, glyf->length);

  // The glyphs kept: those asked for, glyph 0, and the parts of composite glyphs.
  std::vector<bool> keep(glyphs, false);
  std::vector<std::pair<unsigned, int>> todo{{0u, 0}};
  for (const unsigned gid : gids) todo.emplace_back(gid, 0);
  while (!todo.empty()) {
    const auto [gid, depth] = todo.back();
    todo.pop_back();
    // Glyphs are marked before their parts are queued, so shared parts are handled once and
    // composites that refer to each other in a circle still end.
    if (gid >= glyphs || keep[gid]) continue;
    if (depth > limits.max_depth) return fail("composite glyphs nest too deeply");
    keep[gid] = true;
    const std::string_view glyph = outlines.substr(offsets[gid], offsets[gid + 1] - offsets[gid]);
    // A negative contour count marks a composite glyph; simple and empty glyphs have no parts to
    // follow.
    if (glyph.size() < 10 || static_cast<int16_t>(u16(glyph, 0)) >= 0) continue;
    size_t at = 10;
    for (int guard = 0; guard < 1024; ++guard) {
      if (at + 4 > glyph.size()) return fail("a composite glyph is damaged");
      const uint32_t flags = u16(glyph, at);
      todo.emplace_back(u16(glyph, at + 2), depth + 1);
      // The flags give the length of each part's record: 0x1 makes the arguments words, and 0x8,
      // 0x40 or 0x80 add a scale of 2, 4 or 8 bytes. Flags 0x29 make 4 + 4 + 2 = 10 bytes, with
      // another part after them because 0x20 is set.
      at += 4 + ((flags & 0x1) != 0 ? 4 : 2);
      if ((flags & 0x8) != 0) at += 2;
      if ((flags & 0x40) != 0) at += 4;
      if ((flags & 0x80) != 0) at += 8;
      if ((flags & 0x20) == 0) break;
    }
  }

  std::string new_glyf;
  std::vector<size_t> new_offsets(glyphs + 1, 0);
  for (size_t k = 0; k < glyphs; ++k) {
    // A dropped glyph gets the same offset as its successor, which makes it empty without changing
    // any glyph's number.
    new_offsets[k] = new_glyf.size();
    if (keep[k]) {
      new_glyf.append(outlines.substr(offsets[k], offsets[k + 1] - offsets[k]));
      while (new_glyf.size() % 4 != 0) new_glyf.push_back('\0');
    }
  }
  new_offsets[glyphs] = new_glyf.size();
  std::string new_loca;
  for (const size_t offset : new_offsets) {
    if (long_offsets) {
      append32(new_loca, static_cast<uint32_t>(offset));
    } else {
      // Halving loses nothing, since padding keeps each offset a multiple of four.
      append16(new_loca, static_cast<uint32_t>(offset / 2));
    }
  }

  // The program again: the same tables in the same order, glyf and loca new, each padded
  // to four bytes, with their checksums and the head's adjustment.
  const size_t count = tables.size();
  // The header can be reused as it stands because the number of tables does not change.
  out.assign(font.substr(0, 12));
  out.resize(12 + 16 * count, '\0');
  size_t head_at = 0;
  for (size_t i = 0; i < count; ++i) {
    const Table& table = tables[i];
    std::string_view data = font.substr(table.offset, table.length);
    if (&table == glyf) data = new_glyf;
    if (&table == loca) data = new_loca;
    const size_t offset = out.size();
    if (&table == head) head_at = offset;
    out.append(data);
    while (out.size() % 4 != 0) out.push_back('\0');
    const size_t record = 12 + 16 * i;
    put32(out, record, table.tag);
    put32(out, record + 8, static_cast<uint32_t>(offset));
    put32(out, record + 12, static_cast<uint32_t>(data.size()));
  }
  // The adjustment must be zero while the sums are taken, as it is part of both the head table and
  // the whole program.
  put32(out, head_at + 8, 0);
  const auto checksum = [&](size_t at, size_t length) {
    uint32_t sum = 0;
    // Rounds up to whole words, taking in the zero padding: 54 bytes are summed as 14 words.
    for (size_t k = 0; k < (length + 3) / 4; ++k) sum += u32(out, at + 4 * k);
    return sum;
  };
  for (size_t i = 0; i < count; ++i) {
    const size_t record = 12 + 16 * i;
    put32(out, record + 4, checksum(u32(out, record + 8), u32(out, record + 12)));
  }
  // Comes after all directory checksums are in place, since the sum covers them too; the unsigned
  // subtraction may wrap, as intended by the format.
  put32(out, head_at + 8, 0xB1B0AFBAu - checksum(0, out.size()));
  return true;
}

}  // namespace daverova::fonts
