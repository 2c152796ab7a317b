#pragma once

#include <cstddef>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>
#include <string_view>

#include "fonts/cut_fonts.h"

namespace daverova {

/// What making a page inert removed and found.
struct PageFindings {
  int actions_removed = 0;            ///< Actions and triggers (/AA) that could run or send.
  int addresses_removed = 0;          ///< Web addresses of a scheme other than the allowed.
  std::set<std::string> other_files;  ///< PDFs that links lead into (GoToR), as named.
  fonts::PageFonts fonts;             ///< What cutting the page's fonts did.
  std::set<size_t> without_links;     ///< 0-based pages whose damaged links were dropped.
};

/// Whether a link to `address` stays: http:, https: and mailto: addresses, and relative
/// ones within the site (no scheme, no absolute path, no "..", no "//" host); control
/// characters, which browsers strip to find a scheme, disqualify it.
bool allowed_address(std::string_view address);

/// The relative address of the GoToR action `action` (a link into another PDF): the file
/// as a relative address and, after #, page=N (an explicit destination) or nameddest=NAME.
/// Empty when the file is not a relative name within the site.
std::string remote_address(QPDFObjectHandle action);

/// Removes from `page` (a page copied into its own document) what could act: its /AA
/// triggers, every annotation's /AA and those of the form fields above it, and every action
/// that is not GoTo, URI (of an allowed address), Named or SetOCGState, with the actions
/// chained after them (/Next). Counts them in `findings`.
void remove_active_content(QPDFObjectHandle page, PageFindings& findings);

}  // namespace daverova
