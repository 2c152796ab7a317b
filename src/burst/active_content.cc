#include "burst/active_content.h"

#include <cctype>
#include <cstdio>

namespace daverova {
namespace {

// Annotations and form fields nest at most this deep in practice; deeper is cut.
constexpr int kMostParents = 32;

bool starts_with_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool kept_action(QPDFObjectHandle action) {
  if (!action.isDictionary()) return false;
  QPDFObjectHandle kind = action.getKey("/S");
  if (!kind.isName()) return false;
  const std::string name = kind.getName();
  if (name == "/URI") {
    QPDFObjectHandle uri = action.getKey("/URI");
    return uri.isString() && allowed_address(uri.getStringValue());
  }
  // Within the page (GoTo, whose targets are rewritten before), the viewer's own page turns
  // (Named) and layers shown or hidden (SetOCGState): none runs anything or leaves the page.
  return name == "/GoTo" || name == "/Named" || name == "/SetOCGState";
}

bool is_uri_action(QPDFObjectHandle action) {
  if (!action.isDictionary()) return false;
  QPDFObjectHandle kind = action.getKey("/S");
  return kind.isName() && kind.getName() == "/URI";
}

// Percent-encodes what is not unreserved in an address's path or fragment.
std::string encoded(std::string_view text, bool keep_slash) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~' ||
        (keep_slash && c == '/')) {
      out.push_back(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", byte);
      out.append(hex);
    }
  }
  return out;
}

// The name of a file specification: a string, or a dictionary's /UF or /F.
std::string file_name(QPDFObjectHandle spec) {
  if (spec.isString()) return spec.getUTF8Value();
  if (!spec.isDictionary()) return {};
  for (const char* key : {"/UF", "/F", "/Unix"}) {
    QPDFObjectHandle name = spec.getKey(key);
    if (name.isString()) return name.getUTF8Value();
  }
  return {};
}

// Removes /AA of `object` and of the fields above it (/Parent).
void remove_triggers(QPDFObjectHandle object, PageFindings& findings) {
  for (int depth = 0; depth < kMostParents && object.isDictionary(); ++depth) {
    if (object.hasKey("/AA")) {
      object.removeKey("/AA");
      ++findings.actions_removed;
    }
    object = object.getKey("/Parent");
  }
}

}  // namespace

bool allowed_address(std::string_view address) {
  for (const char c : address) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  if (starts_with_case(address, "http://") || starts_with_case(address, "https://") ||
      starts_with_case(address, "mailto:")) {
    return true;
  }
  // A relative address has no scheme: no colon before the first /, ? or #.
  const size_t end = address.find_first_of("/?#");
  if (address.substr(0, end).find(':') != std::string_view::npos) return false;
  if (address.empty() || address[0] == '/' || address[0] == '\\' || address[0] == ' ') {
    return false;
  }
  // No step out of the site's folder, in its path.
  const std::string_view path = address.substr(0, address.find_first_of("?#"));
  for (size_t at = 0; at <= path.size();) {
    const size_t slash = path.find_first_of("/\\", at);
    const std::string_view segment =
        path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (segment == ".." || starts_with_case(segment, "%2e%2e") || segment == ".%2e" ||
        segment == "%2e.") {
      return false;
    }
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return true;
}

std::string remote_address(QPDFObjectHandle action) {
  const std::string file = file_name(action.getKey("/F"));
  if (file.empty() || !allowed_address(file) || file.find_first_of("?#") != std::string::npos) {
    return {};
  }
  std::string address = encoded(file, true);
  QPDFObjectHandle destination = action.getKey("/D");
  if (destination.isArray() && destination.getArrayNItems() >= 1 &&
      destination.getArrayItem(0).isInteger()) {
    const long long page = destination.getArrayItem(0).getIntValue();
    if (page >= 0 && page < (1LL << 31)) address += "#page=" + std::to_string(page + 1);
  } else if (destination.isName()) {
    address += "#nameddest=" + encoded(destination.getName().substr(1), false);
  } else if (destination.isString()) {
    address += "#nameddest=" + encoded(destination.getUTF8Value(), false);
  }
  return address;
}

void remove_active_content(QPDFObjectHandle page, PageFindings& findings) {
  remove_triggers(page, findings);
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (!annots.isArray()) return;
  for (QPDFObjectHandle annot : annots.aitems()) {
    if (!annot.isDictionary()) continue;
    remove_triggers(annot, findings);
    QPDFObjectHandle action = annot.getKey("/A");
    if (action.isNull()) continue;
    if (!kept_action(action)) {
      annot.removeKey("/A");
      if (is_uri_action(action)) {
        ++findings.addresses_removed;
      } else {
        ++findings.actions_removed;
      }
      continue;
    }
    // What a kept action chains after it is not looked into: it goes.
    if (action.hasKey("/Next")) {
      action.removeKey("/Next");
      ++findings.actions_removed;
    }
  }
}

}  // namespace daverova
