#include "burst/page_copy.h"

#include <functional>
#include <qpdf/Buffer.hh>
#include <unordered_map>
#include <utility>
#include <vector>

namespace daverova {
namespace {

// Copies without recursion, so that no nesting of objects exhausts the stack: a copy of a
// container is made empty and filled from a list of those still to fill.
class PageCopier {
 public:
  PageCopier(const PageIndex& index, QPDF& target, QPDFObjGen page)
      : index_(index), target_(target), page_(page) {}

  // The copy of `object`. An indirect object is copied once, so that objects that refer to
  // each other in a circle are copied once each; a reference to another page is null.
  QPDFObjectHandle copy(QPDFObjectHandle object) {
    if (!object.isIndirect()) return empty_copy(object);
    const QPDFObjGen id = object.getObjGen();
    if (id != page_ && index_.numbers.count(id) != 0) return QPDFObjectHandle::newNull();
    const auto found = copied_.find(id);
    if (found != copied_.end()) return found->second;
    QPDFObjectHandle copy;
    if (object.isStream()) {
      copy = target_.newStream();
      pending_.emplace_back(object, copy);
    } else {
      copy = target_.makeIndirectObject(empty_copy(object));
    }
    copied_.emplace(id, copy);
    return copy;
  }

  // Fills every container copied so far, and those that filling them copies.
  void finish() {
    std::vector<QPDFObjectHandle> items;
    while (!pending_.empty()) {
      auto [source, copy] = pending_.back();
      pending_.pop_back();
      if (source.isStream()) {
        QPDFObjectHandle dict = source.getDict();
        QPDFObjectHandle copied_dict = copy.getDict();
        for (auto& [key, value] : dict.getDictAsMap()) {
          // As for a dictionary, below.
          if (key == "/Length" || key == "/Filter" || key == "/DecodeParms") continue;
          if (!value.isNull()) copied_dict.replaceKey(key, this->copy(value));
        }
        // The data as the file holds it after decryption, still encoded: it is written
        // with the same filters, never decoded and encoded again.
        copy.replaceStreamData(source.getRawStreamData(), this->copy(dict.getKey("/Filter")),
                               this->copy(dict.getKey("/DecodeParms")));
      } else if (source.isArray()) {
        // The items at once: an array's iterator looks each item up anew.
        items = source.getArrayAsVector();
        for (QPDFObjectHandle& item : items) item = this->copy(item);
        copy.setArrayFromVector(items);
      } else {
        const bool is_page = source.isIndirect() && source.getObjGen() == page_;
        // The entries as they are held, each looked up once. One that reads as null is no
        // entry (qpdf would drop it from the copy), and copying it would make an object.
        for (auto& [key, value] : source.getDictAsMap()) {
          // The page's place in the tree of the source is no place in the copy.
          if (is_page && key == "/Parent") continue;
          if (!value.isNull()) copy.replaceKey(key, this->copy(value));
        }
      }
    }
  }

 private:
  // A direct copy of `object`: an empty container to be filled, or a copy of a value
  // without parts (a number, name, string, boolean or null).
  QPDFObjectHandle empty_copy(QPDFObjectHandle object) {
    QPDFObjectHandle copy;
    if (object.isArray()) {
      copy = QPDFObjectHandle::newArray();
    } else if (object.isDictionary()) {
      copy = QPDFObjectHandle::newDictionary();
    } else {
      return object.shallowCopy();
    }
    pending_.emplace_back(object, copy);
    return copy;
  }

  const PageIndex& index_;
  QPDF& target_;
  const QPDFObjGen page_;
  // By object number and generation, looked up for every reference the page holds.
  struct Hash {
    size_t operator()(const QPDFObjGen& id) const {
      return std::hash<long long>()((static_cast<long long>(id.getObj()) << 16) ^ id.getGen());
    }
  };
  std::unordered_map<QPDFObjGen, QPDFObjectHandle, Hash> copied_;
  std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> pending_;
};

}  // namespace

QPDFObjectHandle copy_page(QPDFObjectHandle page, const PageIndex& index, QPDF& target) {
  PageCopier copier(index, target, page.getObjGen());
  QPDFObjectHandle copy = copier.copy(page);
  copier.finish();
  return copy;
}

}  // namespace daverova
