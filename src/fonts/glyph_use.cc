/*
 * Finds the codes a page shows with its fonts by interpreting just enough of its content: font
 * selection, saved states, shown strings, forms and tiling patterns. The page's content and its
 * annotations' appearances are queued as jobs; a job is tokenised, its strings are recorded under
 * the font then current, and the forms it shows are queued in turn. Type 3 glyph procedures
 * follow, because which of them count depends on the codes found before. Too many tokens or bytes
 * of content, or a content stream that cannot be decoded, end the walk with the result marked
 * incomplete.
 */
#include "fonts/glyph_use.h"

#include <bitset>
#include <memory>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <utility>
#include <vector>

#include "fonts/bounded_buffer.h"
#include "fonts/embedded_cmap.h"

namespace daverova::fonts {
namespace {

// An embedded CMap larger than this is not read (the largest predefined ones are some
// 300 KB), and its font stays whole.
constexpr size_t kMostCMapBytes = 1u << 20;

// One operand of a content operator, as far as the walk needs it.
struct Operand {
  // kOther holds the place of operands not needed here, such as numbers, so that counting back
  // from the operator stays right.
  enum Kind { kOther, kName, kString, kArray } kind = kOther;
  std::string value;                 // a name (with its slash) or a string's bytes
  std::vector<std::string> strings;  // the strings of an array
};

class Walker {
 public:
  Walker(GlyphUse& use, const WalkLimits& limits) : use_(use), limits_(limits) {}

  // Adds a content stream (or the array of them) to walk with `resources`, starting with
  // the current font `font` (null for none).
  void add(QPDFObjectHandle content, QPDFObjectHandle resources, QPDFObjectHandle font, int depth) {
    pending_.push_back({content, resources, font, depth});
  }

  // Walks what was added, and the forms and patterns that shows, without recursion: a
  // form shows the same glyphs whenever it is walked with the font current where it is
  // shown.
  void drain() {
    while (!pending_.empty() && use_.complete) {
      // Copied, because running the job may push more and move the vector's storage. Jobs may run
      // out of drawing order, since each carries its own font and resources.
      const Job job = pending_.back();
      pending_.pop_back();
      if (job.depth > limits_.max_depth) return stop("the content nests too deeply");
      std::string data;
      QPDFObjectHandle content = job.content;
      if (content.isArray()) {
        for (QPDFObjectHandle part : content.aitems()) {
          if (!part.isStream()) continue;
          if (!decode(part, data)) return;
          // The parts are read as one content, so the font carries over from part to part. The
          // newline keeps tokens apart: 12 ending one part and 0 starting the next would otherwise
          // read as 120.
          data.push_back('\n');
        }
      } else if (content.isStream()) {
        if (!decode(content, data)) return;
      } else {
        continue;
      }
      run(data, job.resources, job.font, job.depth);
    }
  }

  // The glyph procedures of the Type 3 fonts used, walked for the fonts they use in turn.
  void walk_type3() {
    // A procedure may show text in another Type 3 font, or new codes of one already seen, so the
    // fonts are gone through again until a round finds no new procedure, the rounds run out or the
    // walk is stopped.
    for (int round = 0; round < limits_.max_depth && use_.complete; ++round) {
      bool more = false;
      // A copy: walking may add fonts.
      std::map<QPDFObjGen, FontUse> fonts = use_.fonts;
      for (auto& [id, font_use] : fonts) {
        QPDFObjectHandle font = font_use.font;
        if (!font.getKey("/Subtype").isNameAndEquals("/Type3")) continue;
        QPDFObjectHandle procs = font.getKey("/CharProcs");
        QPDFObjectHandle encoding = font.getKey("/Encoding");
        if (!procs.isDictionary()) continue;
        QPDFObjectHandle resources = font.getKey("/Resources");
        for (const unsigned code : font_use.codes) {
          const std::string name = type3_name(encoding, code);
          if (name.empty()) continue;
          QPDFObjectHandle proc = procs.getKey(name);
          if (!proc.isStream()) continue;
          // Ends the loop when procedures lead back to one another: one already queued does not
          // count as new.
          if (!walked_procs_.insert(proc.getObjGen()).second) continue;
          more = true;
          add(proc, resources.isDictionary() ? resources : QPDFObjectHandle::newNull(),
              QPDFObjectHandle::newNull(), round + 1);
        }
      }
      drain();
      if (!more) break;
    }
  }

