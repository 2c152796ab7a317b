/*
 * Reads the CMap embedded for a composite font into tables and uses them to turn shown bytes into
 * CIDs. The reader is a state machine over PDF tokens: a begin word selects a section, operands
 * gather until an entry is complete, and the entry goes into the code spaces, the ranges or the
 * notdef CIDs. The lookup then splits a string by the code spaces and searches the ranges, relying
 * on the reader having refused empty codes and overlapping ranges.
 */
#include "fonts/embedded_cmap.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QUtil.hh>

namespace daverova::fonts {
namespace {

constexpr uint32_t kMostCid = 0xffff;

// Reads the bytes as a big-endian number, so <0102> gives 258. Four bytes at most fit the result;
// the cast keeps a byte above 0x7f from being sign-extended.
uint32_t code_value(std::string_view bytes) {
  uint32_t value = 0;
  for (const char c : bytes) value = value << 8 | static_cast<uint8_t>(c);
  return value;
}

// Compares byte by byte, not as one number: with a space from <8140> to <9ffc>, the code <8230>
// lies outside because 0x30 is below 0x40. Needs high to be as long as low, which the reader
// checks.
bool within(const EmbeddedCMap::Space& space, std::string_view bytes) {
  if (bytes.size() != space.low.size()) return false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (byte < static_cast<uint8_t>(space.low[i]) || byte > static_cast<uint8_t>(space.high[i])) {
      return false;
    }
  }
  return true;
}

// Adds the range [low, high] of codes of `length` bytes from `cid` on; false when it overlaps
// another (which of them would stand is not worth guessing).
bool add_range(EmbeddedCMap& cmap, size_t length, uint32_t low, uint32_t high, uint32_t cid) {
  auto& ranges = cmap.ranges;
  // Stored ranges are disjoint, so looking at the neighbours on both sides is enough. With 0x20 to
  // 0x7e stored, adding 0x70 to 0x90 finds the earlier range ending at 0x7e and is refused.
  const auto next = ranges.lower_bound({length, low});
  if (next != ranges.end() && next->first.first == length && next->first.second <= high) {
    return false;
  }
  if (next != ranges.begin()) {
    const auto before = std::prev(next);
    if (before->first.first == length && before->second.high >= low) return false;
  }
  ranges.emplace(std::make_pair(length, low), EmbeddedCMap::Range{high, cid});
  return true;
}

}  // namespace

