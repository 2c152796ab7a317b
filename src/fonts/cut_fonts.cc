#include "fonts/cut_fonts.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <qpdf/Buffer.hh>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/out_of_memory.h"
#include "fonts/bounded_buffer.h"
#include "fonts/cff.h"
#include "fonts/encodings.h"
#include "fonts/glyph_use.h"
#include "fonts/truetype.h"
#include "fonts/type1.h"
#include "fonts/type1_to_cff.h"

namespace daverova::fonts {

size_t decode_bound(QPDFObjectHandle stream, size_t limit) {
  const size_t encoded = stream.getRawStreamData()->getSize();
  const size_t ratio_bound = encoded > limit / 100 ? limit : (1u << 20) + 100 * encoded;
  return ratio_bound < limit ? ratio_bound : limit;
}

bool read_stream(QPDFObjectHandle stream, std::string& out, size_t limit, bool* too_large) {
  out.clear();
  BoundedBuffer buffer(out, decode_bound(stream, limit));
  bool ok = false;
  try {
    ok = stream.pipeStreamData(&buffer, nullptr, 0, qpdf_dl_generalized, false, false);
  } catch (const std::length_error&) {
    ok = false;
  } catch (const std::runtime_error& error) {
    if (says_out_of_memory(error.what())) throw std::bad_alloc();  // zlib's, through qpdf
    ok = false;
  }
  if (too_large != nullptr) *too_large = buffer.over();
  return ok && !buffer.over();
}

namespace {

constexpr size_t kMaxProgramBytes = 16u << 20;

// Who refers to whom among the indirect objects of a document.
using Referrers = std::map<QPDFObjGen, std::set<QPDFObjGen>>;

// Notes the indirect objects of `wanted` (all when null) that `object`, indirect object
// `holder`, refers to, through its direct parts (walked from a list, without recursion).
void note_references(QPDFObjectHandle object, QPDFObjGen holder, const std::set<QPDFObjGen>* wanted,
                     Referrers& referrers) {
  std::vector<QPDFObjectHandle> todo{object.isStream() ? object.getDict() : object};
  const auto note = [&](QPDFObjectHandle part) {
    if (part.isIndirect()) {
      const QPDFObjGen id = part.getObjGen();
      if (wanted == nullptr || wanted->count(id) != 0) referrers[id].insert(holder);
    } else if (part.isArray() || part.isDictionary()) {
      todo.push_back(part);
    }
  };
  while (!todo.empty()) {
    QPDFObjectHandle item = todo.back();
    todo.pop_back();
    if (item.isArray()) {
      // By index: the array's iterator costs more than what most items take to note.
      const int count = item.getArrayNItems();
      for (int k = 0; k < count; ++k) note(item.getArrayItem(k));
    } else if (item.isDictionary()) {
      for (const auto& entry : item.ditems()) note(entry.second);
    }
  }
}

Referrers find_referrers(QPDF& pdf, const std::set<QPDFObjGen>* wanted) {
  Referrers referrers;
  for (QPDFObjectHandle& object : pdf.getAllObjects()) {
    note_references(object, object.getObjGen(), wanted, referrers);
  }
  return referrers;
}

// What a simple font's /Encoding says: the names /Differences gives, and the named base
// encoding (null for none).
struct FontEncoding {
  std::array<std::string, 256> differences;
  const char* const* base = nullptr;
};

FontEncoding font_encoding(QPDFObjectHandle font) {
  FontEncoding out;
  QPDFObjectHandle encoding = font.getKey("/Encoding");
  QPDFObjectHandle base = encoding;
  if (encoding.isDictionary()) {
    base = encoding.getKey("/BaseEncoding");
    QPDFObjectHandle differences = encoding.getKey("/Differences");
    if (differences.isArray()) {
      long next = -1;
      // By index: the array's iterator costs more than reading most items.
      const int count = differences.getArrayNItems();
      for (int k = 0; k < count; ++k) {
        QPDFObjectHandle item = differences.getArrayItem(k);
        if (item.isInteger()) {
          next = item.getIntValue();
        } else if (item.isName() && next >= 0) {
          if (next < 256) out.differences[static_cast<size_t>(next)] = item.getName().substr(1);
          ++next;
        }
      }
    }
  }
  if (base.isName()) {
    out.base = named_encoding(base.getName());
  }
  return out;
}

// The glyph names that code `code` of a simple font may stand for: the name /Differences
// gives it, else the one of the named base encoding and of the program's own encoding
// (StandardEncoding where it has none). Where viewers could differ, all are kept.
void add_names(const FontEncoding& encoding, const std::array<std::string, 256>& builtin,
               bool builtin_standard, unsigned code, std::set<std::string>& names) {
  if (code > 255) return;
  if (!encoding.differences[code].empty()) {
    names.insert(encoding.differences[code]);
    return;
  }
  if (encoding.base != nullptr) names.insert(encoding.base[code]);
  if (!builtin[code].empty()) names.insert(builtin[code]);
  if (builtin_standard) names.insert(standard_encoding()[code]);
}

// Whether a program's own encoding names no glyph (then StandardEncoding stands for it).
bool no_names(const std::array<std::string, 256>& builtin) {
  for (const std::string& name : builtin) {
    if (!name.empty()) return false;
  }
  return true;
}

std::string font_name(QPDFObjectHandle font) {
  QPDFObjectHandle name = font.getKey("/BaseFont");
  if (name.isName()) return name.getName().substr(1);
  return "font " + std::to_string(font.getObjGen().getObj());
}

// The parts of `parts` compressed in one zlib stream, each at its own level: the encrypted
// part of a Type 1 program does not compress, and is only stored (level 0), which costs next
// to nothing; the rest gets zlib's fastest level.
// One compressor per thread, reset for each program: making one anew costs more than most
// of what it compresses.
class Compressor {
 public:
  Compressor() {
    if (deflateInit(&z_, Z_BEST_SPEED) != Z_OK) throw std::bad_alloc();
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  ~Compressor() { deflateEnd(&z_); }
  // The stream, as deflateInit at zlib's fastest level leaves it.
  z_stream& fresh() {
    if (deflateReset(&z_) != Z_OK || deflateParams(&z_, Z_BEST_SPEED, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::bad_alloc();
    }
    return z_;
  }

 private:
  z_stream z_{};
};

std::string flate(const std::vector<std::pair<std::string_view, int>>& parts) {
  thread_local Compressor compressor;
  z_stream& z = compressor.fresh();
  size_t total = 0;
  for (const auto& part : parts) total += part.first.size();
  std::string out(compressBound(static_cast<uLong>(total)) + 64 * parts.size() + 64, '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int level = Z_BEST_SPEED;
  bool ok = true;
  for (size_t k = 0; k < parts.size() && ok; ++k) {
    if (parts[k].second != level) {
      level = parts[k].second;
      ok = deflateParams(&z, level, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(parts[k].first.data()));
    z.avail_in = static_cast<uInt>(parts[k].first.size());
    const int flush = k + 1 == parts.size() ? Z_FINISH : Z_NO_FLUSH;
    const int status = deflate(&z, flush);
    ok = ok && (flush == Z_FINISH ? status == Z_STREAM_END : status == Z_OK) && z.avail_in == 0;
  }
  out.resize(z.total_out);
  if (!ok) throw std::bad_alloc();
  return out;
}

// libdeflate's level for the programs written whole (CFF and TrueType), its fastest: on R's
// reference manual it took about a third of the processor time of zlib's level 1 for 0.3 %
// more bytes of page files; level 6 took half of zlib's for 0.1 % fewer.
constexpr int kDeflateLevel = 1;

// A program compressed whole, as one zlib stream, with libdeflate: one compressor per thread,
// kept, as making one costs more than most of what it compresses.
class WholeCompressor {
 public:
  WholeCompressor() : compressor_(libdeflate_alloc_compressor(kDeflateLevel)) {
    if (compressor_ == nullptr) throw std::bad_alloc();
  }
  WholeCompressor(const WholeCompressor&) = delete;
  WholeCompressor& operator=(const WholeCompressor&) = delete;
  ~WholeCompressor() { libdeflate_free_compressor(compressor_); }

  std::string compress(std::string_view data) {
    std::string out(libdeflate_zlib_compress_bound(compressor_, data.size()), '\0');
    const size_t size =
        libdeflate_zlib_compress(compressor_, data.data(), data.size(), out.data(), out.size());
    // The bound holds whatever the data; none written means the compressor went wrong.
    if (size == 0) throw std::bad_alloc();
    out.resize(size);
    return out;
  }

 private:
  libdeflate_compressor* compressor_;
};

std::string flate(const std::string& data) {
  thread_local WholeCompressor compressor;
  return compressor.compress(data);
}

// A Type 1 program converted to CFF for the glyphs a page asked for, compressed; or why it
// cannot be.
struct ConvertedProgram {
  bool ok = false;
  std::string problem;
  std::string stream;   // the CFF program, compressed
  std::string charset;  // the glyphs it holds, as a descriptor's /CharSet lists them
  size_t bytes() const {
    return sizeof(*this) + problem.capacity() + stream.capacity() + charset.capacity();
  }
};

// The programs converted for pages before, by the glyphs asked for: pages that show the same
// glyphs of a font (headings, page numbers, the symbols of formulas) get the same stream,
// converted and compressed once. Within `budget`; past it, each page converts its own.
class ProgramCache {
 public:
  explicit ProgramCache(CacheBudget& budget) : budget_(budget) {}
  ProgramCache(const ProgramCache&) = delete;
  ProgramCache& operator=(const ProgramCache&) = delete;
  ~ProgramCache() { budget_.give(bytes_); }

  // The key of the glyph names `glyphs`.
  static std::string key(const std::set<std::string>& glyphs) {
    std::string out;
    for (const std::string& glyph : glyphs) {
      out += std::to_string(glyph.size());
      out.push_back(':');
      out += glyph;
    }
    return out;
  }

  std::shared_ptr<const ConvertedProgram> find(const std::string& key) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto found = programs_.find(key);
    return found == programs_.end() ? nullptr : found->second;
  }

  void keep(const std::string& key, const std::shared_ptr<const ConvertedProgram>& program) {
    // The key twice (the map's node and its hash table), and the node.
    const size_t size = 2 * key.size() + program->bytes() + 64;
    const std::lock_guard<std::mutex> hold(mutex_);
    if (programs_.count(key) != 0 || !budget_.take(size)) return;
    programs_.emplace(key, program);
    bytes_ += size;
  }

 private:
  CacheBudget& budget_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const ConvertedProgram>> programs_;
  size_t bytes_ = 0;
};

// A Type 1 program as read: the book's pages use the same few fonts, each read once for
// all threads and shared, read only, by the pages that use it.
struct ReadType1 {
  std::string raw;     // the encoded bytes, which name it
  std::string filter;  // and its filters
  size_t length1 = 0;
  bool ok = false;
  std::string problem;
  size_t size = 0;  // decoded bytes
  Type1Font font;
  std::array<std::string, 256> builtin;
  bool standard = false;
  std::unique_ptr<Type1ToCff> cff;      // its glyphs converted, for page after page
  std::unique_ptr<ProgramCache> pages;  // and the programs of the pages
};

// The bytes that the glyphs converted to CFF may take, of all the programs kept; and the
// pages' programs.
constexpr size_t kConvertedBytes = 8u << 20;
constexpr size_t kPageProgramBytes = 4u << 20;

CacheBudget& converted_budget() {
  static CacheBudget budget(kConvertedBytes);
  return budget;
}

CacheBudget& page_program_budget() {
  static CacheBudget budget(kPageProgramBytes);
  return budget;
}

// The bytes the programs kept may hold: encoded, decoded, and what reading them found.
constexpr size_t kCacheBytes = 16u << 20;

// The programs read, for every thread.
class Type1Cache {
 public:
  // The program read with these bytes, filters and cleartext length; null when none is.
  // The bytes are compared outside the lock: a program is tens of kilobytes, and every page
  // of every thread looks its programs up.
  std::shared_ptr<const ReadType1> find(std::string_view raw, const std::string& filter,
                                        size_t length1) {
    std::vector<std::shared_ptr<const ReadType1>> candidates;
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      for (const auto& entry : entries_) {
        if (entry->length1 == length1 && entry->raw.size() == raw.size()) {
          candidates.push_back(entry);
        }
      }
    }
    for (const auto& entry : candidates) {
      if (entry->raw == raw && entry->filter == filter) return entry;
    }
    return nullptr;
  }

  // Keeps `read` (whose reading took `bytes`), unless the same program was kept meanwhile;
  // the one kept. Past the bound, those kept before are let go (their users keep theirs).
  void clear() {
    const std::lock_guard<std::mutex> hold(mutex_);
    entries_.clear();
    bytes_ = 0;
  }

  std::shared_ptr<const ReadType1> keep(std::shared_ptr<const ReadType1> read, size_t bytes) {
    const std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& entry : entries_) {
      if (entry->length1 == read->length1 && entry->raw == read->raw &&
          entry->filter == read->filter) {
        return entry;
      }
    }
    if (bytes_ + bytes > kCacheBytes) {
      entries_.clear();
      bytes_ = 0;
    }
    if (bytes <= kCacheBytes) {
      entries_.push_back(read);
      bytes_ += bytes;
    }
    return read;
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<const ReadType1>> entries_;
  size_t bytes_ = 0;
};

Type1Cache& type1_cache() {
  // The budgets first: they then outlive the programs kept, which give their bytes back.
  converted_budget();
  page_program_budget();
  static Type1Cache cache;
  return cache;
}

// The program `stream` as read before, on any thread, or read now.
std::shared_ptr<const ReadType1> read_type1(QPDFObjectHandle stream, size_t length1) {
  const std::shared_ptr<Buffer> raw_buffer = stream.getRawStreamData();
  const std::string_view raw(reinterpret_cast<const char*>(raw_buffer->getBuffer()),
                             raw_buffer->getSize());
  const std::string filter = stream.getDict().getKey("/Filter").unparse() + " " +
                             stream.getDict().getKey("/DecodeParms").unparse();
  std::shared_ptr<const ReadType1> found = type1_cache().find(raw, filter, length1);
  if (found != nullptr) return found;
  auto read = std::make_shared<ReadType1>();
  read->raw = std::string(raw);
  read->filter = filter;
  read->length1 = length1;
  std::string data;
  if (!read_stream(stream, data, kMaxProgramBytes)) {
    read->problem = "it cannot be decoded";
  } else {
    read->size = data.size();
    read->builtin = type1_builtin_encoding(data, &read->standard);
    read->ok = read->font.read(data, length1, &read->problem);
    if (read->ok) {
      read->cff = std::make_unique<Type1ToCff>(read->font, Type1ToCffLimits{}, &converted_budget());
      read->pages = std::make_unique<ProgramCache>(page_program_budget());
    }
  }
  // The decoded program is kept three times (the text decrypted, its charstrings decrypted,
  // and each glyph's needs).
  const size_t bytes = raw.size() + 4 * read->size;
  return type1_cache().keep(std::move(read), bytes);
}

// One Type 1 program and what the fonts that use it show.
struct Type1Job {
  QPDFObjectHandle program;
  std::vector<QPDFObjectHandle> fonts;
  std::vector<std::set<unsigned>> codes;
};

class PageCutter {
 public:
  PageCutter(QPDF& pdf, QPDFObjectHandle page) : pdf_(pdf), page_(page) {}

  PageFonts run() {
    GlyphUse use = find_glyph_use(page_);
    if (!use.complete) {
      for (auto& entry : use.fonts) {
        if (embedded(entry.second.font)) ++result_.kept_whole;
      }
      return result_;
    }
    // Who refers to the font descriptors, programs and glyph procedures of the fonts used:
    // only those are asked about, unless another font descriptor refers to a program too.
    for (auto& [id, font_use] : use.fonts) {
      QPDFObjectHandle font = font_use.font;
      note_wanted(font.getKey("/CharProcs"));
      QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
      if (descendants.isArray() && descendants.getArrayNItems() == 1) {
        note_wanted_descriptor(descendants.getArrayItem(0).getKey("/FontDescriptor"));
      }
      note_wanted_descriptor(font.getKey("/FontDescriptor"));
    }
    referrers_ = find_referrers(pdf_, &wanted_);
    for (auto& [id, font_use] : use.fonts) {
      used_.insert(id);
      QPDFObjectHandle descendants = font_use.font.getKey("/DescendantFonts");
      if (font_use.font.getKey("/Subtype").isNameAndEquals("/Type0") && descendants.isArray() &&
          descendants.getArrayNItems() == 1 && descendants.getArrayItem(0).isIndirect()) {
        used_.insert(descendants.getArrayItem(0).getObjGen());
      }
    }
    std::map<QPDFObjGen, Type1Job> type1;
    std::map<QPDFObjGen, Type1Job> truetype;
    std::map<QPDFObjGen, Type1Job> cff;
    for (auto& [id, font_use] : use.fonts) {
      QPDFObjectHandle font = font_use.font;
      QPDFObjectHandle subtype = font.getKey("/Subtype");
      if (subtype.isNameAndEquals("/Type3")) {
        cut_type3(font, font_use);
        continue;
      }
      if (!embedded(font)) continue;
      if (font_use.whole) {
        ++result_.kept_whole;
        continue;
      }
      QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
      QPDFObjectHandle program = descriptor.getKey("/FontFile");
      if ((subtype.isNameAndEquals("/Type1") || subtype.isNameAndEquals("/MMType1")) &&
          program.isStream() && only_used_fonts_refer(program)) {
        Type1Job& job = type1[program.getObjGen()];
        job.program = program;
        job.fonts.push_back(font);
        job.codes.push_back(font_use.codes);
        continue;
      }
      // TrueType: a simple font, or the descendant of a Type0 one (CIDs through its map).
      QPDFObjectHandle cid_font = QPDFObjectHandle::newNull();
      if (subtype.isNameAndEquals("/Type0")) {
        QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
        if (descendants.isArray() && descendants.getArrayNItems() == 1) {
          cid_font = descendants.getArrayItem(0);
          descriptor = cid_font.getKey("/FontDescriptor");
        }
      }
      // CFF, bare (Type1C for a simple font, CIDFontType0C for a CID-keyed one).
      QPDFObjectHandle font_file3 = descriptor.getKey("/FontFile3");
      if (font_file3.isStream() && only_used_fonts_refer(font_file3)) {
        QPDFObjectHandle kind = font_file3.getDict().getKey("/Subtype");
        const bool simple_cff =
            kind.isNameAndEquals("/Type1C") && subtype.isNameAndEquals("/Type1");
        const bool cid_cff = kind.isNameAndEquals("/CIDFontType0C") && cid_font.isDictionary() &&
                             cid_font.getKey("/Subtype").isNameAndEquals("/CIDFontType0") &&
                             cid_font.isIndirect();
        // OpenType: with TrueType outlines, cut as TrueType; with CFF ones, kept whole.
        const bool opentype = kind.isNameAndEquals("/OpenType") &&
                              (subtype.isNameAndEquals("/TrueType") ||
                               (cid_font.isDictionary() && cid_font.isIndirect() &&
                                cid_font.getKey("/Subtype").isNameAndEquals("/CIDFontType2")));
        if (opentype) {
          Type1Job& job = truetype[font_file3.getObjGen()];
          job.program = font_file3;
          job.fonts.push_back(cid_font.isDictionary() ? cid_font : font);
          job.codes.push_back(font_use.codes);
          continue;
        }
        if (simple_cff || cid_cff) {
          Type1Job& job = cff[font_file3.getObjGen()];
          job.program = font_file3;
          job.fonts.push_back(cid_cff ? cid_font : font);
          job.codes.push_back(font_use.codes);
          continue;
        }
      }
      program = descriptor.getKey("/FontFile2");
      const bool simple_truetype = subtype.isNameAndEquals("/TrueType");
      const bool cid_truetype = cid_font.isDictionary() &&
                                cid_font.getKey("/Subtype").isNameAndEquals("/CIDFontType2") &&
                                cid_font.isIndirect();
      if ((simple_truetype || cid_truetype) && program.isStream() &&
          only_used_fonts_refer(program)) {
        Type1Job& job = truetype[program.getObjGen()];
        job.program = program;
        job.fonts.push_back(cid_truetype ? cid_font : font);
        job.codes.push_back(font_use.codes);
        continue;
      }
      ++result_.kept_whole;
    }
    for (auto& [id, job] : type1) cut_type1_job(job);
    for (auto& [id, job] : truetype) cut_truetype_job(job);
    for (auto& [id, job] : cff) cut_cff_job(job);
    return result_;
  }

 private:
  static bool embedded(QPDFObjectHandle font) {
    QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
    if (font.getKey("/Subtype").isNameAndEquals("/Type0")) {
      QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
      if (!descendants.isArray() || descendants.getArrayNItems() < 1) return false;
      descriptor = descendants.getArrayItem(0).getKey("/FontDescriptor");
    }
    if (!descriptor.isDictionary()) return false;
    return descriptor.hasKey("/FontFile") || descriptor.hasKey("/FontFile2") ||
           descriptor.hasKey("/FontFile3");
  }

  void note_wanted(QPDFObjectHandle object) {
    if (object.isIndirect()) wanted_.insert(object.getObjGen());
  }

  void note_wanted_descriptor(QPDFObjectHandle descriptor) {
    if (!descriptor.isDictionary()) return;
    note_wanted(descriptor);
    for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
      note_wanted(descriptor.getKey(key));
    }
  }

  // Whether only fonts this page shows text with refer to `object`, directly or through
  // font descriptors that only they refer to.
  bool only_used_fonts_refer(QPDFObjectHandle object) {
    if (!all_referrers_ && wanted_.count(object.getObjGen()) == 0) {
      referrers_ = find_referrers(pdf_, nullptr);
      all_referrers_ = true;
    }
    auto found = referrers_.find(object.getObjGen());
    if (found == referrers_.end()) return false;
    // Another object refers to it (the font descriptor of a font not used, say): who refers
    // to that one counts.
    const auto unknown = [&](const QPDFObjGen& holder) {
      return used_.count(holder) == 0 && wanted_.count(holder) == 0;
    };
    if (!all_referrers_ && std::any_of(found->second.begin(), found->second.end(), unknown)) {
      referrers_ = find_referrers(pdf_, nullptr);
      all_referrers_ = true;
      found = referrers_.find(object.getObjGen());
    }
    for (const QPDFObjGen& holder : found->second) {
      if (used_.count(holder) != 0) continue;
      QPDFObjectHandle dict = pdf_.getObject(holder);
      if (!dict.isDictionary() || !dict.getKey("/Type").isNameAndEquals("/FontDescriptor")) {
        return false;
      }
      const auto above = referrers_.find(holder);
      if (above == referrers_.end()) return false;
      for (const QPDFObjGen& font : above->second) {
        if (used_.count(font) == 0) return false;
      }
    }
    return true;
  }

  void cut_type1_job(Type1Job& job) {
    const auto kept = [&] { result_.kept_whole += static_cast<int>(job.fonts.size()); };
    const std::string name = font_name(job.fonts.front());
    QPDFObjectHandle dict = job.program.getDict();
    QPDFObjectHandle length1 = dict.getKey("/Length1");
    const size_t clear = length1.isInteger() && length1.getIntValue() > 0
                             ? static_cast<size_t>(length1.getIntValue())
                             : 0;
    const std::shared_ptr<const ReadType1> font = read_type1(job.program, clear);
    if (!font->ok) {
      result_.damaged.emplace_back(name, font->problem);
      return kept();
    }
    std::set<std::string> glyphs;
    const bool standard = font->standard || no_names(font->builtin);
    for (size_t i = 0; i < job.fonts.size(); ++i) {
      const FontEncoding encoding = font_encoding(job.fonts[i]);
      for (const unsigned code : job.codes[i]) {
        add_names(encoding, font->builtin, standard, code, glyphs);
      }
    }
    std::string problem;
    if (convert_to_cff(job, *font, glyphs, problem)) return;
    result_.unconverted.emplace_back(name, problem);
    Type1Program cut;
    if (!font->font.cut(glyphs, cut, &problem)) {
      result_.damaged.emplace_back(name, problem);
      return kept();
    }
    // A program that holds no more than the page shows (a subset made for this page) stays.
    if (cut.clear.size() + cut.encrypted.size() + cut.trailer.size() >= font->size) {
      result_.cut += static_cast<int>(job.fonts.size());
      return;
    }
    job.program.replaceStreamData(flate({{cut.clear, Z_BEST_SPEED},
                                         {cut.encrypted, Z_NO_COMPRESSION},
                                         {cut.trailer, Z_BEST_SPEED}}),
                                  QPDFObjectHandle::newName("/FlateDecode"),
                                  QPDFObjectHandle::newNull());
    dict.replaceKey("/Length1",
                    QPDFObjectHandle::newInteger(static_cast<long long>(cut.clear.size())));
    dict.replaceKey("/Length2",
                    QPDFObjectHandle::newInteger(static_cast<long long>(cut.encrypted.size())));
    dict.replaceKey("/Length3",
                    QPDFObjectHandle::newInteger(static_cast<long long>(cut.trailer.size())));
    result_.cut += static_cast<int>(job.fonts.size());
  }

  // Replaces the Type 1 program of `job` by a bare CFF one of the glyphs `glyphs` (the
  // descriptors' /FontFile becomes /FontFile3, of subtype /Type1C); false, with the reason in
  // `problem`, when it cannot be converted.
  bool convert_to_cff(Type1Job& job, const ReadType1& font, const std::set<std::string>& glyphs,
                      std::string& problem) {
    for (QPDFObjectHandle& user : job.fonts) {
      if (!user.getKey("/Subtype").isNameAndEquals("/Type1")) {
        problem = "a multiple master font";
        return false;
      }
    }
    const std::string key = ProgramCache::key(glyphs);
    std::shared_ptr<const ConvertedProgram> program = font.pages->find(key);
    if (program == nullptr) {
      auto made = std::make_shared<ConvertedProgram>();
      std::string cff;
      std::set<std::string> written;
      made->ok = font.cff->convert(glyphs, cff, &made->problem, &written);
      if (made->ok) {
        made->problem.clear();
        // The list of the glyphs a subset holds, where the descriptor gives one, says those
        // kept.
        for (const std::string& glyph : written) {
          if (glyph != ".notdef") made->charset += "/" + glyph;
        }
        made->stream = flate(cff);
      }
      font.pages->keep(key, made);
      program = std::move(made);
    }
    if (!program->ok) {
      problem = program->problem;
      return false;
    }
    const std::string& charset = program->charset;
    QPDFObjectHandle dict = job.program.getDict();
    job.program.replaceStreamData(program->stream, QPDFObjectHandle::newName("/FlateDecode"),
                                  QPDFObjectHandle::newNull());
    dict.removeKey("/Length1");
    dict.removeKey("/Length2");
    dict.removeKey("/Length3");
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1C"));
    for (QPDFObjectHandle& user : job.fonts) {
      QPDFObjectHandle descriptor = user.getKey("/FontDescriptor");
      if (descriptor.getKey("/FontFile").getObjGen() != job.program.getObjGen()) continue;
      descriptor.removeKey("/FontFile");
      descriptor.replaceKey("/FontFile3", job.program);
      if (descriptor.getKey("/CharSet").isString()) {
        descriptor.replaceKey("/CharSet", QPDFObjectHandle::newString(charset));
      }
    }
    result_.cut += static_cast<int>(job.fonts.size());
    return true;
  }

  // The glyph ids CIDs `cids` stand for through the /CIDToGIDMap of `cid_font`; false when
  // the map cannot be read.
  static bool cid_glyphs(QPDFObjectHandle cid_font, const std::set<unsigned>& cids,
                         std::set<unsigned>& gids) {
    QPDFObjectHandle map = cid_font.getKey("/CIDToGIDMap");
    if (map.isNull() || map.isNameAndEquals("/Identity")) {
      gids.insert(cids.begin(), cids.end());
      return true;
    }
    std::string data;
    if (!map.isStream() || !read_stream(map, data, 2u << 17)) return false;
    for (const unsigned cid : cids) {
      if (2 * static_cast<size_t>(cid) + 1 < data.size()) {
        gids.insert(static_cast<unsigned>(static_cast<uint8_t>(data[2 * cid]) << 8) |
                    static_cast<uint8_t>(data[2 * cid + 1]));
      }
    }
    return true;
  }

  // The font program of `job` decoded into `data`. False when it cannot be: its fonts are
  // then kept whole, with the reason.
  bool read_program(const Type1Job& job, std::string& data) {
    if (read_stream(job.program, data, kMaxProgramBytes)) return true;
    result_.damaged.emplace_back(font_name(job.fonts.front()), "it cannot be decoded");
    result_.kept_whole += static_cast<int>(job.fonts.size());
    return false;
  }

  void cut_truetype_job(Type1Job& job) {
    const auto kept = [&] { result_.kept_whole += static_cast<int>(job.fonts.size()); };
    std::string data;
    if (!read_program(job, data)) return;
    // OpenType with CFF outlines: no glyf table to cut.
    if (data.compare(0, 4, "OTTO") == 0) return kept();
    std::set<unsigned> gids;
    const std::array<std::string, 256> no_builtin;
    for (size_t i = 0; i < job.fonts.size(); ++i) {
      QPDFObjectHandle font = job.fonts[i];
      if (font.getKey("/Subtype").isNameAndEquals("/CIDFontType2")) {
        if (!cid_glyphs(font, job.codes[i], gids)) return kept();
        continue;
      }
      // A simple font: its codes through the cmap, directly and by their glyph names.
      std::set<uint32_t> unicodes;
      const FontEncoding encoding = font_encoding(font);
      for (const unsigned code : job.codes[i]) {
        std::set<std::string> names;
        add_names(encoding, no_builtin, true, code, names);
        names.insert(win_ansi_encoding()[code & 0xFF]);
        for (const std::string& glyph : names) {
          const uint32_t unicode = unicode_of(glyph);
          if (unicode != 0) unicodes.insert(unicode);
        }
      }
      if (!truetype_glyphs_for_codes(data, job.codes[i], unicodes, gids)) {
        // Without a cmap, viewers take the codes for glyph ids.
        gids.insert(job.codes[i].begin(), job.codes[i].end());
      }
    }
    std::string cut;
    const auto cutter = [](std::string_view font, const std::set<unsigned>& glyphs,
                           std::string& out, std::string* problem) {
      return cut_truetype(font, glyphs, out, problem);
    };
    if (!cut_program(job, cutter, data, gids, cut)) return;
    if (cut.size() >= data.size()) return;
    job.program.replaceStreamData(flate(cut), QPDFObjectHandle::newName("/FlateDecode"),
                                  QPDFObjectHandle::newNull());
    job.program.getDict().replaceKey(
        "/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(cut.size())));
  }

  // Cuts `data`, the program of `job`, to `gids` into `cut` with `cutter` (cut_truetype's
  // or cut_cff's arguments), counting the job's fonts as cut; false, the fonts kept whole with
  // the reason noted, when the cutter refuses the program.
  template <typename Cutter>
  bool cut_program(const Type1Job& job, Cutter cutter, const std::string& data,
                   const std::set<unsigned>& gids, std::string& cut) {
    std::string problem;
    if (!cutter(data, gids, cut, &problem)) {
      result_.damaged.emplace_back(font_name(job.fonts.front()), problem);
      result_.kept_whole += static_cast<int>(job.fonts.size());
      return false;
    }
    result_.cut += static_cast<int>(job.fonts.size());
    return true;
  }

  void cut_cff_job(Type1Job& job) {
    const auto kept = [&] { result_.kept_whole += static_cast<int>(job.fonts.size()); };
    std::string data;
    if (!read_program(job, data)) return;
    std::set<unsigned> gids;
    const std::array<std::string, 256> no_builtin;
    for (size_t i = 0; i < job.fonts.size(); ++i) {
      QPDFObjectHandle font = job.fonts[i];
      if (font.getKey("/Subtype").isNameAndEquals("/CIDFontType0")) {
        // A CID-keyed program maps CIDs through its charset; a bare one takes them as ids.
        if (!cff_glyphs_for_cids(data, job.codes[i], gids)) {
          gids.insert(job.codes[i].begin(), job.codes[i].end());
        }
        continue;
      }
      // A simple font: by the glyph names of its codes, and by the program's own encoding.
      std::set<std::string> names;
      const FontEncoding encoding = font_encoding(font);
      for (const unsigned code : job.codes[i]) add_names(encoding, no_builtin, true, code, names);
      if (!cff_glyphs_for_names(data, names, gids) ||
          !cff_glyphs_for_codes(data, job.codes[i], gids)) {
        return kept();
      }
    }
    std::string cut;
    const auto cutter = [](std::string_view font, const std::set<unsigned>& glyphs,
                           std::string& out,
                           std::string* problem) { return cut_cff(font, glyphs, out, problem); };
    if (!cut_program(job, cutter, data, gids, cut)) return;
    job.program.replaceStreamData(flate(cut), QPDFObjectHandle::newName("/FlateDecode"),
                                  QPDFObjectHandle::newNull());
  }

  // A Type 3 font keeps the glyph procedures of the codes shown.
  void cut_type3(QPDFObjectHandle font, const FontUse& font_use) {
    QPDFObjectHandle procs = font.getKey("/CharProcs");
    if (!procs.isDictionary()) return;
    if (font_use.whole || (procs.isIndirect() && !only_used_fonts_refer(procs))) {
      ++result_.kept_whole;
      return;
    }
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    if (!encoding.isDictionary() || !encoding.getKey("/Differences").isArray()) {
      ++result_.kept_whole;
      return;
    }
    std::set<std::string> keep;
    QPDFObjectHandle differences = encoding.getKey("/Differences");
    long next = -1;
    for (QPDFObjectHandle item : differences.aitems()) {
      if (item.isInteger()) {
        next = item.getIntValue();
      } else if (item.isName() && next >= 0) {
        if (next < 256 && font_use.codes.count(static_cast<unsigned>(next)) != 0) {
          keep.insert(item.getName());
        }
        ++next;
      }
    }
    keep.insert("/.notdef");
    bool removed = false;
    for (const std::string& key : procs.getKeys()) {
      if (keep.count(key) == 0) {
        procs.removeKey(key);
        removed = true;
      }
    }
    if (removed) ++result_.cut;
  }

  QPDF& pdf_;
  QPDFObjectHandle page_;
  PageFonts result_;
  Referrers referrers_;
  std::set<QPDFObjGen> wanted_;  ///< The objects referrers_ answers for, unless all_referrers_.
  bool all_referrers_ = false;
  std::set<QPDFObjGen> used_;
};

}  // namespace

PageFonts cut_page_fonts(QPDF& pdf, QPDFObjectHandle page) { return PageCutter(pdf, page).run(); }

void forget_font_programs() { type1_cache().clear(); }

void FontTally::add(int number, const PageFonts& page) {
  const std::lock_guard<std::mutex> hold(mutex_);
  cut_ += page.cut;
  kept_whole_ += page.kept_whole;
  for (const auto& [font, reason] : page.damaged) damaged_.emplace_back(number, font, reason);
  for (const auto& [font, reason] : page.unconverted) {
    unconverted_.emplace_back(number, font, reason);
  }
}

int FontTally::kept_whole() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return kept_whole_;
}

int FontTally::cut() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return cut_;
}

std::vector<std::string> FontTally::warnings() const {
  std::vector<std::tuple<int, std::string, std::string>> damaged;
  std::vector<std::tuple<int, std::string, std::string>> unconverted;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    damaged = damaged_;
    unconverted = unconverted_;
  }
  std::sort(damaged.begin(), damaged.end());
  std::sort(unconverted.begin(), unconverted.end());
  std::set<std::string> seen;
  std::vector<std::string> lines;
  for (const auto& [number, font, reason] : damaged) {
    if (!seen.insert(font + '\n' + reason).second) continue;
    lines.push_back("Warning: The font program of " + font + " on page " + std::to_string(number) +
                    " cannot be cut (" + reason + "); it is kept whole.");
  }
  for (const auto& [number, font, reason] : unconverted) {
    if (!seen.insert(font + "\nCFF\n" + reason).second) continue;
    lines.push_back("Warning: The font program of " + font + " on page " + std::to_string(number) +
                    " cannot be converted to CFF (" + reason + "); it is kept as Type 1.");
  }
  return lines;
}

}  // namespace daverova::fonts