  // Walks /Differences, where an integer sets the code and the names after it take successive
  // codes: in [65 /a /b 97 /c], code 66 gives /b. Names before the first integer are skipped, and
  // the last match wins. Empty when the code has no name there; the slash is kept, as the
  // /CharProcs lookup needs it.
  static std::string type3_name(QPDFObjectHandle encoding, unsigned code) {
    if (!encoding.isDictionary()) return {};
    QPDFObjectHandle differences = encoding.getKey("/Differences");
    if (!differences.isArray()) return {};
    long next = -1;
    std::string name;
    for (QPDFObjectHandle item : differences.aitems()) {
      if (item.isInteger()) {
        next = item.getIntValue();
      } else if (item.isName() && next >= 0) {
        if (next == static_cast<long>(code)) name = item.getName();
        ++next;
      }
    }
    return name;
  }

 private:
  // Keeps the first reason; clearing the flag ends the loops that test it.
  void stop(const std::string& why) {
    if (use_.complete) use_.problem = why;
    use_.complete = false;
  }

  // Appends the decoded stream to data, so a content array can be gathered part by part. The total
  // covers the whole walk: a form walked under two fonts counts twice.
  bool decode(QPDFObjectHandle stream, std::string& data) {
    const size_t before = data.size();
    std::string part;
    bool too_large = false;
    if (!read_stream(stream, part, limits_.max_stream_bytes, &too_large)) {
      stop(too_large ? "a content stream is too large" : "a content stream cannot be decoded");
      return false;
    }
    total_bytes_ += part.size();
    if (total_bytes_ > limits_.max_total_bytes) {
      stop("the content is too large");
      return false;
    }
    data.append(part);
    (void)before;
    return true;
  }

  // Files the codes of one shown string under its font. A simple font takes the full path once;
  // after that it is found through the last-font shortcut or the map. With no font current, or one
  // missing from the resources, nothing is recorded.
  void record(QPDFObjectHandle font, const std::string& bytes) {
    // Text shown again with the simple font of the text before, as most text is: the codes
    // it has are known.
    if (last_simple_ != nullptr && font.isIndirect() && font.getObjGen() == last_simple_id_) {
      return add_simple(*last_simple_, bytes);
    }
    if (!font.isDictionary()) return;
    if (!font.isIndirect()) {
      // A font written into the resources directly has no identity to cut it by.
      return;
    }
    const auto simple = simple_.find(font.getObjGen());
    if (simple != simple_.end()) {
      last_simple_id_ = font.getObjGen();
      last_simple_ = &simple->second;
      return add_simple(simple->second, bytes);
    }
    FontUse& entry = use_.fonts[font.getObjGen()];
    if (!entry.font.isInitialized()) entry.font = font;
    if (font.getKey("/Subtype").isNameAndEquals("/Type0")) {
      QPDFObjectHandle encoding = font.getKey("/Encoding");
      if (encoding.isStream()) {
        // An embedded CMap, read once per walk: the CIDs of its codes.
        const EmbeddedCMap* cmap = embedded_cmap(encoding);
        if (cmap == nullptr) {
          entry.whole = true;
        } else if (!entry.whole) {
          add_cids(*cmap, bytes, entry.codes);
        }
        return;
      }
      // Under the two Identity encodings the two-byte code is itself the CID. Another name would
      // need a table this walk does not have, so the font is marked whole.
      if (!encoding.isNameAndEquals("/Identity-H") && !encoding.isNameAndEquals("/Identity-V")) {
        entry.whole = true;
        return;
      }
      // High byte first: 01 02 gives 258. An odd byte at the end is dropped, and the test written
      // as i + 1 holds for an empty string, where size() - 1 would wrap.
      for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        entry.codes.insert(static_cast<unsigned>(static_cast<uint8_t>(bytes[i])) * 256u +
                           static_cast<uint8_t>(bytes[i + 1]));
      }
      return;
    }
    SimpleFont& added = simple_[font.getObjGen()];
    added.use = &entry;
    for (const unsigned code : entry.codes) added.seen.set(code);
    last_simple_id_ = font.getObjGen();
    // Stays valid while fonts are added, since std::map does not move its elements; the same holds
    // for the pointer to the entry.
    last_simple_ = &added;
    add_simple(added, bytes);
  }

  // A font of one-byte codes, its entry and the codes it has.
  struct SimpleFont {
    FontUse* use = nullptr;
    std::bitset<256> seen;
  };

  static void add_simple(SimpleFont& font, const std::string& bytes) {
    for (const char c : bytes) {
      const auto code = static_cast<uint8_t>(c);
      if (font.seen.test(code)) continue;
      font.seen.set(code);
      font.use->codes.insert(code);
    }
  }

