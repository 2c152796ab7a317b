#include "burst/pdf_document.h"

#include <algorithm>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFNumberTreeObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QPDFXRefEntry.hh>
#include <set>
#include <stdexcept>
#include <utility>

#include "burst/active_content.h"
#include "burst/failures.h"
#include "burst/pdf_text.h"
#include "common/data_file.h"
#include "common/names.h"

namespace daverova {
namespace {

std::string escaped_text(QPDFObjectHandle string) {
  std::string out;
  if (string.isString()) append_escaped(out, decode_text_string(string.getStringValue()));
  return out;
}

// Skips one object's tokens, the first of which is `first`: nested arrays and
// dictionaries to their close, a reference ("N G R") as three tokens. False at the end of
// the input or at a bad token.
bool skip_value(QPDFTokenizer& tokenizer, const std::shared_ptr<InputSource>& source,
                const QPDFTokenizer::Token& first) {
  int depth = 0;
  QPDFTokenizer::Token token = first;
  for (;;) {
    switch (token.getType()) {
      case QPDFTokenizer::tt_array_open:
      case QPDFTokenizer::tt_dict_open:
        ++depth;
        break;
      case QPDFTokenizer::tt_array_close:
      case QPDFTokenizer::tt_dict_close:
        --depth;
        break;
      case QPDFTokenizer::tt_bad:
      case QPDFTokenizer::tt_eof:
        return false;
      default:
        break;
    }
    if (depth <= 0) {
      if (depth < 0) return false;
      // An integer may be the first of a reference: look ahead for "G R".
      if (token.getType() == QPDFTokenizer::tt_integer) {
        const qpdf_offset_t after = source->tell();
        const auto generation = tokenizer.readToken(source, "info", true);
        const auto keyword = tokenizer.readToken(source, "info", true);
        if (!(generation.getType() == QPDFTokenizer::tt_integer && keyword.isWord("R"))) {
          source->seek(after, SEEK_SET);
        }
      }
      return true;
    }
    token = tokenizer.readToken(source, "info", true);
  }
}

// The keys of the dictionary object that starts at `offset` of `bytes` ("N G obj <<"), in
// the order in which they are written; qpdf keeps a dictionary's keys sorted. Empty when no
// dictionary can be read there.
std::vector<std::string> keys_in_file_order(const std::string& bytes, qpdf_offset_t offset) {
  std::vector<std::string> keys;
  if (offset < 0 || static_cast<size_t>(offset) >= bytes.size()) return keys;
  // The buffer only lends the bytes to the input source, which reads them and no more.
  Buffer buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), bytes.size());
  auto source = std::make_shared<BufferInputSource>("info", &buffer);
  source->seek(offset, SEEK_SET);
  QPDFTokenizer tokenizer;
  tokenizer.allowEOF();
  const auto number = tokenizer.readToken(source, "info", true);
  const auto generation = tokenizer.readToken(source, "info", true);
  const auto obj = tokenizer.readToken(source, "info", true);
  const auto open = tokenizer.readToken(source, "info", true);
  if (number.getType() != QPDFTokenizer::tt_integer ||
      generation.getType() != QPDFTokenizer::tt_integer || !obj.isWord("obj") ||
      open.getType() != QPDFTokenizer::tt_dict_open) {
    return keys;
  }
  for (;;) {
    const auto key = tokenizer.readToken(source, "info", true);
    if (key.getType() != QPDFTokenizer::tt_name) break;
    keys.push_back(key.getValue());
    if (!skip_value(tokenizer, source, tokenizer.readToken(source, "info", true))) break;
  }
  return keys;
}

std::string_view label_style(QPDFObjectHandle style) {
  if (style.isName()) {
    const std::string name = style.getName();
    if (name == "/D") return kDecimalStyle;
    if (name == "/R") return kUpperRomanStyle;
    if (name == "/r") return kLowerRomanStyle;
    if (name == "/A") return kUpperLettersStyle;
    if (name == "/a") return kLowerLettersStyle;
  }
  return kNoNumberStyle;
}

int rotation_of(QPDFObjectHandle page) {
  QPDFObjectHandle rotate = page.getKey("/Rotate");
  if (!rotate.isInteger()) return 0;
  const long long value = rotate.getIntValue() % 360;
  const long long positive = value < 0 ? value + 360 : value;
  // Only multiples of 90 are rotations; a viewer rounds others down, as does this.
  return static_cast<int>(positive - positive % 90);
}

}  // namespace

