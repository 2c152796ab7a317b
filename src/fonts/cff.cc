/*
 * Cuts a bare CFF font program down to chosen glyphs, and finds glyph numbers by name, CID or
 * character code. Every entry point parses the program into byte ranges of the caller's data, with
 * nothing copied. For a cut, the kept charstrings are walked to mark the subroutines they call,
 * the other entries are blanked in a copy, and that copy is read back before it is handed out. The
 * INDEXes stay where they are, so the offsets to other structures need no change; freed bytes
 * become zeros.
 */
#include "fonts/cff.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "fonts/encodings.h"

namespace daverova::fonts {
namespace {

// Gives 0 beyond the end, so the readers built on it never touch memory outside the data; where a
// cut program must be refused, the caller checks the size itself.
uint32_t byte_at(std::string_view d, size_t at) {
  return at < d.size() ? static_cast<uint8_t>(d[at]) : 0;
}
uint32_t u16(std::string_view d, size_t at) { return (byte_at(d, at) << 8) | byte_at(d, at + 1); }
// Reads a big-endian number of `size` bytes; read_index allows 1 to 4, which is what fits the
// result.
uint32_t offset_at(std::string_view d, size_t at, uint32_t size) {
  uint32_t v = 0;
  for (uint32_t k = 0; k < size; ++k) v = (v << 8) | byte_at(d, at + k);
  return v;
}

// One INDEX: where it stands, its entries (absolute ranges) and where it ends.
struct Index {
  size_t start = 0;
  size_t end = 0;
  uint32_t off_size = 0;
  size_t data = 0;  // where the data begins, minus one (offsets count from 1)
  // Each pair is a start and an end, the end not included, as positions in the whole program.
  std::vector<std::pair<size_t, size_t>> items;
};

// Checks the whole offset table before the entries are used: offsets must start at 1, never fall
// and stay inside the data. The caller can therefore take any item as a range without checking it
// again.
bool read_index(std::string_view d, size_t at, Index& index, size_t max_items = 1u << 20) {
  index = Index();
  index.start = at;
  if (at + 2 > d.size()) return false;
  const uint32_t count = u16(d, at);
  // An empty INDEX is its two count bytes alone, without an offset size or offsets.
  if (count == 0) {
    index.end = at + 2;
    return true;
  }
  if (count > max_items) return false;
  index.off_size = byte_at(d, at + 2);
  if (index.off_size < 1 || index.off_size > 4) return false;
  const size_t offsets = at + 3;
  if (offsets + (count + 1) * static_cast<size_t>(index.off_size) > d.size()) return false;
  // With count 2 and one-byte offsets at position 13, the offsets fill 13 to 15 and `data` is 15,
  // so offset 1 means position 16.
  index.data = offsets + (count + 1) * static_cast<size_t>(index.off_size) - 1;
  uint32_t previous = offset_at(d, offsets, index.off_size);
  if (previous != 1) return false;
  for (uint32_t k = 1; k <= count; ++k) {
    const uint32_t next = offset_at(d, offsets + k * index.off_size, index.off_size);
    if (next < previous || index.data + next > d.size()) return false;
    index.items.emplace_back(index.data + previous, index.data + next);
    previous = next;
  }
  index.end = index.data + previous;
  return true;
}

// A DICT: operator (12 x as 1200 + x) -> operands (integers; reals as 0).
using Dict = std::map<int, std::vector<long>>;

// Operands come before their operator, so they gather until one arrives and then belong to it. An
// operator that appears twice keeps the later operands.
bool read_dict(std::string_view d, size_t start, size_t end, Dict& dict) {
  std::vector<long> operands;
  for (size_t at = start; at < end;) {
    const uint32_t b = byte_at(d, at++);
    if (b <= 21) {
      int op = static_cast<int>(b);
      if (b == 12) op = 1200 + static_cast<int>(byte_at(d, at++));
      dict[op] = operands;
      operands.clear();
    } else if (b == 28) {
      operands.push_back(static_cast<int16_t>(u16(d, at)));
      at += 2;
    } else if (b == 29) {
      operands.push_back(static_cast<int32_t>((u16(d, at) << 16) | u16(d, at + 2)));
      at += 4;
    } else if (b == 30) {
      while (at < end) {
        // A real number is packed as half-bytes, and a half-byte of F ends it; only its length
        // matters here.
        const uint32_t nibbles = byte_at(d, at++);
        if ((nibbles & 0xF) == 0xF || (nibbles >> 4) == 0xF) break;
      }
      operands.push_back(0);
    } else if (b >= 32 && b <= 246) {
      // One byte covers -107 to 107: 32 gives -107, 139 gives 0 and 246 gives 107.
      operands.push_back(static_cast<long>(b) - 139);
    } else if (b >= 247 && b <= 250) {
      // Two bytes go on from there: 247 0 gives 108 and 250 255 gives 768 + 255 + 108 = 1131. The
      // next branch mirrors this for negative values.
      operands.push_back((static_cast<long>(b) - 247) * 256 + byte_at(d, at++) + 108);
    } else if (b >= 251 && b <= 254) {
      operands.push_back(-(static_cast<long>(b) - 251) * 256 - byte_at(d, at++) - 108);
    } else {
      return false;
    }
    // 48 is the most operands a DICT operator may have, and the check also bounds the memory that
    // damaged data can take.
    if (operands.size() > 48) return false;
  }
  return true;
}

// Gives operand `k` of `op`, or `fallback` when the operator is absent or has too few operands, so
// callers pass the format's default there.
long dict_value(const Dict& dict, int op, size_t k, long fallback) {
  const auto found = dict.find(op);
  if (found == dict.end() || found->second.size() <= k) return fallback;
  return found->second[k];
}

// What a CFF program holds, as far as cutting it needs.
struct Cff {
  Index top;
  Dict top_dict;
  Index global_subrs;
  Index charstrings;
  bool cid = false;
  std::vector<Index> local_subrs;     // per font DICT (one for a font that is not CID-keyed)
  std::vector<uint32_t> fd_of_glyph;  // the font DICT of each glyph
  // Filled only for a CID-keyed font; otherwise the one private DICT is found through the top
  // DICT.
  std::vector<long> private_starts;   // where the private DICTs of the font DICTs begin
};

// Finds the local subroutines of one private DICT. A size of 0 means there is no such DICT and
// leaves `subrs` empty, which is a success; any other range outside the data is a failure.
bool read_private(std::string_view d, long size, long offset, Index& subrs) {
  subrs = Index();
  if (size <= 0 || offset <= 0 ||
      static_cast<size_t>(offset) + static_cast<size_t>(size) > d.size()) {
    return size == 0;
  }
  Dict priv;
  if (!read_dict(d, static_cast<size_t>(offset), static_cast<size_t>(offset + size), priv))
    return false;
  // The offset of the local subroutines counts from the start of the private DICT, not of the
  // program, and is absent when there are none.
  const long relative = dict_value(priv, 19, 0, 0);
  if (relative == 0) return true;
  if (relative < 0) return false;
  return read_index(d, static_cast<size_t>(offset + relative), subrs);
}

// Fills `cff` and returns true, or sets `why`, which must not be null, and returns false. The
// later steps index glyphs, font DICTs and subroutines on the strength of the checks made here.
bool read_cff(std::string_view d, Cff& cff, std::string* why) {
  const auto fail = [&](const char* reason) {
    *why = reason;
    return false;
  };
  if (d.size() < 4 || byte_at(d, 0) != 1) return fail("no CFF program");
  Index names;
  // The third header byte is the header's size, where the name INDEX begins. The top DICT, string
  // and global subroutine INDEXes follow one another, each found from the end of the one before.
  if (!read_index(d, byte_at(d, 2), names) || names.items.size() != 1) {
    return fail("the CFF program holds no single font");
  }
  Index strings;
  if (!read_index(d, names.end, cff.top) || cff.top.items.size() != 1 ||
      !read_index(d, cff.top.end, strings) || !read_index(d, strings.end, cff.global_subrs)) {
    return fail("the CFF program's indexes are damaged");
  }
  if (!read_dict(d, cff.top.items[0].first, cff.top.items[0].second, cff.top_dict)) {
    return fail("the CFF program's top DICT is damaged");
  }
  // An absent charstring type means 2, the only one Type2Walker can follow.
  if (dict_value(cff.top_dict, 1206, 0, 2) != 2)
    return fail("the CFF program's charstrings are not Type 2");
  const long charstrings = dict_value(cff.top_dict, 17, 0, -1);
  if (charstrings <= 0 || !read_index(d, static_cast<size_t>(charstrings), cff.charstrings) ||
      cff.charstrings.items.empty()) {
    return fail("the CFF program's charstrings are damaged");
  }
  // The number of charstrings is the number of glyphs; the charset, encoding and font selection
  // are all read against it.
  const size_t glyphs = cff.charstrings.items.size();
  cff.cid = cff.top_dict.count(1230) != 0;
  // Outside a CID-keyed font every glyph keeps 0 here, which picks the single entry of
  // local_subrs.
  cff.fd_of_glyph.assign(glyphs, 0);
  if (!cff.cid) {
    cff.local_subrs.resize(1);
    if (!read_private(d, dict_value(cff.top_dict, 18, 0, 0), dict_value(cff.top_dict, 18, 1, 0),
                      cff.local_subrs[0])) {
      return fail("the CFF program's private DICT is damaged");
    }
    return true;
  }
  Index fd_array;
  // The positions are operands in the top DICT; -1 stands for an absent operator and is refused
  // with 0.
  const long fd_array_at = dict_value(cff.top_dict, 1236, 0, -1);
  if (fd_array_at <= 0 || !read_index(d, static_cast<size_t>(fd_array_at), fd_array, 256) ||
      fd_array.items.empty()) {
    return fail("the CFF program's font DICTs are damaged");
  }
  for (const auto& [start, end] : fd_array.items) {
    Dict font;
    Index subrs;
    if (!read_dict(d, start, end, font)) return fail("the CFF program's font DICTs are damaged");
    cff.private_starts.push_back(dict_value(font, 18, 1, 0));
    if (!read_private(d, dict_value(font, 18, 0, 0), dict_value(font, 18, 1, 0), subrs)) {
      return fail("the CFF program's font DICTs are damaged");
    }
    cff.local_subrs.push_back(subrs);
  }
  const long select = dict_value(cff.top_dict, 1237, 0, -1);
  if (select <= 0 || static_cast<size_t>(select) >= d.size()) {
    return fail("the CFF program's font selection is damaged");
  }
  auto at = static_cast<size_t>(select);
  const uint32_t format = byte_at(d, at);
  if (format == 0) {
    // Format 0 holds one byte for each glyph, right after the format byte.
    for (size_t g = 0; g < glyphs; ++g) cff.fd_of_glyph[g] = byte_at(d, at + 1 + g);
  } else if (format == 3) {
    const uint32_t ranges = u16(d, at + 1);
    for (uint32_t r = 0; r < ranges; ++r) {
      const size_t range = at + 3 + 3 * static_cast<size_t>(r);
      const uint32_t first = u16(d, range);
      const uint32_t fd = byte_at(d, range + 2);
      // A range has no length of its own: it ends where the next begins, and a closing number
      // follows the last. Ranges 0 (DICT 0) and 10 (DICT 1) with closing number 25 give glyphs 0
      // to 9 and 10 to 24.
      const uint32_t next = u16(d, range + 3);
      for (uint32_t g = first; g < next && g < glyphs; ++g) cff.fd_of_glyph[g] = fd;
    }
  } else {
    return fail("the CFF program's font selection is damaged");
  }
  // walk uses these numbers as indexes into local_subrs without a further check.
  for (const uint32_t fd : cff.fd_of_glyph) {
    if (fd >= cff.local_subrs.size()) return fail("the CFF program's font selection is damaged");
  }
  return true;
}

// Subroutine numbers are stored less this bias, which depends on the count, so that small operands
// reach more of them. With 200 subroutines, operand -107 calls number 0 and operand 92 calls
// number 199.
size_t bias(size_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

// Interprets Type 2 charstrings for the subroutines they call and the glyphs that
// endchar's accent form builds from.
class Type2Walker {
 public:
  // Keeps references to `cff` and `limits` and a view of the data, so all three must outlive the
  // walker.
  Type2Walker(std::string_view d, const Cff& cff, const CffLimits& limits)
      : d_(d), cff_(cff), limits_(limits), used_global_(cff.global_subrs.items.size(), false) {
    for (const Index& subrs : cff.local_subrs) used_local_.emplace_back(subrs.items.size(), false);
  }

  // Walks glyph `gid`; false when it goes beyond the limits or cannot be read.
  bool walk(unsigned gid, std::set<unsigned>& accents, bool& computed) {
    stack_.clear();
    hints_ = 0;
    frames_.clear();
    // The glyph's font DICT decides which local subroutines its calls mean, in nested subroutines
    // as well.
    fd_ = cff_.fd_of_glyph[gid];
    const auto [start, end] = cff_.charstrings.items[gid];
    if (!enter(start, end)) return false;
    while (!frames_.empty()) {
      // These refer into frames_, which enter and pop_back change; after either call they must not
      // be used again in this round.
      auto& [at, stop] = frames_.back();
      // A charstring or subroutine that runs out of bytes ends as if it had returned.
      if (at >= stop) {
        frames_.pop_back();
        continue;
      }
      const uint32_t b = byte_at(d_, at++);
      if (b == 28) {
        push(static_cast<int16_t>(u16(d_, at)));
        at += 2;
      } else if (b >= 32 && b <= 246) {
        push(static_cast<long>(b) - 139);
      } else if (b >= 247 && b <= 250) {
        push((static_cast<long>(b) - 247) * 256 + byte_at(d_, at++) + 108);
      } else if (b >= 251 && b <= 254) {
        push(-(static_cast<long>(b) - 251) * 256 - byte_at(d_, at++) - 108);
      } else if (b == 255) {
        // The value has 16 bits of fraction; the shift keeps the whole part, enough for the
        // subroutine numbers and codes looked at here.
        push(static_cast<int32_t>((u16(d_, at) << 16) | u16(d_, at + 2)) >> 16);
        at += 4;
      } else if (b == 1 || b == 3 || b == 18 || b == 23) {  // stems
        // Each stem takes two operands, and an extra width operand falls away in the division:
        // five operands count as two stems.
        hints_ += stack_.size() / 2;
        stack_.clear();
      } else if (b == 19 || b == 20) {  // hintmask, cntrmask: implied vstems, then the mask
        hints_ += stack_.size() / 2;
        stack_.clear();
        // The mask has one bit for each stem, rounded up to bytes: 9 stems take 2. A wrong count
        // would make mask bytes read as operators.
        at += (hints_ + 7) / 8;
      } else if (b == 10 || b == 29) {  // callsubr, callgsubr
        if (stack_.empty()) return false;
        // Only the number is taken off; the operands below it stay, since a subroutine may use
        // what its caller pushed.
        const long number = stack_.back();
        stack_.pop_back();
        const Index& subrs = b == 10 ? cff_.local_subrs[fd_] : cff_.global_subrs;
        const long index = number + static_cast<long>(bias(subrs.items.size()));
        if (index < 0 || static_cast<size_t>(index) >= subrs.items.size()) return false;
        (b == 10 ? used_local_[fd_] : used_global_)[static_cast<size_t>(index)] = true;
        const auto [start2, end2] = subrs.items[static_cast<size_t>(index)];
        if (!enter(start2, end2)) return false;
      } else if (b == 11) {  // return
        frames_.pop_back();
      } else if (b == 14) {  // endchar, with the accent form: adx ady bchar achar
        // The two codes are on top of the stack, so a width operand below the four does not
        // disturb them.
        if (stack_.size() >= 4) {
          for (const long code : {stack_[stack_.size() - 1], stack_[stack_.size() - 2]}) {
            if (code >= 0 && code < 256) accent_codes_.insert(static_cast<unsigned>(code));
          }
          // Only whether the set is empty counts for cut_cff; the codes themselves gather in
          // accent_codes_ over all walks.
          accents.insert(0);
        }
        return true;
      } else if (b == 12) {
        const uint32_t escape = byte_at(d_, at++);
        // The arithmetic and storage operators can compute a subroutine's number.
        if (escape <= 30 && escape != 0) computed = true;
        stack_.clear();
      } else {
        stack_.clear();
      }
    }
    return true;
  }

  const std::vector<bool>& used_global() const { return used_global_; }
  const std::vector<std::vector<bool>>& used_local() const { return used_local_; }
  const std::set<unsigned>& accent_codes() const { return accent_codes_; }

 private:
  void push(long value) {
    if (stack_.size() < 96) stack_.push_back(value);
  }

  bool enter(size_t start, size_t end) {
    // The glyph itself takes the first frame, so max_depth counts nested calls: at 10, the tenth
    // is entered and the eleventh refused. This also stops a subroutine that calls itself.
    if (frames_.size() > static_cast<size_t>(limits_.max_depth)) return false;
    // A subroutine's bytes count again at each call, and the sum runs on over all glyphs of this
    // walker, which bounds the work where few bytes call one another many times.
    steps_ += end - start;
    if (steps_ > limits_.max_steps) return false;
    frames_.emplace_back(start, end);
    return true;
  }

  std::string_view d_;
  const Cff& cff_;
  const CffLimits& limits_;
  std::vector<bool> used_global_;
  std::vector<std::vector<bool>> used_local_;
  std::set<unsigned> accent_codes_;
  std::vector<long> stack_;
  std::vector<std::pair<size_t, size_t>> frames_;
  // Runs on through subroutine calls, since a mask's length depends on all stems declared before
  // it in the glyph.
  size_t hints_ = 0;
  uint32_t fd_ = 0;
  size_t steps_ = 0;
};

// Writes INDEX `index` of `d` again into `out` in place: the entries not in `keep` become
// `bare`, the bytes freed zeros.
void rewrite_index(std::string_view d, const Index& index, const std::vector<bool>& keep, char bare,
                   std::string& out) {
  if (index.items.empty()) return;
  size_t offset = 1;
  std::string data;
  for (size_t k = 0; k < index.items.size(); ++k) {
    const auto [start, end] = index.items[k];
    if (keep[k]) {
      data.append(d.substr(start, end - start));
    } else {
      data.push_back(bare);
    }
    offset = data.size() + 1;
    // Entry k ends at offset k + 1, the one written here; the first offset is already 1, as
    // read_index accepts nothing else. Lengths 10, 20 and 5 with only the second kept give offsets
    // 1, 2, 22 and 23.
    const size_t at = index.start + 3 + (k + 1) * index.off_size;
    for (uint32_t b = 0; b < index.off_size; ++b) {
      out[at + b] = static_cast<char>((offset >> (8 * (index.off_size - 1 - b))) & 0xFF);
    }
  }
  out.replace(index.data + 1, data.size(), data);
  // In that example 22 of the 35 data bytes stay in use and the last 13 become zeros.
  for (size_t at = index.data + 1 + data.size(); at < index.end; ++at) out[at] = '\0';
}

// The charset: the CID (or string id) of each glyph.
bool read_charset(std::string_view d, const Cff& cff, std::vector<uint32_t>& ids) {
  const size_t glyphs = cff.charstrings.items.size();
  const long at_long = dict_value(cff.top_dict, 15, 0, 0);
  ids.assign(glyphs, 0);
  if (at_long <= 2) return false;  // a predefined charset: no CID-keyed font has one
  auto at = static_cast<size_t>(at_long);
  const uint32_t format = byte_at(d, at++);
  // Glyph 0 has no entry in the charset and keeps id 0.
  size_t gid = 1;
  if (format == 0) {
    for (; gid < glyphs; ++gid, at += 2) ids[gid] = u16(d, at);
    return at <= d.size();
  }
  if (format != 1 && format != 2) return false;
  while (gid < glyphs) {
    if (at + (format == 1 ? 3 : 4) > d.size()) return false;
    const uint32_t first = u16(d, at);
    const uint32_t left = format == 1 ? byte_at(d, at + 2) : u16(d, at + 2);
    at += format == 1 ? 3 : 4;
    // `left` counts the glyphs after the first: first 100 with left 4 gives the ids 100 to 104 to
    // five glyphs.
    for (uint32_t k = 0; k <= left && gid < glyphs; ++k) ids[gid++] = first + k;
  }
  return true;
}

}  // namespace

// Adds to `gids` the glyphs that bear the names; CID-keyed fonts are refused, as their glyphs have
// no names. Finding one name is enough for true, and names the font lacks add nothing.
bool cff_glyphs_for_names(std::string_view font, const std::set<std::string>& names,
                          std::set<unsigned>& gids) {
  Cff cff;
  std::string why;
  if (!read_cff(font, cff, &why) || cff.cid) return false;
  // An OpenType wrapper around the program (a CFF table and a maxp table for the number of
  // glyphs), so that HarfBuzz reads the charset and its standard strings.
  const auto glyphs = static_cast<uint32_t>(cff.charstrings.items.size());
  // Version 0.5 of the table, the form for CFF outlines: four version bytes, then the glyph count,
  // which fits two bytes because an INDEX count does.
  std::string maxp{0, 0, 0x50, 0, static_cast<char>(glyphs >> 8), static_cast<char>(glyphs & 0xFF)};
  std::string otf("OTTO", 4);
  const auto add16 = [&](uint32_t v) {
    otf.push_back(static_cast<char>(v >> 8));
    otf.push_back(static_cast<char>(v & 0xFF));
  };
  const auto add32 = [&](uint32_t v) {
    add16(v >> 16);
    add16(v & 0xFFFF);
  };
  // The table count, then three search fields derived from it: 2 tables of 16 bytes give 32, the
  // power of two gives 1, and 0 is left over.
  add16(2);
  add16(32);
  add16(1);
  add16(0);
  // The header takes 12 bytes and the two table records 16 each, so the font starts at 44; maxp
  // follows at the next multiple of 4, so a font of 1001 bytes is padded to 1004.
  const size_t cff_at = 12 + 32;
  const size_t maxp_at = cff_at + ((font.size() + 3) & ~size_t{3});
  otf.append("CFF ", 4);
  add32(0);
  add32(static_cast<uint32_t>(cff_at));
  add32(static_cast<uint32_t>(font.size()));
  otf.append("maxp", 4);
  add32(0);
  add32(static_cast<uint32_t>(maxp_at));
  add32(static_cast<uint32_t>(maxp.size()));
  otf.append(font);
  otf.resize(maxp_at, '\0');
  otf.append(maxp);
  // The blob does not copy the bytes, so `otf` must stay unchanged until the blob is destroyed
  // below.
  hb_blob_t* blob = hb_blob_create(otf.data(), static_cast<unsigned>(otf.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* hb_font = hb_font_create(face);
  bool any = false;
  for (const std::string& name : names) {
    hb_codepoint_t gid = 0;
    if (hb_font_get_glyph_from_name(hb_font, name.data(), static_cast<int>(name.size()), &gid)) {
      gids.insert(gid);
      any = true;
    }
  }
  hb_font_destroy(hb_font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return any || names.empty();
}

// In a CID-keyed font the charset holds CIDs, so the search runs backwards over it, from each
// glyph to its CID. CIDs that no glyph has are passed over, and the result is still true.
bool cff_glyphs_for_cids(std::string_view font, const std::set<unsigned>& cids,
                         std::set<unsigned>& gids) {
  Cff cff;
  std::string why;
  if (!read_cff(font, cff, &why) || !cff.cid) return false;
  std::vector<uint32_t> ids;
  if (!read_charset(font, cff, ids)) return false;
  for (size_t gid = 0; gid < ids.size(); ++gid) {
    if (cids.count(ids[gid]) != 0) gids.insert(static_cast<unsigned>(gid));
  }
  return true;
}

bool cff_glyphs_for_codes(std::string_view font, const std::set<unsigned>& codes,
                          std::set<unsigned>& gids) {
  Cff cff;
  std::string why;
  if (!read_cff(font, cff, &why) || cff.cid) return false;
  const long encoding = dict_value(cff.top_dict, 16, 0, 0);
  if (encoding <= 1) {
    std::set<std::string> names;
    for (const unsigned code : codes) {
      if (code < 256) names.insert(standard_encoding()[code]);
    }
    return cff_glyphs_for_names(font, names, gids);
  }
  auto at = static_cast<size_t>(encoding);
  // The top bit of the format byte flags supplements, so the other seven give the format.
  const uint32_t format = byte_at(font, at) & 0x7F;
  const size_t glyphs = cff.charstrings.items.size();
  if (format == 0) {
    const uint32_t count = byte_at(font, at + 1);
    for (uint32_t k = 0; k < count && k + 1 < glyphs; ++k) {
      // The codes are listed in glyph order from glyph 1, as glyph 0 has no code: the entry at k =
      // 0 is glyph 1's.
      if (codes.count(byte_at(font, at + 2 + k)) != 0) gids.insert(k + 1);
    }
    return true;
  }
  if (format == 1) {
    const uint32_t ranges = byte_at(font, at + 1);
    unsigned gid = 1;
    for (uint32_t r = 0; r < ranges; ++r) {
      const uint32_t first = byte_at(font, at + 2 + 2 * r);
      const uint32_t left = byte_at(font, at + 3 + 2 * r);
      // `gid` runs on across ranges: ranges of 3 and 2 codes give glyphs 1 to 3 and then 4 and 5.
      for (uint32_t k = 0; k <= left; ++k, ++gid) {
        if (codes.count(first + k) != 0) gids.insert(gid);
      }
    }
    return true;
  }
  return false;
}

namespace {

// Reads `font` into `cff` as cut_cff does before it cuts: a bare CFF program within
// `limits` whose indexes and other structures lie apart. False, with the reason in `why`.
bool read_layout(std::string_view font, Cff& cff, std::string& why, const CffLimits& limits) {
  if (font.size() > limits.max_bytes) {
    why = "the font program is too large";
    return false;
  }
  if (!read_cff(font, cff, &why)) return false;
  const auto fail = [&](const char* reason) {
    why = reason;
    return false;
  };
  // The indexes rewritten in place must not share bytes with each other.
  std::vector<std::pair<size_t, size_t>> spans{{cff.charstrings.start, cff.charstrings.end},
                                               {cff.global_subrs.start, cff.global_subrs.end}};
  for (const Index& subrs : cff.local_subrs) {
    if (!subrs.items.empty()) spans.emplace_back(subrs.start, subrs.end);
  }
  // ... and lie after the global subroutines, as every producer lays them out.
  for (size_t k = 0; k < spans.size(); ++k) {
    // Entry 1 is the global subroutine INDEX itself; the test must come before the sort, which
    // loses that position.
    if (k != 1 && spans[k].first < cff.global_subrs.end)
      return fail("the CFF program's indexes overlap");
  }
  std::sort(spans.begin(), spans.end());
  for (size_t k = 1; k < spans.size(); ++k) {
    // Once sorted, comparing neighbours is enough. Two font DICTs that share one INDEX of local
    // subroutines are refused here too, since the second rewrite would undo the marks of the
    // first.
    if (spans[k].first < spans[k - 1].second) return fail("the CFF program's indexes overlap");
  }
  // Nor may another structure begin within them.
  std::vector<long> starts{dict_value(cff.top_dict, 15, 0, 0), dict_value(cff.top_dict, 16, 0, 0),
                           dict_value(cff.top_dict, 18, 1, 0), dict_value(cff.top_dict, 1236, 0, 0),
                           dict_value(cff.top_dict, 1237, 0, 0)};
  starts.insert(starts.end(), cff.private_starts.begin(), cff.private_starts.end());
  for (const long at : starts) {
    for (const auto& [start, end] : spans) {
      // An absent structure has position 0 and is skipped.
      if (at > 0 && static_cast<size_t>(at) >= start && static_cast<size_t>(at) < end) {
        return fail("the CFF program's structures overlap");
      }
    }
  }
  return true;
}

}  // namespace

// Makes the checks that cut_cff makes before it walks any glyph, and changes nothing. The two
// counts are set only on success; `problem` may be null.
bool cff_layout_reads(std::string_view font, size_t& glyphs, size_t& charstring_bytes,
                      std::string* problem, const CffLimits& limits) {
  Cff cff;
  std::string why;
  if (!read_layout(font, cff, why, limits)) {
    if (problem != nullptr) *problem = why;
    return false;
  }
  glyphs = cff.charstrings.items.size();
  charstring_bytes = 0;
  for (const auto& [start, end] : cff.charstrings.items) charstring_bytes += end - start;
  return true;
}

// `font` must not be a view of `out`, since the rewrites read the one while they change the other.
bool cut_cff(std::string_view font, const std::set<unsigned>& gids, std::string& out,
             std::string* problem, const CffLimits& limits) {
  std::string why;
  const auto fail = [&](const std::string& reason) {
    if (problem != nullptr) *problem = reason;
    return false;
  };
  Cff cff;
  if (!read_layout(font, cff, why, limits)) return fail(why);
  const size_t glyphs = cff.charstrings.items.size();
  std::vector<bool> keep(glyphs, false);
  // Glyph 0 stays whatever was asked for, as a font needs its fallback glyph; numbers beyond the
  // font's glyphs are passed over.
  keep[0] = true;
  for (const unsigned gid : gids) {
    if (gid < glyphs) keep[gid] = true;
  }
  Type2Walker walker(font, cff, limits);
  bool computed = false;
  bool accented = false;
  // All kept glyphs are walked before anything is blanked, because a subroutine may go only when
  // none of them calls it.
  for (unsigned gid = 0; gid < glyphs; ++gid) {
    if (!keep[gid]) continue;
    std::set<unsigned> accents;
    if (!walker.walk(gid, accents, computed)) {
      return fail("the glyph procedures of the font program cannot be followed");
    }
    accented = accented || !accents.empty();
  }
  if (accented) {
    // The base and accent glyphs, by their codes in the standard encoding.
    std::set<std::string> names;
    for (const unsigned code : walker.accent_codes()) names.insert(standard_encoding()[code]);
    std::set<unsigned> more;
    // The parts are found by glyph name, which a CID-keyed font does not have.
    if (cff.cid || !cff_glyphs_for_names(font, names, more)) {
      return fail("accented glyphs whose parts cannot be found");
    }
    for (const unsigned gid : more) {
      if (gid < glyphs && !keep[gid]) {
        keep[gid] = true;
        std::set<unsigned> nested;
        // The added parts call subroutines of their own, which have to be marked as well.
        if (!walker.walk(gid, nested, computed)) {
          return fail("the glyph procedures of the font program cannot be followed");
        }
      }
    }
  }
  // Failures before this line leave `out` as it was; later ones empty it.
  out.assign(font);
  // Glyph numbers do not change: a glyph that is not kept becomes a lone endchar and draws
  // nothing.
  rewrite_index(font, cff.charstrings, keep, 14, out);  // endchar
  // When a number may have been computed, the marks could miss a subroutine, so all of them stay
  // whole.
  if (!computed) {
    rewrite_index(font, cff.global_subrs, walker.used_global(), 11, out);  // return
    for (size_t fd = 0; fd < cff.local_subrs.size(); ++fd) {
      rewrite_index(font, cff.local_subrs[fd], walker.used_local()[fd], 11, out);
    }
  }
  // The cut program must read as the font did, its kept glyphs followed as before: a damaged
  // layout that the checks above let through would otherwise give a page a broken font.
  Cff cut;
  std::string unread;
  if (!read_cff(out, cut, &unread) || cut.charstrings.items.size() != glyphs) {
    out.clear();
    return fail("the CFF program does not read back once cut");
  }
  // A new walker starts its step count at zero, so the first walks do not use up the limit of
  // these.
  Type2Walker again(out, cut, limits);
  bool computed_again = false;
  for (unsigned gid = 0; gid < glyphs; ++gid) {
    std::set<unsigned> accents;
    if (keep[gid] && !again.walk(gid, accents, computed_again)) {
      out.clear();
      return fail("the CFF program does not read back once cut");
    }
  }
  return true;
}

}  // namespace daverova::fonts