  // The CMap of the stream `encoding`, read at its first use; null when it cannot be read
  // (then the font stays whole).
  const EmbeddedCMap* embedded_cmap(QPDFObjectHandle encoding) {
    const QPDFObjGen id = encoding.getObjGen();
    auto found = cmaps_.find(id);
    if (found == cmaps_.end()) {
      std::unique_ptr<EmbeddedCMap> cmap = std::make_unique<EmbeddedCMap>();
      std::string data;
      std::string why;
      // A CMap that names a base in /UseCMap would give incomplete codes, so it is refused before
      // its data is read. The failure is stored as null, which spares reading it again at the next
      // string.
      if (!encoding.getDict().hasKey("/UseCMap") && read_stream(encoding, data, kMostCMapBytes) &&
          read_embedded_cmap(data, *cmap, &why)) {
        found = cmaps_.emplace(id, std::move(cmap)).first;
      } else {
        found = cmaps_.emplace(id, nullptr).first;
      }
    }
    return found->second.get();
  }

  static QPDFObjectHandle resource(QPDFObjectHandle resources, const char* kind,
                                   const std::string& name) {
    // Null at any missing level, so an unknown font name leaves no current font rather than the
    // former one.
    if (!resources.isDictionary()) return QPDFObjectHandle::newNull();
    QPDFObjectHandle group = resources.getKey(kind);
    if (!group.isDictionary()) return QPDFObjectHandle::newNull();
    return group.getKey(name);
  }

  void run(const std::string& data, QPDFObjectHandle resources, QPDFObjectHandle font, int depth) {
    // Read where it lies: a buffer of its own would copy the content.
    Buffer view(reinterpret_cast<unsigned char*>(const_cast<char*>(data.data())), data.size());
    // The input source points at view, and view at data, so both must outlive the reading.
    auto input = std::make_shared<BufferInputSource>("content", &view);
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    std::vector<Operand> operands;
    std::vector<QPDFObjectHandle> saved;
    int array_depth = 0;
    int dict_depth = 0;
    Operand array;
    while (use_.complete) {
      if (++tokens_ > limits_.max_tokens) return stop("the content has too many tokens");
      const QPDFTokenizer::Token token = tokenizer.readToken(input, "content", true, 0);
      const QPDFTokenizer::token_type_e type = token.getType();
      if (type == QPDFTokenizer::tt_eof) break;
      if (type == QPDFTokenizer::tt_bad) continue;
      // A dictionary operand, such as a marked-content property list, becomes one placeholder;
      // strings inside it are not shown text.
      if (dict_depth > 0) {
        if (type == QPDFTokenizer::tt_dict_open) ++dict_depth;
        if (type == QPDFTokenizer::tt_dict_close) --dict_depth;
        if (dict_depth == 0) operands.emplace_back();
        continue;
      }
      if (array_depth > 0) {
        if (type == QPDFTokenizer::tt_array_open) ++array_depth;
        if (type == QPDFTokenizer::tt_array_close && --array_depth == 0) {
          operands.push_back(std::move(array));
          array = Operand();
        }
        if (type == QPDFTokenizer::tt_string && array.strings.size() < 100000) {
          array.strings.push_back(token.getValue());
        }
        continue;
      }
      switch (type) {
        case QPDFTokenizer::tt_array_open:
          array_depth = 1;
          array = Operand();
          array.kind = Operand::kArray;
          continue;
        case QPDFTokenizer::tt_dict_open:
          dict_depth = 1;
          continue;
        case QPDFTokenizer::tt_name: {
          Operand operand;
          operand.kind = Operand::kName;
          operand.value = token.getValue();
          operands.push_back(std::move(operand));
          continue;
        }
        case QPDFTokenizer::tt_string: {
          Operand operand;
          operand.kind = Operand::kString;
          operand.value = token.getValue();
          operands.push_back(std::move(operand));
          continue;
        }
        case QPDFTokenizer::tt_word:
          break;
        default:
          operands.emplace_back();
          continue;
      }
      const std::string& op = token.getValue();
      // Without this the raw image bytes would be read as tokens and could pass for operators or
      // strings.
      if (op == "ID") {
        // The data of an inline image, up to EI, read as one token.
        tokenizer.expectInlineImage(input);
        tokenizer.readToken(input, "content", true, 0);
      } else if (op == "q") {
        if (saved.size() < 4096) saved.push_back(font);
      } else if (op == "Q") {
        if (!saved.empty()) {
          font = saved.back();
          saved.pop_back();
        }
      } else if (op == "Tf") {
        // The name is second from the end, before the size, as in /F1 12 Tf.
        if (operands.size() >= 2 && operands[operands.size() - 2].kind == Operand::kName) {
          font = resource(resources, "/Font", operands[operands.size() - 2].value);
        }
      } else if (op == "gs") {
        if (!operands.empty() && operands.back().kind == Operand::kName) {
          QPDFObjectHandle state = resource(resources, "/ExtGState", operands.back().value);
          if (state.isDictionary()) {
            // A graphics state may set the font too, as an array of font and size; the font is the
            // object itself, not a resource name.
            QPDFObjectHandle spec = state.getKey("/Font");
            if (spec.isArray() && spec.getArrayNItems() >= 1) font = spec.getArrayItem(0);
          }
        }
      } else if (op == "Tj" || op == "'" || op == "\"") {
        if (!operands.empty() && operands.back().kind == Operand::kString) {
          record(font, operands.back().value);
        }
      } else if (op == "TJ") {
        if (!operands.empty() && operands.back().kind == Operand::kArray) {
          for (const std::string& text : operands.back().strings) record(font, text);
        }
      } else if (op == "Do") {
        if (!operands.empty() && operands.back().kind == Operand::kName) {
          QPDFObjectHandle object = resource(resources, "/XObject", operands.back().value);
          // A form starts with the font current here, as it may show text without selecting one.
          // Other objects, such as images, are passed over.
          if (object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Form")) {
            walk_form(object, resources, font, depth);
          }
        }
      } else if (op == "scn" || op == "SCN") {
        if (!operands.empty() && operands.back().kind == Operand::kName) {
          QPDFObjectHandle pattern = resource(resources, "/Pattern", operands.back().value);
          // Type 1 is a tiling pattern, whose cell is content of its own. It starts without a
          // font, not inheriting the one current here.
          if (pattern.isStream() && pattern.getDict().getKey("/PatternType").isInteger() &&
              pattern.getDict().getKey("/PatternType").getIntValue() == 1) {
            walk_form(pattern, resources, QPDFObjectHandle::newNull(), depth);
          }
        }
      }
      operands.clear();
    }
  }