PdfDocument::PdfDocument(const std::string& bytes, const std::string& name,
                         std::shared_ptr<const PageIndex> index)
    : bytes_(bytes), qpdf_(std::make_unique<QPDF>()), index_(std::move(index)) {
  // Warnings are kept for the caller to report once, never printed by qpdf itself.
  qpdf_->setSuppressWarnings(true);
  try {
    qpdf_->processMemoryFile(name.c_str(), bytes.data(), bytes.size());
    if (index_ != nullptr) {
      names_resolved_ = true;
      if (index_->page_tree_repaired) {
        // The repair makes new objects (copies of a page listed twice); reading the tree
        // here makes the same ones, under the same numbers.
        std::vector<QPDFObjGen> ids;
        for (const QPDFObjectHandle& page : qpdf_->getAllPages()) ids.push_back(page.getObjGen());
        if (ids != index_->ids) throw std::runtime_error("the page tree reads differently");
      }
    }
  } catch (const std::exception& error) {
    opening_failed(error);
  }
}

void PdfDocument::opening_failed(const std::exception& error) {
  // A stream that zlib had no memory to decode (the cross-reference stream, say) sends qpdf
  // repairing, and failing, as if the file were damaged: its warnings tell.
  rethrow_out_of_memory(error);
  take_warnings(*qpdf_);
  throw;
}

bool PdfDocument::warned() {
  if (take_warnings(*qpdf_)) warned_ = true;
  return warned_;
}

PdfDocument::PdfDocument(const std::string& bytes, const std::string& name)
    : PdfDocument(bytes, name, nullptr) {
  try {
    read_index(bytes);
  } catch (const std::exception& error) {
    opening_failed(error);
  }
}

void PdfDocument::read_index(const std::string& bytes) {
  auto index = std::make_shared<PageIndex>();
  std::map<QPDFObjGen, int> users;  // pages per resource object
  const size_t warnings_before = qpdf_->numWarnings();
  for (const QPDFObjectHandle& page : qpdf_->getAllPages()) {
    index->numbers.emplace(page.getObjGen(), static_cast<int>(index->ids.size()));
    index->ids.push_back(page.getObjGen());
  }
  // qpdf warns of each repair of the page tree it makes.
  index->page_tree_repaired = qpdf_->numWarnings() > warnings_before;
  index_ = index;
  resolve_names(*index);
  // The trailer's identifier names the document; without one, its bytes do.
  QPDFObjectHandle id = qpdf_->getTrailer().getKey("/ID");
  const bool has_id = id.isArray() && id.getArrayNItems() >= 1 && id.getArrayItem(0).isString();
  const std::string id0 = has_id ? id.getArrayItem(0).getStringValue() : std::string();
  index->document_hash = fnv1a(has_id ? std::string_view(id0) : std::string_view(bytes));
  // Resources that pages share are found by counting the pages that name each resource
  // object: the dictionary itself and each of its parts.
  // Resources a page inherits from the page tree are shared by every page below that node.
  std::vector<std::vector<QPDFObjGen>> used(index->ids.size());
  std::vector<bool> inherited(index->ids.size());
  for (size_t i = 0; i < index->ids.size(); ++i) {
    inherited[i] = !qpdf_->getObjectByObjGen(index->ids[i]).hasKey("/Resources");
    QPDFObjectHandle resources = page(i).getKey("/Resources");
    if (!resources.isDictionary()) continue;
    if (resources.isIndirect()) used[i].push_back(resources.getObjGen());
    for (const std::string& key : resources.getKeys()) {
      QPDFObjectHandle part = resources.getKey(key);
      if (part.isIndirect()) used[i].push_back(part.getObjGen());
    }
    for (const QPDFObjGen& id : used[i]) ++users[id];
  }
  for (size_t i = 0; i < used.size(); ++i) {
    bool shared = inherited[i] && used.size() > 1;
    for (const QPDFObjGen& id : used[i]) shared = shared || users[id] > 1;
    index->shared_resources.push_back(shared);
  }
}

