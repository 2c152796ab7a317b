#pragma once

#include <exception>
#include <qpdf/QPDF.hh>
#include <string>
#include <string_view>
#include <vector>

#include "common/disk.h"
#include "common/out_of_memory.h"

namespace daverova {

/// The message for an input that qpdf could not open: encrypted, or not a PDF, with qpdf's
/// reason.
std::string open_failure(const std::string& input, const std::exception& error);

/// Throws std::bad_alloc when `error` says that memory ran out, so that a shortage is never
/// taken for damage in the input.
void rethrow_out_of_memory(const std::exception& error);

/// Moves the warnings that `qpdf` has kept out of it (into `kept` when given), and throws
/// std::bad_alloc when one says that memory ran out: qpdf warns, and goes on without the
/// stream, when zlib cannot begin to decode one. Returns whether there were any.
bool take_warnings(QPDF& qpdf, std::vector<QPDFExc>* kept = nullptr);

/// Writes `bytes` to the output `name` through `disk`; false on failure, with the message
/// (naming the file as `shown`) in `err`.
bool write_output(Disk& disk, const std::string& name, std::string_view bytes,
                  const std::string& shown, std::string* err);

}  // namespace daverova
