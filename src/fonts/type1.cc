#include "fonts/type1.h"

#include <cstdint>
#include <map>
#include <vector>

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

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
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
    if (text_[at_] == '/') ++at_;
    else if (is_delimiter(text_[at_])) return text_.substr(at_++, 1);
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
  std::string name;    // glyph name without slash, or the subroutine number
  long number = -1;    // subroutine number
  size_t start = 0;    // where the entry begins ("dup" or the name)
  size_t length_at = 0;  // where its length digits begin
  size_t data_at = 0;  // where its bytes begin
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

// Interprets charstrings for the subroutines they call and the accents seac builds from.
class CharstringWalker {
 public:
  CharstringWalker(const std::vector<std::string>& subrs, int len_iv, const Type1Limits& limits)
      : subrs_(subrs), len_iv_(len_iv), limits_(limits), used_subrs_(subrs.size(), false) {}

  // Walks one glyph procedure (still encrypted); false when it goes beyond the limits.
  bool walk(std::string_view encrypted, std::set<std::string>& accents) {
    stack_.clear();
    ps_stack_.clear();
    return run(encrypted, 0, accents);
  }

  const std::vector<bool>& used_subrs() const { return used_subrs_; }

 private:
  bool run(std::string_view encrypted, int depth, std::set<std::string>& accents) {
    if (depth > limits_.max_depth) return false;
    steps_ += encrypted.size();
    if (steps_ > limits_.max_steps) return false;
    std::string plain;
    if (len_iv_ >= 0) {
      plain = decrypt(encrypted, kCharstringKey);
      plain.erase(0, std::min(plain.size(), static_cast<size_t>(len_iv_)));
    } else {
      plain.assign(encrypted);
    }
    const auto* p = reinterpret_cast<const uint8_t*>(plain.data());
    const size_t n = plain.size();
    for (size_t i = 0; i < n;) {
      const uint8_t v = p[i++];
      if (v >= 32) {
        long number = 0;
        if (v <= 246) {
          number = v - 139;
        } else if (v <= 250) {
          if (i >= n) return true;
          number = (v - 247) * 256 + p[i++] + 108;
        } else if (v <= 254) {
          if (i >= n) return true;
          number = -(v - 251) * 256 - p[i++] - 108;
        } else {
          if (i + 4 > n) return true;
          const uint32_t word = (uint32_t{p[i]} << 24) | (uint32_t{p[i + 1]} << 16) |
                                (uint32_t{p[i + 2]} << 8) | p[i + 3];
          number = static_cast<int32_t>(word);
          i += 4;
        }
        if (stack_.size() < 64) stack_.push_back(number);
        continue;
      }
      if (v == 10) {  // callsubr
        if (stack_.empty()) continue;
        const long index = stack_.back();
        stack_.pop_back();
        if (index < 0 || static_cast<size_t>(index) >= subrs_.size()) continue;
        used_subrs_[static_cast<size_t>(index)] = true;
        if (!run(subrs_[static_cast<size_t>(index)], depth + 1, accents)) return false;
        continue;
      }
      if (v == 11) return true;   // return
      if (v == 14) return true;   // endchar
      if (v == 12) {
        if (i >= n) return true;
        const uint8_t escape = p[i++];
        if (escape == 6 && stack_.size() >= 5) {  // seac: asb adx ady bchar achar
          const long achar = stack_[stack_.size() - 1];
          const long bchar = stack_[stack_.size() - 2];
          for (const long code : {achar, bchar}) {
            if (code >= 0 && code < 256) accents.insert(standard_encoding()[code]);
          }
          return true;
        }
        if (escape == 16 && stack_.size() >= 2) {  // callothersubr: args n othersubr#
          stack_.pop_back();
          const long count = stack_.back();
          stack_.pop_back();
          for (long k = 0; k < count && !stack_.empty(); ++k) {
            ps_stack_.push_back(stack_.back());
            stack_.pop_back();
          }
          continue;
        }
        if (escape == 17) {  // pop: a value back from the PostScript stack
          long value = 0;
          if (!ps_stack_.empty()) {
            value = ps_stack_.back();
            ps_stack_.pop_back();
          }
          if (stack_.size() < 64) stack_.push_back(value);
          continue;
        }
        if (escape == 12 && stack_.size() >= 2) {  // div
          const long b = stack_.back();
          stack_.pop_back();
          const long a = stack_.back();
          stack_.back() = b != 0 ? a / b : 0;
          continue;
        }
        stack_.clear();
        continue;
      }
      stack_.clear();
    }
    return true;
  }