QPDFObjectHandle PdfDocument::page(size_t index) {
  QPDFObjectHandle page = qpdf_->getObjectByObjGen(index_->ids.at(index));
  // What a page does not say itself it inherits from the nearest node above it that says
  // it. A page tree that loops is cut where it comes back.
  static const char* const kInherited[] = {"/MediaBox", "/CropBox", "/Resources", "/Rotate"};
  std::set<QPDFObjGen> seen{page.getObjGen()};
  QPDFObjectHandle node = page.getKey("/Parent");
  bool missing = false;
  for (const char* key : kInherited) missing = missing || !page.hasKey(key);
  while (missing && node.isDictionary() && seen.insert(node.getObjGen()).second) {
    missing = false;
    for (const char* key : kInherited) {
      if (page.hasKey(key)) continue;
      if (node.hasKey(key)) {
        page.replaceKey(key, node.getKey(key));
      } else {
        missing = true;
      }
    }
    node = node.getKey("/Parent");
  }
  return page;
}

QPDFObjectHandle PdfDocument::named_destination(QPDFObjectHandle name) {
  QPDFObjectHandle root = qpdf_->getRoot();
  QPDFObjectHandle found = QPDFObjectHandle::newNull();
  // PDF 1.1 keeps named destinations in /Dests of the catalog, under names; later ones in
  // the name tree /Names /Dests, under strings. Producers mix them up, so both are tried.
  const std::string key = name.isName() ? name.getName() : "/" + name.getStringValue();
  QPDFObjectHandle dests = root.getKey("/Dests");
  if (dests.isDictionary() && dests.hasKey(key)) found = dests.getKey(key);
  if (!found.isNull()) return found;
  if (!names_looked_up_) {
    names_looked_up_ = true;
    QPDFObjectHandle tree = root.getKey("/Names");
    if (tree.isDictionary()) tree = tree.getKey("/Dests");
    if (tree.isDictionary())
      names_ = std::make_unique<QPDFNameTreeObjectHelper>(tree, *qpdf_, false);
  }
  if (names_ == nullptr) return found;
  names_->findObject(name.isName() ? name.getName().substr(1) : name.getUTF8Value(), found);
  return found;
}

int PdfDocument::page_of_name(QPDFObjectHandle name) const {
  // PDF 1.1 keeps named destinations in /Dests of the catalog, under names; later ones in
  // the name tree /Names /Dests, under strings. Producers mix them up, so both are tried.
  const std::string key = name.isName() ? name.getName() : "/" + name.getStringValue();
  const auto by_name = index_->dests_by_name.find(key);
  if (by_name != index_->dests_by_name.end()) return by_name->second;
  const auto by_string =
      index_->dests_by_string.find(name.isName() ? key.substr(1) : name.getUTF8Value());
  return by_string != index_->dests_by_string.end() ? by_string->second : -1;
}

