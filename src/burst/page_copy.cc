#include "burst/page_copy.h"

#include <qpdf/Buffer.hh>

#include <map>
#include <utility>
#include <vector>

namespace daverova {
namespace {

class PageCopier {
 public:
  PageCopier(const PageIndex& index, QPDF& target, QPDFObjGen page)
      : index_(index), target_(target), page_(page) {}

  // The copy of `object`: an indirect object is copied once and its copy filled in later
  // (objects may refer to each other in a circle); a direct one is copied at once.
  QPDFObjectHandle copy(QPDFObjectHandle object) {
    if (!object.isIndirect()) return copy_direct(object);
    const QPDFObjGen id = object.getObjGen();
    if (id != page_ && index_.numbers.count(id) != 0) return QPDFObjectHandle::newNull();
    const auto found = copied_.find(id);
    if (found != copied_.end()) return found->second;
    // A container is made empty and filled later; a value without parts is made whole.
    QPDFObjectHandle copy;
    if (object.isStream()) {
      copy = target_.newStream();
    } else if (object.isDictionary()) {
      copy = target_.makeIndirectObject(QPDFObjectHandle::newDictionary());
    } else if (object.isArray()) {
      copy = target_.makeIndirectObject(QPDFObjectHandle::newArray());
    } else {
      copy = target_.makeIndirectObject(object.shallowCopy());
      copied_.emplace(id, copy);
      return copy;
    }
    copied_.emplace(id, copy);
    pending_.emplace_back(object, copy);
    return copy;
  }

  // Fills in every indirect copy made so far, and those that filling them makes.
  void finish() {
    while (!pending_.empty()) {
      auto [source, copy] = pending_.back();
      pending_.pop_back();
      if (source.isStream()) {
        QPDFObjectHandle dict = source.getDict();
        QPDFObjectHandle copied_dict = copy.getDict();
        for (const std::string& key : dict.getKeys()) {
          if (key == "/Length" || key == "/Filter" || key == "/DecodeParms") continue;
          copied_dict.replaceKey(key, this->copy(dict.getKey(key)));
        }
        // The data as the file holds it after decryption, still encoded: it is written
        // with the same filters, never decoded and encoded again.
        copy.replaceStreamData(source.getRawStreamData(), this->copy(dict.getKey("/Filter")),
                               this->copy(dict.getKey("/DecodeParms")));
      } else if (source.isArray()) {
        for (QPDFObjectHandle item : source.aitems()) copy.appendItem(this->copy(item));
      } else {
        fill(source, copy);
      }
    }
  }

 private:
  // Copies the entries of the dictionary `source` into `dict`.
  void fill(QPDFObjectHandle source, QPDFObjectHandle dict) {
    const bool is_page = source.isIndirect() && source.getObjGen() == page_;
    for (const std::string& key : source.getKeys()) {
      // The page's place in the tree of the source is no place in the copy.
      if (is_page && key == "/Parent") continue;
      dict.replaceKey(key, copy(source.getKey(key)));
    }
  }

  QPDFObjectHandle copy_direct(QPDFObjectHandle object) {
    if (object.isArray()) {
      QPDFObjectHandle array = QPDFObjectHandle::newArray();
      for (QPDFObjectHandle item : object.aitems()) array.appendItem(copy(item));
      return array;
    }
    if (object.isDictionary()) {
      QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
      fill(object, dict);
      return dict;
    }
    // Numbers, names, strings, booleans and null hold no reference: a copy of the value.
    return object.shallowCopy();
  }

  const PageIndex& index_;
  QPDF& target_;
  const QPDFObjGen page_;
  std::map<QPDFObjGen, QPDFObjectHandle> copied_;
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