  void walk_form(QPDFObjectHandle form, QPDFObjectHandle resources, QPDFObjectHandle font,
                 int depth) {
    // A form shown again with the same font shows the same glyphs.
    const QPDFObjGen font_id = font.isIndirect() ? font.getObjGen() : QPDFObjGen();
    // Keyed by font as well, because a form without its own Tf shows other glyphs when the font
    // differs. The set also stops a form that shows itself from being queued again and again.
    if (form.isIndirect() && !walked_forms_.insert({form.getObjGen(), font_id}).second) return;
    QPDFObjectHandle own = form.getDict().getKey("/Resources");
    add(form, own.isDictionary() ? own : resources, font, depth + 1);
  }

  struct Job {
    QPDFObjectHandle content;
    QPDFObjectHandle resources;
    QPDFObjectHandle font;
    int depth;
  };

  GlyphUse& use_;
  const WalkLimits& limits_;
  std::vector<Job> pending_;
  size_t total_bytes_ = 0;
  size_t tokens_ = 0;
  std::set<std::pair<QPDFObjGen, QPDFObjGen>> walked_forms_;
  std::set<QPDFObjGen> walked_procs_;
  std::map<QPDFObjGen, std::unique_ptr<EmbeddedCMap>> cmaps_;
  // The simple fonts recorded (their entries in use_.fonts, which stay where they are), and
  // the last one.
  std::map<QPDFObjGen, SimpleFont> simple_;
  QPDFObjGen last_simple_id_;
  SimpleFont* last_simple_ = nullptr;
};

}  // namespace

GlyphUse find_glyph_use(QPDFObjectHandle page, const WalkLimits& limits) {
  GlyphUse use;
  Walker walker(use, limits);
  QPDFObjectHandle resources = page.getKey("/Resources");
  walker.add(page.getKey("/Contents"), resources, QPDFObjectHandle::newNull(), 0);
  QPDFObjectHandle annotations = page.getKey("/Annots");
  if (annotations.isArray()) {
    for (QPDFObjectHandle annotation : annotations.aitems()) {
      if (!annotation.isDictionary()) continue;
      QPDFObjectHandle appearances = annotation.getKey("/AP");
      if (!appearances.isDictionary()) continue;
      // Normal, rollover and down appearances all count, since a viewer may show any of them.
      for (const char* kind : {"/N", "/R", "/D"}) {
        QPDFObjectHandle appearance = appearances.getKey(kind);
        std::vector<QPDFObjectHandle> streams;
        if (appearance.isStream()) {
          streams.push_back(appearance);
        } else if (appearance.isDictionary()) {
          // A dictionary holds one stream per state, as for a check box on or off; which is drawn
          // can change, so each is walked.
          for (const std::string& state : appearance.getKeys()) {
            if (appearance.getKey(state).isStream()) streams.push_back(appearance.getKey(state));
          }
        }
        for (QPDFObjectHandle& stream : streams) {
          QPDFObjectHandle own = stream.getDict().getKey("/Resources");
          walker.add(stream, own, QPDFObjectHandle::newNull(), 1);
        }
      }
    }
  }
  // Must come before walk_type3, which starts from the fonts and codes found here.
  walker.drain();
  walker.walk_type3();
  return use;
}

}  // namespace daverova::fonts
