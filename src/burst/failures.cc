/*
 * Turns qpdf's errors and warnings, and failed writes, into messages for the user, and keeps a
 * shortage of memory apart from damage by throwing it as std::bad_alloc.
 */
#include "burst/failures.h"

#include <memory>
#include <new>
#include <qpdf/QPDFExc.hh>

#include "common/program.h"

namespace daverova {

std::string open_failure(const std::string& input, const std::exception& error) {
  const auto* qpdf_error = dynamic_cast<const QPDFExc*>(&error);
  if (qpdf_error != nullptr && qpdf_error->getErrorCode() == qpdf_e_password) {
    return "Error: " + input + " is encrypted and needs a password to be opened.";
  }
  // qpdf's own text begins with the file's name again; its detail alone follows ours.
  const std::string reason = qpdf_error != nullptr ? qpdf_error->getMessageDetail() : error.what();
  return "Error: " + input + " cannot be read as a PDF: " + reason;
}

void rethrow_out_of_memory(const std::exception& error) {
  if (says_out_of_memory(error.what())) throw std::bad_alloc();
}

bool take_warnings(QPDF& qpdf, std::vector<QPDFExc>* kept) {
  if (!qpdf.anyWarnings()) return false;
  std::vector<QPDFExc> warnings = qpdf.getWarnings();
  // All are checked before one is kept: when this throws, `kept` is unchanged, but qpdf's own list
  // is already emptied by getWarnings.
  for (const QPDFExc& warning : warnings) rethrow_out_of_memory(warning);
  if (kept != nullptr) kept->insert(kept->end(), warnings.begin(), warnings.end());
  return true;
}

// The overload without `err` returns the message, empty on success; `err` is overwritten either
// way and must not be null.
bool write_output(Disk& disk, const std::string& name, std::string_view bytes,
                  const std::string& shown, std::string* err) {
  *err = write_output(disk, name, bytes, shown);
  return err->empty();
}

}  // namespace daverova
