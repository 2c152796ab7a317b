#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <unordered_map>
#include <vector>

#include "burst/active_content.h"
#include "burst/doc_data.h"

namespace daverova {

/// The pages of a document in order, as a first reading of its page tree found them; the
/// threads that write pages share it, read only.
struct PageIndex {
  std::vector<QPDFObjGen> ids;         ///< The page objects, in order.
  std::map<QPDFObjGen, int> numbers;   ///< 0-based number of each page object.
  std::vector<bool> shared_resources;  ///< Whether a page's resources (or a part of
                                       ///< them) are also another page's.
  uint64_t document_hash = 0;          ///< Names the document: from its identifier, else its bytes.
  /// The 0-based page (-1: none of this document) of each named destination of the
  /// catalog's /Dests dictionary, under its name as qpdf writes it ("/intro").
  std::unordered_map<std::string, int> dests_by_name;
  /// The same for the name tree /Names /Dests, under its key as UTF-8.
  std::unordered_map<std::string, int> dests_by_string;
  /// Whether a part of the named destinations could not be read (damage beyond repair):
  /// the names read before it are kept, the others open no page.
  bool dests_damaged = false;
  /// Whether qpdf repaired the page tree when it read it (a page listed twice, a page
  /// without its type): each later reading then reads the page tree too, which qpdf
  /// repairs the same way, so that every reading has the same page objects.
  bool page_tree_repaired = false;
};

/// What reading the data of doc_data.txt ran into.
struct DocumentProblems {
  int unresolved = 0;                   ///< Bookmarks that open no page of the document.
  bool loop = false;                    ///< Whether the outline came back to an item.
  int too_deep = 0;                     ///< Bookmarks deeper than kMaxBookmarkLevel.
  std::vector<std::string> unreadable;  ///< Parts left out ("outline", "page labels", ...).
};

/// One opened PDF: the qpdf document, its pages in order, and the lookup of destinations
/// to page numbers. Not thread-safe; each thread opens its own from the same bytes.
class PdfDocument {
 public:
  /// Opens the PDF held in `bytes`, which must outlive the document, and reads its page
  /// tree; `name` appears in qpdf's messages. Throws what qpdf throws for a file it cannot
  /// read. qpdf prints no warning; they are kept in the document (QPDF::getWarnings).
  PdfDocument(const std::string& bytes, const std::string& name);

  /// Opens the same bytes again with the page index of a first reading: the page tree is
  /// not read again, and only the objects of the pages asked for are (a document whose
  /// pages lie in object streams would otherwise be read whole by every thread).
  PdfDocument(const std::string& bytes, const std::string& name,
              std::shared_ptr<const PageIndex> index);
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  /// The qpdf document.
  QPDF& qpdf() { return *qpdf_; }

  /// Whether qpdf has warned of damage it repaired in this document since it was opened.
  /// The warnings are taken out of qpdf; one that says memory ran out throws std::bad_alloc.
  bool warned();

  /// The page index, for a second reading.
  std::shared_ptr<const PageIndex> index() const { return index_; }

  /// The number of pages.
  size_t page_count() const { return index_->ids.size(); }

  /// Page `index` (0-based), with the attributes it inherits from the page tree (media
  /// box, crop box, resources, rotation) set on it.
  QPDFObjectHandle page(size_t index);

  /// The 0-based number of the page that `destination` names (an explicit destination, a
  /// name or string of a named destination, or a dictionary with /D); -1 when it names no
  /// page of this document.
  int page_of_destination(QPDFObjectHandle destination);

  /// The 0-based number of the page that a link annotation or outline item `item` opens,
  /// through /Dest or a GoTo action; -1 when it opens none, -2 when it opens something
  /// else (a web address, another file, a named action).
  int page_of_item(QPDFObjectHandle item);

  /// Reads the information dictionary (in the order of the file), the identifiers, the
  /// page media, the outline and the page labels. Bookmarks that open no page of the
  /// document keep the page of the bookmark before them (1 for the first). A part that qpdf
  /// cannot read is left out, named in `problems`, with what was read of it before; only
  /// running out of memory throws.
  void read_data(DocumentData& data, DocumentProblems& problems);

  /// Rewrites the link annotations of page `index` that open a page of this document into
  /// links to the address `base` + page name + `.html`, and those into another PDF (GoToR)
  /// into links to `base` + that file's relative address (see remote_address), which is
  /// listed in `findings`; removes the destination of those that open a page this document
  /// does not have, and of those into a PDF outside the site (counted). Returns the number
  /// rewritten.
  int rewrite_links(size_t index, const std::string& base, PageFindings& findings);

 private:
  [[noreturn]] void opening_failed(const std::exception& error);
  void read_index(const std::string& bytes);
  QPDFObjectHandle named_destination(QPDFObjectHandle name);
  int page_of_name(QPDFObjectHandle name) const;
  void resolve_names(PageIndex& index);
  void read_info(DocumentData& data);
  void read_outline(DocumentData& data, DocumentProblems& problems);
  void read_labels(DocumentData& data);

  const std::string& bytes_;
  std::unique_ptr<QPDF> qpdf_;
  std::shared_ptr<const PageIndex> index_;
  bool names_looked_up_ = false;                     ///< Whether names_ was looked for.
  std::unique_ptr<QPDFNameTreeObjectHelper> names_;  ///< The name tree, while the names are
                                                     ///< resolved.
  bool names_resolved_ = false;  ///< Whether the index's maps answer for the names.
  bool warned_ = false;          ///< Whether warnings were taken out of qpdf.
};

}  // namespace daverova
