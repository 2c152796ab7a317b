#include "fonts/type1.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "fonts/charstring_numbers.h"
#include "fonts/encodings.h"

namespace daverova::fonts {
namespace {

constexpr uint16_t kEexecKey = 55665;
constexpr uint16_t kCharstringKey = 4330;

std::string decrypt(std::string_view in, uint16_t key) {
  std::string out(in.size(), '\0');
  uint16_t r = key;
  for (size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<uint8_t>(in[i]);
    out[i] = static_cast<char>(c ^ (r >> 8));
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  return out;
}

std::string encrypt(std::string_view in, uint16_t key) {
  std::string out(in.size(), '\0');
  uint16_t r = key;
  for (size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<uint8_t>(static_cast<uint8_t>(in[i]) ^ (r >> 8));
    out[i] = static_cast<char>(c);
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  return out;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}
bool is_delimiter(char c) {
  return c == '/' || c == '[' || c == ']' || c == '{' || c == '}' || c == '(' || c == ')' ||
         c == '<' || c == '>' || c == '%';
}
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads PostScript tokens of plain text; binary stretches are skipped by the caller.
class Scanner {
 public:
  explicit Scanner(std::string_view text, size_t at = 0) : text_(text), at_(at) {}

  size_t at() const { return at_; }
  void set_at(size_t at) { at_ = at; }
  bool done() const { return at_ >= text_.size(); }

  // The next token: a name with its slash, a number, an operator, or one delimiter;
  // comments are skipped. Empty at the end.
  std::string_view next() {
    while (at_ < text_.size()) {
      if (is_space(text_[at_])) {
        ++at_;
      } else if (text_[at_] == '%') {
        while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
      } else {
        break;
      }
    }
    const size_t start = at_;
    if (at_ >= text_.size()) return {};
    if (text_[at_] == '/')
      ++at_;
    else if (is_delimiter(text_[at_]))
      return text_.substr(at_++, 1);
    while (at_ < text_.size() && !is_space(text_[at_]) && !is_delimiter(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }

 private:
  std::string_view text_;
  size_t at_;
};

bool to_int(std::string_view token, long& value) {
  if (token.empty() || token.size() > 9) return false;
  size_t i = 0;
  bool negative = false;
  if (token[0] == '-' || token[0] == '+') {
    negative = token[0] == '-';
    i = 1;
  }
  if (i == token.size()) return false;
  long v = 0;
  for (; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return false;
    v = v * 10 + (token[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

// One "len RD <bytes>" entry of /Subrs or /CharStrings in the decrypted private part.
struct Entry {
  std::string name;      // glyph name without slash, or the subroutine number
  long number = -1;      // subroutine number
  size_t start = 0;      // where the entry begins ("dup" or the name)
  size_t length_at = 0;  // where its length digits begin
  size_t data_at = 0;    // where its bytes begin
  size_t data_size = 0;
  size_t end = 0;  // where the next entry (or what follows the last) begins
};

// Reads "len RD " and the bytes that follow from `scan`; false when they are not there.
bool read_binary(std::string_view text, Scanner& scan, Entry& entry) {
  const std::string_view length_token = scan.next();
  long length = 0;
  if (!to_int(length_token, length) || length < 0) return false;
  entry.length_at = static_cast<size_t>(length_token.data() - text.data());
  const std::string_view rd = scan.next();
  if (rd.empty() || rd == "/" || rd.size() > 8) return false;
  const size_t data_at = scan.at() + 1;  // one space follows RD
  if (data_at + static_cast<size_t>(length) > text.size()) return false;
  entry.data_at = data_at;
  entry.data_size = static_cast<size_t>(length);
  scan.set_at(data_at + entry.data_size);
  return true;
}

// Where a number on the charstring stack came from: the literal at `offset` (in the
// decrypted charstring, with its lenIV bytes) of charstring `source` (a glyph k as k, a
// subroutine n as -1 - n), or no literal (source kComputed).
struct Origin {
  static constexpr long kComputed = LONG_MIN;
  long source = kComputed;
  size_t offset = 0;
  size_t size = 0;
  bool operator<(const Origin& other) const {
    return source != other.source ? source < other.source : offset < other.offset;
  }
};

// What one glyph procedure needs, as a walk of it alone finds it: the cut of a page puts
// together those of its glyphs instead of interpreting them again.
struct GlyphNeeds {
  bool ok = false;                // false: it goes beyond the limits
  size_t steps = 0;               // charstring bytes interpreted
  std::set<std::string> accents;  // the glyphs seac builds it from
  std::vector<size_t> subrs;      // the subroutines it calls
  bool renumberable = true;       // false: a subroutine number is computed or reused
  std::vector<std::pair<Origin, long>> subr_literals;  // in the order of Origin
  std::vector<Origin> data_literals;                   // sorted, each once (while walked)
};

// A literal of a subroutine that some glyphs give to callsubr and others take as data: the
// subroutines cannot be numbered anew when glyphs of both kinds are kept.
struct Contested {
  std::vector<size_t> calling;  // the glyphs that call with it
  std::vector<size_t> taking;   // the glyphs that take it as data
};

// Interprets charstrings for the subroutines they call and the accents seac builds from,
// and notes which literal numbers give subroutine numbers, so that the subroutines kept can
// be numbered anew.
class CharstringWalker {
 public:
  CharstringWalker(const std::vector<std::string>& subrs, int len_iv, const Type1Limits& limits)
      : subrs_(subrs),
        len_iv_(len_iv),
        limits_(limits),
        used_subrs_(subrs.size(), false),
        plain_subrs_(subrs.size()),
        decrypted_(subrs.size(), false) {}

  // Walks glyph procedure number `glyph` (still encrypted); false when it goes beyond the
  // limits.
  bool walk(std::string_view encrypted, long glyph, std::set<std::string>& accents) {
    stack_.clear();
    ps_stack_.clear();
    return run(encrypted, glyph, accents);
  }

  const std::vector<bool>& used_subrs() const { return used_subrs_; }

  // What the glyph procedures walked since the last call needed, handed to `out`; the walker
  // then starts afresh but keeps the subroutines it has decrypted.
  void take(GlyphNeeds& out);

  // The literals that give subroutine numbers, with the number each gives; empty with
  // `renumberable` false when some subroutine number is computed, or a literal is also
  // used otherwise.
  const std::map<Origin, long>& subr_literals() const { return subr_literals_; }
  bool renumberable() {
    if (!renumberable_) return false;
    std::sort(data_literals_.begin(), data_literals_.end());
    for (const auto& [origin, number] : subr_literals_) {
      if (std::binary_search(data_literals_.begin(), data_literals_.end(), origin)) return false;
    }
    return true;
  }

 private:
  void consume_all() {
    for (const auto& [value, origin] : stack_) {
      // Only a number that could name a subroutine can be one a call takes as well.
      if (origin.source != Origin::kComputed && value >= 0 &&
          static_cast<size_t>(value) < subrs_.size()) {
        note_data(origin);
      }
    }
    stack_.clear();
  }

  // A charstring being interpreted: its decrypted bytes, where it stands, which it is.
  struct Frame {
    const std::string* plain;
    size_t at;
    long source;
  };

  // Enters charstring `source` (a glyph as k >= 0, subroutine n as -1 - n); subroutines are
  // decrypted once, when first called.
  bool enter(std::string_view encrypted, long source) {
    if (frames_.size() > static_cast<size_t>(limits_.max_depth)) return false;
    steps_ += encrypted.size();
    if (steps_ > limits_.max_steps) return false;
    std::string* plain = &glyph_plain_;
    if (source < 0) {
      const auto index = static_cast<size_t>(-1 - source);
      plain = &plain_subrs_[index];
      if (!decrypted_[index]) {
        *plain = len_iv_ >= 0 ? decrypt(encrypted, kCharstringKey) : std::string(encrypted);
        decrypted_[index] = true;
      }
    } else {
      *plain = len_iv_ >= 0 ? decrypt(encrypted, kCharstringKey) : std::string(encrypted);
    }
    const size_t skip = len_iv_ >= 0 ? std::min(plain->size(), static_cast<size_t>(len_iv_)) : 0;
    frames_.push_back({plain, skip, source});
    return true;
  }

  // Interprets glyph procedure `source` and the subroutines it calls, with a stack of
  // frames instead of recursion.
  bool run(std::string_view encrypted, long source, std::set<std::string>& accents) {
    frames_.clear();
    if (!enter(encrypted, source)) return false;
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      const auto* p = reinterpret_cast<const uint8_t*>(frame.plain->data());
      const size_t n = frame.plain->size();
      size_t& i = frame.at;
      if (i >= n) {  // the end of a charstring: back to its caller
        frames_.pop_back();
        continue;
      }
      const size_t at = i;
      const uint8_t v = p[i++];
      if (v >= 32) {
        int64_t read = 0;
        if (!read_type1_number(v, p, n, i, read)) {  // the charstring ends inside it
          i = n;
          continue;
        }
        const auto number = static_cast<long>(read);
        if (stack_.size() >= 64) return false;
        stack_.push_back({number, Origin{frame.source, at, i - at}});
        continue;
      }
      if (v == 10) {  // callsubr
        if (stack_.empty()) continue;
        const auto [index, origin] = stack_.back();
        stack_.pop_back();
        if (index < 0 || static_cast<size_t>(index) >= subrs_.size()) {
          renumberable_ = false;
          continue;
        }
        if (origin.source == Origin::kComputed) {
          renumberable_ = false;
        } else {
          const auto [found, added] = subr_literals_.emplace(origin, index);
          if (!added && found->second != index) renumberable_ = false;
        }
        used_subrs_[static_cast<size_t>(index)] = true;
        // `frame` is not to be used after this: the frames move.
        if (!enter(subrs_[static_cast<size_t>(index)], -1 - index)) return false;
        continue;
      }
      if (v == 11) {  // return
        frames_.pop_back();
        continue;
      }
      if (v == 14) {  // endchar
        consume_all();
        return true;
      }
      if (v == 12) {
        if (i >= n) continue;
        const uint8_t escape = p[i++];
        if (escape == 6 && stack_.size() >= 5) {  // seac: asb adx ady bchar achar
          const long achar = stack_[stack_.size() - 1].first;
          const long bchar = stack_[stack_.size() - 2].first;
          for (const long code : {achar, bchar}) {
            if (code >= 0 && code < 256) accents.insert(standard_encoding()[code]);
          }
          consume_all();
          return true;
        }
        if (escape == 16 && stack_.size() >= 2) {  // callothersubr: args n othersubr#
          consume_top_literal();
          const long count = stack_.back().first;
          consume_top_literal();
          for (long k = 0; k < count && !stack_.empty(); ++k) {
            ps_stack_.push_back(stack_.back());
            stack_.pop_back();
          }
          continue;
        }
        if (escape == 17) {  // pop: a value back from the PostScript stack
          std::pair<long, Origin> value{0, Origin{}};
          if (!ps_stack_.empty()) {
            value = ps_stack_.back();
            ps_stack_.pop_back();
          }
          if (stack_.size() >= 64) return false;
          stack_.push_back(value);
          continue;
        }
        if (escape == 12 && stack_.size() >= 2) {  // div
          consume_top(2);
          continue;
        }
        consume_all();
        continue;
      }
      consume_all();
    }
    return true;
  }

  // Notes a literal taken as data; only those that could name a subroutine matter.
  // The list is kept within a bound: past it, the subroutines keep their numbers.
  void note_data(const Origin& origin) {
    if (!renumberable_) return;
    data_literals_.push_back(origin);
    if (data_literals_.size() < (1u << 20)) return;
    std::sort(data_literals_.begin(), data_literals_.end());
    data_literals_.erase(
        std::unique(data_literals_.begin(), data_literals_.end(),
                    [](const Origin& a, const Origin& b) { return !(a < b) && !(b < a); }),
        data_literals_.end());
    if (data_literals_.size() >= (1u << 19)) {
      renumberable_ = false;
      data_literals_.clear();
    }
  }

  // Takes the top number off the stack as data.
  void consume_top_literal() {
    if (stack_.back().second.source != Origin::kComputed) note_data(stack_.back().second);
    stack_.pop_back();
  }

  // div: two numbers in, a computed one out.
  void consume_top(size_t count) {
    long b = 1;
    for (size_t k = 0; k < count; ++k) {
      if (stack_.back().second.source != Origin::kComputed) note_data(stack_.back().second);
      if (k == 0) b = stack_.back().first;
      if (k + 1 < count) stack_.pop_back();
    }
    stack_.back() = {b != 0 ? stack_.back().first / b : 0, Origin{}};
  }

  const std::vector<std::string>& subrs_;
  const int len_iv_;
  const Type1Limits& limits_;
  std::vector<bool> used_subrs_;
  std::vector<Frame> frames_;
  std::vector<std::string> plain_subrs_;  // decrypted subroutines, by number
  std::vector<bool> decrypted_;
  std::string glyph_plain_;
  std::vector<std::pair<long, Origin>> stack_;
  std::vector<std::pair<long, Origin>> ps_stack_;
  std::map<Origin, long> subr_literals_;
  std::vector<Origin> data_literals_;  // literals taken as data, in no order until sorted
  bool renumberable_ = true;
  size_t steps_ = 0;
};

void CharstringWalker::take(GlyphNeeds& out) {
  out.steps = steps_;
  out.subrs.clear();
  for (size_t k = 0; k < used_subrs_.size(); ++k) {
    if (used_subrs_[k]) out.subrs.push_back(k);
  }
  std::fill(used_subrs_.begin(), used_subrs_.end(), false);
  out.renumberable = renumberable_;
  out.subr_literals.assign(subr_literals_.begin(), subr_literals_.end());
  std::sort(data_literals_.begin(), data_literals_.end());
  data_literals_.erase(
      std::unique(data_literals_.begin(), data_literals_.end(),
                  [](const Origin& a, const Origin& b) { return !(a < b) && !(b < a); }),
      data_literals_.end());
  out.data_literals = std::move(data_literals_);
  data_literals_.clear();
  subr_literals_.clear();
  renumberable_ = true;
  steps_ = 0;
}

// The charstring encoding of `number`.
std::string encode_number(long number) {
  std::string out;
  if (!put_compact_number(out, number)) {
    const auto word = static_cast<uint32_t>(static_cast<int32_t>(number));
    out.push_back(static_cast<char>(255));
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<char>((word >> shift) & 0xFF));
  }
  return out;
}

// Charstring `encrypted` with the literals at the offsets of `edits` given new numbers.
std::string renumber(std::string_view encrypted, int len_iv,
                     const std::map<size_t, std::pair<size_t, long>>& edits) {
  std::string plain = len_iv >= 0 ? decrypt(encrypted, kCharstringKey) : std::string(encrypted);
  std::string out;
  size_t copied = 0;
  for (const auto& [offset, edit] : edits) {
    out.append(plain, copied, offset - copied);
    out.append(encode_number(edit.second));
    copied = offset + edit.first;
  }
  out.append(plain, copied, std::string::npos);
  return len_iv >= 0 ? encrypt(out, kCharstringKey) : out;
}

// Finds where the encrypted part begins: after "eexec" and the white space that follows.
size_t encrypted_start(std::string_view program, size_t length1) {
  const size_t eexec = program.find("eexec");
  if (eexec == std::string_view::npos) return std::string_view::npos;
  size_t at = eexec + 5;
  while (at < program.size() && (program[at] == '\r' || program[at] == '\n' || program[at] == ' ' ||
                                 program[at] == '\t')) {
    ++at;
  }
  // A cleartext length that ends within that white space is the producer's exact one.
  if (length1 > eexec + 5 && length1 <= at) return length1;
  return at;
}

// Where the encrypted part ends: before the zeros and cleartomark of the trailer.
size_t encrypted_end(std::string_view program, size_t start) {
  const size_t mark = program.rfind("cleartomark");
  if (mark == std::string_view::npos || mark < start) return program.size();
  size_t end = mark;
  while (end > start && (program[end - 1] == '0' || is_space(program[end - 1]))) --end;
  return end;
}

}  // namespace

std::array<std::string, 256> type1_builtin_encoding(std::string_view program, bool* standard) {
  std::array<std::string, 256> names;
  if (standard != nullptr) *standard = false;
  const size_t at = program.find("/Encoding");
  if (at == std::string_view::npos) return names;
  const size_t eexec = program.find("eexec");
  Scanner scan(program.substr(0, eexec), at + 9);
  std::string_view token = scan.next();
  if (token == "StandardEncoding") {
    if (standard != nullptr) *standard = true;
    return names;
  }
  // "256 array 0 1 255 {1 index exch /.notdef put} for dup 65 /A put ... readonly def"
  int guard = 0;
  std::string_view previous[3];
  while (!token.empty() && token != "def" && ++guard < 4096) {
    if (token == "put" && previous[2] == "dup") {
      long code = 0;
      if (to_int(previous[1], code) && code >= 0 && code < 256 && previous[0].size() > 1 &&
          previous[0][0] == '/') {
        names[static_cast<size_t>(code)] = std::string(previous[0].substr(1));
      }
    }
    previous[2] = previous[1];
    previous[1] = previous[0];
    previous[0] = token;
    token = scan.next();
  }
  return names;
}

struct Type1Font::Parsed {
  std::string clear;
  std::string trailer;
  std::string plain;
  int len_iv = 4;
  std::vector<Entry> subr_entries;
  std::vector<std::string> subrs;
  size_t subrs_count_at = 0;
  size_t subrs_count_size = 0;
  std::vector<Entry> glyph_entries;
  std::map<std::string, size_t> by_name;  // glyph entry by name
  std::vector<GlyphNeeds> needs;          // by glyph entry; empty when not walked ahead
  std::vector<Contested> contested;       // with the glyphs walked ahead
  Type1Parts parts;                       // for converters: the charstrings decrypted once
};

namespace {

// The charstring bytes that walking every glyph ahead may interpret, in times the bound of
// one cut: past it, each cut walks the glyphs it keeps.
constexpr size_t kWalkAheadTimes = 4;

// What each glyph of `entries` needs, walked alone, and the literals that glyphs contest;
// nothing when walking them all would interpret more than kWalkAheadTimes the bound of one
// cut. A literal of a glyph's own procedure is met once in its walk; one of a subroutine
// that the glyph both calls with and takes as data is contested by the glyph alone.
void walk_ahead(const std::vector<std::string>& subrs, int len_iv, std::string_view text,
                const std::vector<Entry>& entries, const Type1Limits& limits,
                std::vector<GlyphNeeds>& out, std::vector<Contested>& contested) {
  CharstringWalker walker(subrs, len_iv, limits);
  std::vector<GlyphNeeds> needs(entries.size());
  size_t steps = 0;
  std::map<Origin, Contested> by_origin;  // literals of subroutines that glyphs call with
  for (size_t k = 0; k < entries.size(); ++k) {
    const Entry& entry = entries[k];
    GlyphNeeds& glyph = needs[k];
    glyph.ok = walker.walk(text.substr(entry.data_at, entry.data_size), static_cast<long>(k),
                           glyph.accents);
    walker.take(glyph);
    steps += glyph.steps;
    if (steps > kWalkAheadTimes * limits.max_steps) return;
    for (const auto& [origin, number] : glyph.subr_literals) {
      if (origin.source < 0) by_origin[origin].calling.push_back(k);
    }
  }
  // Only a literal of a subroutine can be two glyphs': one of glyph k is walked from k alone.
  for (size_t k = 0; k < entries.size(); ++k) {
    for (const Origin& origin : needs[k].data_literals) {
      if (origin.source >= 0) continue;
      const auto found = by_origin.find(origin);
      if (found != by_origin.end()) found->second.taking.push_back(k);
    }
    needs[k].data_literals = {};
  }
  for (auto& [origin, glyphs] : by_origin) {
    if (!glyphs.taking.empty()) contested.push_back(std::move(glyphs));
  }
  out = std::move(needs);
}

}  // namespace

bool Type1Font::read(std::string_view program, size_t length1, std::string* problem,
                     const Type1Limits& limits) {
  limits_ = limits;
  auto parsed = std::make_shared<Parsed>();
  const auto fail = [&](const char* reason) {
    if (problem != nullptr) *problem = reason;
    return false;
  };
  if (program.size() > limits.max_bytes) return fail("the font program is too large");
  const size_t start = encrypted_start(program, length1);
  if (start == std::string_view::npos || start >= program.size()) {
    return fail("no eexec part in the font program");
  }
  const size_t end = encrypted_end(program, start);
  std::string_view cipher = program.substr(start, end - start);
  // The encrypted part in hexadecimal, as some producers write it: read as binary.
  std::string binary;
  if (cipher.size() >= 4 && hex_value(cipher[0]) >= 0 && hex_value(cipher[1]) >= 0 &&
      hex_value(cipher[2]) >= 0 && hex_value(cipher[3]) >= 0) {
    int high = -1;
    for (const char c : cipher) {
      const int v = hex_value(c);
      if (v < 0) {
        if (is_space(c)) continue;
        break;
      }
      if (high < 0) {
        high = v;
      } else {
        binary.push_back(static_cast<char>(high * 16 + v));
        high = -1;
      }
    }
    cipher = binary;
  }
  if (cipher.size() < 4) return fail("the encrypted part of the font program is too short");
  parsed->plain = decrypt(cipher, kEexecKey);
  const std::string_view text(parsed->plain);

  // lenIV: the bytes that begin each charstring; 4 unless the private part says otherwise.
  int len_iv = 4;
  const size_t len_iv_at = text.find("/lenIV");
  if (len_iv_at != std::string_view::npos) {
    Scanner scan(text, len_iv_at + 6);
    long value = 0;
    if (!to_int(scan.next(), value) || value < -1 || value > 64) {
      return fail("an unreadable /lenIV in the font program");
    }
    len_iv = static_cast<int>(value);
  }

  // The subroutines: "/Subrs N array" then N times "dup I LEN RD <bytes> NP".
  std::vector<Entry> subr_entries;
  std::vector<std::string> subrs;
  size_t subrs_count_at = 0;
  size_t subrs_count_size = 0;
  const size_t subrs_at = text.find("/Subrs");
  if (subrs_at != std::string_view::npos) {
    if (text.find("/Subrs", subrs_at + 6) != std::string_view::npos) {
      return fail("more than one set of subroutines in the font program");
    }
    Scanner scan(text, subrs_at + 6);
    long count = 0;
    const std::string_view count_token = scan.next();
    subrs_count_at = static_cast<size_t>(count_token.data() - text.data());
    subrs_count_size = count_token.size();
    if (!to_int(count_token, count) || count < 0 ||
        static_cast<size_t>(count) > limits.max_entries || scan.next() != "array") {
      return fail("unreadable /Subrs in the font program");
    }
    subrs.resize(static_cast<size_t>(count));
    for (long k = 0; k < count; ++k) {
      const size_t before = scan.at();
      std::string_view token = scan.next();
      if (token != "dup") {
        scan.set_at(before);
        break;
      }
      Entry entry;
      entry.start = static_cast<size_t>(token.data() - text.data());
      if (!to_int(scan.next(), entry.number) || entry.number < 0 || entry.number >= count ||
          !read_binary(text, scan, entry)) {
        return fail("an unreadable subroutine in the font program");
      }
      // The token that stores it: NP, |, or "noaccess put".
      size_t after = scan.at();
      for (int guard = 0; guard < 3; ++guard) {
        Scanner peek(text, after);
        const std::string_view word = peek.next();
        if (word.empty() || word == "dup" || word == "/" || word[0] == '/' || word == "ND" ||
            word == "|-" || word == "readonly" || word == "def" || word == "end") {
          break;
        }
        after = peek.at();
        if (word == "NP" || word == "|" || word == "put") break;
      }
      scan.set_at(after);
      entry.end = after;
      subrs[static_cast<size_t>(entry.number)] =
          std::string(text.substr(entry.data_at, entry.data_size));
      subr_entries.push_back(entry);
    }
  }

  // The glyph procedures: "/CharStrings N dict dup begin" then "/name LEN RD <bytes> ND".
  const size_t chars_at = text.find("/CharStrings");
  if (chars_at == std::string_view::npos) return fail("no /CharStrings in the font program");
  if (text.find("/CharStrings", chars_at + 12) != std::string_view::npos) {
    return fail("more than one set of glyph procedures in the font program");
  }
  Scanner scan(text, chars_at + 12);
  long declared = 0;
  if (!to_int(scan.next(), declared) || declared < 0) {
    return fail("unreadable /CharStrings in the font program");
  }
  // Up to the first glyph name: "dict dup begin".
  size_t first = 0;
  for (int guard = 0;; ++guard) {
    const size_t before = scan.at();
    const std::string_view token = scan.next();
    if (token.empty() || guard > 8) return fail("unreadable /CharStrings in the font program");
    if (token[0] == '/') {
      first = before;
      scan.set_at(before);
      break;
    }
  }
  std::vector<Entry> glyph_entries;
  size_t chars_end = 0;
  while (true) {
    const size_t before = scan.at();
    const std::string_view token = scan.next();
    if (token.empty()) return fail("the glyph procedures of the font program do not end");
    if (token[0] != '/') {
      chars_end = before;
      break;
    }
    if (glyph_entries.size() >= limits.max_entries)
      return fail("too many glyphs in the font program");
    Entry entry;
    entry.start = static_cast<size_t>(token.data() - text.data());
    entry.name = std::string(token.substr(1));
    if (!read_binary(text, scan, entry))
      return fail("an unreadable glyph procedure in the font program");
    // The token that defines it (ND, |-, "noaccess def"), up to the next name or "end".
    for (int guard = 0; guard < 3; ++guard) {
      const size_t at = scan.at();
      const std::string_view word = scan.next();
      if (word.empty() || word[0] == '/' || word == "end") {
        scan.set_at(at);
        break;
      }
    }
    if (!glyph_entries.empty()) glyph_entries.back().end = entry.start;
    glyph_entries.push_back(entry);
  }
  if (glyph_entries.empty()) return fail("no glyph procedures in the font program");
  // The last entry ends where its definition ends: the white space before "end" stays.
  {
    Entry& last = glyph_entries.back();
    Scanner after(text, last.data_at + last.data_size);
    size_t at = after.at();
    for (int guard = 0; guard < 3; ++guard) {
      const size_t before = after.at();
      const std::string_view word = after.next();
      if (word.empty() || word[0] == '/' || word == "end") {
        at = before;
        break;
      }
      at = after.at();
    }
    last.end = at;
  }
  (void)first;
  // A complete program closes its encrypted part after the glyph procedures.
  if (text.find("closefile", chars_end) == std::string_view::npos) {
    return fail("the font program is cut short");
  }

  parsed->clear = std::string(program.substr(0, start));
  parsed->trailer = std::string(program.substr(end));
  parsed->len_iv = len_iv;
  parsed->subr_entries = std::move(subr_entries);
  parsed->subrs = std::move(subrs);
  parsed->subrs_count_at = subrs_count_at;
  parsed->subrs_count_size = subrs_count_size;
  parsed->glyph_entries = std::move(glyph_entries);
  for (size_t k = 0; k < parsed->glyph_entries.size(); ++k) {
    parsed->by_name.emplace(parsed->glyph_entries[k].name, k);
  }
  walk_ahead(parsed->subrs, len_iv, parsed->plain, parsed->glyph_entries, limits, parsed->needs,
             parsed->contested);
  // Decrypted once, for the conversion of page after page; the views are into `parsed`,
  // which stays where it is.
  Type1Parts& parts = parsed->parts;
  const Parsed& p = *parsed;
  const auto plain = [&](std::string_view data) {
    if (p.len_iv < 0) return std::string(data);
    std::string bytes = decrypt(data, kCharstringKey);
    return bytes.substr(std::min(bytes.size(), static_cast<size_t>(p.len_iv)));
  };
  parts.clear = p.clear;
  parts.private_part = p.plain;
  for (const Entry& entry : p.glyph_entries) {
    parts.glyphs.emplace_back(entry.name,
                              plain(parts.private_part.substr(entry.data_at, entry.data_size)));
  }
  parts.subrs.assign(p.subrs.size(), std::string());
  for (size_t k = 0; k < p.subrs.size(); ++k) parts.subrs[k] = plain(p.subrs[k]);
  parsed_ = std::move(parsed);
  return true;
}

bool Type1Font::cut(const std::set<std::string>& glyphs, Type1Program& out,
                    std::string* problem) const {
  const auto fail = [&](const char* reason) {
    if (problem != nullptr) *problem = reason;
    return false;
  };
  if (parsed_ == nullptr) return fail("no font program read");
  const Parsed& p = *parsed_;
  const Type1Limits& limits = limits_;
  const std::string& plain = p.plain;
  const std::string_view text(plain);
  const int len_iv = p.len_iv;
  const std::vector<Entry>& subr_entries = p.subr_entries;
  const std::vector<std::string>& subrs = p.subrs;
  const size_t subrs_count_at = p.subrs_count_at;
  const size_t subrs_count_size = p.subrs_count_size;
  const std::vector<Entry>& glyph_entries = p.glyph_entries;

  // What the kept glyphs need: put together from the walk of each glyph alone when the
  // glyphs were walked ahead, else found by walking them now.
  std::set<std::string> keep = glyphs;
  keep.insert(".notdef");
  const std::map<std::string, size_t>& by_name = p.by_name;
  std::optional<CharstringWalker> walker;
  if (p.needs.empty()) walker.emplace(subrs, len_iv, limits);
  std::vector<bool> used(subrs.size(), false);
  std::map<Origin, long> subr_literals;
  std::vector<bool> kept(glyph_entries.size(), false);
  bool renumberable = true;
  size_t steps = 0;
  std::vector<std::string> todo(keep.begin(), keep.end());
  std::set<std::string> walked;
  while (!todo.empty()) {
    const std::string name = todo.back();
    todo.pop_back();
    if (!walked.insert(name).second) continue;
    const auto found = by_name.find(name);
    if (found == by_name.end()) continue;
    const Entry& entry = glyph_entries[found->second];
    std::set<std::string> walked_accents;
    const std::set<std::string>* accents = &walked_accents;
    if (!p.needs.empty()) {
      const GlyphNeeds& needs = p.needs[found->second];
      steps += needs.steps;
      if (!needs.ok || steps > limits.max_steps) {
        return fail("the glyph procedures of the font program go beyond the limits");
      }
      for (const size_t k : needs.subrs) used[k] = true;
      renumberable = renumberable && needs.renumberable;
      for (const auto& [origin, number] : needs.subr_literals) {
        const auto [at, added] = subr_literals.emplace(origin, number);
        if (!added && at->second != number) renumberable = false;
      }
      kept[found->second] = true;
      accents = &needs.accents;
    } else if (!walker->walk(text.substr(entry.data_at, entry.data_size),
                             static_cast<long>(found->second), walked_accents)) {
      return fail("the glyph procedures of the font program go beyond the limits");
    }
    for (const std::string& accent : *accents) {
      keep.insert(accent);
      todo.push_back(accent);
    }
  }
  if (p.needs.empty()) {
    used = walker->used_subrs();
    subr_literals = walker->subr_literals();
    renumberable = walker->renumberable();
  } else {
    const auto any_kept = [&](const std::vector<size_t>& glyphs) {
      return std::any_of(glyphs.begin(), glyphs.end(), [&](size_t k) { return kept[k]; });
    };
    for (const Contested& literal : p.contested) {
      if (renumberable && any_kept(literal.calling) && any_kept(literal.taking)) {
        renumberable = false;
      }
    }
  }

  // The subroutines kept: the first four and those called. When every call names its
  // subroutine by a literal number, and the subroutines stand in order, those kept are
  // numbered anew from 4 and the others left out; else the others become a bare return.
  bool renumber_subrs = renumberable && subrs_count_size > 0;
  for (size_t k = 0; k < subr_entries.size() && renumber_subrs; ++k) {
    if (subr_entries[k].number != static_cast<long>(k)) renumber_subrs = false;
  }
  std::vector<long> new_number(subrs.size(), -1);
  long kept_subrs = 0;
  for (size_t k = 0; k < subrs.size(); ++k) {
    if (k < 4 || used[k]) new_number[k] = kept_subrs++;
  }
  // The literals to change, by charstring (glyph k as k, subroutine n as -1 - n).
  std::map<long, std::map<size_t, std::pair<size_t, long>>> edits;
  if (renumber_subrs) {
    for (const auto& [origin, number] : subr_literals) {
      if (new_number[static_cast<size_t>(number)] != number) {
        edits[origin.source][origin.offset] = {origin.size,
                                               new_number[static_cast<size_t>(number)]};
      }
    }
  }

  std::string bare;
  if (len_iv >= 0) bare.assign(static_cast<size_t>(len_iv), '\0');
  bare.push_back(11);  // return
  if (len_iv >= 0) bare = encrypt(bare, kCharstringKey);
  std::string result;
  result.reserve(plain.size());
  size_t copied = 0;
  const auto copy_to = [&](size_t at) {
    result.append(text.substr(copied, at - copied));
    copied = at;
  };
  // An entry again: its head up to the length as it stands, a new length, the font's own
  // " RD ", the new bytes.
  const auto write_entry = [&](const Entry& entry, const std::string& data) {
    copy_to(entry.length_at);
    result.append(std::to_string(data.size()));
    const size_t digits_end = text.find_first_not_of("0123456789", entry.length_at);
    result.append(text.substr(digits_end, entry.data_at - digits_end));
    result.append(data);
    copied = entry.data_at + entry.data_size;
  };
  if (renumber_subrs) {
    copy_to(subrs_count_at);
    result.append(std::to_string(kept_subrs));
    copied = subrs_count_at + subrs_count_size;
  }
  for (const Entry& entry : subr_entries) {
    const auto number = static_cast<size_t>(entry.number);
    const std::string_view data = text.substr(entry.data_at, entry.data_size);
    if (number < 4 || used[number]) {
      const auto changes = edits.find(-1 - entry.number);
      const bool moved = renumber_subrs && new_number[number] != entry.number;
      if (!moved && changes == edits.end()) continue;
      if (moved) {
        // "dup N": the number follows "dup".
        copy_to(entry.start);
        result.append("dup " + std::to_string(new_number[number]) + " ");
        copied = entry.length_at;
      }
      write_entry(entry, changes == edits.end() ? std::string(data)
                                                : renumber(data, len_iv, changes->second));
    } else if (renumber_subrs) {
      copy_to(entry.start);
      copied = entry.end;
      // The white space before the next entry goes with it.
      while (copied < text.size() && is_space(text[copied]) && text[copied] != '\0') ++copied;
    } else {
      write_entry(entry, bare);
    }
  }
  for (size_t k = 0; k < glyph_entries.size(); ++k) {
    const Entry& entry = glyph_entries[k];
    if (keep.count(entry.name) == 0) {
      copy_to(entry.start);
      copied = entry.end;
      continue;
    }
    const auto changes = edits.find(static_cast<long>(k));
    if (changes == edits.end()) continue;
    write_entry(entry,
                renumber(text.substr(entry.data_at, entry.data_size), len_iv, changes->second));
  }
  copy_to(text.size());

  out.clear = p.clear;
  // The first four bytes of the original stay, so that a reader still takes the encrypted
  // part for binary (its first four bytes are then not all hexadecimal digits).
  out.encrypted = encrypt(result, kEexecKey);
  if (out.encrypted.size() >= 4 && hex_value(out.encrypted[0]) >= 0 &&
      hex_value(out.encrypted[1]) >= 0 && hex_value(out.encrypted[2]) >= 0 &&
      hex_value(out.encrypted[3]) >= 0) {
    result[0] = static_cast<char>(result[0] ^ 0x80);
    out.encrypted = encrypt(result, kEexecKey);
  }
  out.trailer = p.trailer;
  return true;
}

bool Type1Font::parts(Type1Parts& out) const {
  if (parsed_ == nullptr) return false;
  out = parsed_->parts;
  return true;
}

const Type1Parts* Type1Font::parts() const {
  return parsed_ == nullptr ? nullptr : &parsed_->parts;
}

bool cut_type1(std::string_view program, size_t length1, const std::set<std::string>& glyphs,
               Type1Program& out, std::string* problem, const Type1Limits& limits) {
  Type1Font font;
  return font.read(program, length1, problem, limits) && font.cut(glyphs, out, problem);
}

}  // namespace daverova::fonts