bool read_embedded_cmap(std::string_view data, EmbeddedCMap& cmap, std::string* why,
                        const CMapLimits& limits) {
  const auto fail = [why](const char* reason) {
    *why = reason;
    return false;
  };
  cmap = EmbeddedCMap();
  auto input = std::make_shared<BufferInputSource>("cmap", std::string(data));
  QPDFTokenizer tokenizer;
  tokenizer.allowEOF();
  enum class Section { kNone, kSpaces, kRanges, kChars, kNotdefRanges, kNotdefChars };
  Section section = Section::kNone;
  std::vector<QPDFTokenizer::Token> operands;
  size_t entries = 0;
  for (size_t tokens = 0;; ++tokens) {
    if (tokens > limits.max_tokens) return fail("the CMap is too long");
    const QPDFTokenizer::Token token = tokenizer.readToken(input, "cmap", true, 0);
    const QPDFTokenizer::token_type_e type = token.getType();
    if (type == QPDFTokenizer::tt_eof) break;
    if (type != QPDFTokenizer::tt_word) {
      if (section != Section::kNone) operands.push_back(token);
      if (operands.size() > 3) return fail("the CMap is damaged");
      const bool triple = section == Section::kRanges || section == Section::kNotdefRanges;
      if (section == Section::kNone || operands.size() < (triple ? 3u : 2u)) continue;
      if (++entries > limits.max_entries) return fail("the CMap has too many entries");
      const QPDFTokenizer::Token& first = operands[0];
      const QPDFTokenizer::Token& second = operands[1];
      if (first.getType() != QPDFTokenizer::tt_string) return fail("the CMap is damaged");
      const std::string& low = first.getValue();
      if (low.empty() || low.size() > 4) return fail("the CMap is damaged");
      if (section == Section::kSpaces) {
        if (second.getType() != QPDFTokenizer::tt_string || second.getValue().size() != low.size())
          return fail("the CMap is damaged");
        cmap.spaces.push_back({low, second.getValue()});
      } else {
        const QPDFTokenizer::Token& number = operands.back();
        if (number.getType() != QPDFTokenizer::tt_integer) return fail("the CMap is damaged");
        const long long cid = QUtil::string_to_ll(number.getValue().c_str());
        if (cid < 0 || cid > kMostCid) return fail("the CMap is damaged");
        std::string high = low;
        if (triple) {
          if (second.getType() != QPDFTokenizer::tt_string ||
              second.getValue().size() != low.size())
            return fail("the CMap is damaged");
          high = second.getValue();
        }
        const uint32_t first = code_value(low);
        const uint32_t last = code_value(high);
        // Keeps the last CID within 0xffff too: from CID 65520 a range may reach at most 15 codes
        // past its first. The order of the tests matters, as the subtraction would wrap if first
        // were above last.
        if (first > last || last - first > kMostCid - static_cast<uint32_t>(cid)) {
          return fail("the CMap is damaged");
        }
        if (section == Section::kNotdefRanges || section == Section::kNotdefChars) {
          cmap.notdef.insert(static_cast<unsigned>(cid));
        } else if (!add_range(cmap, low.size(), first, last, static_cast<uint32_t>(cid))) {
          return fail("the CMap's ranges overlap");
        }
      }
      operands.clear();
      continue;
    }
    const std::string& word = token.getValue();
    if (word == "usecmap") return fail("the CMap builds on another");
    // An operator while operands wait means an entry was cut short.
    if (!operands.empty()) return fail("the CMap is damaged");
    if (word == "begincodespacerange") {
      section = Section::kSpaces;
    } else if (word == "begincidrange") {
      section = Section::kRanges;
    } else if (word == "begincidchar") {
      section = Section::kChars;
    } else if (word == "beginnotdefrange") {
      section = Section::kNotdefRanges;
    } else if (word == "beginnotdefchar") {
      section = Section::kNotdefChars;
    } else if (word.rfind("end", 0) == 0) {
      section = Section::kNone;
    }
  }
  if (cmap.spaces.empty()) return fail("the CMap has no code space");
  return true;
}

void add_cids(const EmbeddedCMap& cmap, std::string_view bytes, std::set<unsigned>& cids) {
  // Notdef CIDs go in whatever the bytes are, since the codes they stand for were not kept.
  cids.insert(cmap.notdef.begin(), cmap.notdef.end());
  size_t shortest = 4;
  for (const EmbeddedCMap::Space& space : cmap.spaces)
    shortest = std::min(shortest, space.low.size());
  for (size_t at = 0; at < bytes.size();) {
    size_t length = 0;
    // Tries the shortest length first, and not past the end of the string. With spaces <00> to
    // <80> and <8140> to <9ffc>, the bytes 41 81 40 split into 41 and 8140.
    for (size_t n = 1; n <= 4 && length == 0 && at + n <= bytes.size(); ++n) {
      for (const EmbeddedCMap::Space& space : cmap.spaces) {
        if (within(space, bytes.substr(at, n))) {
          length = n;
          break;
        }
      }
    }
    if (length == 0) {
      // Bytes in no code space: as many as the shortest code, the missing glyph's CID.
      cids.insert(0);
      at += shortest;
      continue;
    }
    const uint32_t code = code_value(bytes.substr(at, length));
    at += length;
    // The candidate is the last range starting at or before the code; it may still belong to a
    // shorter length or end too early.
    auto found = cmap.ranges.upper_bound({length, code});
    if (found == cmap.ranges.begin()) {
      cids.insert(0);
      continue;
    }
    --found;
    if (found->first.first != length || found->second.high < code) {
      cids.insert(0);
      continue;
    }
    // For a range from 0x20 with CID 1, code 0x41 gives 1 + 33 = 34.
    cids.insert(found->second.cid + (code - found->first.second));
  }
}

}  // namespace daverova::fonts