  const std::vector<std::string>& subrs_;
  const int len_iv_;
  const Type1Limits& limits_;
  std::vector<bool> used_subrs_;
  std::vector<long> stack_;
  std::vector<long> ps_stack_;
  size_t steps_ = 0;
};

// Finds where the encrypted part begins: after "eexec" and the white space that follows.
size_t encrypted_start(std::string_view program, size_t length1) {
  const size_t eexec = program.find("eexec");
  if (eexec == std::string_view::npos) return std::string_view::npos;
  size_t at = eexec + 5;
  while (at < program.size() && (program[at] == '\r' || program[at] == '\n' ||
                                 program[at] == ' ' || program[at] == '\t')) {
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

bool cut_type1(std::string_view program, size_t length1, const std::set<std::string>& glyphs,
               Type1Program& out, std::string* problem, const Type1Limits& limits) {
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
  const std::string plain = decrypt(cipher, kEexecKey);
  const std::string_view text(plain);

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
  const size_t subrs_at = text.find("/Subrs");
  if (subrs_at != std::string_view::npos) {
    if (text.find("/Subrs", subrs_at + 6) != std::string_view::npos) {
      return fail("more than one set of subroutines in the font program");
    }
    Scanner scan(text, subrs_at + 6);
    long count = 0;
    if (!to_int(scan.next(), count) || count < 0 || static_cast<size_t>(count) > limits.max_entries ||
        scan.next() != "array") {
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
      subrs[static_cast<size_t>(entry.number)] = std::string(text.substr(entry.data_at, entry.data_size));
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
    if (glyph_entries.size() >= limits.max_entries) return fail("too many glyphs in the font program");
    Entry entry;
    entry.start = static_cast<size_t>(token.data() - text.data());
    entry.name = std::string(token.substr(1));
    if (!read_binary(text, scan, entry)) return fail("an unreadable glyph procedure in the font program");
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
  (void)chars_end;

  // What the kept glyphs need.
  std::set<std::string> keep = glyphs;
  keep.insert(".notdef");
  std::map<std::string, const Entry*> by_name;
  for (const Entry& entry : glyph_entries) by_name.emplace(entry.name, &entry);
  CharstringWalker walker(subrs, len_iv, limits);
  std::vector<std::string> todo(keep.begin(), keep.end());
  std::set<std::string> walked;
  while (!todo.empty()) {
    const std::string name = todo.back();
    todo.pop_back();
    if (!walked.insert(name).second) continue;
    const auto found = by_name.find(name);
    if (found == by_name.end()) continue;
    std::set<std::string> accents;
    if (!walker.walk(text.substr(found->second->data_at, found->second->data_size), accents)) {
      return fail("the glyph procedures of the font program go beyond the limits");
    }
    for (const std::string& accent : accents) {
      keep.insert(accent);
      todo.push_back(accent);
    }
  }

  // The private part again, without the glyphs left out and with bare subroutines.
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
  const std::vector<bool>& used = walker.used_subrs();
  for (const Entry& entry : subr_entries) {
    const auto number = static_cast<size_t>(entry.number);
    if (number < 4 || used[number]) continue;
    copy_to(entry.length_at);
    result.append(std::to_string(bare.size()));
    // " RD " as the font spells it, then the bare procedure.
    const size_t digits_end = text.find_first_not_of("0123456789", entry.length_at);
    result.append(text.substr(digits_end, entry.data_at - digits_end));
    result.append(bare);
    copied = entry.data_at + entry.data_size;
  }
  for (const Entry& entry : glyph_entries) {
    if (keep.count(entry.name) != 0) continue;
    copy_to(entry.start);
    copied = entry.end;
  }
  copy_to(text.size());

  out.clear = std::string(program.substr(0, start));
  // The first four bytes of the original stay, so that a reader still takes the encrypted
  // part for binary (its first four bytes are then not all hexadecimal digits).
  out.encrypted = encrypt(result, kEexecKey);
  if (out.encrypted.size() >= 4 && hex_value(out.encrypted[0]) >= 0 &&
      hex_value(out.encrypted[1]) >= 0 && hex_value(out.encrypted[2]) >= 0 &&
      hex_value(out.encrypted[3]) >= 0) {
    result[0] = static_cast<char>(result[0] ^ 0x80);
    out.encrypted = encrypt(result, kEexecKey);
  }
  out.trailer = std::string(program.substr(end));
  return true;
}

}  // namespace daverova::fonts