void PdfDocument::resolve_names(PageIndex& index) {
  // Every name once, here, for every reading: a thread that looked each link's name up in
  // its own copy of the tree would read the whole tree again.
  QPDFObjectHandle root = qpdf_->getRoot();
  std::vector<std::pair<std::string, QPDFObjectHandle>> by_name;
  std::vector<std::pair<std::string, QPDFObjectHandle>> by_string;
  try {
    QPDFObjectHandle dests = root.getKey("/Dests");
    if (dests.isDictionary()) {
      for (const std::string& key : dests.getKeys()) by_name.emplace_back(key, dests.getKey(key));
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    rethrow_out_of_memory(error);
    index.dests_damaged = true;
  }
  // qpdf warns of what it skips in a damaged tree (a loop, a kid that is no tree).
  const size_t warnings_before = qpdf_->numWarnings();
  try {
    QPDFObjectHandle tree = root.getKey("/Names");
    if (tree.isDictionary()) tree = tree.getKey("/Dests");
    if (tree.isDictionary()) {
      QPDFNameTreeObjectHelper helper(tree, *qpdf_, false);
      for (auto [key, value] : helper) by_string.emplace_back(key, value);
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    rethrow_out_of_memory(error);
    index.dests_damaged = true;
  }
  if (qpdf_->numWarnings() > warnings_before) index.dests_damaged = true;
  // The page of each, read with the lookup of this reading, which still goes through the
  // tree: a name may name another name.
  const auto resolve = [&](QPDFObjectHandle value) {
    try {
      return page_of_destination(value);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& error) {
      rethrow_out_of_memory(error);
      index.dests_damaged = true;
      return -1;
    }
  };
  for (auto& [key, value] : by_name) index.dests_by_name.emplace(key, resolve(value));
  for (auto& [key, value] : by_string) index.dests_by_string.emplace(key, resolve(value));
  names_.reset();
  names_resolved_ = true;
}

int PdfDocument::page_of_destination(QPDFObjectHandle destination) {
  // A named destination may name a dictionary with /D, which holds the explicit one; a
  // chain of names longer than a few steps is a loop.
  for (int step = 0; step < 8; ++step) {
    if ((destination.isName() || destination.isString()) && names_resolved_) {
      return page_of_name(destination);
    }
    if (destination.isName() || destination.isString()) {
      destination = named_destination(destination);
    } else if (destination.isDictionary()) {
      destination = destination.getKey("/D");
    } else {
      break;
    }
  }
  if (!destination.isArray() || destination.getArrayNItems() < 1) return -1;
  QPDFObjectHandle page = destination.getArrayItem(0);
  if (!page.isIndirect()) return -1;
  const auto found = index_->numbers.find(page.getObjGen());
  return found == index_->numbers.end() ? -1 : found->second;
}

int PdfDocument::page_of_item(QPDFObjectHandle item) {
  if (!item.isDictionary()) return -1;
  if (item.hasKey("/Dest")) return page_of_destination(item.getKey("/Dest"));
  QPDFObjectHandle action = item.getKey("/A");
  if (!action.isDictionary()) return -1;
  QPDFObjectHandle kind = action.getKey("/S");
  if (!kind.isName() || kind.getName() != "/GoTo") return -2;
  return page_of_destination(action.getKey("/D"));
}

void PdfDocument::read_info(DocumentData& data) {
  QPDFObjectHandle info = qpdf_->getTrailer().getKey("/Info");
  if (!info.isDictionary()) return;
  std::vector<std::string> order;
  if (info.isIndirect()) {
    const auto xref = qpdf_->getXRefTable();
    const auto entry = xref.find(info.getObjGen());
    if (entry != xref.end() && entry->second.getType() == 1) {
      order = keys_in_file_order(bytes_, entry->second.getOffset());
    }
  }
  // Keys the file order did not give (an information dictionary inside an object stream,
  // or one that could not be read back) follow in qpdf's order.
  for (const std::string& key : info.getKeys()) order.push_back(key);
  std::set<std::string> done;
  for (const std::string& key : order) {
    if (!info.hasKey(key) || !done.insert(key).second) continue;
    QPDFObjectHandle value = info.getKey(key);
    // Only texts are information; a date is a text too. Other values (a stray number or
    // dictionary) carry nothing a reader could show.
    if (!value.isString()) continue;
    InfoEntry entry;
    append_escaped(entry.key, decode_name(key.substr(1)));
    entry.value = escaped_text(value);
    data.info.push_back(std::move(entry));
  }
}

void PdfDocument::read_outline(DocumentData& data, DocumentProblems& problems) {
  QPDFObjectHandle outlines = qpdf_->getRoot().getKey("/Outlines");
  if (!outlines.isDictionary()) return;
  // Depth first without recursion, so that no outline, however deep, exhausts the stack:
  // an item's next sibling is pushed before its first child, which is taken first.
  std::vector<std::pair<QPDFObjectHandle, int>> pending;
  pending.emplace_back(outlines.getKey("/First"), 1);
  std::set<QPDFObjGen> seen;
  while (!pending.empty()) {
    auto [item, level] = pending.back();
    pending.pop_back();
    if (!item.isDictionary()) continue;
    if (item.isIndirect() && !seen.insert(item.getObjGen()).second) {
      problems.loop = true;
      continue;
    }
    BookmarkEntry bookmark;
    bookmark.title = escaped_text(item.getKey("/Title"));
    // Deeper levels than the readers take are written at the deepest they take, so that
    // no bookmark after them is lost.
    bookmark.level = std::min(level, kMaxBookmarkLevel);
    if (level > kMaxBookmarkLevel) ++problems.too_deep;
    int page = -1;
    try {
      page = page_of_item(item);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& error) {
      rethrow_out_of_memory(error);
      // A destination beyond repair costs its bookmark the page, not the outline.
      page = -1;
    }
    if (page >= 0) {
      bookmark.page = page + 1;
    } else {
      // A bookmark that opens no page keeps its place in the contents and opens the page
      // of the bookmark before it: every page number written names a page that exists.
      ++problems.unresolved;
      bookmark.page = data.bookmarks.empty() ? 1 : data.bookmarks.back().page;
    }
    data.bookmarks.push_back(std::move(bookmark));
    pending.emplace_back(item.getKey("/Next"), level);
    pending.emplace_back(item.getKey("/First"), level + 1);
  }
}

void PdfDocument::read_labels(DocumentData& data) {
  QPDFObjectHandle tree = qpdf_->getRoot().getKey("/PageLabels");
  if (!tree.isDictionary()) return;
  QPDFNumberTreeObjectHelper helper(tree, *qpdf_, false);
  for (auto [index, label] : helper) {
    if (index < 0 || index >= static_cast<long long>(page_count()) || !label.isDictionary()) {
      continue;
    }
    PageLabelRange range;
    range.new_index = static_cast<int>(index) + 1;
    QPDFObjectHandle start = label.getKey("/St");
    if (start.isInteger()) range.start = start.getIntValue();
    range.prefix = escaped_text(label.getKey("/P"));
    range.style = label_style(label.getKey("/S"));
    data.labels.push_back(std::move(range));
  }
}

void PdfDocument::read_data(DocumentData& data, DocumentProblems& problems) {
  // Each part on its own: a part qpdf cannot read (damage beyond repair) is left out, and
  // the others are still read.
  const auto part = [&](const char* name, auto read) {
    try {
      read();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& error) {
      rethrow_out_of_memory(error);
      problems.unreadable.emplace_back(name);
    }
  };
  part("document information", [&] { read_info(data); });
  part("identifier", [&] {
    QPDFObjectHandle id = qpdf_->getTrailer().getKey("/ID");
    if (id.isArray() && id.getArrayNItems() >= 2 && id.getArrayItem(0).isString() &&
        id.getArrayItem(1).isString()) {
      data.has_id = true;
      data.id0 = id.getArrayItem(0).getStringValue();
      data.id1 = id.getArrayItem(1).getStringValue();
    }
  });
  part("page media", [&] {
    for (size_t i = 0; i < page_count(); ++i) {
      QPDFObjectHandle page = this->page(i);
      PageMedia media;
      QPDFObjectHandle box = page.getKey("/MediaBox");
      if (box.isRectangle()) {
        const QPDFObjectHandle::Rectangle rect = box.getArrayAsRectangle();
        media.rect[0] = rect.llx;
        media.rect[1] = rect.lly;
        media.rect[2] = rect.urx;
        media.rect[3] = rect.ury;
      }
      media.rotation = rotation_of(page);
      data.pages.push_back(media);
    }
  });
  // Every page has its record, read or not: the count and the records agree.
  data.pages.resize(page_count());
  part("outline", [&] { read_outline(data, problems); });
  part("page labels", [&] { read_labels(data); });
}

int PdfDocument::rewrite_links(size_t index, const std::string& base, PageFindings& findings) {
  QPDFObjectHandle annots = page(index).getKey("/Annots");
  if (!annots.isArray()) return 0;
  int rewritten = 0;
  const auto link_to = [&](QPDFObjectHandle annot, const std::string& uri) {
    QPDFObjectHandle action = QPDFObjectHandle::newDictionary();
    action.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
    action.replaceKey("/URI", QPDFObjectHandle::newString(uri));
    annot.replaceKey("/A", action);
    ++rewritten;
  };
  for (QPDFObjectHandle annot : annots.aitems()) {
    // An annotation that the file has but qpdf reads as nothing (damaged beyond repair) could
    // have been any link: the page goes without its links, on any thread count alike.
    if (annot.isIndirect() && annot.isNull()) throw std::runtime_error("an annotation is damaged");
    if (!annot.isDictionary()) continue;
    QPDFObjectHandle subtype = annot.getKey("/Subtype");
    if (!subtype.isName() || subtype.getName() != "/Link") continue;
    const int target = page_of_item(annot);
    if (target == -2) {
      // A link into another PDF opens that file, beside the page files, at its page.
      QPDFObjectHandle action = annot.getKey("/A");
      QPDFObjectHandle kind = action.getKey("/S");
      if (!kind.isName() || kind.getName() != "/GoToR") continue;
      const std::string address = remote_address(action);
      if (address.empty()) {
        annot.removeKey("/A");
        ++findings.addresses_removed;
        continue;
      }
      findings.other_files.insert(address.substr(0, address.find('#')));
      link_to(annot, base + address);
      continue;
    }
    if (target == -1 && !annot.hasKey("/Dest") && !annot.hasKey("/A")) continue;
    annot.removeKey("/Dest");
    if (target < 0) {
      // A link into a page this document does not have leads nowhere in any viewer; its
      // destination goes, so that nothing of the rest of the document comes with it.
      annot.removeKey("/A");
      continue;
    }
    std::string uri = base;
    append_page_name(uri, target + 1);
    uri.append(".html");
    link_to(annot, uri);
  }
  return rewritten;
}

}  // namespace daverova
